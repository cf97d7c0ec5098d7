#pragma once

#include "tools/control_plane/received_request.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orbiq::control_plane {

// What went back for a logged request: enough to tell which bytes were served.
struct ServedAnswer {
  int status = 0;
  std::optional<std::string> contentRange;  // the answer's "Content-Range"
  std::uint64_t bodyBytes = 0;              // the body as sent, short of any cut
  bool cut = false;                         // the connection was dropped instead of completing
};

// Every request the client made, in arrival order, each with its answer once
// decided. Thread-safe.
class RequestLog {
 public:
  struct Entry {
    std::uint64_t serial = 0;
    ReceivedRequest request;
    std::optional<ServedAnswer> answer;
  };

  // The entry's serial, for noteAnswer.
  std::uint64_t append(ReceivedRequest request);
  // Nothing when the entry was cleared meanwhile.
  void noteAnswer(std::uint64_t serial, ServedAnswer answer);
  std::vector<Entry> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::uint64_t nextSerial_ = 0;
  std::vector<Entry> entries_;
};

// The request's echo form with "answer": {"status", "content_range", "body_bytes", "cut"} (null before one).
nlohmann::json toJson(const RequestLog::Entry& entry);

}  // namespace orbiq::control_plane
