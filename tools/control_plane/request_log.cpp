#include "tools/control_plane/request_log.h"

#include <algorithm>

namespace orbiq::control_plane {

std::uint64_t RequestLog::append(ReceivedRequest request) {
  std::lock_guard lock(mutex_);
  const std::uint64_t serial = nextSerial_++;
  entries_.push_back(Entry{serial, std::move(request), std::nullopt});
  return serial;
}

void RequestLog::noteAnswer(std::uint64_t serial, ServedAnswer answer) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [serial](const Entry& entry) { return entry.serial == serial; });
  if (found != entries_.end()) found->answer = std::move(answer);
}

std::vector<RequestLog::Entry> RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

nlohmann::json toJson(const RequestLog::Entry& entry) {
  nlohmann::json logged = toJson(entry.request);
  if (!entry.answer) {
    logged["answer"] = nullptr;
    return logged;
  }
  const ServedAnswer& answer = *entry.answer;
  logged["answer"] = {{"status", answer.status},
                      {"content_range", answer.contentRange ? nlohmann::json(*answer.contentRange) : nlohmann::json()},
                      {"body_bytes", answer.bodyBytes},
                      {"cut", answer.cut}};
  return logged;
}

}  // namespace orbiq::control_plane
