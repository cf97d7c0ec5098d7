#pragma once

#include "client/account/api_client.h"
#include "client/account/brand_host_list.h"
#include "client/account/control_plane_api.h"
#include "client/account/transport/https_client.h"
#include "client/account/transport/name_resolver.h"
#include "client/storage/secure_store.h"
#include "tools/control_plane/control_plane_server.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbiq::connection::testing {

// The development control plane in this process on a loopback network of its
// own (or one running elsewhere), and the client's API client over TLS to it,
// signed in to an account registered through that same client.
class SignedInAccount {
 public:
  static constexpr std::string_view brandHost = "api.brand.test";
  static constexpr std::string_view brandHosts[] = {brandHost};
  static constexpr const char* email = "tunnel@example.cn";

  SignedInAccount();
  // A control plane outside this process, answering for the brand host on
  // port 443 of that address under that authority.
  SignedInAccount(std::string address, const std::string& caCertificatePem);
  ~SignedInAccount();

  // Registers and signs in (proof of work and e-mail verification made
  // trivial on the server first); throws when the server refuses.
  void signIn();
  // A plan of that many days from the server's now, opening every node.
  void grantPlan(int days);
  // The node catalogue: one node per server address, on the given port.
  void serveNodes(const std::vector<std::string>& servers, int port);
  // Shifts the server's clock.
  void shiftServerClock(long long seconds);

  // A call of the test surface ("/__dev/..."): its "data"; throws unless it answered 200.
  nlohmann::json dev(const std::string& method, const std::string& path,
                     const nlohmann::json& body = nlohmann::json::object());

  account::ApiClient& api() { return *api_; }
  account::ControlPlaneApi& controlPlane() { return *controlPlane_; }
  account::BrandHostList& hosts() { return hosts_; }

 private:
  void connectClient(const std::string& caCertificatePem);

  QTemporaryDir folder_;
  std::string address_;
  std::unique_ptr<control_plane::ControlPlaneServer> server_;
  std::shared_ptr<account::FixedResolver> resolver_ = std::make_shared<account::FixedResolver>();
  std::unique_ptr<account::HttpsClient> http_;
  account::BrandHostList hosts_{brandHosts};
  std::unique_ptr<storage::SecureStore> secrets_;
  std::unique_ptr<account::ApiClient> api_;
  std::unique_ptr<account::ControlPlaneApi> controlPlane_;
};

}  // namespace orbiq::connection::testing
