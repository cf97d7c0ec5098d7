#include "client/connection/helper_exchange.h"

#include <gtest/gtest.h>

namespace orbiq::connection {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(HelperExchange, RequestIsCompactJsonWithCommandFirstAndOneLineFeed) {
  EXPECT_EQ(encodeHelperRequest("status", ordered_json::object()), "{\"cmd\":\"status\",\"args\":{}}\n");
  EXPECT_EQ(encodeHelperRequest("latency", ordered_json{{"host", "a<b"}, {"port", 443}, {"timeout_ms", 3000}}),
            "{\"cmd\":\"latency\",\"args\":{\"host\":\"a<b\",\"port\":443,\"timeout_ms\":3000}}\n");
  // Non-ASCII text travels as UTF-8, not as escapes.
  EXPECT_EQ(encodeHelperRequest("resolve", ordered_json{{"host", "中文"}}),
            "{\"cmd\":\"resolve\",\"args\":{\"host\":\"中文\"}}\n");
}

TEST(HelperExchange, StartArgumentsKeepTheProtocolOrder) {
  StartRequest request;
  request.config = "{}";
  request.ruleSets = {{"geosite-cn", "/r/a.srs", std::string(64, 'a')}, {"geoip-cn", "/r/b.srs", std::string(64, 'b')}};
  request.mode = TunnelMode::global;
  request.killSwitch = true;
  request.nodes = {"203.0.113.1:8388"};
  request.brandHosts = {"api.example.com"};
  const ordered_json arguments = startArguments(request, {"QUJD", "REVG"});
  EXPECT_EQ(arguments.dump(),
            R"({"config":"{}","rule_sets":[{"tag":"geosite-cn","sha256":")" + std::string(64, 'a') +
                R"(","data":"QUJD"},{"tag":"geoip-cn","sha256":")" + std::string(64, 'b') +
                R"(","data":"REVG"}],"mode":"global","kill_switch":true,"block_lan":false,)"
                R"("nodes":["203.0.113.1:8388"],"brand_hosts":["api.example.com"]})");
}

TEST(HelperExchange, SuccessfulAnswersGiveTheResultObject) {
  const struct {
    const char* answer;
    json expected;
  } cases[] = {
      {R"({"ok":true,"result":{"state":"connected"}})" "\n", json{{"state", "connected"}}},
      {R"({"ok":true})", json::object()},  // verify-installer: no result at all
      {R"({"ok":true,"result":null})", json::object()},
      {"{\"ok\":true,\"result\":{\"a\":1}}\n{\"ok\":false}\ntrailing", json{{"a", 1}}},  // only the first line
      {"{\"ok\":true,\"result\":{}}\n\xff\xfe", json::object()},  // bytes after the line are not read
  };
  for (const auto& entry : cases) EXPECT_EQ(decodeHelperAnswer(entry.answer), entry.expected) << entry.answer;
}

TEST(HelperExchange, FailureAnswersRaiseTunnelException) {
  const struct {
    const char* answer;
    const char* code;
    std::optional<std::string> detail;
    const char* text;
  } cases[] = {
      {R"({"ok":false,"error":"config_rejected","detail":"bad"})", "config_rejected", "bad",
       "TunnelException(config_rejected: bad)"},
      {R"({"ok":false})", "engine_failed", std::nullopt, "TunnelException(engine_failed)"},
      {R"({"ok":false,"error":null,"detail":"x"})", "engine_failed", "x", "TunnelException(engine_failed: x)"},
      {R"({"ok":"true","error":"forbidden"})", "forbidden", std::nullopt, "TunnelException(forbidden)"},  // "ok" must be exactly true
      {R"({"error":"busy"})", "busy", std::nullopt, "TunnelException(busy)"},
  };
  for (const auto& entry : cases) {
    try {
      decodeHelperAnswer(entry.answer);
      ADD_FAILURE() << "no exception for " << entry.answer;
    } catch (const TunnelException& error) {
      EXPECT_EQ(error.code(), entry.code) << entry.answer;
      EXPECT_EQ(error.detail(), entry.detail) << entry.answer;
      EXPECT_STREQ(error.what(), entry.text);
    }
  }
}

TEST(HelperExchange, AnswersThatAreNotProtocolAreMalformed) {
  for (const char* answer : {"", "\n", "not json", "[1,2]", "\"ok\"", "{\"ok\":true,\"result\":[1]}",
                             "{\"ok\":false,\"error\":7}", "{\"ok\":false,\"error\":\"x\",\"detail\":{}}",
                             "{\"ok\":true,\"result\":{\"s\":\"\xff\"}}"}) {
    EXPECT_THROW(decodeHelperAnswer(answer), MalformedHelperAnswer) << answer;
  }
}

TEST(HelperExchange, StatusFromResult) {
  const auto status = helperStatusFromResult(
      json::parse(R"({"state":"connected","error":"engine_exited","detail":"d","since":1700000000123})"));
  EXPECT_EQ(status.state, TunnelState::connected);
  EXPECT_EQ(status.error, "engine_exited");
  EXPECT_EQ(status.detail, "d");
  ASSERT_TRUE(status.since.has_value());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(status.since->time_since_epoch()).count(),
            1700000000123);

  // Unknown or missing states read as disconnected; non-text members are absent.
  for (const char* result : {R"({"state":"bogus"})", R"({})", R"({"state":3})", R"({"state":"CONNECTED"})"}) {
    EXPECT_EQ(helperStatusFromResult(json::parse(result)), HelperStatus{}) << result;
  }
  const auto loose = helperStatusFromResult(json::parse(R"({"state":"failed","error":5,"since":"x"})"));
  EXPECT_EQ(loose.state, TunnelState::failed);
  EXPECT_FALSE(loose.error.has_value());
  EXPECT_FALSE(loose.since.has_value());
  EXPECT_FALSE(helperStatusFromResult(json::parse(R"({"since":1.5})")).since.has_value());
}

TEST(HelperExchange, SinceFarOutsideTheClocksRangeIsHeldToIt) {
  const auto millisecondsOf = [](const char* text) {
    const auto status = helperStatusFromResult(json::parse(text));
    return std::chrono::duration_cast<std::chrono::milliseconds>(status.since->time_since_epoch()).count();
  };
  const auto latest =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count();
  EXPECT_EQ(millisecondsOf(R"({"state":"connected","since":9223372036854775807})"), latest);
  EXPECT_EQ(millisecondsOf(R"({"state":"connected","since":-9223372036854775807})"), 0);
  EXPECT_EQ(millisecondsOf(R"({"state":"connected","since":1700000000123})"), 1700000000123);
}

TEST(HelperExchange, StatsLatencyAddressesAndLog) {
  const TrafficStats stats = trafficStatsFromResult(json::parse(R"({"tx":1024,"rx":2048.9,"uptime_ms":5000})"));
  EXPECT_EQ(stats.tx, 1024);
  EXPECT_EQ(stats.rx, 2048);
  EXPECT_EQ(stats.uptime, std::chrono::milliseconds(5000));
  EXPECT_EQ(stats.upRate, 0);
  EXPECT_EQ(trafficStatsFromResult(json::object()), TrafficStats{});

  EXPECT_EQ(latencyFromResult(json::parse(R"({"ms":42})")), 42);
  EXPECT_EQ(latencyFromResult(json::parse(R"({"ms":0})")), 0);
  EXPECT_EQ(latencyFromResult(json::parse(R"({"ms":-1})")), std::nullopt);
  EXPECT_EQ(latencyFromResult(json::parse(R"({})")), std::nullopt);
  EXPECT_EQ(latencyFromResult(json::parse(R"({"ms":"5"})")), std::nullopt);

  EXPECT_EQ(addressesFromResult(json::parse(R"({"addresses":["192.0.2.1",7,"2001:db8::1"]})")),
            (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
  EXPECT_TRUE(addressesFromResult(json::object()).empty());

  EXPECT_EQ(restoreLogFromResult(json::parse(R"({"log":"network already clear"})")), "network already clear");
  EXPECT_EQ(restoreLogFromResult(json::object()), "");
}

TEST(HelperExchange, ReportedStatusComparesStateAndErrorOnly) {
  HelperStatus first{TunnelState::connected, std::nullopt, "one", std::nullopt};
  HelperStatus sameButDetail{TunnelState::connected, std::nullopt, "two",
                             std::chrono::system_clock::time_point(std::chrono::seconds(9))};
  HelperStatus otherError{TunnelState::connected, "engine_exited", "one", std::nullopt};
  HelperStatus otherState{TunnelState::failed, std::nullopt, "one", std::nullopt};
  EXPECT_TRUE(sameReportedStatus(first, sameButDetail));
  EXPECT_FALSE(sameReportedStatus(first, otherError));
  EXPECT_FALSE(sameReportedStatus(first, otherState));
}

}  // namespace
}  // namespace orbiq::connection
