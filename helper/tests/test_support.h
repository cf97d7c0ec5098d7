#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nexgate::testing {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The helper's answer to "status" while nothing runs.
inline constexpr const char* disconnectedStatus =
    R"({"ok":true,"result":{"kill_switch":false,"state":"disconnected","supported":true}})";

std::string readFile(const std::filesystem::path& path);
// A request line of exactly the largest legal size, line feed included: the
// head, the piece repeated as often as it fits, the tail, spaces to fill.
std::string fullRequestLine(std::string_view head, std::string_view piece, std::string_view tail);
void writeFile(const std::filesystem::path& path, std::string_view content);

}  // namespace nexgate::testing

#include "helper/platform/pipe_transport.h"

#include <deque>
#include <mutex>

namespace nexgate::testing {

// A connection fed from memory: each queued chunk is one read, then end of
// stream (or a read error when failAtEnd is set). Writes are collected.
class MemoryConnection : public PipeConnection {
 public:
  MemoryConnection() = default;
  explicit MemoryConnection(std::string input) { chunks.push_back(std::move(input)); }

  std::ptrdiff_t read(char* buffer, std::size_t capacity) override;
  bool writeAll(std::string_view bytes) override;

  std::deque<std::string> chunks;
  bool failAtEnd = false;
  std::string written;
};

}  // namespace nexgate::testing
