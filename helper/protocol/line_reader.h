#pragma once

#include "helper/platform/pipe_transport.h"
#include "helper/protocol/memory_budget.h"

#include <memory>
#include <string>

namespace nexgate {

// Buffered reading of request lines from one connection.
class LineReader {
 public:
  enum class Status { line, endOfStream, tooLong, overBudget, readError };

  // The buffer is left uninitialised, so a short request touches one page of it.
  // Lines that outgrow the read buffer are paid for from the shared budget, if one is given.
  LineReader(PipeConnection& source, std::size_t bufferBytes, MemoryBudget* budget = nullptr);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads up to the next line feed. A complete line comes back without its
  // trailing carriage returns and line feeds; a last line cut by the end of the
  // stream comes back as received. tooLong as soon as the line (its line feed
  // included) grows past maximum, without reading further; overBudget when the
  // budget cannot pay for a line of maximum bytes once it outgrows the buffer.
  Status readLine(std::string& line, std::size_t maximum);

  // Frees the memory of a huge line once it has been decoded. Its charge stays:
  // what was built from the line is paid for by it until the answer is out.
  void freeLine(std::string& line);
  // Gives the line's charge back to the budget, once its answer is written.
  void settle();

 private:
  bool grow(std::string& line, std::size_t needed, std::size_t maximum);

  PipeConnection& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  MemoryBudget* budget_;
  std::size_t charged_ = 0;  // taken from the budget for the current line
};

}  // namespace nexgate
