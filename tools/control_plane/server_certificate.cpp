/*
 * Issues a server key and a certificate signed by the development authority, and stores both as
 * PEM files. The certificate is built up unsigned, given its extensions and names, then signed,
 * and it travels with its key in one ServerCertificate.
 */
#include "tools/control_plane/server_certificate.h"

#include "tools/control_plane/certificate_builder.h"
#include "tools/control_plane/state_folder.h"

#include <openssl/x509v3.h>

#include <chrono>
#include <stdexcept>

namespace orbiq::control_plane {

ServerCertificate issueServerCertificate(const DevelopmentCa& authority, const std::vector<std::string>& dnsNames,
                                         const std::vector<std::string>& ipAddresses) {
  // Either list may be empty, but not both.
  if (dnsNames.empty() && ipAddresses.empty()) throw std::invalid_argument("a server certificate needs a name");
  PrivateKey key = generateP256Key();
  // Clients match the alternative names; the common name is only for people reading the certificate.
  Certificate certificate = newCertificate(*key, "Orbiq development server", std::chrono::hours(24 * 30));
  X509& issuer = authority.certificate();
  addExtension(*certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(*certificate, issuer, NID_key_usage, "critical,digitalSignature");
  addExtension(*certificate, issuer, NID_ext_key_usage, "serverAuth");
  addExtension(*certificate, issuer, NID_subject_key_identifier, "hash");
  addExtension(*certificate, issuer, NID_authority_key_identifier, "keyid:always");
  addSubjectAltNames(*certificate, dnsNames, ipAddresses);
  // Signing comes last because the signature covers the extensions and names added above.
  signCertificate(*certificate, issuer, authority.key());
  return ServerCertificate{std::move(certificate), std::move(key)};
}

void writeServerCertificate(const ServerCertificate& issued, const std::filesystem::path& stateFolder) {
  // The two files belong together: this key only fits the certificate from the same issue.
  writeFileReplacing(stateFolder / "server-key.pem", privateKeyToPem(*issued.key), 0600);
  writeFileReplacing(stateFolder / "server.pem", certificateToPem(*issued.certificate), 0644);
}

}  // namespace orbiq::control_plane
