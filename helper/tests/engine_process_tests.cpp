/*
 * Launches shell scripts in the engine's place as real child processes and checks how they are
 * started, watched and stopped. A test writes the script, turns JSON text into a configuration,
 * starts the engine and then observes it through files the script writes, its exit detail and its
 * entries under /proc. The fixture's two folders keep the program apart from the working folders,
 * so a leftover working folder shows up in a count. The tests need Linux and root, since they
 * change file owners and expect user id 0. Two tests need no engine: one marks descriptors in a
 * forked child, the other feeds account facts to the choice of identity.
 */
#include "common/base64.h"
#include "common/json_tree.h"
#include "common/sha256.h"
#include "helper/engine/engine_identity.h"
#include "helper/engine/engine_process.h"
#include "helper/platform/linux/inherited_descriptors.h"
#include "helper/tests/test_support.h"
#include "helper/validator/config_validator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;

// Fills the configuration straight from the JSON tree, without running the validator. A document
// that does not parse throws, so a typo in a test fails it instead of starting an engine on an
// empty tree.
ValidatedConfig parsed(const std::string& text) {
  auto result = orbiq::json::parse(text);
  if (!result.value) throw std::runtime_error("test document: " + result.error);
  ValidatedConfig config;
  config.root = std::move(*result.value);
  return config;
}

// Looks at the path itself, not at what a symbolic link points to, and gives 0 when it cannot be
// read. The mask keeps the set-id and sticky bits, so comparing with 0700 also proves those are
// clear.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The condition is tested before the clock, so it runs at least once even with a limit of zero.
// The limit is checked between calls: a condition that blocks can overrun it.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The digest is taken over the raw bytes, not over their Base64 text.
RuleSetData ruleSet(const std::string& tag, const std::string& bytes) {
  return {tag, orbiq::sha256Hex(bytes), orbiq::base64Encode(bytes)};
}

// An engine folder holding a shell script as "engine", and a private
// folder for the working folders so they can be counted. The engine runs as
// root with the engine group unless a test asks for the engine user.
class EngineProcessTest : public ::testing::Test {
 protected:

  // The mode is set after writing because the mode of a newly created file depends on the umask;
  // the tests on writable programs need the exact bits.
  void writeEngine(const std::string& body, mode_t mode = 0755) {
    const auto path = engineFolder_ / "engine";
    testing::writeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
  }

  // The values are matched to the members by position, so reordering EngineLaunch changes their
  // meaning. Both waits are short to keep the tests quick; a test that measures time sets its own.
  EngineLaunch launch() const {
    return {engineFolder_.path().string(), 400ms, 800ms, temporary_.path().string(), EngineIdentity{}, {}};
  }

  // A failed start is recorded here without ending the test, and the cast of an empty pointer is
  // again empty. Callers therefore check the result with ASSERT_TRUE before using it.
  std::shared_ptr<EngineProcess> start(const std::string& configText = "{}",
                                       const std::vector<RuleSetData>& ruleSets = {}) {
    ValidatedConfig config = parsed(configText);
    EngineStart started = startEngine(config, ruleSets, launch());
    if (started.failure) ADD_FAILURE() << started.failure->message();
    return std::dynamic_pointer_cast<EngineProcess>(started.engine);
  }

  // Counts every entry, whatever its kind or name, so a stray file fails the tests that expect 0.
  std::size_t workingFolders() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(temporary_.path()), {}));
  }

  // Scripts leave their own notes, such as "seen" and "pid", in this folder, where they do not
  // disturb the count of working folders.
  TemporaryDirectory engineFolder_;
  TemporaryDirectory temporary_;
};

// A shell runs its trap once the command in the foreground has ended. The sleep is kept to 0.05 s
// so that SIGINT is answered well within the polite wait.
constexpr const char* idleEngine = "trap 'echo interrupted >&2; exit 0' INT\nwhile :; do sleep 0.05; done";

TEST_F(EngineProcessTest, ExitDetailIsTheTrimmedTailOfTheErrorOutput) {
  std::string tenThousand;
  // Each line has ten bytes: four digits, "-line" and the newline. The script in the first case
  // prints the same 1,000 lines.
  for (int i = 0; i < 1000; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%04d-line\n", i);
    tenThousand += line;
  }
  ASSERT_EQ(tenThousand.size(), 10000u);
  const std::string lastBuffer = tenThousand.substr(tenThousand.size() - 4096);
  const std::string trimmed = lastBuffer.substr(0, lastBuffer.size() - 1);

  struct Case {
    const char* name;
    std::string script;
    std::string expected;
  };
  // The last case writes 3 + 298 = 301 bytes, one over the limit, so just the first byte of the
  // character is dropped. Where trimming leaves nothing, the fixed text "engine exited" is
  // expected, whatever the exit status was.
  const std::vector<Case> cases = {
      {"10,000 bytes", "i=0; while [ $i -lt 1000 ]; do printf '%04d-line\\n' $i >&2; i=$((i+1)); done; exit 2",
       trimmed.substr(trimmed.size() - 300)},
      {"short, padded", "printf '  \\n\\tconfig broken  \\n' >&2; exit 1", "config broken"},
      {"silent", "exit 0", "engine exited"},
      {"white space only", "printf ' \\n\\n\\t' >&2; exit 1", "engine exited"},
      // The cut counts bytes: a three-byte character is split at the front.
      {"byte cut", "printf '\\342\\202\\254' >&2; head -c 298 /dev/zero | tr '\\0' 'a' >&2; exit 1",
       "\x82\xac" + std::string(298, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeEngine(c.script);
    const auto engine = start();
    ASSERT_TRUE(engine);
    // The detail is compared after the end, because a running script could still add output and
    // move the tail.
    ASSERT_TRUE(waitUntil([&] { return !engine->alive(); }));
    EXPECT_EQ(engine->exitDetail(), c.expected);
    // Stopping is valid for an engine that has already ended by itself. The count after the loop
    // expects nothing left from any run.
    engine->stop();
  }
  EXPECT_EQ(workingFolders(), 0u);
}

TEST_F(EngineProcessTest, WorkingFolderHoldsPrivateFilesUntilStop) {
  // The script notes its arguments on one line and its current folder on the next.
  const std::string seen = (engineFolder_ / "seen").string();
  // The trap comes first: the stop may follow as soon as the file is written.
  writeEngine("trap 'echo interrupted >&2; exit 0' INT\n{ echo \"$*\"; pwd; } > '" + seen + "'\n" + idleEngine);
  const std::string document = R"({"log": {"level": "warn"}, "n": 1.50})";
  const auto engine = start(document);
  ASSERT_TRUE(engine);
  // The redirection creates the file before anything is written to it, so its existence would be
  // too early a sign. Two newlines mean that both lines are complete.
  ASSERT_TRUE(waitUntil([&] {
    const std::string text = testing::readFile(seen);
    return std::count(text.begin(), text.end(), '\n') == 2;
  }));

  const std::filesystem::path folder = engine->folder();
  EXPECT_EQ(folder.parent_path(), temporary_.path());
  EXPECT_EQ(folder.filename().string().rfind("tun-", 0), 0u) << folder;
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder / "config.json"), 0600u);
  // The blanks of the document are gone but 1.50 keeps its last zero: the tree is written out
  // anew, with numbers spelled as they came.
  EXPECT_EQ(testing::readFile(folder / "config.json"), R"({"log":{"level":"warn"},"n":1.50})")
      << "the engine reads the validated tree, never the text as received";
  // The folder appears as the -D argument and again as the output of pwd, so the engine must also
  // be started inside it.
  EXPECT_EQ(testing::readFile(seen), "run -c " + (folder / "config.json").string() + " -D " + folder.string() +
                                         "\n" + folder.string() + "\n");

  engine->stop();
  EXPECT_FALSE(engine->alive());
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The word comes from the script's trap, so finding it shows that the signal was handled and
  // that output written during the stop is still collected. The detail stays readable after the
  // stop.
  EXPECT_NE(engine->exitDetail().find("interrupted"), std::string::npos) << "stopped politely by SIGINT";
  engine->stop();  // again: nothing left to do
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(EngineProcessTest, RuleSetsAreWrittenAndTheConfigurationPointsAtThem) {
  writeEngine(idleEngine);
  const std::string document =
      R"({"route": {"rule_set": [{"tag": "geosite-cn", "type": "local", "format": "binary", "path": "x"},)"
      R"( {"tag": "geoip-cn", "type": "local", "format": "binary"}]}})";
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  const std::string binary("\x00\x01\xffsrs", 6);
  // One tag is carried twice with different bytes, to show which of the two ends up on disk.
  const auto engine = start(document, {ruleSet("geosite-cn", "old"), ruleSet("geoip-cn", binary),
                                       ruleSet("geosite-cn", "new")});
  ASSERT_TRUE(engine);
  const std::filesystem::path folder = engine->folder();
  EXPECT_EQ(testing::readFile(folder / "geoip-cn.srs"), binary);
  EXPECT_EQ(testing::readFile(folder / "geosite-cn.srs"), "new") << "a repeated tag replaces the earlier file";
  EXPECT_EQ(modeOf(folder / "geoip-cn.srs"), 0600u);
  // The path "x" from the document is replaced and the entry without a path gains one, both naming
  // the files written above. The keys are expected in alphabetical order, not in the order of the
  // document.
  EXPECT_EQ(testing::readFile(folder / "config.json"),
            R"({"route":{"rule_set":[{"format":"binary","path":")" + (folder / "geosite-cn.srs").string() +
                R"(","tag":"geosite-cn","type":"local"},{"format":"binary","path":")" +
                (folder / "geoip-cn.srs").string() + R"(","tag":"geoip-cn","type":"local"}]}})");
  engine->stop();
}

TEST_F(EngineProcessTest, FailedStartsReturnTheErrorAndLeaveNoFolder) {
  const std::string declares = R"({"route": {"rule_set": [{"tag": "geosite-cn", "type": "local"}]}})";
  struct Case {
    const char* name;
    bool engineInstalled;
    mode_t engineMode;
    std::string document;
    std::vector<RuleSetData> ruleSets;
    std::string expected;
    // True where the failure carries no code, as when the system refuses to run the program;
    // coded() then gives null.
    bool plain;
    uid_t owner = 0;
  };
  const std::string engine = (engineFolder_ / "engine").string();
  // Each message is compared whole. The file with mode 0644 passes the owner and write checks and
  // fails when it is executed, so it reports the system's error, while 0757 and 0775 are refused
  // before that.
  const std::vector<Case> cases = {
      {"bad rule set tag", true, 0755, "{}", {ruleSet("ads", "x")}, "config_rejected: rule set tag", false},
      {"no engine program", false, 0755, "{}", {}, "engine_failed: engine binary missing", false},
      {"declared rule set not carried", true, 0755, declares, {}, "config_rejected: rule set geosite-cn not supplied",
       false},
      {"other rule set carried", true, 0755, declares, {ruleSet("geoip-cn", "x")},
       "config_rejected: rule set geosite-cn not supplied", false},
      {"engine not executable", true, 0644, "{}", {},
       "start engine " + engine + ": Permission denied", true},
      // Root runs what that file holds: nobody else may be able to change it.
      {"engine writable by others", true, 0757, "{}", {},
       "engine_failed: engine binary missing: " + engine + " is writable by group or others", false},
      {"engine writable by its group", true, 0775, "{}", {},
       "engine_failed: engine binary missing: " + engine + " is writable by group or others", false},
      {"engine owned by another user", true, 0755, "{}", {},
       "engine_failed: engine binary missing: " + engine + " is not owned by root", false, 65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the program of the previous case, since one case needs none at all. Removing a
    // missing file is no error.
    std::filesystem::remove(engineFolder_ / "engine");
    if (c.engineInstalled) {
      writeEngine(idleEngine, c.engineMode);
      // Sets the owner explicitly, which takes root; the group stays 0, so the owner is what
      // differs in the last case.
      ASSERT_EQ(::chown(engine.c_str(), c.owner, 0), 0);
    }
    ValidatedConfig config = parsed(c.document);
    const EngineStart started = startEngine(config, c.ruleSets, launch());
    EXPECT_FALSE(started.engine);
    ASSERT_TRUE(started.failure);
    EXPECT_EQ(started.failure->message(), c.expected);
    EXPECT_EQ(started.failure->coded() == nullptr, c.plain);
    EXPECT_EQ(workingFolders(), 0u);
  }
}

TEST_F(EngineProcessTest, EngineIgnoringSigintIsKilledAfterThePoliteWait) {
  // Waits far apart, so the stop's length tells which ones it sat through:
  // not the polite wait (killed at once), or also the kill wait (never killed).
  writeEngine("trap '' INT\nwhile :; do sleep 0.05; done");
  EngineLaunch apart = launch();
  apart.politeWait = 1500ms;
  apart.killWait = 8s;
  ValidatedConfig config = parsed("{}");
  EngineStart started = startEngine(config, {}, apart);
  ASSERT_FALSE(started.failure) << started.failure->message();
  const auto engine = std::dynamic_pointer_cast<EngineProcess>(started.engine);
  std::this_thread::sleep_for(100ms);  // let the shell install its trap
  const auto begin = std::chrono::steady_clock::now();
  engine->stop();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_FALSE(engine->alive());
  EXPECT_GE(took, 1500ms);
  // The two waits together would take 9.5 s. A bound of 7.5 s stays below that, yet leaves a busy
  // machine six seconds to notice the kill.
  EXPECT_LT(took, 1500ms + 6s);
  EXPECT_FALSE(std::filesystem::exists(engine->folder()));
}

TEST_F(EngineProcessTest, AnEngineWhoseWatcherCannotStartIsTakenDownAgain) {
  // $$ is the shell's own process id, and $0 leads to the program's folder, so the note lands
  // beside the script and outlives the working folder.
  writeEngine("echo $$ > \"$(dirname \"$0\")/pid\"\n" + std::string(idleEngine));
  EngineLaunch noThreads = launch();
  // Takes the place of the function that runs the watcher and throws the kind of error std::thread
  // gives when the system has no thread to spare. By then the engine is already running, so the
  // start has a live process to clean up.
  noThreads.runDetached = [this](std::function<void()>) {
    // Once the engine has shown itself, so the test can look for it afterwards.
    waitUntil([&] { return std::filesystem::exists(engineFolder_ / "pid"); });
    throw std::system_error(EAGAIN, std::generic_category(), "thread");
  };
  ValidatedConfig config = parsed("{}");
  const EngineStart started = startEngine(config, {}, noThreads);
  ASSERT_TRUE(started.failure);
  EXPECT_FALSE(started.engine);
  // The system adds its own words for EAGAIN after "thread", so just the fixed beginning is looked
  // for.
  EXPECT_NE(started.failure->message().find("start engine: thread"), std::string::npos) << started.failure->message();
  EXPECT_EQ(workingFolders(), 0u);
  // The engine had started (it wrote its pid) and is gone, reaped too.
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(engineFolder_ / "pid"); }));
  std::ifstream pidFile(engineFolder_ / "pid");
  pid_t pid = 0;
  pidFile >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and merely asks whether the process exists. A process that has ended
  // but was not waited for still exists, so ESRCH proves that it was reaped.
  EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

TEST(InheritedDescriptors, EveryDescriptorAboveTheStandardOnesIsMarkedEitherWay) {
  // Both ways of marking are forced in turn, so the fallback is tested even on a kernel that
  // offers close_range.
  for (const bool preferCloseRange : {true, false}) {
    SCOPED_TRACE(preferCloseRange ? "close_range" : "one by one");
    // In a child: the mark would otherwise stay on this test program's descriptors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A failed expectation in the child would not reach the parent's results, so the verdict
    // travels as the exit status. _exit leaves without running the test program's cleanup a second
    // time.
    if (child == 0) {
      const int low = ::open("/dev/null", O_RDONLY);
      // F_DUPFD picks the first free number from 200 up, which leaves a gap above the low one:
      // marking must not stop at the first unused number. Neither descriptor carries the mark yet.
      const int high = ::fcntl(low, F_DUPFD, 200);
      const bool marked = markInheritedDescriptorsCloseOnExec(preferCloseRange);
      const bool lowMarked = (::fcntl(low, F_GETFD) & FD_CLOEXEC) != 0;
      const bool highMarked = (::fcntl(high, F_GETFD) & FD_CLOEXEC) != 0;
      // Standard error must stay unmarked, or it would be closed when a program is executed and
      // the engine's output lost.
      const bool standardKept = (::fcntl(STDERR_FILENO, F_GETFD) & FD_CLOEXEC) == 0;
      ::_exit(marked && lowMarked && highMarked && standardKept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST_F(EngineProcessTest, SigintReachesTheEngineEvenWhenTheHelperBlocksIt) {
  // The service blocks SIGINT in its threads; the engine must not inherit that.
  writeEngine(idleEngine);
  sigset_t interrupt;
  sigset_t previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  // The mask belongs to this thread. A child takes it over from the thread that creates it and
  // keeps it through exec, so the start has to reset it.
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  const auto engine = start();
  // Restored before the first assertion, which could leave the test with SIGINT still blocked.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(engine);
  // Gives the shell time to set its trap; a signal before that would end it without the word
  // looked for below.
  std::this_thread::sleep_for(100ms);
  engine->stop();
  EXPECT_NE(engine->exitDetail().find("interrupted"), std::string::npos);
}

TEST_F(EngineProcessTest, ExitHandlerRunsOnceAndNeverAfterStop) {
  // The short sleep lets the first handler be registered while the engine is still running.
  writeEngine("sleep 0.2; exit 3");
  {
    const auto engine = start();
    ASSERT_TRUE(engine);
    std::atomic<int> runs = 0;
    engine->setExitHandler([&] { ++runs; });
    ASSERT_TRUE(waitUntil([&] { return runs.load() > 0; }));
    EXPECT_FALSE(engine->alive());
    // Registered after the exit: runs at once, on its own thread.
    std::atomic<int> late = 0;
    engine->setExitHandler([&] { ++late; });
    ASSERT_TRUE(waitUntil([&] { return late.load() > 0; }));
    // Leaves time for a wrong second call to show. Registering the late handler must not run the
    // first one again either.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(late.load(), 1);
    engine->stop();
  }
  {
    writeEngine(idleEngine);
    const auto engine = start();
    ASSERT_TRUE(engine);
    std::atomic<int> runs = 0;
    engine->setExitHandler([&] { ++runs; });
    // The handlers refer to the local counters, so the engine is stopped while those still exist.
    engine->stop();
    EXPECT_FALSE(engine->alive());
    // An absent call can be seen only by waiting; the script would have answered the signal long
    // before this.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(runs.load(), 0) << "a stop the session asked for is no failure";
  }
}

TEST_F(EngineProcessTest, EngineRunsInItsOwnGroupAndProcessGroup) {
  writeEngine(idleEngine);
  const auto engine = start();
  ASSERT_TRUE(engine);
  // Read while the engine runs, since the entry under /proc goes with the process.
  std::ifstream status("/proc/" + std::to_string(engine->processId()) + "/status");
  std::string line;
  std::string gids;
  std::string groups;
  std::string uids;
  while (std::getline(status, line)) {
    if (line.rfind("Gid:", 0) == 0) gids = line;
    if (line.rfind("Groups:", 0) == 0) groups = line;
    if (line.rfind("Uid:", 0) == 0) uids = line;
  }
  const std::string id = std::to_string(engineGroupId);
  // The four numbers are the real, effective, saved and file system ids. Checking each one shows
  // that no way back to the helper's group is left.
  EXPECT_EQ(gids, "Gid:\t" + id + "\t" + id + "\t" + id + "\t" + id);
  // A list without digits means no supplementary groups, so those of the helper were dropped.
  EXPECT_EQ(groups.find_first_of("0123456789"), std::string::npos) << groups;
  EXPECT_EQ(uids, "Uid:\t0\t0\t0\t0") << "root, so it can create the TUN device";
  // An id equal to the process id means the engine leads its own process group and session.
  // Signals sent to the helper's group, such as Ctrl+C in a terminal, then do not reach it.
  EXPECT_EQ(::getpgid(engine->processId()), engine->processId());
  EXPECT_EQ(::getsid(engine->processId()), engine->processId());
  engine->stop();
}

TEST_F(EngineProcessTest, InheritsNoDescriptorOfTheHelper) {
  // As libnftables' netlink socket is: opened without close-on-exec.
  const auto marker = temporary_.path().parent_path() / ("leak-marker-" + std::to_string(::getpid()));
  // Opened without O_CLOEXEC on purpose, so the descriptor would pass into the engine unless the
  // start prevents it.
  const int leaked = ::open(marker.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(leaked, 0);
  writeEngine(idleEngine);
  const auto engine = start();
  ::close(leaked);
  // The file can go now: the link under /proc would still show its name, followed by "(deleted)".
  std::filesystem::remove(marker);
  ASSERT_TRUE(engine);
  std::vector<std::string> open;
  const std::string descriptors = "/proc/" + std::to_string(engine->processId()) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(descriptors)) {
    // The engine may close a descriptor between the listing and this read. The error is then
    // ignored and the target is empty.
    std::error_code error;
    open.push_back(std::filesystem::read_symlink(entry.path(), error).string());
  }
  engine->stop();
  for (const auto& target : open) EXPECT_EQ(target.find("leak-marker"), std::string::npos) << target;
  // Guards against a list that is empty or too short, with which the loop above would pass without
  // checking anything.
  EXPECT_GE(open.size(), 3u);
}

TEST_F(EngineProcessTest, TheEngineUserKeepsOnlyTheNetworkCapabilities) {
  const EngineIdentityChoice choice = engineIdentity();
  // A machine without the dedicated user gets the root identity or a refusal, and neither has
  // anything to check here.
  if (!choice.identity || !choice.identity->dedicatedUser) {
    GTEST_SKIP() << "no " << engineUserName << " user on this machine (tools/setup.sh creates it)";
  }
  // As installed: the program's folder readable by all, the run folder passable.
  std::filesystem::permissions(engineFolder_.path(), static_cast<std::filesystem::perms>(0755));
  std::filesystem::permissions(temporary_.path(), static_cast<std::filesystem::perms>(0711));
  // The relative name works because the engine starts in its working folder. If the file cannot be
  // read the script exits, and the alive() check below fails.
  writeEngine("cat config.json > /dev/null || exit 9\n" + std::string(idleEngine));
  EngineLaunch userLaunch = launch();
  userLaunch.identity = choice.identity;
  ValidatedConfig config = parsed(R"({"log":{"level":"warn"}})");
  EngineStart started = startEngine(config, {}, userLaunch);
  ASSERT_FALSE(started.failure) << started.failure->message();
  const auto engine = std::dynamic_pointer_cast<EngineProcess>(started.engine);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(engine->alive()) << "it could read its configuration: " << engine->exitDetail();

  std::ifstream status("/proc/" + std::to_string(engine->processId()) + "/status");
  std::map<std::string, std::string> fields;
  // Splits at the first colon and keeps the tab after it, which is why the expected values start
  // with "\t".
  for (std::string line; std::getline(status, line);) {
    const auto colon = line.find(':');
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 1);
  }
  const std::string uid = std::to_string(choice.identity->uid);
  EXPECT_EQ(fields["Uid"], "\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);
  // CAP_NET_BIND_SERVICE (10), CAP_NET_ADMIN (12), CAP_NET_RAW (13) and nothing else.
  EXPECT_EQ(fields["CapEff"], "\t0000000000003400");
  // Each capability is one bit: 0x400 + 0x1000 + 0x2000 = 0x3400.
  EXPECT_EQ(fields["CapPrm"], "\t0000000000003400");
  // The ambient set is what lets a user other than root keep capabilities when an ordinary program
  // is executed.
  EXPECT_EQ(fields["CapAmb"], "\t0000000000003400");
  // With this set, executing a set-user-id program gives the engine no further rights.
  EXPECT_EQ(fields["NoNewPrivs"], "\t1");
  struct stat folder {};
  ASSERT_EQ(::stat(engine->folder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, choice.identity->uid) << "its working folder is its own";
  engine->stop();
  EXPECT_FALSE(std::filesystem::exists(engine->folder()));
}

TEST(EngineIdentityChoice, DedicatedUserElseRootWithAnUnclaimedGroup) {
  const auto facts = [](std::optional<AccountFacts::User> user, std::optional<std::string> group) {
    AccountFacts result;
    result.engineUser = user;
    result.groupOwningEngineGid = std::move(group);
    return result;
  };
  const AccountFacts::User engineUser{997, 995};
  // An empty refusal means none is expected; in this table each case has either an identity or a
  // refusal.
  struct Case {
    const char* name;
    AccountFacts facts;
    std::optional<EngineIdentity> identity;
    std::string refusal;
  };
  // The user wins whoever owns the group id. Without a user, the group id must be free or belong
  // to orbiq-engine, since sharing it would mix the engine with another group's processes. A user
  // with id 0 is refused, because it would be root under another name.
  const std::vector<Case> cases = {
      {"dedicated user", facts(engineUser, std::nullopt), EngineIdentity{997, 995, true}, ""},
      {"dedicated user, group id taken elsewhere", facts(engineUser, "games"), EngineIdentity{997, 995, true}, ""},
      {"no user: root with the engine group", facts(std::nullopt, std::nullopt),
       EngineIdentity{0, engineGroupId, false}, ""},
      {"no user, the group is ours", facts(std::nullopt, "orbiq-engine"), EngineIdentity{0, engineGroupId, false},
       ""},
      {"no user, the group id belongs to another group", facts(std::nullopt, "video2"), std::nullopt,
       "engine_failed: engine group 20913 belongs to the group video2"},
      {"a user with root's id", facts(AccountFacts::User{0, 0}, std::nullopt), std::nullopt,
       "engine_failed: engine user orbiq-engine has user id 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EngineIdentityChoice choice = chooseEngineIdentity(c.facts);
    EXPECT_EQ(choice.identity, c.identity);
    EXPECT_EQ(choice.refusal ? choice.refusal->message() : "", c.refusal);
  }
}

}  // namespace
}  // namespace nexgate
