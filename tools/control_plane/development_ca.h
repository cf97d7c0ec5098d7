#pragma once

#include "tools/control_plane/openssl_pem.h"

#include <filesystem>
#include <string>

namespace orbiq::control_plane {

// The certificate authority that issues the server certificates, kept in the
// state folder as ca.pem and ca-key.pem so a machine or test that trusts it
// once keeps trusting it across restarts.
class DevelopmentCa {
 public:
  // Loads the authority from the folder, creating it when ca.pem is missing.
  // Throws std::runtime_error when the files are unusable; a ca.pem without its
  // key is never replaced silently, since something may already trust it.
  static DevelopmentCa loadOrCreate(const std::filesystem::path& stateFolder);

  X509& certificate() const { return *certificate_; }
  EVP_PKEY& key() const { return *key_; }
  const std::string& certificatePem() const { return certificatePem_; }

 private:
  DevelopmentCa(Certificate certificate, PrivateKey key, std::string certificatePem);

  Certificate certificate_;
  PrivateKey key_;
  std::string certificatePem_;
};

// The authority's certificate (PEM) from a state folder, for clients that
// should trust exactly this authority. Throws if it has not been created.
std::string readCaCertificatePem(const std::filesystem::path& stateFolder);

}  // namespace orbiq::control_plane
