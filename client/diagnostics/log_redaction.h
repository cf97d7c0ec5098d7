#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbiq::diagnostics {

// Longer redacted messages are cut to this many bytes (at a character
// boundary) and marked with cutMarker.
inline constexpr std::size_t maximumLogMessageBytes = 4096;
inline constexpr std::string_view cutMarker = " [cut]";

// The fixed chain of redactions every event-log message passes before it is
// stored: bearer tokens, credentials after sensitive keys, sensitive query
// values, e-mail addresses, IPv4 and IPv6 addresses, and long token-like runs.
// It fails closed: text that a pattern could not examine becomes "***".
// Pure; the patterns are compiled once on first use. Safe from any thread.
std::string redactLogMessage(std::string_view message);

}  // namespace orbiq::diagnostics
