/*
 * Gives the tests scratch folders, whole-file access, request lines of the largest size and a
 * connection that runs in memory.
 */
#include "helper/tests/test_support.h"

#include "helper/protocol/wire_records.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace nexgate::testing {

TemporaryDirectory::TemporaryDirectory() {
#ifdef _WIN32
  // A name nobody else has yet; creating the folder is what claims it.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("nexgate-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "nexgate-test-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs a buffer it may change.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TemporaryDirectory::~TemporaryDirectory() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A missing file reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// With a limit of 20, a head of 6, a piece of 4 and a tail of 2, the piece fits twice; three
// spaces and the line feed fill the rest. The piece must not be empty, or the line would never
// grow.
std::string fullRequestLine(std::string_view head, std::string_view piece, std::string_view tail) {
  std::string line(head);
  line.reserve(maximumRequestLineBytes);
  while (line.size() + piece.size() + tail.size() + 1 <= maximumRequestLineBytes) line += piece;
  line += tail;
  line.resize(maximumRequestLineBytes - 1, ' ');
  return line + "\n";
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace nexgate::testing

#include <algorithm>
#include <cstring>

namespace nexgate::testing {

// Empty chunks are skipped because a count of 0 means end of stream. A chunk larger than capacity
// keeps its rest for the next call.
std::ptrdiff_t MemoryConnection::read(char* buffer, std::size_t capacity) {
  while (!chunks.empty() && chunks.front().empty()) chunks.pop_front();
  if (chunks.empty()) return failAtEnd ? -1 : 0;
  std::string& chunk = chunks.front();
  const std::size_t count = std::min(capacity, chunk.size());
  std::memcpy(buffer, chunk.data(), count);
  chunk.erase(0, count);
  return static_cast<std::ptrdiff_t>(count);
}

bool MemoryConnection::writeAll(std::string_view bytes) {
  written.append(bytes);
  return true;
}

}  // namespace nexgate::testing
