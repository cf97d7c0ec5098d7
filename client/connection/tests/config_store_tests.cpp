// The configuration store over TLS against the development control plane,
// whose scripted answers stand in for "/client/config".
#include "client/connection/config_store.h"

#include "client/account/testing/development_control_plane.h"
#include "client/account/testing/scripted_control_plane.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "client/testing/event_log_lines.h"
#include "client/testing/run_task.h"
#include "common/time_format.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orbiq::connection {
namespace {

using namespace std::chrono_literals;
using account::testing::ManualTimer;
using nlohmann::json;
using testing_support::runTask;

constexpr std::string_view brandHost = "api.brand.test";
constexpr const char* configPath = "/api/v1/client/config";


CacheKey testKey() {
  CacheKey key{};
  key.fill(7);
  return key;
}

json configuration(const std::string& version, int refreshSeconds = 600) {
  return {{"version", version},
          {"nodes", json::array({{{"id", "n1"}, {"server", "198.51.100.10"}, {"port", 8388}}})},
          {"refresh_sec", refreshSeconds},
          {"entitlement", {{"state", "active"}}},
          {"hosts", {{"primary", "Edge.Brand.Test"}, {"backups", json::array({"b1.brand.test"})}}}};
}

class ConfigStoreOverTls : public ::testing::Test {
 protected:
  std::unique_ptr<ConfigStore> makeStore() {
    auto timer = std::make_unique<ManualTimer>();
    timer_ = timer.get();
    auto store = std::make_unique<ConfigStore>(server_.api(), ConfigCacheFile(cachePath(), testKey()), server_.hosts(),
                                               [this] { ++hostsChanged_; }, std::move(timer), [this] { return now_; });
    QObject::connect(store.get(), &ConfigStore::changed, [this] { ++notifications_; });
    return store;
  }

  std::filesystem::path cachePath() const { return std::filesystem::path(home_.path().toStdString()) / "state/cfg.bin"; }

  json dev(const std::string& method, const std::string& path, const json& body = json::object()) {
    return server_.dev(method, path, body);
  }


  void answerConfig(json body, int status = 200, json headers = json::object(), int times = 1) {
    json scenario{{"path", configPath}, {"status", status}, {"headers", std::move(headers)}, {"times", times}};
    if (status != 304) scenario["body"] = json{{"data", std::move(body)}};
    dev("POST", "/__dev/scenarios", scenario);
  }

  // The If-None-Match value of every configuration request, "-" when absent.
  std::vector<std::string> entityTagsSent() {
    std::vector<std::string> tags;
    const json log = dev("GET", "/__dev/log");
    for (const json& request : log["requests"]) {
      if (request["path"] != configPath) continue;
      std::string tag = "-";
      for (const json& header : request["headers"]) {
        if (header[0] == "If-None-Match") tag = header[1];
      }
      tags.push_back(tag);
    }
    return tags;
  }

  QTemporaryDir home_;
  account::testing::DevelopmentControlPlane server_{std::string(brandHost)};
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  ManualTimer* timer_ = nullptr;
  int hostsChanged_ = 0;
  int notifications_ = 0;
};

TEST_F(ConfigStoreOverTls, ConcurrentRefreshesShareOneRequest) {
  const auto store = makeStore();
  // 45 s ahead of the request's midpoint (the test clock stands still).
  answerConfig(configuration("v1"), 200, {{"ETag", "\"e1\""}, {"X-Server-Time", iso8601UtcWithFraction(now_ + 45s)}});
  std::optional<ClientConfig> second;
  runtime::startDetached([](ConfigStore& target, std::optional<ClientConfig>& out) -> QCoro::Task<void> {
    out = co_await target.refresh(true);
  }(*store, second));
  const std::optional<ClientConfig> first = runTask(store->refresh(false));
  testing_support::spinEventLoop(20ms);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->version, "v1");
  EXPECT_EQ(second->version, "v1");
  EXPECT_EQ(entityTagsSent().size(), 1u);
  EXPECT_EQ(store->etag(), "\"e1\"");
  EXPECT_EQ(store->clockSkew(), std::chrono::microseconds(45s));
  EXPECT_TRUE(store->isSkewed());
  EXPECT_TRUE(testing_support::eventLogHas("skew 45s"));
  EXPECT_EQ(hostsChanged_, 1) << "the configuration's brand hosts were taken";
  const auto candidates = server_.hosts().candidates();
  EXPECT_NE(std::find(candidates.begin(), candidates.end(), "edge.brand.test"), candidates.end());
  EXPECT_TRUE(std::filesystem::exists(cachePath()));
  EXPECT_EQ(store->serverNow(), now_ + 45s);
  ASSERT_TRUE(store->entitlement());
  EXPECT_EQ(store->entitlement()->state, account::EntitlementState::active);
}

TEST_F(ConfigStoreOverTls, EntityTagsAnd304) {
  const auto store = makeStore();
  answerConfig(configuration("v7"));  // no ETag header: the version stands in
  runTask(store->refresh(false));
  EXPECT_EQ(store->etag(), "v7");
  std::string cacheBefore;
  {
    std::ifstream file(cachePath(), std::ios::binary);
    cacheBefore.assign(std::istreambuf_iterator<char>(file), {});
  }
  now_ += 10min;
  answerConfig(json(), 304);
  const auto kept = runTask(store->refresh(false));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, "v7");
  EXPECT_EQ(store->fetchedAt(), now_);
  EXPECT_FALSE(store->fromCache());
  {
    std::ifstream file(cachePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), cacheBefore) << "a 304 leaves the cache";
  }
  answerConfig(configuration("v8"));
  runTask(store->refresh(true));
  EXPECT_EQ(entityTagsSent(), (std::vector<std::string>{"-", "v7", "-"})) << "forced refreshes never send it";
}

TEST_F(ConfigStoreOverTls, ServerTimeFromTheDocumentWhenTheHeaderIsAbsent) {
  const auto store = makeStore();
  json document = configuration("v1");
  document["server_time"] = iso8601UtcWithFraction(now_ - 5s);
  answerConfig(document);
  runTask(store->refresh(false));
  EXPECT_EQ(store->clockSkew(), std::chrono::microseconds(-5s));
  EXPECT_FALSE(store->isSkewed());
}

TEST_F(ConfigStoreOverTls, NetworkFailuresFallBackToTheHeldConfiguration) {
  const auto store = makeStore();
  dev("POST", "/__dev/scenarios", {{"path", configPath}, {"drop", "before_answer"}, {"times", 10}});
  try {
    runTask(store->refresh(false));
    ADD_FAILURE() << "nothing held: the failure is raised";
  } catch (const account::ApiException& error) {
    EXPECT_EQ(error.code(), "network");
  }
  dev("POST", "/__dev/reset");
  answerConfig(configuration("v1"));
  runTask(store->refresh(false));
  const auto fetchedAt = store->fetchedAt();
  dev("POST", "/__dev/scenarios", {{"path", configPath}, {"drop", "before_answer"}, {"times", 10}});
  const int before = notifications_;
  const auto held = runTask(store->refresh(true));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->version, "v1");
  EXPECT_EQ(store->fetchedAt(), fetchedAt);
  EXPECT_GT(notifications_, before);
  EXPECT_TRUE(testing_support::eventLogHas("refresh failed: network"));

  dev("POST", "/__dev/reset");
  dev("POST", "/__dev/scenarios",
      {{"path", configPath}, {"status", 403}, {"body", {{"error", {{"code", "account_suspended"}}}}}});
  EXPECT_THROW(runTask(store->refresh(true)), account::ApiException) << "other failures are raised";
}

TEST_F(ConfigStoreOverTls, TheCacheIsLoadedAtStartAndIgnoredWhenDamaged) {
  {
    const auto first = makeStore();
    answerConfig(configuration("cached"), 200, {{"ETag", "e9"}});
    runTask(first->refresh(false));
  }
  const auto second = makeStore();
  second->load();
  ASSERT_TRUE(second->config());
  EXPECT_EQ(second->config()->version, "cached");
  EXPECT_EQ(second->etag(), "e9");
  EXPECT_TRUE(second->fromCache());
  EXPECT_EQ(second->fetchedAt(), std::chrono::time_point_cast<std::chrono::microseconds>(now_));

  {
    // Flipped, not overwritten: the encrypted byte there may already be any value.
    std::fstream file(cachePath(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(20);
    const int byte = file.get();
    ASSERT_NE(byte, std::char_traits<char>::eof());
    file.seekp(20);
    file.put(static_cast<char>(byte ^ 0xff));
  }
  const auto third = makeStore();
  third->load();
  EXPECT_FALSE(third->config()) << "a damaged cache reads as none";
}

TEST_F(ConfigStoreOverTls, TheTimerFollowsTheRefreshPeriod) {
  const auto store = makeStore();
  store->startRefreshTimer();
  EXPECT_EQ(timer_->period(), 600s) << "no configuration yet";
  answerConfig(configuration("v1", 10));
  timer_->fire();
  testing_support::waitUntil([this] { return timer_->period() != 600s; }, 2s);
  EXPECT_EQ(timer_->period(), 60s) << "10 s is clamped to a minute, and the timer restarted";

  store->clear();
  EXPECT_FALSE(timer_->running());
  EXPECT_FALSE(store->config());
  EXPECT_FALSE(std::filesystem::exists(cachePath()));
}

}  // namespace
}  // namespace orbiq::connection
