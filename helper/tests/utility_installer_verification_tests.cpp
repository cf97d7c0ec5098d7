#include "common/sha256.h"
#include "common/text.h"
#include "helper/tests/test_support.h"
#include "helper/utility/installer_verification.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace nexgate {
namespace {

struct Expected {
  std::optional<std::string> code;  // nullopt: success
  std::string detail;               // for a plain failure: its whole message
};

void expectOutcome(const MaybeFailure& outcome, const Expected& expected) {
  if (!expected.code) {
    EXPECT_FALSE(outcome.has_value()) << outcome->message();
    return;
  }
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
  const std::string missing = (folder / "missing.exe").string();
  const std::string directory = folder.path().string();
  const std::string fifo = (folder / "pipe.exe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::string path;
    std::string hash;
    Expected expected;
  };
  const Case cases[] = {
      {"right hash", installer, right, {std::nullopt, ""}},
      {"capitals and white space", installer, "  " + upper(right) + "\n", {std::nullopt, ""}},
      {"63 characters, checked before opening", missing, right.substr(1), {"invalid_argument", "sha256"}},
      {"65 characters", installer, right + "0", {"invalid_argument", "sha256"}},
      {"missing file", missing, right, {"invalid_argument", "open installer"}},
      {"NUL inside the path", installer + std::string(1, '\0') + "x", right, {"invalid_argument", "open installer"}},
      {"wrong hash", installer, std::string(64, '0'), {"binary_mismatch", "installer hash mismatch"}},
      {"a folder", directory, right, {"", "read " + directory + ": is a directory"}},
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
  std::string content((std::size_t{1} << 21) + 17, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  testing::writeFile(folder / "big.exe", content);
  EXPECT_FALSE(verifyInstaller((folder / "big.exe").string(), orbiq::sha256Hex(content)).has_value());
}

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
  std::filesystem::permissions(folder.path(), static_cast<std::filesystem::perms>(0755));
  const std::string content = "installer bytes";
  const std::string hash = orbiq::sha256Hex(content);
  const auto publicFile = folder / "public.exe";
  const auto privateFile = folder / "private.exe";
  testing::writeFile(publicFile, content);
  testing::writeFile(privateFile, content);
  std::filesystem::permissions(publicFile, static_cast<std::filesystem::perms>(0644));
  std::filesystem::permissions(privateFile, static_cast<std::filesystem::perms>(0600));
  std::filesystem::create_directory(folder / "closed");
  std::filesystem::permissions(folder / "closed", static_cast<std::filesystem::perms>(0700));
  testing::writeFile(folder / "closed" / "setup.exe", content);
  std::filesystem::permissions(folder / "closed" / "setup.exe", static_cast<std::filesystem::perms>(0644));
  std::filesystem::create_symlink(privateFile, folder / "link.exe");

  const PeerCredentials nobody{65534, 65534, 0};
  const PeerCredentials root{0, 0, 0};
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
  EXPECT_FALSE(verifyInstaller(privateFile.string(), hash).has_value());
}

}  // namespace
}  // namespace nexgate
