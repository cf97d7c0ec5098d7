#pragma once

#include "helper/protocol/wire_records.h"

#include <optional>
#include <string_view>

namespace nexgate {

// Decoding follows one rule set for every record: member names match without
// regard to ASCII case, unknown members are ignored, a repeated member counts
// by its last occurrence, a member of the wrong JSON type (or a fraction or
// exponent where an integer belongs) fails the record. A null leaves a text,
// number or flag as it was and empties a list.

// One request line; nullopt when it is not a single JSON value forming a
// request, or when it would build more than a legal request needs.
std::optional<Request> decodeRequest(std::string_view line);

// The "args" value of a request; null counts as an empty object. Strings are
// moved out of the value, so a large configuration text is never copied.
std::optional<StartArgs> decodeStartArgs(orbiq::json::Value&& args);
std::optional<LatencyArgs> decodeLatencyArgs(orbiq::json::Value&& args);
std::optional<ResolveArgs> decodeResolveArgs(orbiq::json::Value&& args);
std::optional<VerifyInstallerArgs> decodeVerifyInstallerArgs(orbiq::json::Value&& args);

}  // namespace nexgate
