#pragma once

#include "client/connection/rule_set_entry.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orbiq::connection {

// The rules folder: versions named tag "-" sha256 ".srs", a tag ".current"
// pointer naming the version in use, and nothing trusted before its SHA-256 is
// checked. Blocking file work: callers run it off the UI thread. Errors other
// than a missing file throw std::filesystem::filesystem_error.
class RuleSetFolder {
 public:
  explicit RuleSetFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  static bool isSha256Text(std::string_view text);

  const std::filesystem::path& path() const { return folder_; }
  std::filesystem::path versionPath(const std::string& tag, const std::string& sha256) const;
  std::filesystem::path pointerPath(const std::string& tag) const;

  void create() const;
  // The entry when that version is on disk and its contents have that hash.
  std::optional<RuleSetEntry> verified(const std::string& tag, const std::string& sha256) const;
  // The version the pointer names, when it is on disk and intact.
  std::optional<RuleSetEntry> current(const std::string& tag) const;
  // Writes the version whole (a partial file beside it, flushed, renamed).
  void install(const std::string& tag, const std::string& sha256, std::string_view bytes) const;
  void point(const std::string& tag, const std::string& sha256) const;
  // Deletes the tag's versions whose hash is not kept; pointers, partial files
  // and other tags' files stay.
  void prune(const std::string& tag, const std::set<std::string>& keep) const;

 private:
  std::filesystem::path folder_;
};

// SHA-256 of a file as 64 lower-case hexadecimal digits; none when it does not exist.
std::optional<std::string> fileSha256(const std::filesystem::path& file);

}  // namespace orbiq::connection
