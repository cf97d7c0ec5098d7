#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orbiq::storage {

// Secrets in one JSON file that only its owner can read (folder 0700, file
// 0600), for machines without a keychain service. Every write replaces the
// file atomically, so a crash never leaves half a file. Throws
// std::runtime_error when the file cannot be read or written.
class OwnerOnlySecretFile {
 public:
  explicit OwnerOnlySecretFile(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<std::string> read(const std::string& key) const;
  void write(const std::string& key, const std::string& value) const;
  void remove(const std::string& key) const;

  const std::filesystem::path& path() const { return file_; }

 private:
  std::map<std::string, std::string> load() const;
  void save(const std::map<std::string, std::string>& secrets) const;

  std::filesystem::path file_;
};

}  // namespace orbiq::storage
