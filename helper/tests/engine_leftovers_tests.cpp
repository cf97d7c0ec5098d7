#include "common/json_tree.h"
#include "helper/engine/engine_identity.h"
#include "helper/engine/engine_process.h"
#include "helper/platform/run_folder.h"
#include "helper/tests/test_support.h"
#include "helper/validator/config_validator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

constexpr uid_t nobody = 65534;
constexpr uid_t someEngineUid = 999;

int processHandle(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  for (const auto deadline = std::chrono::steady_clock::now() + limit; !condition();) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Whether the process behind the descriptor ends within the limit.
bool endsWithin(int pidfd, std::chrono::milliseconds limit) {
  pollfd waiting{pidfd, POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

bool contains(const std::vector<int>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// A forked process that waits to be killed in a folder, leading its own group:
// as the given user, and optionally in its own user and mount namespace with a
// tmpfs over `mountOver`, where it creates the folder first.
class Sitter {
 public:
  Sitter(const std::filesystem::path& folder, uid_t user, const std::filesystem::path& mountOver = {}) {
    // Everything the child needs is ready before the fork: it may only make system calls.
    const std::string folderText = folder.string();
    const std::string parentText = folder.parent_path().string();
    const std::string mountText = mountOver.string();
    char uidMap[32];
    char gidMap[32];
    std::snprintf(uidMap, sizeof uidMap, "0 %u 1", static_cast<unsigned>(user));
    std::snprintf(gidMap, sizeof gidMap, "0 %u 1", static_cast<unsigned>(user));
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const auto writeTo = [](const char* path, const char* text) {
        const int file = ::open(path, O_WRONLY);
        const bool ok = file >= 0 && ::write(file, text, std::strlen(text)) >= 0;
        if (file >= 0) ::close(file);
        return ok;
      };
      if (::setsid() < 0) ::_exit(2);
      if (user != 0 && (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
                        ::setresuid(user, user, user) != 0)) {
        ::_exit(3);
      }
      // Changing user cleared it, and with it the right to write its own id maps.
      if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) ::_exit(3);
      if (!mountText.empty()) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(4);
        if (!writeTo("/proc/self/setgroups", "deny") || !writeTo("/proc/self/uid_map", uidMap) ||
            !writeTo("/proc/self/gid_map", gidMap)) {
          ::_exit(5);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountText.c_str(), "tmpfs", 0, nullptr) != 0) {
          ::_exit(6);
        }
        if (::mkdir(parentText.c_str(), 0755) != 0 || ::mkdir(folderText.c_str(), 0755) != 0) ::_exit(7);
      }
      if (::chdir(folderText.c_str()) != 0) ::_exit(8);
      if (::write(ready[1], "1", 1) != 1) ::_exit(9);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (pid_ > 0) handle_ = processHandle(pid_);
    if (pid_ > 0 && !started_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      failedStep_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
  }

  ~Sitter() {
    if (handle_ >= 0) ::close(handle_);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  Sitter(const Sitter&) = delete;
  Sitter& operator=(const Sitter&) = delete;

  bool started() const { return started_ && handle_ >= 0; }
  // Which step of the child failed (its exit status), when it did not start.
  int failedStep() const { return failedStep_; }
  pid_t pid() const { return pid_; }
  int handle() const { return handle_; }

 private:
  pid_t pid_ = -1;
  int handle_ = -1;
  bool started_ = false;
  int failedStep_ = 0;
};

ValidatedConfig emptyConfig() {
  ValidatedConfig config;
  config.root = std::move(*orbiq::json::parse("{}").value);
  return config;
}

// A run folder as the helper prepares it, in a folder that engines run as
// their own user can pass through.
class EngineLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: processes of other users and namespaces";
    std::filesystem::permissions(base_.path(), static_cast<std::filesystem::perms>(0711));
    runFolder_ = (base_ / "nexgate").string();
    ASSERT_FALSE(prepareRunFolder(runFolder_));
  }

  std::string realWorkingFolder(const std::string& name, uid_t owner) {
    const std::string folder = runFolder_ + "/" + name;
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
    return folder;
  }

  // An engine started as the helper starts it, from a shell script, in a
  // working folder of the run folder; its helper is then as good as gone.
  std::shared_ptr<EngineProcess> startEngineScript(const std::string& body, const EngineIdentity& identity) {
    std::filesystem::permissions(engineFolder_.path(), static_cast<std::filesystem::perms>(0755));
    testing::writeFile(engineFolder_ / "engine", "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(engineFolder_ / "engine", static_cast<std::filesystem::perms>(0755));
    const EngineLaunch launch{engineFolder_.path().string(), 400ms, 800ms, runFolder_, identity, {}};
    ValidatedConfig config = emptyConfig();
    const EngineStart started = startEngine(config, {}, launch);
    if (started.failure) ADD_FAILURE() << started.failure->message();
    return std::dynamic_pointer_cast<EngineProcess>(started.engine);
  }

  // The process id the engine wrote into a file of its working folder.
  static pid_t writtenPid(const std::shared_ptr<EngineProcess>& engine, const std::string& name) {
    const std::string file = engine->folder() + "/" + name;
    if (!waitUntil([&] { return !testing::readFile(file).empty(); })) return -1;
    return static_cast<pid_t>(std::stol(testing::readFile(file)));
  }

  TemporaryDirectory base_;
  TemporaryDirectory engineFolder_;
  std::string runFolder_;
};

// What a user can do without any right on the machine: in a namespace of
// their own, a folder whose path reads like an engine's working folder. A
// real folder of the same name sits in the run folder.
TEST_F(EngineLeftovers, ALookAlikeFolderInAUsersOwnNamespaceIsLeftAlone) {
  struct Case {
    const char* name;
    uid_t engineUid;  // the user's own id standing in for the engine's must not help either
  };
  for (const Case& c :
       {Case{"engine runs as another user", someEngineUid}, Case{"engine runs as the same user", nobody}}) {
    SCOPED_TRACE(c.name);
    const std::string real = realWorkingFolder("tun-fake", c.engineUid);
    Sitter user(real, nobody, base_.path());
    ASSERT_TRUE(user.started()) << "no user namespace for an unprivileged user here, step " << user.failedStep();
    std::error_code error;
    ASSERT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(user.pid()) + "/cwd", error).string(), real)
        << "the look-alike reads exactly like the real folder";

    const LeftoverCleanup cleanup = removeEngineLeftovers(runFolder_, c.engineUid);
    EXPECT_FALSE(contains(cleanup.killedProcesses, user.pid()));
    EXPECT_FALSE(endsWithin(user.handle(), 300ms)) << "the user's process was killed";
    EXPECT_FALSE(std::filesystem::exists(real)) << "the real folder is still removed";
  }
}

// A process in a real working folder of its own, leading its group, but not
// run as the engine's user.
TEST_F(EngineLeftovers, AnotherUsersProcessInARealWorkingFolderIsLeftAlone) {
  struct Case {
    uid_t engineUid;
    uid_t other;
  };
  for (const Case& c : {Case{someEngineUid, 0}, Case{0, nobody}}) {
    SCOPED_TRACE("engine " + std::to_string(c.engineUid) + ", process " + std::to_string(c.other));
    Sitter other(realWorkingFolder("tun-abc123", c.other), c.other);
    ASSERT_TRUE(other.started()) << "step " << other.failedStep();
    const LeftoverCleanup cleanup = removeEngineLeftovers(runFolder_, c.engineUid);
    EXPECT_FALSE(contains(cleanup.killedProcesses, other.pid()));
    EXPECT_FALSE(endsWithin(other.handle(), 300ms));
  }
}

// An engine started as the helper starts it, whose helper is gone: it and the
// process it started (in its group, working elsewhere) are killed, its folder removed.
TEST_F(EngineLeftovers, ARealLeftoverEngineIsKilledWithItsGroup) {
  std::vector<EngineIdentity> identities{EngineIdentity{}};
  if (const EngineIdentityChoice choice = engineIdentity(); choice.identity && choice.identity->dedicatedUser) {
    identities.push_back(*choice.identity);
  }
  for (const EngineIdentity& identity : identities) {
    SCOPED_TRACE("engine user " + std::to_string(identity.uid));
    const auto engine = startEngineScript("(cd / && exec sleep 600) &\necho $! > member\nexec sleep 600", identity);
    ASSERT_TRUE(engine);
    const pid_t member = writtenPid(engine, "member");
    const int memberHandle = processHandle(member);
    ASSERT_GE(memberHandle, 0);
    const int engineHandle = processHandle(engine->processId());
    ASSERT_GE(engineHandle, 0);
    const LeftoverCleanup cleanup = removeEngineLeftovers(runFolder_, identity.uid);
    // The member may still be on its way out of the folder, and then is found there too.
    EXPECT_TRUE(contains(cleanup.killedProcesses, engine->processId()));
    EXPECT_TRUE(endsWithin(engineHandle, 5s)) << "the engine runs on";
    EXPECT_TRUE(endsWithin(memberHandle, 5s)) << "the process it started runs on";
    EXPECT_FALSE(std::filesystem::exists(engine->folder()));
    EXPECT_TRUE(waitUntil([&] { return !engine->alive(); }));
    ::close(memberHandle);
    ::close(engineHandle);
  }
}

// A process of the engine's user in a working folder that does not lead its
// group is killed alone: the group is its leader's, found elsewhere.
TEST_F(EngineLeftovers, AProcessLeadingNoGroupIsKilledWithoutTheGroup) {
  const auto engine = startEngineScript("sleep 600 &\necho $! > member\ncd /\nexec sleep 600", EngineIdentity{});
  ASSERT_TRUE(engine);
  const pid_t member = writtenPid(engine, "member");
  const std::string cwd = "/proc/" + std::to_string(engine->processId()) + "/cwd";
  ASSERT_TRUE(waitUntil([&] {
    std::error_code error;
    return std::filesystem::read_symlink(cwd, error) == "/";
  })) << "the leader left the working folder";
  const int memberHandle = processHandle(member);
  ASSERT_GE(memberHandle, 0);
  const int leaderHandle = processHandle(engine->processId());
  ASSERT_GE(leaderHandle, 0);

  const LeftoverCleanup cleanup = removeEngineLeftovers(runFolder_, 0);
  EXPECT_EQ(cleanup.killedProcesses, std::vector<int>{member});
  EXPECT_TRUE(endsWithin(memberHandle, 5s));
  EXPECT_FALSE(endsWithin(leaderHandle, 300ms)) << "its group leader was killed";
  ::close(memberHandle);
  ::close(leaderHandle);
  engine->stop();
}

}  // namespace
}  // namespace nexgate
