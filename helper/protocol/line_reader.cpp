#include "helper/protocol/line_reader.h"

#include <cstring>

namespace nexgate {

LineReader::LineReader(PipeConnection& source, std::size_t bufferBytes)
    : source_(source), buffer_(std::make_unique_for_overwrite<char[]>(bufferBytes)), capacity_(bufferBytes) {}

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
    if (line.size() + take > maximum) return Status::tooLong;
    line.append(start, take);
    begin_ += take;
    if (lineFeed != nullptr) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      return Status::line;
    }
  }
}

}  // namespace nexgate
