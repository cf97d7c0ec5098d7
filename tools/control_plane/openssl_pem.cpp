#include "tools/control_plane/openssl_pem.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace orbiq::control_plane {

namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

Bio readableBio(std::string_view text) {
  Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw std::runtime_error("cannot allocate a memory BIO");
  return bio;
}

std::string bioText(BIO& bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(&bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::string takeOpenSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? "no OpenSSL detail" : text;
}

std::string certificateToPem(X509& certificate) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), &certificate) != 1) {
    throw std::runtime_error("cannot write a certificate as PEM: " + takeOpenSslErrors());
  }
  return bioText(*bio);
}

std::string privateKeyToPem(EVP_PKEY& key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("cannot write a private key as PEM: " + takeOpenSslErrors());
  }
  return bioText(*bio);
}

Certificate certificateFromPem(std::string_view pem) {
  Bio bio = readableBio(pem);
  Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!certificate) throw std::runtime_error("not a PEM certificate: " + takeOpenSslErrors());
  return certificate;
}

PrivateKey privateKeyFromPem(std::string_view pem) {
  Bio bio = readableBio(pem);
  PrivateKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) throw std::runtime_error("not a PEM private key: " + takeOpenSslErrors());
  return key;
}

}  // namespace orbiq::control_plane
