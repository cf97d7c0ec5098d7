/*
 * Checks the session and its last-error file without touching a real network. The fixture hands
 * the session a fake tunnel system and small callbacks, and the fake logs what it is asked to do,
 * so tests can compare the exact order of arming filters, starting engines, waiting and
 * permitting. Failures are injected by setting a field of the fake before a start, or by making
 * one of its engines crash. Outcomes are then read from three places that must agree: the returned
 * failure, the status map and the file on disk. The last tests cover reports that arrive out of
 * order and starts that run at the same time.
 */
#include "helper/session/last_error_file.h"
#include "helper/session/session.h"
#include "helper/tests/fake_tunnel_system.h"
#include "helper/tests/test_support.h"
#include "helper/tests/validator_documents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace nexgate {
namespace {

using testing::TemporaryDirectory;

TEST(LastErrorFile, ReplacesItsContentWithMode0644AndIsRemoved) {
  TemporaryDirectory directory;
  const auto file = directory / "last-error.txt";
  // A umask of 077 would cut a newly created file down to 0600 at most, so finding 0644 below
  // shows that the mode does not depend on the caller's umask.
  const mode_t previous = ::umask(077);
  writeLastError(file, "engine_failed: a much longer first message");
  // Shorter than the first message on purpose: writing over the old bytes without replacing the
  // file would leave the tail of the longer text behind.
  writeLastError(file, "tun_failed: short");
  ::umask(previous);
  EXPECT_EQ(testing::readFile(file), "tun_failed: short");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1) << "no partial file left";
  clearLastError(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  clearLastError(file);  // nothing there: ignored
}

// Passes as long as the call returns without throwing; the parent folder does not exist, so not
// even root could create the file.
TEST(LastErrorFile, UnwritableFolderIsIgnored) {
  writeLastError("/nonexistent-folder/last-error.txt", "x");
  SUCCEED();
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : session_(environment()) {}

  SessionEnvironment environment() {
    SessionEnvironment environment;
    environment.lastErrorFile = directory_ / "last-error.txt";
    environment.tunnel = system_;
    environment.flushDnsCache = [this] {
      ++flushes_;
      system_->log.add("flush dns");
    };
    // Fixed values other than zero let a test tell counters that were read (tx 7) from the zeros
    // reported while no engine runs.
    environment.interfaceCounters = [](std::string_view) { return InterfaceCounters{7, 9}; };
    // Records the name exactly as it reaches the lookup, which shows both refused hosts (no entry)
    // and how an accepted name was normalised.
    environment.resolveHost = [this](std::string_view host) {
      resolved_.emplace_back(host);
      return ResolveOutcome{};
    };
    return environment;
  }

  // A start request for a document that passes the whitelist.
  static StartArgs request(bool global, bool killSwitch, bool blockLan = false) {
    StartArgs args = testing::baselineArgs();
    args.mode = global ? "global" : "rule";
    // Mode and document are switched together, so a request for global mode carries the global
    // document and one for rule mode the baseline.
    args.config = (global ? testing::globalDocument() : testing::baselineDocument()).dump();
    args.killSwitch = killSwitch;
    args.blockLan = blockLan;
    return args;
  }

  std::string lastError() const { return testing::readFile(directory_ / "last-error.txt"); }
  bool lastErrorExists() const { return std::filesystem::exists(directory_ / "last-error.txt"); }

  TemporaryDirectory directory_;
  std::shared_ptr<testing::FakeTunnelSystem> system_ = std::make_shared<testing::FakeTunnelSystem>();
  int flushes_ = 0;
  std::vector<std::string> resolved_;
  // Must stay the last member: environment() reads directory_ and system_ while this one is being
  // built, and its callbacks use flushes_ and resolved_. Being last, it is also destroyed first,
  // while everything the callbacks refer to still exists.
  Session session_;
};

// The fake counters would give 7 and 9, so the zeros show that they were not consulted.
TEST_F(SessionTest, FreshSessionIsDisconnectedWithZeroStatistics) {
  EXPECT_EQ(session_.statusMap(), (nlohmann::json{{"state", "disconnected"}, {"kill_switch", false}, {"supported", true}}));
  EXPECT_EQ(session_.statsMap(), (nlohmann::json{{"tx", 0}, {"rx", 0}, {"uptime_ms", 0}}))
      << "counters are read only while an engine runs";
}

TEST_F(SessionTest, StopAndRestoreOnAClearNetwork) {
  session_.stop();
  EXPECT_EQ(flushes_, 1) << "a stop always flushes the resolver cache";
  // Restore flushes the resolver cache even when it finds nothing to undo, hence the count of 2
  // below.
  EXPECT_EQ(session_.restore(), "network already clear");
  EXPECT_EQ(flushes_, 2);
  EXPECT_EQ(session_.statusMap()["state"], "disconnected");
}

TEST_F(SessionTest, ResolveRefusesHostsNotFromASuccessfulStart) {
  // Nothing has been started yet, so even a plausible name is refused; the empty and blank names
  // must not slip through once trimmed.
  for (const char* host : {"api.example.com", "", "  "}) {
    const auto resolution = session_.resolveBrand(host);
    ASSERT_TRUE(resolution.failure);
    EXPECT_EQ(resolution.failure->message(), "forbidden: host not in brand list");
  }
  EXPECT_TRUE(resolved_.empty()) << "nothing is looked up for a refused host";
}

using Events = std::vector<std::string>;

TEST_F(SessionTest, RuleModeIgnoresTheKillSwitchAndConnects) {
  testing::writeFile(directory_ / "last-error.txt", "old failure");
  // start() returns the failure, if there is one, so a false result means success here and in the
  // tests below.
  ASSERT_FALSE(session_.start(request(false, true)));
  // The kill switch was requested, yet no "arm" appears: rule mode drops the request instead of
  // refusing the start. The log is taken after the start, so a later take() lists only newer
  // events.
  EXPECT_EQ(system_->log.take(), (Events{"wait gone tun0", "flush dns", "start engine 1", "wait ready tun0"}));
  const auto status = session_.statusMap();
  EXPECT_EQ(status["state"], "connected");
  EXPECT_EQ(status["kill_switch"], false);
  EXPECT_TRUE(status.contains("since"));
  EXPECT_FALSE(status.contains("error"));
  EXPECT_FALSE(lastErrorExists()) << "a successful start removes the last-error file";
  EXPECT_EQ(session_.statsMap()["tx"], 7) << "counters are read while an engine runs";
}

TEST_F(SessionTest, GlobalKillSwitchArmsFirstAndPermitsTheInterface) {
  ASSERT_FALSE(session_.start(request(true, true, true)));
  // The order is the point: filters are armed before anything else, and the permit comes last
  // because the interface must exist before it can be let through.
  EXPECT_EQ(system_->log.take(), (Events{"arm 2 block-lan", "wait gone tun0", "flush dns", "start engine 1",
                                         "wait ready tun0 (tun only)", "permit 7 on set 1"}));
  EXPECT_EQ(session_.statusMap()["kill_switch"], true);

  // Re-arming installs the new set before the old one goes, then replaces the engine.
  ASSERT_FALSE(session_.start(request(true, true)));
  EXPECT_EQ(system_->log.take(), (Events{"arm 2", "close set 1", "stop engine 1", "wait gone tun0", "flush dns",
                                         "start engine 2", "wait ready tun0 (tun only)", "permit 7 on set 2"}));
  ASSERT_EQ(system_->previousAllowLists.size(), 2u);
  // Entry 0 belongs to the first arming and entry 1 to the second, so this is the list that the
  // second arming was given from the first.
  EXPECT_EQ(system_->previousAllowLists[1].size(), 2u) << "the allow list is carried to the next arming";

  // A later start without the kill switch removes the filters.
  ASSERT_FALSE(session_.start(request(true, false)));
  // The old filters go only after the old engine has stopped, and before the new engine starts, so
  // traffic is not opened up while engine 2 still runs.
  EXPECT_EQ(system_->log.take(), (Events{"stop engine 2", "wait gone tun0", "flush dns", "close set 2",
                                         "start engine 3", "wait ready tun0"}));
  EXPECT_EQ(session_.statusMap()["kill_switch"], false);
}

TEST_F(SessionTest, RefusedStartsLeaveARunningTunnelAlone) {
  ASSERT_FALSE(session_.start(request(true, true)));
  system_->log.take();
  StartArgs invalid = request(true, true);
  // Only the node list differs from an acceptable request, so the refusal comes from checking the
  // request and not from the tunnel system.
  invalid.nodes = {"203.0.113.7:8388"};
  const auto refused = session_.start(invalid);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->toWire().code, "config_rejected");
  system_->failArm = CodedError("tun_failed", "wfp sublayer 0x00000001");
  const auto unarmed = session_.start(request(true, true));
  ASSERT_TRUE(unarmed);
  EXPECT_EQ(unarmed->message(), "tun_failed: wfp sublayer 0x00000001");
  // One take() covers both refused starts: the rejected request added nothing, and the second got
  // no further than the failed arming. Set 1 and engine 1 therefore stay in use.
  EXPECT_EQ(system_->log.take(), (Events{"arm 2"})) << "neither the old filters nor the engine were touched";
  EXPECT_EQ(session_.statusMap()["state"], "connected");
}

// Runs one table of failures, with a new session, folder and fake for every row, so engine and set
// numbers start at 1 again and no row sees the state of another. Rows with the kill switch must
// end with the filters still armed, those without it with none, and in both an engine that was
// started must be stopped again.
TEST_F(SessionTest, FailuresAfterConnectingAreRecorded) {
  struct Case {
    const char* name;
    bool killSwitch;
    std::function<void(testing::FakeTunnelSystem&)> breakIt;
    std::string error;
    std::string detail;
    Events events;  // everything the session asked of the system, in order
  };
  const std::vector<Case> cases = {
      {"engine missing, no kill switch", false,
       [](auto& system) { system.failStart = CodedError("engine_failed", "engine binary missing"); },
       "engine_failed", "engine_failed: engine binary missing", {"wait gone tun0"}},
      {"engine missing, kill switch stays", true,
       [](auto& system) { system.failStart = CodedError("engine_failed", "engine binary missing"); },
       "engine_failed", "engine_failed: engine binary missing", {"arm 2", "wait gone tun0"}},
      {"interface never came up", false, [](auto& system) { system.failWait = "tun interface not up"; }, "tun_failed",
       "tun interface not up", {"wait gone tun0", "start engine 1", "wait ready tun0", "stop engine 1"}},
      {"permit refused, filters stay", true, [](auto& system) { system.failPermit = true; }, "tun_failed",
       "tun_failed: wfp filter 0x00000005",
       {"arm 2", "wait gone tun0", "start engine 1", "wait ready tun0 (tun only)", "permit 7 on set 1",
        "stop engine 1"}},
  };
  for (const Case& c : cases) {
    struct Fresh {
      TemporaryDirectory directory;
      std::shared_ptr<testing::FakeTunnelSystem> system_ = std::make_shared<testing::FakeTunnelSystem>();
      // The initialiser reads directory and system_, so both have to be declared above the
      // session.
      Session session_{[this] {
        SessionEnvironment environment;
        environment.lastErrorFile = directory / "last-error.txt";
        environment.tunnel = system_;
        // Leaves no trace in the log, which is why the expected events have no "flush dns" between
        // waiting and starting.
        environment.flushDnsCache = [] {};
        environment.interfaceCounters = [](std::string_view) { return InterfaceCounters{}; };
        environment.resolveHost = [](std::string_view) { return ResolveOutcome{}; };
        return environment;
      }()};
      std::string lastError() const { return testing::readFile(directory / "last-error.txt"); }
    } fresh;
    // The fault must be set before the start, as the fake is consulted during it.
    c.breakIt(*fresh.system_);
    const auto failure = fresh.session_.start(request(true, c.killSwitch));
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->toWire().code, c.error) << c.name;
    EXPECT_EQ(failure->toWire().detail, c.detail) << c.name;
    const auto status = fresh.session_.statusMap();
    EXPECT_EQ(status["state"], "failed") << c.name;
    EXPECT_EQ(status["error"], c.error) << c.name;
    EXPECT_EQ(status["detail"], c.detail) << c.name;
    EXPECT_EQ(status["kill_switch"], c.killSwitch) << c.name << ": filters stay only with the kill switch";
    // The file holds the code, a colon and the detail. Where the detail already carries the code
    // it appears twice, as in "engine_failed: engine_failed: engine binary missing"; the interface
    // timeout has a bare detail and gives "tun_failed: tun interface not up".
    EXPECT_EQ(fresh.lastError(), c.error + ": " + c.detail) << c.name;
    EXPECT_EQ(fresh.system_->log.take(), c.events) << c.name;
  }
}

TEST_F(SessionTest, EngineCrashWithKillSwitchKeepsBlocking) {
  ASSERT_FALSE(session_.start(request(true, true)));
  system_->log.take();
  system_->engines.front()->crash("  fatal: listen tun0: busy \n");
  // Set 1 is revoked but not closed: the interface loses its permit while the blocking filters
  // stay. No flush follows, unlike in the crash without a kill switch.
  EXPECT_EQ(system_->log.take(), (Events{"stop engine 1", "revoke on set 1"}));
  const auto status = session_.statusMap();
  EXPECT_EQ(status["state"], "failed");
  EXPECT_EQ(status["error"], "engine_failed");
  EXPECT_EQ(status["detail"], "  fatal: listen tun0: busy \n");
  EXPECT_EQ(status["kill_switch"], true);
  // The engine's text is kept byte for byte, so the separator's space and the two leading spaces
  // of the message make three.
  EXPECT_EQ(lastError(), "engine_failed:   fatal: listen tun0: busy \n");
  EXPECT_EQ(session_.restore(), "removed packet filters\n") << "the crashed engine is already gone";
  EXPECT_EQ(session_.statusMap()["state"], "disconnected");
}

TEST_F(SessionTest, EngineCrashWithoutKillSwitchFlushesDns) {
  ASSERT_FALSE(session_.start(request(false, false)));
  system_->log.take();
  // An engine that leaves no output still needs a readable detail, so the empty text is replaced
  // by "engine exited".
  system_->engines.front()->crash("");
  EXPECT_EQ(system_->log.take(), (Events{"stop engine 1", "flush dns"}));
  EXPECT_EQ(session_.statusMap()["detail"], "engine exited");
}

TEST_F(SessionTest, AReplacedEnginesExitNeverFailsTheSession) {
  ASSERT_FALSE(session_.start(request(true, false)));
  ASSERT_FALSE(session_.start(request(true, false)));
  // The first engine's watcher had taken its handler just before the stop: the
  // exit report arrives after the second start and must change nothing.
  ASSERT_TRUE(system_->engines.front()->deliverLateExit("late exit of the first engine"));
  const auto status = session_.statusMap();
  EXPECT_EQ(status["state"], "connected");
  EXPECT_FALSE(status.contains("error")) << status.dump();
  EXPECT_EQ(session_.statsMap()["tx"], 7) << "the second engine is still the session's";
}

TEST_F(SessionTest, RestoreReportsWhatItUndid) {
  ASSERT_FALSE(session_.start(request(true, true)));
  // Filters are reported before the engine. The second call finds neither, and the rule-mode start
  // further down has no filters to remove although it asked for the kill switch.
  EXPECT_EQ(session_.restore(), "removed packet filters\nstopped engine\n");
  EXPECT_EQ(session_.restore(), "network already clear");
  ASSERT_FALSE(session_.start(request(false, true)));
  EXPECT_EQ(session_.restore(), "stopped engine\n");
}

TEST_F(SessionTest, ResolvesTheBrandHostsOfTheLastSuccessfulStartEvenAfterAStop) {
  ASSERT_FALSE(session_.start(request(false, false)));
  session_.stop();
  for (const char* host : {"api.orbiq.example", "  API.Orbiq.Example\t"}) {
    const auto resolution = session_.resolveBrand(host);
    EXPECT_FALSE(resolution.failure) << host;
  }
  // Both spellings reach the lookup in one form: "  API.Orbiq.Example\t" is trimmed and put in
  // lower case before it is compared and resolved.
  EXPECT_EQ(resolved_, (std::vector<std::string>{"api.orbiq.example", "api.orbiq.example"}));
  EXPECT_TRUE(session_.resolveBrand("other.example").failure);
}

TEST_F(SessionTest, AfterTheFinalStopNoTunnelComesUp) {
  ASSERT_FALSE(session_.start(request(true, true)));
  system_->log.take();
  session_.close();
  // Closing drops the filters before it stops the engine, and flushes the resolver cache last.
  EXPECT_EQ(system_->log.take(), (Events{"close set 1", "stop engine 1", "flush dns"}));
  // A client connected before the stop may still ask: it gets a clear refusal and nothing is touched.
  const auto refused = session_.start(request(true, true));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), "engine_failed: helper is stopping");
  EXPECT_EQ(system_->log.take(), (Events{}));
  EXPECT_EQ(session_.statusMap(), (nlohmann::json{{"state", "disconnected"}, {"kill_switch", false}, {"supported", true}}));
  // The refusal is written to the file although the status stays "disconnected" and not "failed",
  // so the two differ here by design of the test.
  EXPECT_EQ(lastError(), "engine_failed: helper is stopping");
  session_.close();  // again: nothing left to do
  EXPECT_EQ(session_.restore(), "network already clear");
}

TEST_F(SessionTest, TheKillSwitchNeedsANamedTunnelInterface) {
  StartArgs unnamed = request(true, true);
  auto document = nlohmann::json::parse(unnamed.config);
  // The config travels as text, so it is parsed, edited and dumped again; the rest of the request
  // stays valid and the missing name is the sole reason for the refusal.
  document["inbounds"][0].erase("interface_name");
  unnamed.config = document.dump();
  const auto refused = session_.start(unnamed);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), "config_rejected: interface_name required with the kill switch");
  EXPECT_EQ(system_->log.take(), (Events{})) << "refused before anything is armed";
  // Without the kill switch nothing is opened by name, so no name is needed.
  StartArgs withoutKillSwitch = unnamed;
  withoutKillSwitch.killSwitch = false;
  EXPECT_FALSE(session_.start(withoutKillSwitch));
}

TEST(LastErrorRecord, AReportOfAnEarlierStartNeverLandsOverALaterOutcome) {
  testing::TemporaryDirectory directory;
  const auto file = directory / "last-error.txt";
  LastErrorRecord record(file);
  // Tickets are ordered by when they were drawn, not by when their outcome arrives: once "late"
  // has reported, anything from "early" is dropped.
  const auto early = record.ticket();
  const auto late = record.ticket();
  record.clear(late);                         // the later start succeeded
  record.write(early, "config_rejected: x");  // the earlier one's failure arrives after it
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto next = record.ticket();
  record.write(next, "tun_failed: y");
  record.write(next, "tun_failed: y, recorded again");  // the same start may write twice
  EXPECT_EQ(testing::readFile(file), "tun_failed: y, recorded again");
  // The same rule applies to clearing: "next" was drawn after "late", so its message survives.
  record.clear(late);
  EXPECT_TRUE(std::filesystem::exists(file)) << "an older success does not remove a newer failure";
}

// Eight clients make 300 refused starts each, 2400 in all, half with either message, while a
// reader keeps checking that the file holds one of the two in full. No start succeeds, so the file
// is not removed once it exists, and an empty read would count as a fault too.
TEST_F(SessionTest, ConcurrentFailedStartsLeaveOneWholeMessage) {
  // Refusals of different lengths, so that a mix of two is neither of them.
  StartArgs badTag = request(true, false);
  badTag.ruleSets = {RuleSetData{"ads", "", "eA=="}};
  StartArgs badHash = request(true, false);
  badHash.ruleSets = {RuleSetData{"geoip-cn", "00", "eA=="}};
  const std::set<std::string> valid{"config_rejected: rule set tag", "config_rejected: rule set hash"};
  std::atomic<bool> running{true};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (running) {
      // Counted in an atomic and asserted on the main thread after the join, so the reader itself
      // needs no test assertions.
      if (lastErrorExists() && valid.count(lastError()) == 0) ++bad;
    }
  });
  std::vector<std::thread> clients;
  for (int client = 0; client < 8; ++client) {
    clients.emplace_back([&, client] {
      for (int round = 0; round < 300; ++round) session_.start(client % 2 == 0 ? badTag : badHash);
    });
  }
  for (auto& client : clients) client.join();
  // Cleared only after the clients are joined, so the reader watches through the last write.
  running = false;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(valid.count(lastError()), 1u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_.path()), {}), 1) << "no partial file left";
}

}  // namespace
}  // namespace nexgate
