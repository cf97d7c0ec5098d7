#pragma once

#include <chrono>
#include <string>

namespace orbiq::control_plane {

// ISO 8601 in UTC to the second: 2026-12-16T12:00:00Z.
std::string iso8601Utc(std::chrono::system_clock::time_point moment);

}  // namespace orbiq::control_plane
