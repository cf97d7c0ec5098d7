#pragma once

#include "helper/platform/pipe_transport.h"

#include <optional>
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
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// Opens the path for reading as the caller could (nullopt: as the helper
// itself): the path is resolved and access checked with the caller's user,
// group and supplementary groups, on this thread only. Only a regular file (or
// a folder, which then fails to read) is opened; a FIFO, device or socket is
// never opened, and the file checked is the file opened, whatever is swapped
// in at the path meanwhile. Not open on any refusal.
CallerFile openForCaller(const std::string& path, const std::optional<PeerCredentials>& caller);

}  // namespace nexgate
