// A day of the client in a few minutes: the tunnel controller over the real
// Nexgate and the stand-in engine in network namespaces, with its health
// monitor, statistics, account refresh and expiry timers, the configuration
// store's periodic refresh, the account's five-minute schedule, the helper's
// status watch and the chat's event stream, against the orbiq-control-plane
// program, every timer running `scale` times faster than in the application
// (runtime::TimeScale). Every simulated ten minutes the tunnel comes up, moves
// some traffic, a staff message arrives, the chat streams are cut, and the
// tunnel goes down again; every simulated hour the serving node goes dark
// while it is up, so the health monitor fails over. The conversation starts
// full (its window of newest messages), so it holds no more as the day goes on.
//
// Printed: resident memory (RSS, anonymous, malloc's heap in use), open
// descriptors and threads of this process (the client) and of the helper at
// the start, after one simulated hour and at the end, with the growth from the
// first hour on (aim: flat), and a line per simulated hour.
//
//   client_soak_benchmark [--hours N] [--scale N]     (default: 24 hours at 360x)
//
// Root only (namespaces, TUN, nftables): exit 77 when it cannot run. Exit 1
// when a cycle failed or a kind of timer never fired, so a short run (the CI
// form, --hours 2) shows that every schedule still runs.
#include "client/account/authentication_flow.h"
#include "client/connection/testing/control_plane_process.h"
#include "client/diagnostics/event_log.h"
#include "client/connection/testing/signed_in_account.h"
#include "client/connection/testing/tunnel_network.h"
#include "client/connection/testing/tunnel_stack.h"
#include "client/runtime/repeating_timer.h"
#include "client/runtime/time_scale.h"
#include "client/shell/app_state.h"
#include "client/shell/benchmarks/process_memory.h"
#include "client/storage/preferences_store.h"
#include "client/support/chat_service.h"
#include "client/testing/run_task.h"
#include "helper/tests/test_support.h"

#include <QCoreApplication>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace orbiq;
using connection::TunnelState;
using connection::testing::ControlPlaneProcess;
using connection::testing::SignedInAccount;
using connection::testing::TunnelNetwork;
using connection::testing::TunnelStack;
using testing_support::runTask;
using testing_support::spinEventLoop;
using testing_support::waitUntil;

constexpr std::size_t nodeCount = 3;
constexpr std::chrono::minutes cycleLength{10};
constexpr int cyclesPerHour = 6;
constexpr int skipped = 77;

struct Options {
  int hours = 24;
  int scale = 360;
};

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    const std::string name = argv[index];
    if (index + 1 >= argc || (name != "--hours" && name != "--scale")) return std::nullopt;
    const int value = std::atoi(argv[++index]);
    if (value < 1) return std::nullopt;
    (name == "--hours" ? options.hours : options.scale) = value;
  }
  return options;
}

// ---------------------------------------------------------------- figures

struct Figures {
  double residentMiB = 0;
  double anonymousMiB = 0;
  double heapMiB = -1;  // malloc's bytes in use; this process only
  int descriptors = 0;
  int threads = 0;
};

Figures figuresOf(pid_t pid) {
  const benchmarks::ResidentSplit split = benchmarks::residentSplit(pid);
  Figures figures{split.residentMiB, split.anonymousMiB, -1, benchmarks::openDescriptors(pid),
                  benchmarks::threadCount(pid)};
  if (pid == ::getpid()) {
    const struct mallinfo2 heap = ::mallinfo2();
    figures.heapMiB = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024 * 1024);
  }
  return figures;
}

Figures least(const Figures& left, const Figures& right) {
  return Figures{std::min(left.residentMiB, right.residentMiB), std::min(left.anonymousMiB, right.anonymousMiB),
                 std::min(left.heapMiB, right.heapMiB), std::min(left.descriptors, right.descriptors),
                 std::min(left.threads, right.threads)};
}

struct Sample {
  std::string when;
  Figures client;
  Figures helper;
};

std::string number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void printTable(const Sample& start, const Sample& firstHour, const Sample& end) {
  struct Row {
    const char* name;
    double (*read)(const Figures&);
    int decimals;
    bool clientOnly;
  };
  const Row rows[] = {
      {"RSS MiB", [](const Figures& f) { return f.residentMiB; }, 1, false},
      {"anonymous MiB", [](const Figures& f) { return f.anonymousMiB; }, 1, false},
      {"heap in use MiB", [](const Figures& f) { return f.heapMiB; }, 2, true},
      {"descriptors", [](const Figures& f) { return static_cast<double>(f.descriptors); }, 0, false},
      {"threads", [](const Figures& f) { return static_cast<double>(f.threads); }, 0, false},
  };
  std::printf("\n| process | figure | start | %s | %s | growth %s → %s |\n|---|---|---:|---:|---:|---:|\n",
              firstHour.when.c_str(), end.when.c_str(), firstHour.when.c_str(), end.when.c_str());
  for (const bool client : {true, false}) {
    for (const Row& row : rows) {
      if (row.clientOnly && !client) continue;
      const auto of = [&](const Sample& sample) { return row.read(client ? sample.client : sample.helper); };
      const double growth = of(end) - of(firstHour);
      std::printf("| %s | %s | %s | %s | %s | %s%s |\n", client ? "client" : "Nexgate", row.name,
                  number(of(start), row.decimals).c_str(), number(of(firstHour), row.decimals).c_str(),
                  number(of(end), row.decimals).c_str(), growth >= 0 ? "+" : "",
                  number(growth, row.decimals).c_str());
    }
  }
}

void printProgress(const Sample& sample) {
  std::printf("%-8s client rss %6.1f anon %6.1f heap %6.2f MiB fds %3d threads %2d | Nexgate rss %5.1f anon %5.1f MiB "
              "fds %3d threads %2d\n",
              sample.when.c_str(), sample.client.residentMiB, sample.client.anonymousMiB, sample.client.heapMiB,
              sample.client.descriptors, sample.client.threads, sample.helper.residentMiB, sample.helper.anonymousMiB,
              sample.helper.descriptors, sample.helper.threads);
  std::fflush(stdout);
}

// ---------------------------------------------------------------- the world

// Simulated time: real time since the start, times the scale.
class SimulatedClock {
 public:
  explicit SimulatedClock(int scale) : scale_(scale) {}
  // The day begins now, once the world is set up.
  void restart() { start_ = std::chrono::steady_clock::now(); }
  std::chrono::milliseconds now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_) * scale_;
  }
  // Spins the event loop until that simulated moment (at once when it passed).
  void waitFor(std::chrono::milliseconds moment) const {
    while (now() < moment) spinEventLoop(std::max(1ms, (moment - now()) / scale_));
  }
  std::chrono::milliseconds real() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  }

 private:
  int scale_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::string hoursText(std::chrono::milliseconds simulated) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(simulated).count();
  return std::to_string(minutes / 60) + " h" + (minutes % 60 != 0 ? " " + std::to_string(minutes % 60) + " min" : "");
}

// What the schedules did, as the services and the control plane saw it.
struct Counts {
  int connects = 0;
  int failedConnects = 0;
  int failovers = 0;
  int missedFailovers = 0;
  int healthRounds = 0;
  int statisticsSamples = 0;
  int helperStatusChanges = 0;
  int streamDrops = 0;
  std::map<std::string, int> requests;  // control-plane path → requests
};

class Day {
 public:
  Day(const Options& options, const ControlPlaneProcess& controlPlane)
      : options_(options), scale_{options.scale}, account_(controlPlane.address(), controlPlane.caCertificatePem()) {
    if (const std::string failed = network_.setUp(nodeCount); !failed.empty()) throw std::runtime_error(failed);
    std::vector<std::string> servers;
    for (std::size_t index = 0; index < nodeCount; ++index) servers.push_back(TunnelNetwork::nodeAddress(index));
    account_.serveNodes(servers, TunnelNetwork::nodePort);
    account_.signIn();
    account_.grantPlan(30);
    // Inside the client's clamp, so the periodic refresh runs within each connected stretch.
    account_.dev("POST", "/__dev/client_config", {{"refresh_sec", 300}});

    stack_ = std::make_unique<TunnelStack>(network_, account_, scale_);
    if (const std::string failed = stack_->startHelper(); !failed.empty()) throw std::runtime_error(failed);
    stack_->globalWithKillSwitch();

    preferences_ = storage::PreferencesStore::load(QString::fromStdString((home_ / "account.ini").string()));
    support::ChatStreamSettings streamSettings;
    streamSettings.reconnectScale = scale_;
    chat_ = std::make_unique<support::ChatService>(account_.api(), streamSettings);
    state_ = std::make_unique<shell::AppState>(account_.controlPlane(), *preferences_, account_.hosts(),
                                               std::make_unique<runtime::QtRepeatingTimer>(scale_));
    state_->setCollaborators({&stack_->controller(), &stack_->configs(), chat_.get(), nullptr});
    state_->authentication().enterSignedInState();
    chat_->start();
    fillTheConversation();

    changes_ = QObject::connect(&stack_->controller(), &connection::TunnelController::changed, [this] { noteChange(); });
    statusChanges_ = QObject::connect(&stack_->helper(), &connection::TunnelHelper::statusChanged,
                                      [this] { ++counts_.helperStatusChanges; });
  }

  ~Day() {
    // The stack's own end still changes the controller.
    QObject::disconnect(changes_);
    QObject::disconnect(statusChanges_);
    chat_->reset();
    state_.reset();
    chat_.reset();
    stack_.reset();
  }

  // The whole run; the samples at the start, after the first hour and at the end.
  std::vector<Sample> run() {
    const int cycles = options_.hours * cyclesPerHour;
    std::vector<Sample> samples;
    clock_.restart();
    for (int cycle = 0; cycle <= cycles; ++cycle) {
      const std::chrono::milliseconds begin = cycleLength * cycle;
      clock_.waitFor(begin);
      if (cycle % cyclesPerHour == 0) {
        Sample sample = sampleNow(cycle == 0 ? "start" : hoursText(begin));
        printProgress(sample);
        if (cycle == 0 || cycle == cyclesPerHour || cycle == cycles) samples.push_back(std::move(sample));
      }
      if (cycle == cycles) break;
      std::optional<std::size_t> darkNode;
      if (cycle % cyclesPerHour == 0) darkNode = static_cast<std::size_t>(cycle / cyclesPerHour) % nodeCount;
      runCycle(begin, darkNode);
    }
    if (samples.size() == 2) samples.push_back(samples.back());  // a one-hour run ends at its first hour
    return samples;
  }

  // The control plane's count of requests per path, once the run is over.
  void countRequests() {
    const nlohmann::json log = account_.dev("GET", "/__dev/log");
    for (const nlohmann::json& request : log.value("requests", nlohmann::json::array())) {
      ++counts_.requests[request.value("path", "")];
    }
  }

  const Counts& counts() const { return counts_; }
  const SimulatedClock& clock() const { return clock_; }
  std::size_t chatMessages() const { return chat_->messages().size(); }
  bool streamOpen() const { return chat_->streamConnected(); }

 private:
  // The conversation holds its newest messages up to a window; full from the
  // start, what it holds does not grow with the day's messages.
  void fillTheConversation() {
    if (!waitUntil([this] { return chat_->streamConnected(); }, 10s)) throw std::runtime_error("no chat stream");
    for (std::size_t message = 0; message < support::Conversation::window; ++message) {
      account_.dev("POST", "/__dev/cs/messages", {{"email", SignedInAccount::email}, {"body", "早上好，第 " + std::to_string(message) + " 条"}});
    }
    if (!waitUntil([this] { return chat_->messages().size() == support::Conversation::window; }, 30s)) {
      throw std::runtime_error("the conversation did not fill: " + std::to_string(chat_->messages().size()));
    }
  }

  // Each figure the least of five reads 20 ms apart while everything runs on,
  // so calls in flight at one moment do not count as growth.
  Sample sampleNow(std::string when) {
    Sample sample{std::move(when), figuresOf(::getpid()), figuresOf(stack_->helperProcess().pid())};
    for (int read = 1; read < 5; ++read) {
      spinEventLoop(20ms);
      sample.client = least(sample.client, figuresOf(::getpid()));
      sample.helper = least(sample.helper, figuresOf(stack_->helperProcess().pid()));
    }
    return sample;
  }

  void noteChange() {
    const connection::TunnelController& controller = stack_->controller();
    const auto first = controller.nodeHealth().find("n1");
    if (first != controller.nodeHealth().end() && first->second.checkedAt != lastHealthCheck_) {
      lastHealthCheck_ = first->second.checkedAt;
      ++counts_.healthRounds;
    }
    if (controller.statistics() != lastStatistics_) {
      lastStatistics_ = controller.statistics();
      ++counts_.statisticsSamples;
    }
  }

  // Ten simulated minutes: up for eight of them, down for two.
  void runCycle(std::chrono::milliseconds begin, std::optional<std::size_t> darkNode) {
    ++counts_.connects;
    if (const std::string failed = stack_->connect(); !failed.empty()) {
      ++counts_.failedConnects;
      std::cerr << "connect at " << hoursText(begin) << " failed: " << failed << "\n";
    }
    if (darkNode) failOver(*darkNode);
    clock_.waitFor(begin + 1min);
    network_.sendIntoTunnel(20, 512);  // the stand-in engine mirrors it: rates move
    clock_.waitFor(begin + 3min);
    account_.dev("POST", "/__dev/cs/messages", {{"email", SignedInAccount::email}, {"body", "在的，请问有什么可以帮您？"}});
    clock_.waitFor(begin + 4min);
    counts_.streamDrops += account_.dev("POST", "/__dev/cs/streams/drop").value("dropped", 0);
    clock_.waitFor(begin + 8min);
    runTask(stack_->controller().disconnect());
  }

  // The node goes dark as in the tunnel benchmark (its listener closed, so
  // probes miss at once); after the monitor rebuilt the tunnel without it, it answers again.
  void failOver(std::size_t index) {
    if (stack_->controller().state() != TunnelState::connected) return;
    const std::string address = TunnelNetwork::nodeAddress(index);
    const std::string id = "n" + std::to_string(index + 1);
    network_.closeListener(address);
    const bool rebuilt = waitUntil(
        [&] {
          const connection::TunnelController& controller = stack_->controller();
          return controller.excludedNodes().count(id) == 1 && controller.pending() == 0 &&
                 controller.state() == TunnelState::connected;
        },
        30s);
    ++(rebuilt ? counts_.failovers : counts_.missedFailovers);
    if (!rebuilt) {
      std::cerr << "no failover from " << id << " at " << hoursText(clock_.now()) << "; the log's last lines:\n";
      const std::vector<std::string> lines = diagnostics::EventLog::instance().lines();
      for (std::size_t line = lines.size() > 20 ? lines.size() - 20 : 0; line < lines.size(); ++line) {
        std::cerr << "  " << lines[line] << "\n";
      }
    }
    if (const std::string failed = network_.addNode(address); !failed.empty()) std::cerr << failed << "\n";
  }

  Options options_;
  runtime::TimeScale scale_;
  SimulatedClock clock_{options_.scale};
  nexgate::testing::TemporaryDirectory home_;
  TunnelNetwork network_;
  SignedInAccount account_;
  std::unique_ptr<TunnelStack> stack_;
  std::unique_ptr<storage::PreferencesStore> preferences_;
  std::unique_ptr<support::ChatService> chat_;
  std::unique_ptr<shell::AppState> state_;
  Counts counts_;
  QMetaObject::Connection changes_;
  QMetaObject::Connection statusChanges_;
  std::optional<std::chrono::system_clock::time_point> lastHealthCheck_;
  connection::TrafficStats lastStatistics_;
};

// Every kind of schedule ran at least once, and every cycle did its part.
std::vector<std::string> problems(const Day& day) {
  const Counts& counts = day.counts();
  std::vector<std::string> found;
  const auto requests = [&](const char* path) {
    const auto entry = counts.requests.find(path);
    return entry == counts.requests.end() ? 0 : entry->second;
  };
  if (counts.failedConnects > 0) found.push_back(std::to_string(counts.failedConnects) + " connects failed");
  if (counts.missedFailovers > 0) found.push_back(std::to_string(counts.missedFailovers) + " failovers did not happen");
  if (counts.healthRounds == 0) found.push_back("no health tick");
  if (counts.statisticsSamples == 0) found.push_back("no statistics tick");
  if (counts.helperStatusChanges == 0) found.push_back("the helper's status watch reported nothing");
  // One fetch per connect, the rest from the refresh timer.
  if (requests("/api/v1/client/config") <= counts.connects) found.push_back("no periodic configuration refresh");
  if (requests("/api/v1/me") == 0) found.push_back("no account refresh");
  if (counts.streamDrops == 0 || requests("/api/v1/cs/stream") <= 1) found.push_back("no chat stream reconnect");
  if (!day.streamOpen()) found.push_back("the chat stream is not open at the end");
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << "usage: client_soak_benchmark [--hours N] [--scale N]\n";
    return 2;
  }
  if (const std::string reason = TunnelNetwork::unavailableReason(); !reason.empty()) {
    std::cerr << "skipped: " << reason << "\n";
    return skipped;
  }
  std::vector<std::string> found;
  try {
    const ControlPlaneProcess controlPlane(ORBIQ_CONTROL_PLANE_PROGRAM, std::string(SignedInAccount::brandHost));
    Day day(*options, controlPlane);
    std::printf("%d simulated hours at %dx: timers, a connect-disconnect every 10 min, a failover every hour\n",
                options->hours, options->scale);
    const std::vector<Sample> samples = day.run();
    const std::chrono::milliseconds wall = day.clock().real();
    const std::chrono::milliseconds simulated = day.clock().now();
    day.countRequests();
    printTable(samples[0], samples[1], samples[2]);
    const Counts& counts = day.counts();
    std::printf("\nwall %.1f s for %s simulated; %d connects (%d failed), %d failovers (%d missed), %d health rounds, "
                "%d statistics samples, %d helper status changes, %d chat streams cut, %zu chat messages held\n",
                static_cast<double>(wall.count()) / 1000, hoursText(simulated).c_str(), counts.connects,
                counts.failedConnects, counts.failovers, counts.missedFailovers, counts.healthRounds,
                counts.statisticsSamples, counts.helperStatusChanges, counts.streamDrops, day.chatMessages());
    std::printf("control plane requests:");
    for (const auto& [path, number] : counts.requests) std::printf(" %s %d;", path.c_str(), number);
    std::printf("\n");
    found = problems(day);
  } catch (const std::exception& error) {
    std::cerr << "soak: " << error.what() << "\n";
    return 1;
  }
  for (const std::string& problem : found) std::cerr << "soak: " << problem << "\n";
  return found.empty() ? 0 : 1;
}
