#include "client/updates/installer_folder.h"

#include "common/sha256.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace orbiq::updates {
namespace {

namespace fs = std::filesystem;

const std::string digest(64, 'a');

class InstallerFolderTest : public ::testing::Test {
 protected:
  InstallerFolderTest() {
    std::string pattern = (fs::temp_directory_path() / "orbiq-updates-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~InstallerFolderTest() override { fs::remove_all(root_); }

  static void write(const fs::path& file, std::string_view content) {
    std::ofstream(file, std::ios::binary) << content;
  }
  static std::string read(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  }
  static mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
  }

  fs::path root_;
};

TEST_F(InstallerFolderTest, NamesFilesAfterTheDigestAndCreatesAPrivateFolder) {
  const InstallerFolder folder(root_ / "support" / "updates");
  EXPECT_EQ(folder.installerPath(digest), root_ / "support/updates" / ("update-" + digest + ".exe"));
  EXPECT_EQ(folder.partialPath(digest), root_ / "support/updates" / ("update-" + digest + ".part"));
  folder.create();
  folder.create();  // already there
  EXPECT_EQ(modeOf(folder.path()), 0700u);
}

TEST_F(InstallerFolderTest, AFileIsValidOnlyWithTheSizeAndDigestOfTheManifest) {
  const std::string content = "installer bytes";
  const std::string sha256 = sha256Hex(content);
  write(root_ / "right", content);
  write(root_ / "short", content.substr(1));
  write(root_ / "changed", "Installer bytes");
  fs::create_directory(root_ / "folder");
  const struct {
    const char* file;
    std::uint64_t size;
    bool valid;
  } cases[] = {
      {"right", content.size(), true},
      {"missing", content.size(), false},
      {"short", content.size(), false},
      {"right", content.size() + 1, false},  // the manifest announces another size
      {"changed", content.size(), false},
      {"folder", 0, false},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(InstallerFolder::isValid(root_ / item.file, item.size, sha256), item.valid) << item.file;
  }
  EXPECT_FALSE(InstallerFolder::isValid(root_ / "right", content.size(), std::string(64, '0')));
}

TEST_F(InstallerFolderTest, PartialFilesAreOwnerOnlyAndAppendOrStartOver) {
  const fs::path file = root_ / "update.part";
  {
    PartialFile partial(file, false);
    partial.write("abc");
    partial.close();
    partial.close();  // twice is harmless
  }
  EXPECT_EQ(modeOf(file), 0600u);
  {
    PartialFile partial(file, true);
    partial.write("def");
  }
  EXPECT_EQ(read(file), "abcdef");
  {
    PartialFile partial(file, false);
    partial.write("g");
  }
  EXPECT_EQ(read(file), "g");
  EXPECT_EQ(InstallerFolder::length(file), 1u);
  EXPECT_EQ(InstallerFolder::length(root_ / "missing"), std::nullopt);
  EXPECT_THROW(PartialFile(root_ / "no" / "folder.part", false), fs::filesystem_error);
}

// The digest kept while writing is the digest of the file as it ends up on
// disk: an appended file's earlier content (longer than one read) counts, a
// file written from the start forgets it.
TEST_F(InstallerFolderTest, APartialFilesDigestIsThatOfItsWholeContent) {
  const fs::path file = root_ / "update.part";
  std::string earlier(200'000, '\0');
  for (std::size_t index = 0; index < earlier.size(); ++index) earlier[index] = static_cast<char>(index * 7 % 251);
  const struct {
    const char* what;
    bool append;
    std::vector<std::string> writes;
  } cases[] = {
      {"appended to", true, {"tail", std::string(70'000, 't')}},
      {"appended to without a write", true, {}},
      {"written from the start", false, {"fresh", std::string(3, 'f')}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    write(file, earlier);
    PartialFile partial(file, item.append);
    for (const std::string& bytes : item.writes) partial.write(bytes);
    partial.close();
    const std::string content = read(file);
    EXPECT_EQ(partial.length(), content.size());
    EXPECT_EQ(partial.finishSha256(), sha256Hex(content));
  }
}

TEST_F(InstallerFolderTest, MovesThePartialFileOverTheInstallerName) {
  write(root_ / "a.part", "complete");
  write(root_ / "a.exe", "stale");
  InstallerFolder::moveIntoPlace(root_ / "a.part", root_ / "a.exe");
  EXPECT_EQ(read(root_ / "a.exe"), "complete");
  EXPECT_FALSE(fs::exists(root_ / "a.part"));
  InstallerFolder::remove(root_ / "a.exe");
  InstallerFolder::remove(root_ / "a.exe");  // gone already
  EXPECT_FALSE(fs::exists(root_ / "a.exe"));
}

TEST_F(InstallerFolderTest, AFailedMoveKeepsThePartialFile) {
  // Renaming a file over a non-empty folder fails, and so does the copy after it.
  write(root_ / "b.part", "complete");
  fs::create_directories(root_ / "b.exe" / "inside");
  EXPECT_THROW(InstallerFolder::moveIntoPlace(root_ / "b.part", root_ / "b.exe"), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(root_ / "b.part"));
}

}  // namespace
}  // namespace orbiq::updates
