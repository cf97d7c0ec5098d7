#pragma once

#include "helper/platform/pipe_transport.h"

#include <memory>
#include <string>

namespace nexgate {

// Buffered reading of request lines from one connection.
class LineReader {
 public:
  enum class Status { line, endOfStream, tooLong, readError };

  // The buffer is left uninitialised, so a short request touches one page of it.
  explicit LineReader(PipeConnection& source, std::size_t bufferBytes);

  // Reads up to the next line feed. A complete line comes back without its
  // trailing carriage returns and line feeds; a last line cut by the end of the
  // stream comes back as received. tooLong as soon as the line (its line feed
  // included) grows past maximum, without reading further.
  Status readLine(std::string& line, std::size_t maximum);

 private:
  PipeConnection& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace nexgate
