#include "helper/session/last_error_file.h"

#include "common/platform/file_replace.h"

#include <system_error>

namespace nexgate {

void writeLastError(const std::filesystem::path& file, std::string_view text) {
  // Replaced whole, so a reader never sees half a message; a failure only loses the record.
  orbiq::replaceFileAtomically(file, text, 0644);
}

void clearLastError(const std::filesystem::path& file) {
  // A file that is not there, or cannot go, is no failure of the start.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

std::uint64_t LastErrorRecord::ticket() {
  const std::lock_guard lock(mutex_);
  return ++issued_;
}

bool LastErrorRecord::admit(std::uint64_t ticket) {
  if (ticket < applied_) return false;
  applied_ = ticket;
  return true;
}

void LastErrorRecord::write(std::uint64_t ticket, std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (admit(ticket)) writeLastError(file_, text);
}

void LastErrorRecord::clear(std::uint64_t ticket) {
  const std::lock_guard lock(mutex_);
  if (admit(ticket)) clearLastError(file_);
}

}  // namespace nexgate
