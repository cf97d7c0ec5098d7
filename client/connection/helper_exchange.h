#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/connection/helper_records.h"

namespace orbiq::connection {

// The client's side of the helper protocol as pure functions: what goes into a
// request line and what is taken from an answer.

// {"cmd": command, "args": arguments} as compact JSON with one line feed.
std::string encodeHelperRequest(std::string_view command, const nlohmann::ordered_json& arguments);

// The answer as read from the pipe: the text before the first line feed, which
// must be UTF-8 and a JSON object. "ok" exactly true gives "result" (an empty
// object when absent or null); otherwise throws TunnelException with "error"
// (or "engine_failed") and "detail". Throws MalformedHelperAnswer for anything
// that is not such an answer.
nlohmann::json decodeHelperAnswer(std::string_view answerBytes);

// The "args" of "start", members in the protocol's order; ruleSetData holds the
// Base64 contents of each rule set, in the order of request.ruleSets.
nlohmann::ordered_json startArguments(const StartRequest& request, const std::vector<std::string>& ruleSetData);

HelperStatus helperStatusFromResult(const nlohmann::json& result);
TrafficStats trafficStatsFromResult(const nlohmann::json& result);
// None when "ms" is missing, not a number or negative.
std::optional<std::int64_t> latencyFromResult(const nlohmann::json& result);
// The texts under "addresses"; other members of the list are skipped.
std::vector<std::string> addressesFromResult(const nlohmann::json& result);
std::string restoreLogFromResult(const nlohmann::json& result);

// The status watch reports a change only when the state or the error text differs.
bool sameReportedStatus(const HelperStatus& left, const HelperStatus& right);

}  // namespace orbiq::connection
