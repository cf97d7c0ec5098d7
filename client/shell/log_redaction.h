#pragma once

#include <string>
#include <string_view>

namespace orbiq::shell {

// The fixed chain of redactions every event-log message passes before it is
// stored: bearer tokens, credentials after sensitive keys, sensitive query
// values, e-mail addresses, IPv4 and IPv6 addresses, and long token-like runs.
// Pure; the patterns are compiled once on first use. Safe from any thread.
std::string redactLogMessage(std::string_view message);

}  // namespace orbiq::shell
