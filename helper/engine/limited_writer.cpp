#include "helper/engine/limited_writer.h"

namespace nexgate {

std::size_t LimitedWriter::write(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  if (bytes.size() >= capacity) {
    buffer_.assign(bytes.substr(bytes.size() - capacity));
  } else {
    buffer_.append(bytes);
    if (buffer_.size() > capacity) buffer_.erase(0, buffer_.size() - capacity);
  }
  return bytes.size();
}

std::string LimitedWriter::text() const {
  const std::lock_guard lock(mutex_);
  return buffer_;
}

}  // namespace nexgate
