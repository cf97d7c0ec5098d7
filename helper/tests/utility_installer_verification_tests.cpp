/*
 * Runs verifyInstaller on real files, folders, pipes, links and /proc paths that each test sets up
 * in its own temporary folder. Most tests list their cases in a table of path, hash or content,
 * sometimes caller, and Expected outcome, and expectOutcome compares that outcome with what came
 * back. The first three tests name no caller, so the process reads with its own rights. The later
 * ones pass PeerCredentials and need root, because they change file owners and act for other
 * users; elsewhere they skip.
 */
#include "common/sha256.h"
#include "common/text.h"
#include "helper/tests/platform_test_support.h"
#include "helper/tests/test_support.h"
#include "helper/utility/installer_verification.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace nexgate {
namespace {

// Describes three outcomes with two fields: no code means success, a code that is empty means a
// plain failure without a coded part, and a filled code means a coded failure whose code and
// detail must both match.
struct Expected {
  std::optional<std::string> code;  // nullopt: success
  std::string detail;               // for a plain failure: its whole message
};

// Returns void because the ASSERT macros leave the function with a bare return. They end only this
// check, so a caller's loop still goes on to its next case.
void expectOutcome(const MaybeFailure& outcome, const Expected& expected) {
  if (!expected.code) {
    // The message is streamed only when the check fails, which is just when outcome holds a
    // failure to dereference.
    EXPECT_FALSE(outcome.has_value()) << outcome->message();
    return;
  }
  // Has to stop here on an unexpected success, since the lines below dereference outcome.
  ASSERT_TRUE(outcome.has_value());
  if (expected.code->empty()) {
    EXPECT_EQ(outcome->coded(), nullptr);
    EXPECT_EQ(outcome->message(), expected.detail);
    return;
  }
  ASSERT_NE(outcome->coded(), nullptr) << outcome->message();
  EXPECT_EQ(outcome->toWire().code, *expected.code);
  EXPECT_EQ(outcome->toWire().detail, expected.detail);
}

// Changes ASCII letters only, so the digits of a hex hash stay as they are: "3f" becomes "3F".
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

TEST(VerifyInstaller, TellsTheFailuresApart) {
  testing::TemporaryDirectory folder;
  const std::string content = "installer bytes";
  const std::string installer = (folder / "setup.exe").string();
  testing::writeFile(installer, content);
  const std::string right = orbiq::sha256Hex(content);
  // Never created. With a malformed hash this path must give the hash error, with a good hash the
  // open error, which shows that the hash is checked first.
  const std::string missing = (folder / "missing.exe").string();
  const std::string directory = folder.path().string();
  // A name of 100 characters makes the path longer than the 64 characters kept in the message,
  // wherever the temporary folder lies.
  const std::string longFolder = (folder / std::string(100, 'd')).string();
  std::filesystem::create_directory(longFolder);
  const std::string fifo = (folder / "pipe.exe").string();
  // Nothing ever opens the other end, so an ordinary blocking open for reading would wait here for
  // a writer and hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::string path;
    std::string hash;
    Expected expected;
  };
  // The path with a NUL is built as a std::string so that the bytes after the NUL survive. Cut at
  // the NUL, it would name the real installer with the right hash and succeed, so the expected
  // failure proves that the whole path counts.
  const Case cases[] = {
      {"right hash", installer, right, {std::nullopt, ""}},
      {"capitals and white space", installer, "  " + upper(right) + "\n", {std::nullopt, ""}},
      {"63 characters, checked before opening", missing, right.substr(1), {"invalid_argument", "sha256"}},
      {"65 characters", installer, right + "0", {"invalid_argument", "sha256"}},
      {"missing file", missing, right, {"invalid_argument", "open installer"}},
      {"NUL inside the path", installer + std::string(1, '\0') + "x", right, {"invalid_argument", "open installer"}},
      {"wrong hash", installer, std::string(64, '0'), {"binary_mismatch", "installer hash mismatch"}},
      {"a folder", directory, right, {"", "read " + directory + ": is a directory"}},
      {"a long path is cut short in the answer", longFolder, right,
       {"", "read " + longFolder.substr(0, 64) + "...: is a directory"}},
      // Opening these as root could block the thread or touch a device.
      {"a FIFO is never opened", fifo, right, {"invalid_argument", "open installer"}},
      {"a device is never opened", "/dev/null", right, {"invalid_argument", "open installer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutcome(verifyInstaller(c.path, c.hash), c.expected);
  }
}

// Several read chunks must all reach the hash, in order.
TEST(VerifyInstaller, HashesFilesLongerThanOneChunk) {
  testing::TemporaryDirectory folder;
  // 2 MiB plus 17 bytes, 2097169 in all. Reading in any power-of-two chunk from 32 bytes to 2 MiB
  // leaves a last piece of 17 bytes, so a short final read is covered too.
  std::string content((std::size_t{1} << 21) + 17, '\0');
  // The pattern repeats every 251 bytes (0, 7, 14, ...). As 251 is prime, it never lines up with
  // power-of-two chunks, so swapped or repeated chunks would change the hash.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  testing::writeFile(folder / "big.exe", content);
  EXPECT_FALSE(verifyInstaller((folder / "big.exe").string(), orbiq::sha256Hex(content)).has_value());
}

// The limit cuts the input and is no error by itself: with a limit of 3, "abcdef" passes as "abc",
// while the hash of all six bytes is a mismatch.
TEST(VerifyInstaller, HashesOnlyUpToTheByteLimit) {
  testing::TemporaryDirectory folder;
  const std::string path = (folder / "setup.exe").string();
  testing::writeFile(path, "abcdef");
  EXPECT_FALSE(verifyInstaller(path, orbiq::sha256Hex("abc"), std::nullopt, 3).has_value());
  expectOutcome(verifyInstaller(path, orbiq::sha256Hex("abcdef"), std::nullopt, 3),
                {"binary_mismatch", "installer hash mismatch"});
}

// Root opens the file, but only what the caller could read may be verified:
// anything else would tell any served user which paths exist and what the
// hash of a root-only file is.
TEST(VerifyInstaller, ReadsOnlyWhatTheCallerCouldRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  testing::TemporaryDirectory folder;
  // Other users must be able to enter the folder. Otherwise the file readable by all would be
  // refused as well, and the refusals below would prove nothing about the files.
  std::filesystem::permissions(folder.path(), static_cast<std::filesystem::perms>(0755));
  const std::string content = "installer bytes";
  const std::string hash = orbiq::sha256Hex(content);
  const auto publicFile = folder / "public.exe";
  const auto privateFile = folder / "private.exe";
  testing::writeFile(publicFile, content);
  testing::writeFile(privateFile, content);
  // Modes are set outright, so the umask of the test run has no say in who can read what.
  std::filesystem::permissions(publicFile, static_cast<std::filesystem::perms>(0644));
  std::filesystem::permissions(privateFile, static_cast<std::filesystem::perms>(0600));
  std::filesystem::create_directory(folder / "closed");
  std::filesystem::permissions(folder / "closed", static_cast<std::filesystem::perms>(0700));
  testing::writeFile(folder / "closed" / "setup.exe", content);
  // The file itself is readable by all, so only the 0700 folder above it can cause the refusal.
  std::filesystem::permissions(folder / "closed" / "setup.exe", static_cast<std::filesystem::perms>(0644));
  // The link lies in the open folder, but the rights of its target decide.
  std::filesystem::create_symlink(privateFile, folder / "link.exe");

  // Owns none of these files and holds no further groups, so only the permission bits for others
  // apply.
  const PeerCredentials nobody{65534, 65534, 0, {}};
  const PeerCredentials root{0, 0, 0, {}};
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::optional<PeerCredentials> caller;
    Expected expected;
  };
  const Case cases[] = {
      {"readable by all", publicFile, nobody, {std::nullopt, ""}},
      {"root's own file", privateFile, nobody, {"invalid_argument", "open installer"}},
      {"in a folder the caller cannot enter", folder / "closed" / "setup.exe", nobody,
       {"invalid_argument", "open installer"}},
      {"a link to root's file", folder / "link.exe", nobody, {"invalid_argument", "open installer"}},
      {"root asking", privateFile, root, {std::nullopt, ""}},
      {"the helper itself", privateFile, std::nullopt, {std::nullopt, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutcome(verifyInstaller(c.path.string(), hash, c.caller), c.expected);
  }
  // The thread is root again afterwards.
  EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
  // The setfsuid call above passes an invalid id, which changes nothing and returns the current
  // one. Reading the 0600 file once more shows that the rights themselves are back, too.
  EXPECT_FALSE(verifyInstaller(privateFile.string(), hash).has_value());
}

// A process's /proc/<pid>/cwd leads straight into its working folder, past
// the closed folder above it. Following it takes the rights to trace that
// process, which only its own user (and root) has.
TEST(VerifyInstaller, FollowsAnotherUsersWorkingFolderOnlyAsThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for other users";
  testing::TemporaryDirectory folder;
  std::filesystem::permissions(folder.path(), static_cast<std::filesystem::perms>(0755));
  // A bare number is enough, as chown needs no account behind it.
  const uid_t owner = 47011;
  const auto home = folder / "home";
  const auto notes = home / "notes";
  std::filesystem::create_directories(notes);
  // Closes the ordinary path to the notes for other users, leaving the process's working folder as
  // the only way round it.
  std::filesystem::permissions(home, static_cast<std::filesystem::perms>(0700));
  const std::string pin = "4711";
  testing::writeFile(notes / "pin.txt", pin);
  for (const auto& path : {home, notes, notes / "pin.txt"}) ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);

  // Declared after the folder and so destroyed before it. It must live through all cases, because
  // its /proc entry vanishes with it.
  const testing::ProcessInFolder process(notes.string(), owner, owner);
  ASSERT_TRUE(process.ready());
  const std::string throughProcess = "/proc/" + std::to_string(process.pid()) + "/cwd/pin.txt";

  struct Case {
    const char* name;
    PeerCredentials caller;
    Expected expected;
  };
  // The hash is right in every case, so a refusal can only come from access. Sharing the owner's
  // group does not help, since the right to trace a process goes by more than its group.
  const Case cases[] = {
      {"another user guessing the content", {owner + 1, owner + 1, 0, {}}, {"invalid_argument", "open installer"}},
      {"another user in the owner's group", {owner + 1, owner, 0, {owner}}, {"invalid_argument", "open installer"}},
      {"the folder's owner", {owner, owner, 0, {}}, {std::nullopt, ""}},
      {"root", {0, 0, 0, {}}, {std::nullopt, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutcome(verifyInstaller(throughProcess, orbiq::sha256Hex(pin), c.caller), c.expected);
  }
}

// The client hands over its own open installer as /proc/<pid>/fd/<n>: the
// file checked is the one it opened, whatever is moved onto the path later,
// and only its own user may look through that descriptor.
TEST(VerifyInstaller, ChecksTheFileACallersDescriptorNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for other users";
  testing::TemporaryDirectory folder;
  std::filesystem::permissions(folder.path(), static_cast<std::filesystem::perms>(0755));
  const uid_t owner = 47012;
  const auto updates = folder / "updates";
  std::filesystem::create_directory(updates);
  std::filesystem::permissions(updates, static_cast<std::filesystem::perms>(0700));
  const auto installer = updates / "setup.exe";
  testing::writeFile(installer, "checked installer");
  std::filesystem::permissions(installer, static_cast<std::filesystem::perms>(0600));
  for (const auto& path : {updates, installer}) ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);

  const testing::ProcessInFolder process(updates.string(), owner, owner, installer.string());
  ASSERT_TRUE(process.ready());
  // Another program moved onto the path after the client opened it.
  testing::writeFile(updates / "other.exe", "another program");
  // Renaming replaces only the directory entry. The first file lives on while the process holds it
  // open, so the descriptor and the path now lead to different content.
  std::filesystem::rename(updates / "other.exe", installer);
  const std::string throughDescriptor =
      "/proc/" + std::to_string(process.pid()) + "/fd/" + std::to_string(process.heldDescriptor());

  // Here content is what the caller claims the file holds; its hash goes into the request. The
  // second case claims the new file and must get a mismatch, which shows that the descriptor's
  // file was read.
  const struct {
    const char* name;
    std::string path;
    std::string content;
    PeerCredentials caller;
    Expected expected;
  } cases[] = {
      {"the opened file", throughDescriptor, "checked installer", {owner, owner, 0, {}}, {std::nullopt, ""}},
      {"not what is at the path now", throughDescriptor, "another program", {owner, owner, 0, {}},
       {"binary_mismatch", "installer hash mismatch"}},
      {"another user through the descriptor", throughDescriptor, "checked installer", {owner + 1, owner + 1, 0, {}},
       {"invalid_argument", "open installer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectOutcome(verifyInstaller(c.path, orbiq::sha256Hex(c.content), c.caller), c.expected);
  }
}

// A group made for one test, with orbiq-engine listed as its member in the
// account database; removed again at the end.
class ListedGroup {
 public:
  // The process id in the name keeps test runs side by side from using the same group. If groupadd
  // fails, gid_ stays empty and the test stops at its check.
  ListedGroup() : name_("orbiq-t" + std::to_string(::getpid())) {
    const std::string add = "groupadd -U orbiq-engine " + name_ + " >/dev/null 2>&1";
    if (std::system(add.c_str()) != 0) return;
    added_ = true;
    if (const group* entry = ::getgrnam(name_.c_str())) gid_ = entry->gr_gid;
  }
  ~ListedGroup() {
    // Removes the group only if this object added it, even when looking up its id failed
    // afterwards.
    if (added_) std::system(("groupdel " + name_ + " >/dev/null 2>&1").c_str());
  }
  // A copy would delete the same group a second time.
  ListedGroup(const ListedGroup&) = delete;
  ListedGroup& operator=(const ListedGroup&) = delete;

  std::optional<gid_t> gid() const { return gid_; }

 private:
  std::string name_;
  bool added_ = false;
  std::optional<gid_t> gid_;
};

// Only the groups the caller held when it connected count: a process that
// dropped a group must not read through it, whatever the account database says.
TEST(VerifyInstaller, ReadsThroughTheGroupsTheCallerConnectedWith) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for other users";
  const passwd* engine = ::getpwnam("orbiq-engine");
  if (engine == nullptr) GTEST_SKIP() << "needs the orbiq-engine user";
  // Copied at once, because getpwnam returns static storage that a later account lookup may
  // overwrite.
  const uid_t uid = engine->pw_uid;
  const gid_t primary = engine->pw_gid;
  const ListedGroup listed;
  ASSERT_TRUE(listed.gid()) << "could not add a group";
  const gid_t shared = *listed.gid();

  testing::TemporaryDirectory folder;
  std::filesystem::permissions(folder.path(), static_cast<std::filesystem::perms>(0755));
  const auto installer = folder / "setup.exe";
  testing::writeFile(installer, "installer bytes");
  // Root owns the file and the mode is 0640, so the engine user can read it only through the
  // shared group.
  ASSERT_EQ(::chown(installer.c_str(), 0, shared), 0);
  std::filesystem::permissions(installer, static_cast<std::filesystem::perms>(0640));

  struct Case {
    const char* name;
    std::vector<std::uint32_t> groups;
    Expected expected;
  };
  // The account database lists the user in the shared group throughout. The first two cases would
  // therefore succeed if groups were looked up there instead of taken from the caller.
  const Case cases[] = {
      {"the group dropped before connecting", {}, {"invalid_argument", "open installer"}},
      {"only other groups held", {primary, shared + 1}, {"invalid_argument", "open installer"}},
      {"the group held", {shared}, {std::nullopt, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PeerCredentials caller{uid, primary, 0, c.groups};
    expectOutcome(verifyInstaller(installer.string(), orbiq::sha256Hex("installer bytes"), caller), c.expected);
  }
}

}  // namespace
}  // namespace nexgate
