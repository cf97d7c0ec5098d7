#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace nexgate {

// The file beside the executable that tells an administrator why the last start
// failed. Writing replaces the whole content (atomically, mode 0644); failures
// to write or remove are ignored.
void writeLastError(const std::filesystem::path& file, std::string_view text);
void clearLastError(const std::filesystem::path& file);

// The session's last-error file, shared by concurrent starts. Each start takes
// a ticket when it arrives; writes and removals are serialised and one carrying
// an older ticket than the last one applied is dropped. So a failure reported
// late never lands over the outcome of a start that arrived after it.
class LastErrorRecord {
 public:
  explicit LastErrorRecord(std::filesystem::path file) : file_(std::move(file)) {}

  std::uint64_t ticket();
  void write(std::uint64_t ticket, std::string_view text);
  void clear(std::uint64_t ticket);

 private:
  bool admit(std::uint64_t ticket);  // with mutex_ held

  const std::filesystem::path file_;
  std::mutex mutex_;
  std::uint64_t issued_ = 0;
  std::uint64_t applied_ = 0;
};

}  // namespace nexgate
