#pragma once

#include "tools/control_plane/development_ca.h"
#include "tools/control_plane/openssl_pem.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orbiq::control_plane {

struct ServerCertificate {
  Certificate certificate;
  PrivateKey key;
};

// A fresh server certificate from the authority, valid from an hour ago for 30
// days, for every DNS name and IP address given (EC P-256, serverAuth).
ServerCertificate issueServerCertificate(const DevelopmentCa& authority, const std::vector<std::string>& dnsNames,
                                         const std::vector<std::string>& ipAddresses);

// Writes it as server.pem and server-key.pem (owner-only) into the state folder.
void writeServerCertificate(const ServerCertificate& issued, const std::filesystem::path& stateFolder);

}  // namespace orbiq::control_plane
