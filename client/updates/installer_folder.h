#pragma once

#include "common/sha256.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq::updates {

// The "updates" folder: complete installers named "update-" + sha256 + ".exe"
// beside the partial downloads "update-" + sha256 + ".part". Blocking file
// work: callers run it off the UI thread. Failures throw
// std::filesystem::filesystem_error.
class InstallerFolder {
 public:
  explicit InstallerFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& path() const { return folder_; }
  std::filesystem::path installerPath(const std::string& sha256) const;
  std::filesystem::path partialPath(const std::string& sha256) const;

  // With any missing parents; a folder made here is its owner's alone.
  void create() const;

  // The valid file test: the file exists, has exactly the size, and its
  // content's SHA-256 is the lower-case digest.
  static bool isValid(const std::filesystem::path& file, std::uint64_t size, const std::string& sha256);
  // None unless a regular file is there (a link does not count).
  static std::optional<std::uint64_t> length(const std::filesystem::path& file);
  // Whatever is at the name goes, a folder with its content, a link without
  // what it leads to; nothing happens when nothing is there.
  static void remove(const std::filesystem::path& file);
  // Renamed, or else copied and the source deleted. A copy that fails leaves
  // nothing under the target's name: it would pass for a complete installer.
  static void moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to);

 private:
  std::filesystem::path folder_;
};

// The partial download being written, from the start or appended to;
// owner-only, never through a link, never waiting on a FIFO. It keeps the
// SHA-256 of its whole content as it goes (what was there when appending, then
// every byte written), so the finished file needs no second pass.
class PartialFile {
 public:
  PartialFile(const std::filesystem::path& file, bool append);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  void write(std::string_view bytes);
  // Closing twice does nothing; the destructor closes too.
  void close();

  // The content's length, and its lower-case SHA-256 (once: the hasher is spent).
  std::uint64_t length() const { return length_; }
  std::string finishSha256();

 private:
  void hashExistingContent();

  std::filesystem::path file_;
  int descriptor_ = -1;
  std::uint64_t length_ = 0;
  Sha256 content_;
};

}  // namespace orbiq::updates
