#include "helper/protocol/line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nexgate {

LineReader::LineReader(PipeConnection& source, std::size_t bufferBytes, MemoryBudget* budget)
    : source_(source),
      buffer_(std::make_unique_for_overwrite<char[]>(bufferBytes)),
      capacity_(bufferBytes),
      budget_(budget) {}

// Covers a connection that ends before settling, for example on a line that became too long
// halfway.
LineReader::~LineReader() {
  if (budget_ != nullptr) budget_->give(charged_);
}

// Lines up to the read buffer's size are free. A line that outgrows it pays at
// once for the largest line it may become: paying as it doubles would let many
// growing lines each hold a share and all be refused for want of the rest.
bool LineReader::grow(std::string& line, std::size_t needed, std::size_t maximum) {
  if (needed <= line.capacity()) return true;
  if (budget_ == nullptr) {
    line.reserve(std::max(needed, std::min(maximum, line.capacity() * 2)));
    return true;
  }
  if (needed <= capacity_) {
    line.reserve(std::max(needed, std::min(capacity_, line.capacity() * 2)));
    return true;
  }
  if (charged_ < maximum) {
    if (!budget_->take(maximum - charged_)) return false;
    charged_ = maximum;
  }
  line.reserve(std::max(needed, std::min(maximum, line.capacity() * 2)));
  return true;
}

void LineReader::freeLine(std::string& line) {
  if (line.capacity() <= capacity_) return;
  line.clear();
  line.shrink_to_fit();
}

// Zeroing the charge as it is returned keeps the destructor from giving it back twice.
void LineReader::settle() {
  if (budget_ != nullptr) budget_->give(std::exchange(charged_, 0));
}

LineReader::Status LineReader::readLine(std::string& line, std::size_t maximum) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      const std::ptrdiff_t received = source_.read(buffer_.get(), capacity_);
      if (received < 0) return Status::readError;
      if (received == 0) return line.empty() ? Status::endOfStream : Status::line;
      begin_ = 0;
      end_ = static_cast<std::size_t>(received);
    }
    const char* start = buffer_.get() + begin_;
    const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t take = lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - start) + 1 : end_ - begin_;
    // Checked before copying, so the line never exceeds the maximum.
    if (line.size() + take > maximum) return Status::tooLong;
    if (!grow(line, line.size() + take, maximum)) return Status::overBudget;
    line.append(start, take);
    begin_ += take;
    if (lineFeed != nullptr) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      return Status::line;
    }
  }
}

}  // namespace nexgate
