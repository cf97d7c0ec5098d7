#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq::connection {

using CacheKey = std::array<unsigned char, 32>;

// The sealed form of the cached configuration: a fresh 12-byte nonce, the
// AES-256-GCM ciphertext, the 16-byte tag; no additional data.
std::string sealCache(std::string_view plaintext, const CacheKey& key);
// The plaintext, or none when the bytes are too short, damaged or sealed
// under another key.
std::optional<std::string> openCache(std::string_view sealed, const CacheKey& key);

// The encrypted file the client configuration is cached in, readable by its
// owner only. Writes replace the file in one step (a partial file beside it,
// flushed, renamed), so a crash leaves the old cache or the new one, never half.
class ConfigCacheFile {
 public:
  ConfigCacheFile(std::filesystem::path path, std::optional<CacheKey> key = std::nullopt)
      : path_(std::move(path)), key_(key) {}

  // The key arrives from the secret store after start-up; until then nothing is read or written.
  void setKey(const CacheKey& key) { key_ = key; }
  const std::filesystem::path& path() const { return path_; }
  // None when there is no file or it cannot be opened with this key.
  std::optional<std::string> read() const;
  // Throws std::system_error when the file cannot be written, std::runtime_error without a key.
  void write(std::string_view plaintext) const;
  void remove() const;

 private:
  std::filesystem::path path_;
  std::optional<CacheKey> key_;
};

}  // namespace orbiq::connection
