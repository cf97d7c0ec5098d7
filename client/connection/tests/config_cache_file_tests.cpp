#include "client/connection/config_cache_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orbiq::connection {
namespace {

namespace fs = std::filesystem;

CacheKey keyOf(unsigned char seed) {
  CacheKey key;
  for (std::size_t index = 0; index < key.size(); ++index) key[index] = static_cast<unsigned char>(seed + index);
  return key;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/orbiq-cache-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ConfigCache, SealedBytesOpenOnlyWithTheirKeyAndUndamaged) {
  const std::string plaintext = R"({"config":{"version":"v1"},"etag":"e","fetched_at":"2026-12-16T08:00:00.000Z"})";
  const std::string sealed = sealCache(plaintext, keyOf(1));
  EXPECT_EQ(sealed.size(), 12 + plaintext.size() + 16);
  EXPECT_EQ(openCache(sealed, keyOf(1)), plaintext);
  EXPECT_NE(sealCache(plaintext, keyOf(1)).substr(0, 12), sealed.substr(0, 12)) << "a fresh nonce every time";
  EXPECT_EQ(openCache(sealed, keyOf(2)), std::nullopt) << "another key";
  for (const std::size_t position : {std::size_t{0}, std::size_t{11}, std::size_t{12}, sealed.size() / 2,
                                     sealed.size() - 16, sealed.size() - 1}) {
    std::string damaged = sealed;
    damaged[position] = static_cast<char>(damaged[position] ^ 0x01);
    EXPECT_EQ(openCache(damaged, keyOf(1)), std::nullopt) << "flipped byte at " << position;
  }
  EXPECT_EQ(openCache(sealed.substr(0, 27), keyOf(1)), std::nullopt) << "shorter than nonce and tag";
  EXPECT_EQ(openCache(sealed.substr(0, sealed.size() - 1), keyOf(1)), std::nullopt) << "truncated";
  EXPECT_EQ(openCache(sealCache("", keyOf(1)), keyOf(1)), "") << "28 bytes is the empty plaintext";
}

TEST(ConfigCache, TheFileIsReplacedWholeAndKeptPrivate) {
  ScratchFolder folder;
  const fs::path path = folder.path() / "state" / "cfg.bin";
  ConfigCacheFile cache(path, keyOf(3));
  EXPECT_EQ(cache.read(), std::nullopt) << "no file yet";
  cache.write("first");
  cache.write("second");
  EXPECT_EQ(cache.read(), "second");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
      << "no partial file is left beside it";
  EXPECT_EQ(ConfigCacheFile(path, keyOf(4)).read(), std::nullopt) << "the key in the secret store was replaced";
  cache.remove();
  EXPECT_FALSE(fs::exists(path));
}

TEST(ConfigCache, NothingIsReadOrWrittenWithoutAKey) {
  ScratchFolder folder;
  const fs::path path = folder.path() / "cfg.bin";
  ConfigCacheFile(path, keyOf(5)).write("kept");
  ConfigCacheFile keyless(path);
  EXPECT_EQ(keyless.read(), std::nullopt);
  EXPECT_THROW(keyless.write("x"), std::runtime_error);
  keyless.setKey(keyOf(5));
  EXPECT_EQ(keyless.read(), "kept");
}

TEST(ConfigCache, AnUnwritableFolderIsAnError) {
  ScratchFolder folder;
  std::ofstream(folder.path() / "state") << "a file where the folder should be";
  EXPECT_ANY_THROW(ConfigCacheFile(folder.path() / "state" / "cfg.bin", keyOf(6)).write("x"));
}

}  // namespace
}  // namespace orbiq::connection
