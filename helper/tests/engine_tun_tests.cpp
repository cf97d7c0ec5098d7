/*
 * Checks the waits for a tunnel interface to appear and to go, and the lookups by name behind
 * them. The first tests use a fake engine with a fixed state and the loopback interface, so they
 * create nothing. Those compiled with STAND_IN_ENGINE start a real program, or call the ip tool,
 * inside a network namespace of their own. There the order is start, wait until ready, stop, then
 * wait until gone. Time bounds tell a wait that ended for the right reason from one that ran out.
 */
#include "common/json_tree.h"
#include "helper/engine/engine_process.h"
#include "helper/engine/tun_interface.h"
#include "helper/platform/network_facts.h"
#include "helper/tests/test_support.h"
#include "helper/validator/config_validator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

// Sets an environment variable for the engines started in one scope.
class ScopedVariable {
 public:
  // Changes the environment of the whole process, which engines started later inherit. The end of
  // the scope unsets the variable and does not bring back an earlier value. The name is kept as a
  // bare pointer, so it must outlive the object.
  ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name_); }
  // A copy would unset the variable when the first of the two goes.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// A fake engine that keeps running but never creates an interface.
class IdleEngine final : public RunningEngine {
 public:
  explicit IdleEngine(bool running) : running_(running) {}
  bool alive() const override { return running_; }
  std::string exitDetail() const override { return "engine exited"; }
  void setExitHandler(std::function<void()>) override {}
  void stop() override {}

 private:
  // Fixed at construction, and stop() leaves it alone, so a wait sees the same answer at every
  // check.
  bool running_;
};

TEST(WaitTunReady, AnswersWithoutTheEngineCreatingAnything) {
  const IdleEngine running(true);
  const IdleEngine exited(false);
  // Without a name there is nothing to wait for: this succeeds with index 0, which no real
  // interface has.
  const TunnelWait unnamed = waitTunReady("", running, 8s);
  EXPECT_FALSE(unnamed.failure);
  EXPECT_EQ(unnamed.interfaceIndex, 0u);

  const TunnelWait existing = waitTunReady("lo", running, 0ms);
  EXPECT_FALSE(existing.failure) << "the first check is made before any deadline";
  EXPECT_EQ(existing.interfaceIndex, *tunIndex("lo"));

  const auto begin = std::chrono::steady_clock::now();
  // The engine stays alive and the interface does not come, so the deadline is the one way out.
  const TunnelWait missing = waitTunReady("nx-never", running, 300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(missing.failure->message(), "tun interface not up");
  EXPECT_FALSE(missing.failure->coded());

  // The interface exists, yet the dead engine decides the result, and its exit detail becomes the
  // message.
  const TunnelWait dead = waitTunReady("lo", exited, 8s);
  ASSERT_TRUE(dead.failure);
  EXPECT_EQ(dead.failure->message(), "engine exited");
}

TEST(WaitTunReady, WithTheKillSwitchOnlyATunDeviceCounts) {
  // A configuration may name any existing interface; the kill switch would open it.
  const IdleEngine running(true);
  // The same name succeeded above without the last argument. With it, an interface of the wrong
  // kind is treated like a missing one and the limit runs out.
  const TunnelWait loopback = waitTunReady("lo", running, 300ms, true);
  ASSERT_TRUE(loopback.failure) << "lo is no TUN device";
  EXPECT_EQ(loopback.failure->message(), "tun interface not up");
  EXPECT_FALSE(isTunDevice("lo"));
  // A name shaped like a path must be answered with no as well.
  EXPECT_FALSE(isTunDevice("../lo"));
}

#ifdef STAND_IN_ENGINE

// Runs the body on a thread of its own network namespace; engines started
// there inherit it, so their interfaces never touch the host.
void inFreshNetworkNamespace(const std::function<void()>& body) {
  // unshare changes just the calling thread, so the rest of the test program keeps its network.
  // Joining before the return keeps the caller's captured variables valid. A failed ASSERT inside
  // the body leaves the body, not the calling test.
  std::thread worker([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "unshare(CLONE_NEWNET): " << std::strerror(errno);
      return;
    }
    body();
  });
  worker.join();
}

class StandInEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    // Skipping here also skips the test body, so no engine is started where TUN devices cannot be
    // opened.
    if (tun < 0) GTEST_SKIP() << "/dev/net/tun is unusable: " << std::strerror(errno);
    ::close(tun);
    std::filesystem::create_symlink(STAND_IN_ENGINE, engineFolder_ / "engine");
  }

  // The document must be valid JSON, as the parsed value is taken without a check.
  EngineStart start(const std::string& document) {
    auto parsedDocument = orbiq::json::parse(document);
    ValidatedConfig config;
    config.root = std::move(*parsedDocument.value);
    return startEngine(config, {}, {engineFolder_.path().string(), 400ms, 800ms, workingRoot_.path().string(),
                                     EngineIdentity{}, {}});
  }

  TemporaryDirectory engineFolder_;
  TemporaryDirectory workingRoot_;
};

constexpr const char* tunDocument =
    R"({"inbounds": [{"type": "tun", "interface_name": "nxtest0", "address": ["172.19.0.1/30"]}]})";

TEST_F(StandInEngineTest, InterfaceComesUpWithTheEngineAndGoesWithIt) {
  inFreshNetworkNamespace([&] {
    const EngineStart started = start(tunDocument);
    ASSERT_FALSE(started.failure) << started.failure->message();
    const TunnelWait ready = waitTunReady("nxtest0", *started.engine, 8s, true);
    ASSERT_FALSE(ready.failure) << ready.failure->message();
    EXPECT_GT(ready.interfaceIndex, 0u);
    // Interfaces belong to a namespace, so the lookups have to run on this thread too; elsewhere
    // the name would not be found.
    EXPECT_EQ(tunIndex("nxtest0"), ready.interfaceIndex);
    EXPECT_TRUE(isTunDevice("nxtest0"));

    started.engine->stop();
    EXPECT_FALSE(started.engine->alive());
    // The interface may outlast the process for a moment, so its absence is checked after a wait.
    waitTunGone("nxtest0", 800ms);
    EXPECT_FALSE(tunIndex("nxtest0"));
  });
}

TEST_F(StandInEngineTest, EngineEndingEarlyReportsItsOutput) {
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"refuses at once", "STAND_IN_FAIL", "FATAL decode config: unknown field", "FATAL decode config: unknown field"},
      {"dies while starting", "STAND_IN_EXIT_AFTER_MS", "0", "stand-in engine: exiting as asked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inFreshNetworkNamespace([&] {
      // Set before the start, because a process receives its environment when it is created.
      const ScopedVariable variable(c.variable, c.value);
      // The document names no interface and the wait asks for nxtest1, so success cannot hide the
      // early end. The engine's own output must be the reason given, not the timeout text.
      const EngineStart started = start(R"({"inbounds": [{"type": "tun"}]})");
      ASSERT_FALSE(started.failure) << started.failure->message();
      const TunnelWait ready = waitTunReady("nxtest1", *started.engine, 8s);
      ASSERT_TRUE(ready.failure);
      EXPECT_EQ(ready.failure->message(), c.expected);
      started.engine->stop();
    });
  }
}

TEST_F(StandInEngineTest, KilledEngineTakesItsInterfaceAlong) {
  inFreshNetworkNamespace([&] {
    const ScopedVariable ignoring("STAND_IN_IGNORE_SIGINT", "1");
    const EngineStart started = start(tunDocument);
    ASSERT_FALSE(started.failure) << started.failure->message();
    ASSERT_FALSE(waitTunReady("nxtest0", *started.engine, 8s).failure);
    const auto begin = std::chrono::steady_clock::now();
    started.engine->stop();
    // With SIGINT ignored, the stop has to sit out the polite wait before it kills. The bound of
    // 300 ms lies a little below the configured wait.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
    EXPECT_FALSE(started.engine->alive());
    waitTunGone("nxtest0", 800ms);
    EXPECT_FALSE(tunIndex("nxtest0"));
  });
}

// The wait ends when the interface goes, not when its limit runs out, and
// it does wait while the interface is still there.
TEST(WaitTunGone, ReturnsAsSoonAsTheInterfaceIsGone) {
  inFreshNetworkNamespace([] {
    ASSERT_EQ(std::system("ip tuntap add nxgone0 mode tun"), 0);
    ASSERT_TRUE(tunIndex("nxgone0"));
    // Started from this thread, so the remover and the ip command it runs share its namespace.
    std::thread remover([] {
      std::this_thread::sleep_for(300ms);
      if (std::system("ip tuntap del nxgone0 mode tun") != 0) ADD_FAILURE() << "ip link del";
    });
    const auto begin = std::chrono::steady_clock::now();
    waitTunGone("nxgone0", 60s);
    const auto took = std::chrono::steady_clock::now() - begin;
    // Joined before the checks, so the removal has finished and its own failure is reported.
    remover.join();
    EXPECT_FALSE(tunIndex("nxgone0"));
    // The remover may have begun its 300 ms before the clock was read, hence the lower bound of
    // 250 ms.
    EXPECT_GE(took, 250ms) << "returned while the interface was still there";
    EXPECT_LT(took, 20s) << "sat out its limit after the interface had gone";

    const auto again = std::chrono::steady_clock::now();
    waitTunGone("nxgone0", 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 20s) << "an interface that is gone already";
  });
}

#endif

// By the Linux loopback name; the Windows lookup by name is covered against
// every adapter the system lists.
TEST(TunInterface, LooksUpByNameAndReportsMissingOnes) {
  EXPECT_FALSE(tunIndex(""));
  EXPECT_FALSE(tunIndex("nx-no-such-if"));
  const auto loopback = tunIndex("lo");
  ASSERT_TRUE(loopback);
  // Index 0 stands for no interface, so a found one must be above it.
  EXPECT_GT(*loopback, 0u);
}

TEST(TunInterface, WaitTunGoneReturnsForMissingAndEmptyNames) {
  // Neither name can be found, so both calls should return at once; nothing here measures that.
  waitTunGone("", std::chrono::seconds(5));
  waitTunGone("nx-no-such-if", std::chrono::seconds(5));
  // An interface that stays only holds the caller until the limit.
  const auto begin = std::chrono::steady_clock::now();
  waitTunGone("lo", std::chrono::milliseconds(200));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace nexgate
