/*
 * Starts a control plane server inside the test process and gives tests clients that reach it by
 * name on a loopback address. A TestServer creates its temporary folder, starts the server on a
 * state folder inside it and writes the server's authority to a file, which every client it makes
 * then trusts. Setup calls and the request log travel over the same HTTPS connection type as the
 * requests under test.
 */
#include "tools/control_plane/tests/test_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace orbiq::control_plane::testing {

namespace {

std::string randomLoopbackIp() {
  // Seeded once per process and shared by later calls, so repeated attempts draw new addresses.
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> middle(0, 255);
  std::uniform_int_distribution<int> outer(1, 254);
  return "127." + std::to_string(outer(generator)) + "." + std::to_string(middle(generator)) + "." +
         std::to_string(outer(generator));
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "control-plane-test-XXXXXX").string();
  // mkdtemp replaces the X characters in the buffer itself, so pattern holds the real folder name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // The overload with an error code does not throw on a file system error, which a destructor must
  // not let out.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::unique_ptr<ControlPlaneServer> startServer(const std::filesystem::path& stateFolder,
                                                std::vector<std::string> dnsNames, std::size_t addressCount) {
  const std::uint16_t port = ::geteuid() == 0 ? 443 : 0;
  // Each attempt draws a full new set of addresses. The twentieth failure is passed on, as is any
  // error that does not mention "cannot listen".
  for (int attempt = 1;; ++attempt) {
    ServerOptions options{stateFolder, {}, dnsNames};
    for (std::size_t index = 0; index < addressCount; ++index) options.addresses.push_back({randomLoopbackIp(), port});
    try {
      return std::make_unique<ControlPlaneServer>(options);
    } catch (const std::runtime_error& error) {
      // Another test may hold the address; any other failure is real.
      if (attempt == 20 || std::string(error.what()).find("cannot listen") == std::string::npos) throw;
    }
  }
}

// Members are built in the order of the class declaration, so the folder exists before the server
// starts in it and is removed after the server is destroyed.
TestServer::TestServer(std::size_t addressCount)
    : addressCount_(addressCount),
      server_(startServer(folder_.path() / "state", {testHost}, addressCount)),
      trustedCa_(folder_.path() / "trusted-ca.pem") {
  std::ofstream(trustedCa_) << server_->caCertificatePem();
}

void TestServer::restart() {
  // The old server goes first so that two never share the state folder. Clients made earlier still
  // point at the old address.
  server_.reset();
  server_ = startServer(folder_.path() / "state", {testHost}, addressCount_);
}

std::unique_ptr<httplib::SSLClient> TestServer::client(const std::string& host, std::size_t index) const {
  return makeClient(address(index), host, trustedCa_);
}

void TestServer::setUp(const std::string& path, const nlohmann::json& body) const {
  const httplib::Result result = client()->Post(path.c_str(), body.dump(), "application/json");
  // A failed ASSERT returns from this function alone; the calling test runs on, marked as failed.
  ASSERT_TRUE(result) << path << ": " << httplib::to_string(result.error());
  ASSERT_EQ(result->status, 200) << path << ": " << result->body;
}

nlohmann::json TestServer::loggedRequests() const {
  const httplib::Result result = client()->Get("/__dev/log");
  if (!result || result->status != 200) {
    ADD_FAILURE() << "GET /__dev/log failed";
    return nlohmann::json::array();
  }
  return jsonBody(result)["data"]["requests"];
}

std::unique_ptr<httplib::SSLClient> makeClient(const ListenAddress& address, const std::string& host,
                                               const std::filesystem::path& trustedCa) {
  auto client = std::make_unique<httplib::SSLClient>(host, address.port);
  // The name stays in use for the certificate check while the connection goes to the mapped
  // address.
  if (host != address.ip) client->set_hostname_addr_map({{host, address.ip}});
  // A CA file of its own keeps the system's authorities out of the trust store.
  client->set_ca_cert_path(trustedCa.string());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(std::chrono::seconds(5));
  client->set_read_timeout(std::chrono::seconds(10));
  return client;
}

nlohmann::json jsonBody(const httplib::Result& result) {
  if (!result) {
    ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
    return nullptr;
  }
  nlohmann::json body = nlohmann::json::parse(result->body, nullptr, false);
  if (body.is_discarded()) {
    ADD_FAILURE() << "not JSON: " << result->body;
    return nullptr;
  }
  return body;
}

}  // namespace orbiq::control_plane::testing
