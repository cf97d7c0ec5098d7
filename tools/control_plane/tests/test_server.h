#pragma once

#include "tools/control_plane/control_plane_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orbiq::control_plane::testing {

inline const std::string testHost = "api.orbiq.test";

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A server in this process on random 127.x.y.z addresses (port 443 as root,
// else one the system picks), so parallel test programs do not meet.
std::unique_ptr<ControlPlaneServer> startServer(const std::filesystem::path& stateFolder,
                                                std::vector<std::string> dnsNames = {testHost},
                                                std::size_t addressCount = 1);

// A running server with its own state folder, and clients that trust exactly its authority.
class TestServer {
 public:
  explicit TestServer(std::size_t addressCount = 1);

  ControlPlaneServer& server() const { return *server_; }
  const ListenAddress& address(std::size_t index = 0) const { return server_->listenAddresses().at(index); }
  const std::filesystem::path& folder() const { return folder_.path(); }

  // A client for the host name (resolved to the listen address) verifying the certificate.
  std::unique_ptr<httplib::SSLClient> client(const std::string& host = testHost, std::size_t index = 0) const;

  // POSTs JSON to a /__dev/ path and expects success.
  void setUp(const std::string& path, const nlohmann::json& body) const;
  void addScenario(const nlohmann::json& scenario) const { setUp("/__dev/scenarios", scenario); }
  void addSession(const nlohmann::json& session) const { setUp("/__dev/sessions", session); }
  nlohmann::json loggedRequests() const;

  // Stops the server and starts another on the same state folder (on new addresses).
  void restart();

 private:
  std::size_t addressCount_;
  TemporaryFolder folder_;
  std::unique_ptr<ControlPlaneServer> server_;
  std::filesystem::path trustedCa_;
};

// A client for host (a name mapped to the address, or the address itself) trusting only the CA file.
std::unique_ptr<httplib::SSLClient> makeClient(const ListenAddress& address, const std::string& host,
                                               const std::filesystem::path& trustedCa);

// The JSON body of an answer; fails the test (and gives null) when it is not JSON.
nlohmann::json jsonBody(const httplib::Result& result);

}  // namespace orbiq::control_plane::testing
