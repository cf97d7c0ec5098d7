#pragma once

#include "tools/control_plane/listen_address.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orbiq::control_plane {

struct ServerOptions {
  std::filesystem::path stateFolder;
  std::vector<ListenAddress> addresses;
  std::vector<std::string> dnsNames;  // besides the addresses, in the server certificate
};

// The development control plane: HTTPS on every address, all sharing one
// state (accounts, sessions, scenarios, request log). Construction prepares
// the state folder (the authority, a fresh server certificate, the accounts'
// database) and returns once every address accepts connections; destruction
// stops it.
class ControlPlaneServer {
 public:
  // Throws std::runtime_error (or std::invalid_argument for empty options)
  // when the folder, the certificates or an address cannot be used.
  explicit ControlPlaneServer(ServerOptions options);
  ~ControlPlaneServer();

  ControlPlaneServer(const ControlPlaneServer&) = delete;
  ControlPlaneServer& operator=(const ControlPlaneServer&) = delete;

  // The addresses as given, with a port 0 replaced by the one chosen.
  const std::vector<ListenAddress>& listenAddresses() const;

  // The authority's certificate, for clients that should trust exactly it.
  const std::string& caCertificatePem() const;

  // Stops accepting, ends open connections and waits for them; idempotent.
  void stop();

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace orbiq::control_plane
