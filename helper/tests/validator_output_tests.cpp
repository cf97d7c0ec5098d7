/*
 * Covers what a ValidatedConfig gives back after validation: the text from marshal and the effect
 * of rewriteRuleSetPaths on it. Each test obtains its config through validated, then compares
 * marshalled text before and after a step or searches it for exact fragments. Marshalled output is
 * also validated again, because it has to stay acceptable input.
 */
#include "helper/tests/validator_documents.h"

#include <gtest/gtest.h>

namespace nexgate::testing {
namespace {

// ADD_FAILURE records the failure without leaving the function, which FAIL could not do here as it
// needs a void return. The test then goes on with an empty config.
ValidatedConfig validated(const std::string& text, const StartArgs& args = baselineArgs()) {
  auto result = validateConfig(text, args);
  if (!result.config) {
    ADD_FAILURE() << result.rejection->detail;
    return {};
  }
  return std::move(*result.config);
}

// What the engine gets must say exactly what was checked: numbers as typed,
// one member per name, and text that passes the whitelist again unchanged.
TEST(Marshal, WritesTheCheckedDocumentCompactlyAndSorted) {
  Json document = baselineDocument();
  // A marker to find in the dumped text. The odd numbers are spliced in afterwards because a Json
  // value would not keep spellings such as 1e3 or 1E-2.
  document["ntp"]["enabled"] = "<&>";
  document["outbounds"][2]["url"] = "https://api.orbiq.example/generate_204?a=1&b=<2>";
  std::string text = document.dump(2);
  const std::string from = R"("enabled": "<&>")";
  // The splice also adds a server_port of 1 ahead of the document's own 123. The later duplicate
  // wins, so 123 is expected below.
  text.replace(text.find(from), from.size(), R"("enabled": [1500.0, 1e3, -0.0, 1E-2, "a\u0001\"\\é"], "server_port": 1)");

  const ValidatedConfig config = validated(text);
  const std::string marshalled = config.marshal();
  EXPECT_NE(marshalled.find(R"("ntp":{"enabled":[1500.0,1e3,-0.0,1E-2,"a\u0001\"\\é"],"interval":"30m",)"
                            R"("server":"162.159.200.1","server_port":123})"),
            std::string::npos)
      << marshalled;
  EXPECT_NE(marshalled.find(R"("url":"https://api.orbiq.example/generate_204?a=1\u0026b=\u003c2\u003e")"),
            std::string::npos);
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(marshalled.rfind(R"({"dns":{"final":"dns-remote","independent_cache":true,"rules":[{"action":"route",)", 0),
            0u);
  EXPECT_EQ(marshalled.find_first_of(" \n"), std::string::npos);  // the document's texts hold no white space

  const ValidatedConfig again = validated(marshalled);
  EXPECT_EQ(again.marshal(), marshalled);
  EXPECT_EQ(again.interfaceName, "tun0");
}

TEST(RewriteRuleSetPaths, PointsEveryDeclaredRuleSetAtItsFile) {
  ValidatedConfig config = validated(baselineDocument().dump());
  // An empty result means success. The surplus "unused" entry is ignored.
  ASSERT_FALSE(config.rewriteRuleSetPaths({{"geoip-cn", R"(C:\ProgramData\Nexgate\run-1\geoip-cn.srs)"},
                                           {"geosite-cn", R"(C:\ProgramData\Nexgate\run-1\geosite-cn.srs)"},
                                           {"unused", "/nowhere"}}));
  const std::string marshalled = config.marshal();
  EXPECT_NE(marshalled.find(R"({"format":"binary","path":"C:\\ProgramData\\Nexgate\\run-1\\geosite-cn.srs",)"
                            R"("tag":"geosite-cn","type":"local"})"),
            std::string::npos)
      << marshalled;
  EXPECT_NE(marshalled.find(R"("path":"C:\\ProgramData\\Nexgate\\run-1\\geoip-cn.srs")"), std::string::npos);
  // The raw string holds two backslashes, as JSON writes one, so it would match either old path.
  EXPECT_EQ(marshalled.find(R"(C:\\rules)"), std::string::npos);
  EXPECT_TRUE(validateConfig(marshalled, baselineArgs()).config);
}

TEST(RewriteRuleSetPaths, RefusesAMissingFileAndLeavesTheDocumentAlone) {
  ValidatedConfig config = validated(baselineDocument().dump());
  const std::string before = config.marshal();
  // geosite-cn is supplied and declared first, so a rewrite that changed paths before noticing the
  // missing geoip-cn would show up in the final comparison.
  const auto refused = config.rewriteRuleSetPaths({{"geosite-cn", "/run/geosite-cn.srs"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "config_rejected");
  EXPECT_EQ(refused->detail, "rule set geoip-cn not supplied");
  EXPECT_EQ(config.marshal(), before);
}

TEST(RewriteRuleSetPaths, DocumentWithoutRuleSetsPassesUnchanged) {
  StartArgs global = baselineArgs();
  global.mode = "global";
  ValidatedConfig config = validated(globalDocument().dump(), global);
  const std::string before = config.marshal();
  // With no rule set declared, an empty map lacks nothing.
  EXPECT_FALSE(config.rewriteRuleSetPaths({}));
  EXPECT_EQ(config.marshal(), before);
}

}  // namespace
}  // namespace nexgate::testing
