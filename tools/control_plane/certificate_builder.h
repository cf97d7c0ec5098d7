#pragma once

#include "tools/control_plane/openssl_pem.h"

#include <chrono>
#include <string>
#include <vector>

namespace orbiq::control_plane {

// A fresh EC key on the P-256 curve.
PrivateKey generateP256Key();

// An unsigned version 3 certificate for the key with a random 128-bit serial,
// the subject common name, and validity from an hour ago (tolerating clocks
// a little behind) for the given time.
Certificate newCertificate(EVP_PKEY& key, const std::string& commonName, std::chrono::hours validFor);

// Adds an extension in OpenSSL's configuration syntax, e.g. "critical,CA:TRUE".
// The issuer is needed for the authority key identifier.
void addExtension(X509& certificate, X509& issuer, int nid, const char* value);

// Adds a subjectAltName with DNS entries for the names and IP entries for the addresses.
void addSubjectAltNames(X509& certificate, const std::vector<std::string>& dnsNames,
                        const std::vector<std::string>& ipAddresses);

void signCertificate(X509& certificate, X509& issuer, EVP_PKEY& issuerKey);

}  // namespace orbiq::control_plane
