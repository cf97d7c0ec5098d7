#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace orbiq::control_plane {

struct PrivateKeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PrivateKeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// The text of OpenSSL's queued errors (and clears the queue), for exception messages.
std::string takeOpenSslErrors();

// PEM text to and from objects; the readers throw std::runtime_error on bad input.
std::string certificateToPem(X509& certificate);
std::string privateKeyToPem(EVP_PKEY& key);
Certificate certificateFromPem(std::string_view pem);
PrivateKey privateKeyFromPem(std::string_view pem);

}  // namespace orbiq::control_plane
