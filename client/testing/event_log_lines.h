#pragma once

#include "client/diagnostics/event_log.h"

#include <algorithm>
#include <string_view>

namespace orbiq::testing_support {

// Whether any line of the event log holds the text.
inline bool eventLogHas(std::string_view text) {
  const auto lines = diagnostics::EventLog::instance().lines();
  return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.find(text) != std::string::npos; });
}

}  // namespace orbiq::testing_support
