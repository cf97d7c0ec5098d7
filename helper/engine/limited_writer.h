#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace nexgate {

// Keeps only the last bytes written to it, so a chatty engine cannot grow the
// helper's memory. Safe to write and read from different threads.
class LimitedWriter {
 public:
  static constexpr std::size_t capacity = 4096;

  // Always takes everything: reports bytes.size().
  std::size_t write(std::string_view bytes);
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string buffer_;
};

}  // namespace nexgate
