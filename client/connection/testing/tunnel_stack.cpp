#include "client/connection/testing/tunnel_stack.h"

#include "client/connection/testing/signed_in_account.h"
#include "client/connection/testing/tunnel_network.h"
#include "client/platform/linux/unix_socket_pipe.h"
#include "client/testing/run_task.h"
#include "helper/tests/network_namespace.h"

#include <signal.h>

#include <algorithm>

namespace orbiq::connection::testing {

namespace {

using namespace std::chrono_literals;
using account::testing::ManualTimer;
using testing_support::runTask;
using testing_support::spinEventLoop;
using testing_support::waitUntil;

constexpr std::filesystem::perms reachableByAll = static_cast<std::filesystem::perms>(0755);

CacheKey cacheKey() {
  CacheKey key{};
  key.fill(7);
  return key;
}

}  // namespace

TunnelStack::TunnelStack(TunnelNetwork& network, SignedInAccount& signedIn,
                         std::optional<runtime::TimeScale> runningTimers)
    : network_(network), ruleSetFolder_(home_ / "rules") {
  // As installed: the engine's own user reaches its working folder beside the endpoint.
  std::filesystem::permissions(endpoint_.path(), reachableByAll);
  preferences_ = storage::PreferencesStore::load(QString::fromStdString((home_ / "settings.ini").string()));
  std::unique_ptr<runtime::RepeatingTimer> configTimer;
  if (runningTimers) {
    configTimer = std::make_unique<runtime::QtRepeatingTimer>(*runningTimers);
  } else {
    auto manual = std::make_unique<ManualTimer>();
    configTimer_ = manual.get();
    configTimer = std::move(manual);
  }
  configs_ = std::make_unique<ConfigStore>(signedIn.api(), ConfigCacheFile(home_ / "cfg.bin", cacheKey()),
                                           signedIn.hosts(), [] {}, std::move(configTimer));
  configs_->load();
  ruleSets_ = std::make_unique<RuleSetStore>(
      ruleSetFolder_, [api = &signedIn.api()](std::string url, std::size_t limit) -> QCoro::Task<std::string> {
        co_return co_await api->boundedDownload(std::move(url), limit);
      });
  helper_ = std::make_unique<HelperPipeClient>(platform::unixSocketPipeEndpoint(helperSocket().string(), 2s),
                                               runningTimers.value_or(runtime::TimeScale{}));
  ConnectedTimers::TimerFactory timers = [this]() -> std::unique_ptr<runtime::RepeatingTimer> {
    auto timer = std::make_unique<ManualTimer>();
    timers_.push_back(timer.get());
    return timer;
  };
  if (runningTimers) {
    timers = [scale = *runningTimers] { return std::make_unique<runtime::QtRepeatingTimer>(scale); };
  }
  controller_ = std::make_unique<TunnelController>(
      TunnelController::Services{signedIn.controlPlane(), *configs_, signedIn.hosts(), *preferences_, *ruleSets_, *helper_},
      [](const account::AccountDocument&) {}, std::move(timers));
}

TunnelStack::~TunnelStack() {
  settle();
  if (controller_->state() != TunnelState::disconnected) runTask(controller_->disconnect(), 60s);
  settle();
  controller_.reset();
  helper_.reset();
  ruleSets_.reset();
  configs_.reset();
  // A killed helper leaves its engine running in a session of its own.
  helpers_.clear();
  for (const auto& folder : helperFolders_) {
    for (const pid_t engine : nexgate::testing::processesRunning(*folder / "engine")) ::kill(engine, SIGKILL);
  }
}

std::string TunnelStack::startHelper(std::vector<std::string> engineEnvironment) {
  helperFolders_.push_back(std::make_unique<nexgate::testing::TemporaryDirectory>());
  const std::filesystem::path& folder = helperFolders_.back()->path();
  std::filesystem::copy_file(STAND_IN_ENGINE, folder / "engine");
  std::filesystem::permissions(folder, reachableByAll);
  engineEnvironment.push_back("NEXGATE_PIPE_DIR=" + endpoint_.path().string());
  engineEnvironment.push_back("STAND_IN_ECHO_UDP=1");
  helpers_.push_back(std::make_unique<nexgate::testing::NexgateProcess>(
      folder, std::move(engineEnvironment),
      std::vector<std::string>{"ip", "netns", "exec", network_.clientNamespace()}));
  // A killed helper's socket file may still be there: wait for an answer, not for the file.
  const std::filesystem::path socket = helperSocket();
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    const std::optional<std::string> answer = nexgate::testing::Client(socket).ask("{\"cmd\":\"status\"}\n");
    if (answer && answer->starts_with("{\"ok\":true")) return {};
    std::this_thread::sleep_for(20ms);
  }
  return "the helper did not answer: " + helperLog();
}

std::string TunnelStack::helperLog() const { return helpers_.empty() ? std::string() : helpers_.back()->log(); }

void TunnelStack::setting(const char* key, const nlohmann::json& value) {
  const bool saved = value.is_string() ? preferences_->setText(key, value.get<std::string>())
                                       : preferences_->setJson(key, value);
  if (!saved) throw std::runtime_error(std::string("cannot save the setting ") + key);
}

void TunnelStack::globalWithKillSwitch() {
  setting(settings_keys::mode, "global");
  setting(settings_keys::killSwitch, true);
}

std::string TunnelStack::connect() {
  runTask(controller_->connect(), 90s);
  if (controller_->state() == TunnelState::connected) return {};
  return "not connected: " + failureText() + "\n" + helperLog();
}

void TunnelStack::settle() {
  spinEventLoop(50ms);
  waitUntil(
      [this] {
        return controller_->pending() == 0 && !configs_->refreshing() && !controller_->healthMonitor().tickRunning();
      },
      30s);
  spinEventLoop(20ms);
}

bool TunnelStack::waitConnected(std::chrono::milliseconds limit) {
  return waitUntil([this] { return controller_->pending() == 0 && controller_->state() == TunnelState::connected; },
                   limit);
}

std::vector<pid_t> TunnelStack::engines() const {
  if (helperFolders_.empty()) return {};
  return nexgate::testing::processesRunning(*helperFolders_.back() / "engine");
}

std::optional<nlohmann::json> TunnelStack::engineConfig() const {
  const std::vector<pid_t> running = engines();
  if (running.size() != 1) return std::nullopt;
  const std::string text =
      nexgate::testing::readFile("/proc/" + std::to_string(running.front()) + "/cwd/config.json");
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

std::vector<std::string> TunnelStack::engineNodes() const {
  std::vector<std::string> nodes;
  const std::optional<nlohmann::json> document = engineConfig();
  if (!document) return nodes;
  for (const nlohmann::json& outbound : document->value("outbounds", nlohmann::json::array())) {
    if (outbound.value("type", "") != "shadowsocks") continue;
    nodes.push_back(outbound.value("server", "") + ":" + std::to_string(outbound.value("server_port", 0)));
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

std::string TunnelStack::failureText() const {
  const std::optional<TunnelFailure>& failure = controller_->failure();
  if (!failure) return "no failure";
  return std::string(failureKindName(failure->kind)) + " " + failure->detail.value_or("");
}

}  // namespace orbiq::connection::testing
