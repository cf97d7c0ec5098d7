#include "helper/tests/validator_documents.h"

#include <gtest/gtest.h>

namespace nexgate::testing {
namespace {

struct DocumentCase {
  const char* name;
  std::function<void(Json&)> edit;
  std::string detail;  // "" when the document must pass
};

void expectDetails(const std::vector<DocumentCase>& cases, const Json& base = baselineDocument(),
                   const StartArgs& args = baselineArgs()) {
  for (const DocumentCase& c : cases) {
    Json document = base;
    c.edit(document);
    EXPECT_EQ(detailOf(document.dump(), args), c.detail) << c.name;
  }
}

// The baseline text with one piece of it replaced, for what a JSON library
// cannot write: repeated names, number literals as typed, trailing text.
std::string baselineTextWith(std::string_view from, std::string_view to) {
  std::string text = baselineDocument().dump();
  const auto at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "baseline has no " << from;
    return text;
  }
  return text.replace(at, from.size(), to);
}

Json& outbound(Json& document, std::size_t index) { return document["outbounds"][index]; }
Json& routeRule(Json& document, std::size_t index) { return document["route"]["rules"][index]; }

TEST(ValidateConfig, AcceptsTheBuildersDocumentsAndReportsTheInterface) {
  const auto rule = validateConfig(baselineDocument().dump(2), baselineArgs());
  ASSERT_TRUE(rule.config) << rule.rejection->detail;
  EXPECT_EQ(rule.config->interfaceName, "tun0");

  StartArgs global = baselineArgs();
  global.mode = "global";
  Json document = globalDocument();
  document["inbounds"][0].erase("interface_name");
  const auto plain = validateConfig(document.dump(), global);
  ASSERT_TRUE(plain.config) << plain.rejection->detail;
  EXPECT_EQ(plain.config->interfaceName, "");
}

TEST(ValidateConfig, ChecksTheRequestBeforeTheDocument) {
  struct Case {
    const char* name;
    std::function<void(StartArgs&)> edit;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"mode in capitals", [](StartArgs& a) { a.mode = "Rule"; }, "mode"},
      {"no mode", [](StartArgs& a) { a.mode.clear(); }, "mode"},
      {"no nodes", [](StartArgs& a) { a.nodes.clear(); }, "nodes"},
      {"513 nodes", [](StartArgs& a) { a.nodes.resize(513, "198.51.100.1:1"); }, "nodes"},
      {"512 nodes", [](StartArgs& a) { a.nodes.resize(512, "198.51.100.1:1"); }, ""},
      {"node without port", [](StartArgs& a) { a.nodes[1] = "203.0.113.9"; }, R"(node endpoint "203.0.113.9")"},
      {"node by name", [](StartArgs& a) { a.nodes[0] = "node.example:443"; }, R"(node endpoint "node.example:443")"},
      {"node written with spaces around", [](StartArgs& a) { a.nodes[0] = " 203.0.113.7:8388\t"; }, ""},
      {"node quoted as written", [](StartArgs& a) { a.nodes[0] = "\t1.2.3.4:0"; }, R"(node endpoint "\t1.2.3.4:0")"},
      {"no brand hosts", [](StartArgs& a) { a.brandHosts.clear(); }, "brand hosts"},
      {"17 brand hosts", [](StartArgs& a) { a.brandHosts.resize(17, "more.orbiq.example"); }, "brand hosts"},
      {"brand host in capitals", [](StartArgs& a) { a.brandHosts[0] = "API.Orbiq.EXAMPLE"; }, ""},
      {"brand host with underscore", [](StartArgs& a) { a.brandHosts[1] = "Edge_1.orbiq.example"; },
       R"(brand host "edge_1.orbiq.example")"},
      {"single-label brand host", [](StartArgs& a) { a.brandHosts[1] = "localhost"; }, R"(brand host "localhost")"},
      {"brand host with trailing line feed", [](StartArgs& a) { a.brandHosts[1] = "edge.orbiq.example\n"; },
       R"(brand host "edge.orbiq.example\n")"},
      {"bad request and bad document", [](StartArgs& a) { a.mode = "tun"; a.config = "{"; }, "mode"},
  };
  const std::string text = baselineDocument().dump();
  for (const Case& c : cases) {
    StartArgs args = baselineArgs();
    c.edit(args);
    EXPECT_EQ(detailOf(args.config.empty() ? text : args.config, args), c.detail) << c.name;
  }
}

TEST(ValidateConfig, ReadsTheTextAsOneObject) {
  struct Case {
    const char* name;
    std::string text;
    std::string detail;
  };
  const std::string good = baselineDocument().dump();
  const std::vector<Case> cases = {
      {"empty text", "", "json"},
      {"cut short", good.substr(0, good.size() - 1), "json"},
      {"a list", "[]", "json"},
      {"a list with more after it", "[] {}", "json"},
      {"a string", "\"{}\"", "json"},
      {"second object", good + "{}", "trailing data"},
      {"stray word", good + "\n x", "trailing data"},
      {"white space after", "\r\n " + good + " \t\r\n", ""},
      {"bare null", "null", "inbounds must be a list"},
      {"null and more", "null null", "trailing data"},
      {"byte-order mark", "\xEF\xBB\xBF" + good, "json"},
      {"last repeat wins", baselineTextWith(R"("mtu":9000)", R"("mtu":1,"mtu":9000)"), ""},
      {"last repeat loses", baselineTextWith(R"("mtu":9000)", R"("mtu":9000,"mtu":1)"), "inbound.mtu out of range"},
      {"repeat counted once",
       baselineTextWith(R"({"ip_is_private":true,)", R"({"ip_is_private":false,"ip_is_private":true,)"), ""},
      {"mtu as a fraction", baselineTextWith(R"("mtu":9000)", R"("mtu":1500.0)"), "inbound.mtu out of range"},
      {"mtu with an exponent", baselineTextWith(R"("mtu":9000)", R"("mtu":9e3)"), "inbound.mtu out of range"},
      {"mtu past 64 bits", baselineTextWith(R"("mtu":9000)", R"("mtu":18446744073709551616)"),
       "inbound.mtu out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(detailOf(c.text, baselineArgs()), c.detail) << c.name;
}

// Of a repeated name only the last occurrence counts, also for the stranger
// that is named: in a large object written twice over, the first stranger at
// its last occurrence is the first one of the second half.
TEST(ValidateConfig, NamesTheStrangerOfALargeRepeatedObject) {
  std::string strangers;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20000; ++i) strangers += "\"s" + std::to_string(i) + "\":" + std::to_string(round) + ",";
  }
  const std::string tail = R"("s7":0,"log":null})";
  EXPECT_EQ(detailOf("{" + strangers + tail, baselineArgs()), "key s0 not allowed");
  // The same name written later keeps its place; one written only once is named at its place.
  EXPECT_EQ(detailOf(R"({"a":1,"b":2,"a":3})", baselineArgs()), "key b not allowed");
  EXPECT_EQ(detailOf(R"({"a":1,"log":null,"b":2})", baselineArgs()), "key a not allowed");
}

TEST(ValidateConfig, TopLevelOptionalSectionsAndPresence) {
  expectDetails({
      {"experimental section", [](Json& d) { d["experimental"] = Json::object(); }, "key experimental not allowed"},
      {"log null is absent", [](Json& d) { d["log"] = nullptr; }, ""},
      {"ntp null is absent", [](Json& d) { d["ntp"] = nullptr; }, ""},
      {"no log, no ntp", [](Json& d) { d.erase("log"); d.erase("ntp"); }, ""},
      {"log a list", [](Json& d) { d["log"] = Json::array(); }, "log must be an object"},
      {"log output", [](Json& d) { d["log"]["output"] = "box.log"; }, "key log.output not allowed"},
      {"log level debug", [](Json& d) { d["log"]["level"] = "debug"; }, "log.level"},
      {"log level null", [](Json& d) { d["log"]["level"] = nullptr; }, "log.level"},
      {"log timestamp text", [](Json& d) { d["log"]["timestamp"] = "true"; }, "log.timestamp"},
      {"ntp a string", [](Json& d) { d["ntp"] = "pool.ntp.org"; }, "ntp must be an object"},
      {"ntp enabled text", [](Json& d) { d["ntp"]["enabled"] = "sometimes"; }, ""},
      {"ntp enabled null", [](Json& d) { d["ntp"]["enabled"] = nullptr; }, ""},
      {"ntp enabled object", [](Json& d) { d["ntp"]["enabled"] = Json{{"x", {1, 2}}}; }, ""},
      {"ntp detour", [](Json& d) { d["ntp"]["detour"] = "direct"; }, "key ntp.detour not allowed"},
      {"ntp server null", [](Json& d) { d["ntp"]["server"] = nullptr; }, "ntp.server must be a string"},
      {"ntp server by name", [](Json& d) { d["ntp"]["server"] = "time.example"; }, "ntp.server must be an IP"},
      {"ntp server with zone", [](Json& d) { d["ntp"]["server"] = "fe80::1%eth0"; }, "ntp.server must be an IP"},
      {"ntp port 124", [](Json& d) { d["ntp"]["server_port"] = 124; }, "ntp.server_port out of range"},
      {"ntp port text", [](Json& d) { d["ntp"]["server_port"] = "123"; }, "ntp.server_port must be a number"},
      {"ntp interval spaced", [](Json& d) { d["ntp"]["interval"] = "30 m"; }, "ntp.interval"},
      {"ntp interval five digits", [](Json& d) { d["ntp"]["interval"] = "10000s"; }, "ntp.interval"},
      {"ntp interval null", [](Json& d) { d["ntp"]["interval"] = nullptr; }, "ntp.interval"},
      {"ntp interval in ms", [](Json& d) { d["ntp"]["interval"] = "9999ms"; }, ""},
  });
}

TEST(ValidateConfig, Inbound) {
  const auto inbound = [](Json& d) -> Json& { return d["inbounds"][0]; };
  expectDetails({
      {"inbounds missing", [](Json& d) { d.erase("inbounds"); }, "inbounds must be a list"},
      {"inbounds an object", [&](Json& d) { d["inbounds"] = inbound(d); }, "inbounds must be a list"},
      {"no inbound", [](Json& d) { d["inbounds"] = Json::array(); }, "exactly one inbound required"},
      {"two inbounds", [&](Json& d) { d["inbounds"].push_back(inbound(d)); }, "exactly one inbound required"},
      {"inbound not an object", [](Json& d) { d["inbounds"][0] = "tun"; }, "inbounds[0] must be an object"},
      {"inbound sniff", [&](Json& d) { inbound(d)["sniff"] = true; }, "key inbound.sniff not allowed"},
      {"mixed inbound", [&](Json& d) { inbound(d)["type"] = "mixed"; }, "inbound must be tun"},
      {"type not text", [&](Json& d) { inbound(d)["type"] = 1; }, "inbound must be tun"},
      {"tag in capitals", [&](Json& d) { inbound(d)["tag"] = "TUN"; }, "invalid tag"},
      {"tag missing", [&](Json& d) { inbound(d).erase("tag"); }, "invalid tag"},
      {"tag of 33", [&](Json& d) { inbound(d)["tag"] = std::string(33, 't'); }, "invalid tag"},
      {"inbound tagged direct", [&](Json& d) { inbound(d)["tag"] = "direct"; }, R"(duplicate tag "direct")"},
      {"interface with space", [&](Json& d) { inbound(d)["interface_name"] = "tun 0"; }, "interface_name"},
      {"interface of 33", [&](Json& d) { inbound(d)["interface_name"] = std::string(33, 'a'); }, "interface_name"},
      {"interface null", [&](Json& d) { inbound(d)["interface_name"] = nullptr; }, "interface_name"},
      {"interface of 32", [&](Json& d) { inbound(d)["interface_name"] = "Orbiq_Tun-" + std::string(22, '9'); }, ""},
      {"address missing", [&](Json& d) { inbound(d).erase("address"); }, "inbound.address must be a list"},
      {"address text", [&](Json& d) { inbound(d)["address"] = "10.0.0.1/30"; }, "inbound.address must be a list"},
      {"address number", [&](Json& d) { inbound(d)["address"][1] = 10; }, "inbound.address[1] must be a string"},
      {"no address", [&](Json& d) { inbound(d)["address"] = Json::array(); }, "inbound.address"},
      {"three addresses", [&](Json& d) { inbound(d)["address"].push_back("10.1.0.1/30"); }, "inbound.address"},
      {"public address", [&](Json& d) { inbound(d)["address"][0] = "8.8.8.0/24"; }, R"(inbound.address "8.8.8.0/24")"},
      {"just past 172.16/12", [&](Json& d) { inbound(d)["address"][0] = "172.32.0.1/30"; },
       R"(inbound.address "172.32.0.1/30")"},
      {"top of 172.16/12", [&](Json& d) { inbound(d)["address"][0] = "172.31.255.1/30"; }, ""},
      {"192.168", [&](Json& d) { inbound(d)["address"][0] = "192.168.7.1/24"; }, ""},
      {"10/8", [&](Json& d) { inbound(d)["address"][0] = "10.0.0.1/8"; }, ""},
      {"mapped private", [&](Json& d) { inbound(d)["address"][0] = "::ffff:192.168.1.1/120"; }, ""},
      {"link-local v6", [&](Json& d) { inbound(d)["address"][1] = "fe80::1/64"; }, R"(inbound.address "fe80::1/64")"},
      {"no length", [&](Json& d) { inbound(d)["address"][0] = "10.0.0.1"; }, R"(inbound.address "10.0.0.1")"},
      {"length 33", [&](Json& d) { inbound(d)["address"][0] = "10.0.0.1/33"; }, R"(inbound.address "10.0.0.1/33")"},
      {"length with zero", [&](Json& d) { inbound(d)["address"][0] = "10.0.0.1/030"; },
       R"(inbound.address "10.0.0.1/030")"},
      {"length with sign", [&](Json& d) { inbound(d)["address"][0] = "10.0.0.1/+30"; },
       R"(inbound.address "10.0.0.1/+30")"},
      {"v6 length 129", [&](Json& d) { inbound(d)["address"][1] = "fd00::1/129"; }, R"(inbound.address "fd00::1/129")"},
      {"mtu 1279", [&](Json& d) { inbound(d)["mtu"] = 1279; }, "inbound.mtu out of range"},
      {"mtu 1280", [&](Json& d) { inbound(d)["mtu"] = 1280; }, ""},
      {"mtu 65535", [&](Json& d) { inbound(d)["mtu"] = 65535; }, ""},
      {"mtu 65536", [&](Json& d) { inbound(d)["mtu"] = 65536; }, "inbound.mtu out of range"},
      {"mtu 1500.0", [&](Json& d) { inbound(d)["mtu"] = 1500.0; }, "inbound.mtu out of range"},
      {"mtu text", [&](Json& d) { inbound(d)["mtu"] = "1500"; }, "inbound.mtu must be a number"},
      {"mtu missing", [&](Json& d) { inbound(d).erase("mtu"); }, "inbound.mtu must be a number"},
      {"auto_route false", [&](Json& d) { inbound(d)["auto_route"] = false; }, "auto_route must be true"},
      {"auto_route missing", [&](Json& d) { inbound(d).erase("auto_route"); }, "auto_route must be true"},
      {"strict_route text", [&](Json& d) { inbound(d)["strict_route"] = "true"; }, "strict_route must be true"},
      {"stack lwip", [&](Json& d) { inbound(d)["stack"] = "lwip"; }, "inbound.stack"},
      {"stack missing", [&](Json& d) { inbound(d).erase("stack"); }, "inbound.stack"},
      {"stack gvisor", [&](Json& d) { inbound(d)["stack"] = "gvisor"; }, ""},
      {"exclusions missing", [&](Json& d) { inbound(d).erase("route_exclude_address"); },
       "route_exclude_address must be a list"},
      {"no exclusions", [&](Json& d) { inbound(d)["route_exclude_address"] = Json::array(); }, ""},
      {"exclusion not a node", [&](Json& d) { inbound(d)["route_exclude_address"][0] = "203.0.113.8/32"; },
       R"(route_exclude_address "203.0.113.8/32" is not a node)"},
      {"exclusion wider than a node", [&](Json& d) { inbound(d)["route_exclude_address"][0] = "203.0.113.7/24"; },
       R"(route_exclude_address "203.0.113.7/24" is not a node)"},
      {"mapped exclusion", [&](Json& d) { inbound(d)["route_exclude_address"][0] = "::ffff:203.0.113.7/128"; }, ""},
      {"v6 exclusion spelled long", [&](Json& d) { inbound(d)["route_exclude_address"][1] = "2001:DB8:0::7/128"; },
       ""},
      {"exclusion number", [&](Json& d) { inbound(d)["route_exclude_address"][0] = 1; },
       "route_exclude_address[0] must be a string"},
  });
}

TEST(ValidateConfig, Outbounds) {
  expectDetails({
      {"outbounds missing", [](Json& d) { d.erase("outbounds"); }, "outbounds must be a list"},
      {"two outbounds", [](Json& d) { d["outbounds"].erase(0); d["outbounds"].erase(0); d["outbounds"].erase(0); },
       "outbounds count"},
      {"601 outbounds",
       [](Json& d) {
         for (int i = 0; i < 596; ++i) d["outbounds"].push_back(shadowsocks("n", "203.0.113.7", 8388));
       },
       "outbounds count"},
      {"outbound not an object", [](Json& d) { outbound(d, 1) = "node-1"; }, "outbounds[1] must be an object"},
      {"vmess", [](Json& d) { outbound(d, 0)["type"] = "vmess"; }, "outbound type vmess not allowed"},
      {"no type", [](Json& d) { outbound(d, 0).erase("type"); }, "outbound type <nil> not allowed"},
      {"type 7.50", [](Json& d) { outbound(d, 0)["type"] = 7.5; }, "outbound type 7.5 not allowed"},
      {"type a structure",
       [](Json& d) { outbound(d, 0)["type"] = Json::array({"ss", Json{{"z", nullptr}, {"a", {true, 2}}}}); },
       "outbound type [ss map[a:[true 2] z:<nil>]] not allowed"},
      {"shadowsocks plugin", [](Json& d) { outbound(d, 0)["plugin"] = "obfs"; },
       "key shadowsocks.plugin not allowed"},
      {"node tag spaced", [](Json& d) { outbound(d, 0)["tag"] = "node 0"; }, "invalid tag"},
      {"node tag repeated", [](Json& d) { outbound(d, 1)["tag"] = "node-0"; }, R"(duplicate tag "node-0")"},
      {"node tagged like the inbound", [](Json& d) { outbound(d, 1)["tag"] = "tun-in"; }, R"(duplicate tag "tun-in")"},
      {"old method", [](Json& d) { outbound(d, 0)["method"] = "aes-256-gcm"; }, "shadowsocks method"},
      {"server missing", [](Json& d) { outbound(d, 0).erase("server"); }, "shadowsocks.server must be a string"},
      {"server by name", [](Json& d) { outbound(d, 0)["server"] = "node.example"; },
       "shadowsocks.server must be an IP"},
      {"port zero", [](Json& d) { outbound(d, 0)["server_port"] = 0; }, "shadowsocks.server_port out of range"},
      {"port text", [](Json& d) { outbound(d, 0)["server_port"] = "8388"; },
       "shadowsocks.server_port must be a number"},
      {"unknown server", [](Json& d) { outbound(d, 0)["server"] = "203.0.113.8"; },
       "outbound 203.0.113.8:8388 is not a directory node"},
      {"unknown port", [](Json& d) { outbound(d, 0)["server_port"] = 8389; },
       "outbound 203.0.113.7:8389 is not a directory node"},
      {"v6 node on the wrong port", [](Json& d) { outbound(d, 1)["server_port"] = 8388; },
       "outbound 2001:db8::7:8388 is not a directory node"},
      {"mapped server", [](Json& d) { outbound(d, 0)["server"] = "::ffff:203.0.113.7"; }, ""},
      {"v6 server spelled long", [](Json& d) { outbound(d, 1)["server"] = "2001:DB8:0:0::7"; }, ""},
      {"two keys", [](Json& d) { outbound(d, 0)["password"] = std::string(keyA) + ":" + keyB; }, ""},
      {"three keys", [](Json& d) { outbound(d, 0)["password"] = std::string(keyA) + ":" + keyB + ":" + keyA; },
       "shadowsocks.password"},
      {"key without padding", [](Json& d) { outbound(d, 0)["password"] = std::string(keyA).substr(0, 43) + "A"; },
       "shadowsocks.password"},
      {"empty second key", [](Json& d) { outbound(d, 0)["password"] = std::string(keyA) + ":"; },
       "shadowsocks.password"},
      {"password missing", [](Json& d) { outbound(d, 0).erase("password"); }, "shadowsocks.password must be a string"},
      {"urltest default", [](Json& d) { outbound(d, 2)["default"] = "node-0"; }, "key urltest.default not allowed"},
      {"probe over http", [](Json& d) { outbound(d, 2)["url"] = "http://api.orbiq.example/"; },
       "urltest.url must be https on a brand host"},
      {"probe elsewhere", [](Json& d) { outbound(d, 2)["url"] = "https://www.gstatic.com/generate_204"; },
       "urltest.url must be https on a brand host"},
      {"probe with user", [](Json& d) { outbound(d, 2)["url"] = "https://u@api.orbiq.example/"; },
       "urltest.url must be https on a brand host"},
      {"probe not a url", [](Json& d) { outbound(d, 2)["url"] = "https://api.orbiq.example:44x3/"; },
       "urltest.url must be https on a brand host"},
      {"probe in capitals with port", [](Json& d) { outbound(d, 2)["url"] = "HTTPS://API.Orbiq.Example:8443/p?q=1"; },
       ""},
      {"probe not text", [](Json& d) { outbound(d, 2)["url"] = nullptr; }, "urltest.url must be a string"},
      {"interval spaced", [](Json& d) { outbound(d, 2)["interval"] = "1 m"; }, "urltest.interval"},
      {"idle timeout in minutes word", [](Json& d) { outbound(d, 2)["idle_timeout"] = "30min"; },
       "urltest.idle_timeout"},
      {"tolerance 10001", [](Json& d) { outbound(d, 2)["tolerance"] = 10001; }, "urltest.tolerance out of range"},
      {"tolerance negative", [](Json& d) { outbound(d, 2)["tolerance"] = -1; }, "urltest.tolerance out of range"},
      {"no optional urltest members",
       [](Json& d) {
         for (const char* name : {"interval", "tolerance", "idle_timeout", "interrupt_exist_connections"}) {
           outbound(d, 2).erase(name);
         }
       },
       ""},
      {"selector with url", [](Json& d) { outbound(d, 3)["url"] = "https://api.orbiq.example/"; },
       "key selector.url not allowed"},
      {"direct renamed", [](Json& d) { outbound(d, 4)["tag"] = "freedom"; }, "direct tag"},
      {"direct untagged", [](Json& d) { outbound(d, 4).erase("tag"); }, "direct tag"},
      {"direct with strategy", [](Json& d) { outbound(d, 4)["domain_strategy"] = "ipv4_only"; },
       "key direct.domain_strategy not allowed"},
      {"second direct", [](Json& d) { d["outbounds"].push_back(outbound(d, 4)); }, R"(duplicate tag "direct")"},
      {"no direct", [](Json& d) { outbound(d, 4) = shadowsocks("node-2", "203.0.113.7", 8388); },
       "exactly one direct outbound required"},
  });
}

TEST(ValidateConfig, GroupMembers) {
  expectDetails({
      {"selector offers the urltest", [](Json&) {}, ""},
      {"urltest lists the selector", [](Json& d) { outbound(d, 2)["outbounds"].push_back("proxy"); },
       R"(urltest member "proxy")"},
      {"urltest lists direct", [](Json& d) { outbound(d, 2)["outbounds"].push_back("direct"); },
       R"(urltest member "direct")"},
      {"selector lists direct", [](Json& d) { outbound(d, 3)["outbounds"].push_back("direct"); },
       R"(selector member "direct")"},
      {"selector lists itself", [](Json& d) { outbound(d, 3)["outbounds"].push_back("proxy"); },
       R"(selector member "proxy")"},
      {"selector lists the inbound", [](Json& d) { outbound(d, 3)["outbounds"].push_back("tun-in"); },
       R"(selector member "tun-in")"},
      {"unknown member", [](Json& d) { outbound(d, 3)["outbounds"].push_back("node-\"9\""); },
       R"(selector member "node-\"9\"")"},
      {"groups before their members",
       [](Json& d) {
         Json reordered = Json::array({outbound(d, 3), outbound(d, 2), outbound(d, 4), outbound(d, 0), outbound(d, 1)});
         d["outbounds"] = reordered;
       },
       ""},
      {"empty urltest", [](Json& d) { outbound(d, 2)["outbounds"] = Json::array(); }, "urltest has no members"},
      {"urltest members missing", [](Json& d) { outbound(d, 2).erase("outbounds"); },
       "urltest.outbounds must be a list"},
      {"selector member not text", [](Json& d) { outbound(d, 3)["outbounds"][1] = 0; },
       "selector.outbounds[1] must be a string"},
      {"default not a member", [](Json& d) { outbound(d, 3)["default"] = "direct"; }, "selector default"},
      {"default null", [](Json& d) { outbound(d, 3)["default"] = nullptr; }, "selector default"},
      {"default a node", [](Json& d) { outbound(d, 3)["default"] = "node-1"; }, ""},
      {"interrupt as text", [](Json& d) { outbound(d, 2)["interrupt_exist_connections"] = "yes"; },
       "interrupt_exist_connections"},
      {"direct count before groups",
       [](Json& d) {
         outbound(d, 2)["outbounds"].push_back("proxy");
         outbound(d, 4) = shadowsocks("node-2", "203.0.113.7", 8388);
       },
       "exactly one direct outbound required"},
  });
}

TEST(ValidateConfig, RouteSection) {
  expectDetails({
      {"route missing", [](Json& d) { d.erase("route"); }, "route must be an object"},
      {"route geoip", [](Json& d) { d["route"]["geoip"] = Json::object(); }, "key route.geoip not allowed"},
      {"rule sets null", [](Json& d) { d["route"]["rule_set"] = nullptr; }, "route.rule_set must be a list"},
      {"rule set not an object", [](Json& d) { d["route"]["rule_set"][1] = "geoip-cn"; },
       "route.rule_set[1] must be an object"},
      {"remote rule set url", [](Json& d) { d["route"]["rule_set"][0]["url"] = "https://x.example/a.srs"; },
       "key rule_set.url not allowed"},
      {"remote rule set", [](Json& d) { d["route"]["rule_set"][0]["type"] = "remote"; }, "route.rule_set[0]"},
      {"source format", [](Json& d) { d["route"]["rule_set"][1]["format"] = "source"; }, "route.rule_set[1]"},
      {"foreign rule set", [](Json& d) { d["route"]["rule_set"][0]["tag"] = "geosite-us"; }, "route.rule_set[0]"},
      {"rule set declared twice", [](Json& d) { d["route"]["rule_set"][1]["tag"] = "geosite-cn"; },
       "route.rule_set[1]"},
      {"rule set path number", [](Json& d) { d["route"]["rule_set"][0]["path"] = 1; },
       "rule_set.path must be a string"},
      {"undeclared rule set used", [](Json& d) { d["route"]["rule_set"].erase(1); },
       R"(route.rules[5].rule_set "geoip-cn")"},
      {"final direct", [](Json& d) { d["route"]["final"] = "direct"; }, "route.final must be a proxy outbound"},
      {"final missing", [](Json& d) { d["route"].erase("final"); }, "route.final must be a proxy outbound"},
      {"final the urltest", [](Json& d) { d["route"]["final"] = "auto"; }, ""},
      {"final a node", [](Json& d) { d["route"]["final"] = "node-1"; }, ""},
      {"no interface detection", [](Json& d) { d["route"]["auto_detect_interface"] = false; },
       "auto_detect_interface must be true"},
      {"rules missing", [](Json& d) { d["route"].erase("rules"); }, "route.rules must be a list"},
      {"rule not an object", [](Json& d) { routeRule(d, 2) = 53; }, "route.rules[2] must be an object"},
      {"resolver missing", [](Json& d) { d["route"].erase("default_domain_resolver"); }, ""},
      {"resolver remote", [](Json& d) { d["route"]["default_domain_resolver"]["server"] = "dns-remote"; }, ""},
      {"resolver unknown", [](Json& d) { d["route"]["default_domain_resolver"]["server"] = "local"; },
       "default_domain_resolver.server"},
      {"resolver null", [](Json& d) { d["route"]["default_domain_resolver"] = nullptr; },
       "default_domain_resolver must be an object"},
      {"resolver strategy", [](Json& d) { d["route"]["default_domain_resolver"]["strategy"] = "ipv4_only"; },
       "key default_domain_resolver.strategy not allowed"},
      {"resolver checked after dns",
       [](Json& d) {
         d["route"]["default_domain_resolver"]["server"] = "local";
         d["dns"]["strategy"] = "prefer_ipv4";
       },
       "dns.strategy"},
  });
}

TEST(ValidateConfig, RouteRules) {
  expectDetails({
      {"private to direct", [](Json&) {}, ""},
      {"private plus domain", [](Json& d) { routeRule(d, 3)["domain"] = {"api.orbiq.example"}; },
       "route.rules[3] must have exactly one matcher"},
      {"null matcher still counts", [](Json& d) { routeRule(d, 3)["rule_set"] = nullptr; },
       "route.rules[3] must have exactly one matcher"},
      {"private to proxy", [](Json& d) { routeRule(d, 3)["outbound"] = "proxy"; }, "route.rules[3].outbound"},
      {"matchers without outbound",
       [](Json& d) { routeRule(d, 3) = Json{{"ip_is_private", true}, {"domain", {"x"}}, {"action", "route"}}; },
       "route.rules[3].outbound"},
      {"private false", [](Json& d) { routeRule(d, 3)["ip_is_private"] = false; },
       "route.rules[3].ip_is_private must be true"},
      {"route by port", [](Json& d) { routeRule(d, 3)["port"] = 80; }, "key route.rules[3].port not allowed"},
      {"domain text", [](Json& d) { routeRule(d, 4)["domain"] = "api.orbiq.example"; },
       "route.rules[4].domain must be a list"},
      {"domain empty", [](Json& d) { routeRule(d, 4)["domain"] = Json::array(); }, "route.rules[4].domain empty"},
      {"foreign domain", [](Json& d) { routeRule(d, 4)["domain"][1] = "Evil.example"; },
       R"(route.rules[4].domain "Evil.example" is not a brand host)"},
      {"brand domain in capitals", [](Json& d) { routeRule(d, 4)["domain"][0] = "API.ORBIQ.example"; }, ""},
      {"foreign rule set", [](Json& d) { routeRule(d, 5)["rule_set"][1] = "geoip-us"; },
       R"(route.rules[5].rule_set "geoip-us")"},
      {"no rule sets", [](Json& d) { routeRule(d, 5)["rule_set"] = Json::array(); }, "route.rules[5].rule_set empty"},
      {"sniff options", [](Json& d) { routeRule(d, 0)["timeout"] = "1s"; }, "key route.rules[0].timeout not allowed"},
      {"hijack both matchers", [](Json& d) { routeRule(d, 1)["port"] = 53; }, "route.rules[1]"},
      {"hijack without matcher", [](Json& d) { routeRule(d, 1).erase("protocol"); }, "route.rules[1]"},
      {"hijack udp", [](Json& d) { routeRule(d, 1)["protocol"] = "udp"; }, "route.rules[1].protocol"},
      {"hijack port 5353", [](Json& d) { routeRule(d, 2)["port"] = 5353; }, "route.rules[2].port out of range"},
      {"reject v4", [](Json& d) { routeRule(d, 6)["ip_version"] = 4; }, "route.rules[6].ip_version out of range"},
      {"reject everything", [](Json& d) { routeRule(d, 6).erase("ip_version"); }, "route.rules[6]"},
      {"reject with a null extra", [](Json& d) { routeRule(d, 6)["ip_is_private"] = nullptr; }, "route.rules[6]"},
      {"block lan", [](Json& d) { routeRule(d, 3) = Json{{"ip_is_private", true}, {"action", "reject"}}; }, ""},
      {"block nothing", [](Json& d) { routeRule(d, 3) = Json{{"ip_is_private", false}, {"action", "reject"}}; },
       "route.rules[3].ip_is_private must be true"},
      {"unknown action", [](Json& d) { routeRule(d, 0)["action"] = "hijack"; }, R"(route.rules[0].action "hijack")"},
      {"action missing", [](Json& d) { routeRule(d, 0).erase("action"); }, R"(route.rules[0].action "")"},
      {"action not text", [](Json& d) { routeRule(d, 0)["action"] = true; }, R"(route.rules[0].action "")"},
  });
}

TEST(ValidateConfig, GlobalModeAllowsNoRuleSets) {
  StartArgs global = baselineArgs();
  global.mode = "global";
  expectDetails(
      {
          {"builder's global document", [](Json&) {}, ""},
          {"rule set declarations", [](Json& d) { d["route"]["rule_set"] = Json::array(); },
           "route.rule_set only allowed in rule mode"},
          {"route rule with rule sets",
           [](Json& d) { routeRule(d, 4) = Json{{"rule_set", {"geoip-cn"}}, {"action", "route"}, {"outbound", "direct"}}; },
           "route.rules[4].rule_set only allowed in rule mode"},
          {"dns rule with rule sets",
           [](Json& d) { d["dns"]["rules"][0] = Json{{"rule_set", {"geosite-cn"}}, {"action", "route"}, {"server", "dns-direct"}}; },
           "dns.rules[0].rule_set only allowed in rule mode"},
      },
      globalDocument(), global);
  // The rule-mode document fails on its first rule-set use.
  EXPECT_EQ(detailOf(baselineDocument().dump(), global), "route.rule_set only allowed in rule mode");
}

TEST(ValidateConfig, DnsSection) {
  const auto server = [](Json& d, std::size_t i) -> Json& { return d["dns"]["servers"][i]; };
  expectDetails({
      {"dns missing", [](Json& d) { d.erase("dns"); }, "dns must be an object"},
      {"fake ip", [](Json& d) { d["dns"]["fakeip"] = Json::object(); }, "key dns.fakeip not allowed"},
      {"servers missing", [](Json& d) { d["dns"].erase("servers"); }, "dns.servers must be a list"},
      {"no servers", [](Json& d) { d["dns"]["servers"] = Json::array(); }, "dns.servers count"},
      {"three servers", [&](Json& d) { d["dns"]["servers"].push_back(server(d, 1)); }, "dns.servers count"},
      {"server not an object", [](Json& d) { d["dns"]["servers"][1] = "223.5.5.5"; },
       "dns.servers[1] must be an object"},
      {"legacy address", [&](Json& d) { server(d, 0)["address"] = "tls://1.1.1.1"; },
       "key dns.server.address not allowed"},
      {"type doh", [&](Json& d) { server(d, 0)["type"] = "doh"; }, "dns server type"},
      {"type quic", [&](Json& d) { server(d, 0)["type"] = "quic"; }, ""},
      {"tag in capitals", [&](Json& d) { server(d, 1)["tag"] = "Local"; }, "dns server tag"},
      {"tag repeated", [&](Json& d) { server(d, 1)["tag"] = "dns-remote"; }, "dns server tag"},
      {"tag shared with an outbound", [&](Json& d) {
         server(d, 1)["tag"] = "direct";
         d["dns"]["rules"][0]["server"] = "direct";
         d["dns"]["rules"][1]["server"] = "direct";
         d["route"]["default_domain_resolver"]["server"] = "direct";
       }, ""},
      {"server by name", [&](Json& d) { server(d, 0)["server"] = "dns.google"; }, "dns server must be an IP"},
      {"server missing", [&](Json& d) { server(d, 0).erase("server"); }, "dns.server.server must be a string"},
      {"port zero", [&](Json& d) { server(d, 0)["server_port"] = 0; }, "dns.server_port out of range"},
      {"relative path", [&](Json& d) { server(d, 0)["path"] = "dns-query"; }, "dns path"},
      {"path of 129", [&](Json& d) { server(d, 0)["path"] = "/" + std::string(128, 'q'); }, "dns path"},
      {"path of 128", [&](Json& d) { server(d, 0)["path"] = "/" + std::string(127, 'q'); }, ""},
      {"detour direct", [&](Json& d) { server(d, 0)["detour"] = "direct"; }, "dns detour must be a proxy outbound"},
      {"detour null", [&](Json& d) { server(d, 0)["detour"] = nullptr; }, "dns detour must be a proxy outbound"},
      {"detour a node", [&](Json& d) { server(d, 0)["detour"] = "node-0"; }, ""},
      {"both direct", [&](Json& d) { server(d, 0).erase("detour"); }, "exactly one remote DNS server required"},
      {"both remote", [&](Json& d) { server(d, 1)["detour"] = "auto"; }, "exactly one remote DNS server required"},
      {"final direct", [](Json& d) { d["dns"]["final"] = "dns-direct"; }, "dns.final must be the remote server"},
      {"final missing", [](Json& d) { d["dns"].erase("final"); }, "dns.final must be the remote server"},
      {"strategy prefer", [](Json& d) { d["dns"]["strategy"] = "prefer_ipv4"; }, "dns.strategy"},
      {"no strategy", [](Json& d) { d["dns"].erase("strategy"); }, ""},
      {"cache as text", [](Json& d) { d["dns"]["independent_cache"] = "true"; }, "dns.independent_cache"},
      {"rules an object", [](Json& d) { d["dns"]["rules"] = Json::object(); }, "dns.rules must be a list"},
      {"rule not an object", [](Json& d) { d["dns"]["rules"][0] = nullptr; }, "dns.rules[0] must be an object"},
      {"rule with outbound", [](Json& d) { d["dns"]["rules"][0]["outbound"] = "direct"; },
       "key dns.rules[0].outbound not allowed"},
      {"reject action", [](Json& d) { d["dns"]["rules"][1]["action"] = "reject"; }, "dns.rules[1]"},
      {"two matchers", [](Json& d) { d["dns"]["rules"][1]["domain"] = {"api.orbiq.example"}; }, "dns.rules[1]"},
      {"unknown server", [](Json& d) { d["dns"]["rules"][1]["server"] = "local"; }, "dns.rules[1].server"},
      {"foreign domain", [](Json& d) { d["dns"]["rules"][0]["domain"][0] = "evil.example"; },
       R"(dns.rules[0].domain "evil.example" is not a brand host)"},
      {"foreign rule set", [](Json& d) { d["dns"]["rules"][1]["rule_set"][0] = "geosite-geolocation-!cn"; },
       R"(dns.rules[1].rule_set "geosite-geolocation-!cn")"},
      {"direct server unused", [](Json& d) { d["dns"].erase("rules"); }, "unused direct DNS server"},
      {"rules only remote",
       [](Json& d) {
         d["dns"]["rules"][0]["server"] = "dns-remote";
         d["dns"]["rules"][1]["server"] = "dns-remote";
       },
       "unused direct DNS server"},
      {"remote server alone",
       [](Json& d) {
         d["dns"]["servers"].erase(1);
         d["dns"].erase("rules");
         d["route"]["default_domain_resolver"]["server"] = "dns-remote";
       },
       ""},
  });
}

TEST(ValidateConfig, FirstFailingCheckDecides) {
  expectDetails({
      {"inbound before dns",
       [](Json& d) {
         d["dns"]["final"] = "nowhere";
         d["inbounds"][0]["mtu"] = 1;
       },
       "inbound.mtu out of range"},
      {"top-level keys before sections",
       [](Json& d) {
         d["log"]["level"] = "trace";
         d["experimental"] = nullptr;
       },
       "key experimental not allowed"},
      {"log before ntp",
       [](Json& d) {
         d["ntp"]["interval"] = "often";
         d["log"]["level"] = "trace";
       },
       "log.level"},
      {"outbounds before route",
       [](Json& d) {
         routeRule(d, 0)["action"] = "bypass";
         outbound(d, 0)["method"] = "none";
       },
       "shadowsocks method"},
      {"route before dns",
       [](Json& d) {
         d["dns"]["strategy"] = "ipv6_only";
         d["route"]["final"] = "direct";
       },
       "route.final must be a proxy outbound"},
      {"within a member list, type before tag",
       [](Json& d) {
         d["inbounds"][0]["type"] = "redirect";
         d["inbounds"][0]["tag"] = "BAD";
       },
       "inbound must be tun"},
      {"keys before values",
       [](Json& d) {
         outbound(d, 0)["method"] = "none";
         outbound(d, 0)["udp"] = true;
       },
       "key shadowsocks.udp not allowed"},
  });
}

}  // namespace
}  // namespace nexgate::testing
