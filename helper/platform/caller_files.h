#pragma once

#include <cstddef>
#include <string>

namespace nexgate {

// A file opened for reading on a caller's behalf; the descriptor is closed with it.
class CallerFile {
 public:
  CallerFile() = default;
  explicit CallerFile(int descriptor) : descriptor_(descriptor) {}
  ~CallerFile();
  CallerFile(CallerFile&& other) noexcept;
  CallerFile& operator=(CallerFile&& other) noexcept;
  CallerFile(const CallerFile&) = delete;
  CallerFile& operator=(const CallerFile&) = delete;

  bool isOpen() const { return descriptor_ >= 0; }
  // The descriptor; on Windows the file's handle as its 32-bit value.
  int descriptor() const { return descriptor_; }

  // Bytes read into the buffer (> 0), 0 at the end, -1 on a failure with the
  // system's text for it in error.
  std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) const;

 private:
  int descriptor_ = -1;
};

// Opens the path for reading with the calling thread's own rights; on a
// thread from runAsCaller these are the caller's. Only a regular file (or a
// folder, which then fails to read) is opened; a FIFO, device or socket is
// never opened, and the file checked is the file opened, whatever is swapped
// in at the path meanwhile. Not open on any refusal.
CallerFile openCallerFile(const std::string& path);

}  // namespace nexgate
