#include "common/platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orbiq {
namespace {

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "file-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder_), {}));
  }

  std::filesystem::path folder_;
};

std::string contentOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(FileReplace, ConcurrentWritersNeverShowAnEmptyOrMixedFile) {
  const auto file = folder_ / "last-error.txt";
  // Contents of different lengths, so that a mix of two is never one of them.
  std::vector<std::string> contents;
  for (std::size_t writer = 0; writer < 8; ++writer) {
    contents.push_back(std::string(100 + writer * 37, static_cast<char>('a' + writer)));
  }
  ASSERT_TRUE(replaceFileAtomically(file, contents[0], 0644));
  const std::set<std::string> valid(contents.begin(), contents.end());

  std::atomic<bool> writing{true};
  std::atomic<int> bad{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (writing) {
      const std::string seen = contentOf(file);
      if (valid.count(seen) == 0) ++bad;
      ++reads;
    }
  });
  std::vector<std::thread> writers;
  for (std::size_t writer = 0; writer < 8; ++writer) {
    writers.emplace_back([&, writer] {
      for (int round = 0; round < 300; ++round) EXPECT_TRUE(replaceFileAtomically(file, contents[writer], 0644));
    });
  }
  for (auto& writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_EQ(entries(), 1u) << "no partial file left behind";
}

TEST_F(FileReplace, KeepsTheModeWhateverTheUmaskAndFollowsNoPlantedLink) {
  const auto file = folder_ / "secret.json";
  const auto target = folder_ / "target";
  std::ofstream(target) << "untouched";
  const mode_t previous = ::umask(0);
  const bool replaced = replaceFileAtomically(file, "x", 0600);
  ::umask(previous);
  ASSERT_TRUE(replaced);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A link at the old fixed partial name is no longer anything we write through.
  std::filesystem::create_symlink(target, folder_ / "secret.json.partial");
  ASSERT_TRUE(replaceFileAtomically(file, "y", 0600));
  EXPECT_EQ(contentOf(target), "untouched");
  EXPECT_EQ(contentOf(file), "y");
}

TEST_F(FileReplace, FailureLeavesNothingBehind) {
  EXPECT_FALSE(replaceFileAtomically(folder_ / "missing-folder" / "file", "x", 0644));
  // A folder in the way of the rename: the write fails and its partial file goes.
  std::filesystem::create_directory(folder_ / "occupied");
  std::ofstream(folder_ / "occupied" / "inside") << "x";
  EXPECT_FALSE(replaceFileAtomically(folder_ / "occupied", "x", 0644));
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace orbiq
