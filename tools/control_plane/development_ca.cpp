#include "tools/control_plane/development_ca.h"

#include "tools/control_plane/certificate_builder.h"
#include "tools/control_plane/state_folder.h"

#include <openssl/x509v3.h>

#include <chrono>
#include <stdexcept>

namespace orbiq::control_plane {

namespace {

constexpr const char* certificateFile = "ca.pem";
constexpr const char* keyFile = "ca-key.pem";
constexpr std::chrono::hours tenYears{24 * (365 * 10 + 2)};

}  // namespace

DevelopmentCa::DevelopmentCa(Certificate certificate, PrivateKey key, std::string certificatePem)
    : certificate_(std::move(certificate)), key_(std::move(key)), certificatePem_(std::move(certificatePem)) {}

DevelopmentCa DevelopmentCa::loadOrCreate(const std::filesystem::path& stateFolder) {
  const std::filesystem::path certificatePath = stateFolder / certificateFile;
  const std::filesystem::path keyPath = stateFolder / keyFile;
  if (std::optional<std::string> pem = readFileIfPresent(certificatePath)) {
    const std::optional<std::string> keyPem = readFileIfPresent(keyPath);
    if (!keyPem) throw std::runtime_error(certificatePath.string() + " exists without " + keyPath.string());
    Certificate certificate = certificateFromPem(*pem);
    PrivateKey key = privateKeyFromPem(*keyPem);
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
      throw std::runtime_error(keyPath.string() + " is not the key of " + certificatePath.string());
    }
    return DevelopmentCa(std::move(certificate), std::move(key), std::move(*pem));
  }

  // No certificate: nothing can trust this authority yet, so a leftover key is simply replaced.
  PrivateKey key = generateP256Key();
  Certificate certificate = newCertificate(*key, "Orbiq Development CA", tenYears);
  addExtension(*certificate, *certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(*certificate, *certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(*certificate, *certificate, NID_subject_key_identifier, "hash");
  signCertificate(*certificate, *certificate, *key);
  std::string pem = certificateToPem(*certificate);
  // The key goes first: a certificate on disk always has its key beside it.
  writeFileReplacing(keyPath, privateKeyToPem(*key), 0600);
  writeFileReplacing(certificatePath, pem, 0644);
  return DevelopmentCa(std::move(certificate), std::move(key), std::move(pem));
}

std::string readCaCertificatePem(const std::filesystem::path& stateFolder) {
  const std::filesystem::path path = stateFolder / certificateFile;
  std::optional<std::string> pem = readFileIfPresent(path);
  if (!pem) throw std::runtime_error(path.string() + " does not exist");
  return std::move(*pem);
}

}  // namespace orbiq::control_plane
