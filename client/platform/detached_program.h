#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orbiq::platform {

// A program file opened once, so that the file another process checks and
// the file started are one and the same, whatever is moved onto its path in
// between. Throws std::system_error when it cannot be opened.
class OpenedProgram {
 public:
  explicit OpenedProgram(std::filesystem::path program);
  ~OpenedProgram();
  OpenedProgram(const OpenedProgram&) = delete;
  OpenedProgram& operator=(const OpenedProgram&) = delete;

  // Where it was opened; the started program is given this as its name.
  const std::filesystem::path& path() const { return path_; }
  // A path by which another process of the same user opens exactly this open
  // file: on Linux the client's /proc/<pid>/fd/<n> entry.
  std::string openFilePath() const;
  int descriptor() const { return descriptor_; }

 private:
  std::filesystem::path path_;
  int descriptor_ = -1;
};

// Starts the opened program as a process of its own and returns without
// waiting for it: it outlives the client, gets none of the client's
// descriptors, and its standard streams go to the null device. On Linux it
// runs in a new session, started from the open file itself (a binary: a
// script could not reopen it), and the owner's execute permission is added
// first (a downloaded file has none). Throws std::system_error when it cannot
// be started.
void startDetachedProgram(const OpenedProgram& program, const std::vector<std::string>& arguments = {});

}  // namespace orbiq::platform
