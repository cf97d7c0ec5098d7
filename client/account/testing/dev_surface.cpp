#include "client/account/testing/dev_surface.h"

#include "client/testing/run_task.h"

#include <gtest/gtest.h>

#include <random>

namespace orbiq::account::testing {

std::string privateLoopbackAddress() {
  std::random_device seed;
  std::uniform_int_distribution<int> octet(1, 250);
  return "127." + std::to_string(octet(seed)) + "." + std::to_string(octet(seed)) + ".2";
}

nlohmann::json devSurfaceCall(HttpsClient& http, std::string_view host, const std::string& method,
                              const std::string& path, const nlohmann::json& body) {
  HttpRequest request;
  request.method = method;
  request.url = "https://" + std::string(host) + path;
  request.headers = {{"Content-Type", "application/json"}};
  if (method != "GET") request.body = body.dump();
  const HttpResponse response =
      testing_support::runTask(http.fetch(std::move(request), std::chrono::seconds(5), std::chrono::seconds(5)));
  EXPECT_EQ(response.head.status, 200) << path << " " << response.body;
  return nlohmann::json::parse(response.body, nullptr, false).value("data", nlohmann::json());
}

}  // namespace orbiq::account::testing
