#include "client/connection/helper_exchange.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/text.h"

namespace orbiq::connection {
namespace {

using nlohmann::json;

std::optional<std::string> optionalText(const json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// A JSON number as an integer, fractions cut towards zero; none for anything else.
std::optional<std::int64_t> integerMember(const json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end()) return std::nullopt;
  if (member->is_number_integer()) {
    if (member->is_number_unsigned() &&
        member->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return member->get<std::int64_t>();
  }
  if (member->is_number_float()) {
    const double value = member->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

}  // namespace

TunnelException::TunnelException(std::string code, std::optional<std::string> detail)
    : code_(std::move(code)), detail_(std::move(detail)) {
  text_ = "TunnelException(" + code_;
  if (detail_) text_ += ": " + *detail_;
  text_ += ")";
}

std::string encodeHelperRequest(std::string_view command, const nlohmann::ordered_json& arguments) {
  const nlohmann::ordered_json request = {{"cmd", command}, {"args", arguments}};
  std::string line = request.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  line += '\n';
  return line;
}

json decodeHelperAnswer(std::string_view answerBytes) {
  // Only the first line is the answer; whatever follows it is not looked at.
  const std::string_view line = answerBytes.substr(0, answerBytes.find('\n'));
  if (!isValidUtf8(line)) throw MalformedHelperAnswer("helper answer is not UTF-8");
  json answer = json::parse(line, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) throw MalformedHelperAnswer("helper answer is not a JSON object");

  const auto ok = answer.find("ok");
  if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
    const auto result = answer.find("result");
    if (result == answer.end() || result->is_null()) return json::object();
    if (!result->is_object()) throw MalformedHelperAnswer("helper result is not a JSON object");
    return std::move(*result);
  }

  const auto error = answer.find("error");
  const auto detail = answer.find("detail");
  if (error != answer.end() && !error->is_null() && !error->is_string()) {
    throw MalformedHelperAnswer("helper error is not text");
  }
  if (detail != answer.end() && !detail->is_null() && !detail->is_string()) {
    throw MalformedHelperAnswer("helper detail is not text");
  }
  std::string code = (error != answer.end() && error->is_string()) ? error->get<std::string>() : "engine_failed";
  std::optional<std::string> detailText;
  if (detail != answer.end() && detail->is_string()) detailText = detail->get<std::string>();
  throw TunnelException(std::move(code), std::move(detailText));
}

nlohmann::ordered_json startArguments(const StartRequest& request, const std::vector<std::string>& ruleSetData) {
  nlohmann::ordered_json ruleSets = nlohmann::ordered_json::array();
  for (std::size_t index = 0; index < request.ruleSets.size(); ++index) {
    const RuleSetEntry& entry = request.ruleSets[index];
    ruleSets.push_back({{"tag", entry.tag},
                        {"sha256", entry.sha256},
                        {"data", index < ruleSetData.size() ? ruleSetData[index] : std::string()}});
  }
  return {{"config", request.config},
          {"rule_sets", std::move(ruleSets)},
          {"mode", tunnelModeName(request.mode)},
          {"kill_switch", request.killSwitch},
          {"block_lan", request.blockLan},
          {"nodes", request.nodes},
          {"brand_hosts", request.brandHosts}};
}

HelperStatus helperStatusFromResult(const json& result) {
  HelperStatus status;
  if (const auto state = optionalText(result, "state")) {
    for (const TunnelState candidate : {TunnelState::disconnected, TunnelState::connecting, TunnelState::connected,
                                        TunnelState::disconnecting, TunnelState::failed}) {
      if (*state == tunnelStateName(candidate)) status.state = candidate;
    }
  }
  status.error = optionalText(result, "error");
  status.detail = optionalText(result, "detail");
  const auto since = result.find("since");
  if (since != result.end() && since->is_number_integer()) {
    if (const auto milliseconds = integerMember(result, "since")) {
      // The clock may count nanoseconds in 64 bits (up to the year 2262): a
      // value outside what it can hold would overflow the conversion.
      constexpr std::int64_t latest =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count();
      const std::int64_t clamped = std::clamp<std::int64_t>(*milliseconds, 0, latest);
      status.since = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::milliseconds(clamped)));
    }
  }
  return status;
}

TrafficStats trafficStatsFromResult(const json& result) {
  TrafficStats stats;
  stats.tx = integerMember(result, "tx").value_or(0);
  stats.rx = integerMember(result, "rx").value_or(0);
  stats.uptime = std::chrono::milliseconds(integerMember(result, "uptime_ms").value_or(0));
  return stats;
}

std::optional<std::int64_t> latencyFromResult(const json& result) {
  const auto milliseconds = integerMember(result, "ms");
  if (!milliseconds || *milliseconds < 0) return std::nullopt;
  return milliseconds;
}

std::vector<std::string> addressesFromResult(const json& result) {
  std::vector<std::string> addresses;
  const auto list = result.find("addresses");
  if (list == result.end() || !list->is_array()) return addresses;
  for (const json& item : *list) {
    if (item.is_string()) addresses.push_back(item.get<std::string>());
  }
  return addresses;
}

std::string restoreLogFromResult(const json& result) { return optionalText(result, "log").value_or(""); }

bool sameReportedStatus(const HelperStatus& left, const HelperStatus& right) {
  return left.state == right.state && left.error == right.error;
}

}  // namespace orbiq::connection
