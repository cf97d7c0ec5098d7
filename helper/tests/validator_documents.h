/*
 * Supplies a matching pair of start arguments and JSON document for validator tests. A test takes
 * both, edits one of them, dumps the document to text and hands it with the arguments to
 * validateConfig, either directly or through detailOf when only the rejection text matters. The
 * two halves repeat the same node addresses and host names, so a lasting change to one needs the
 * same change in the other. The functions are inline so that several test sources can include
 * them.
 */
#pragma once

// A document as the client's builder writes it in rule mode with host bypass,
// and the start arguments that go with it; tests change one thing at a time.

#include "helper/validator/config_validator.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace nexgate::testing {

using Json = nlohmann::ordered_json;

// The 2022-blake3-aes-256-gcm method takes a base64 key of 32 bytes, which is 44 characters
// including one of padding. A replacement has to keep that length.
inline constexpr const char* keyA = "dGhpcyBpcyBhIDMyIGJ5dGUga2V5IGZvciB0ZXN0cyE=";
inline constexpr const char* keyB = "YW5vdGhlciAzMiBieXRlIGtleSBmb3IgdGhlIHVzZXI=";

// Each node is the server and server_port of one shadowsocks outbound in baselineDocument, with
// IPv6 in brackets here but bare there. The node addresses also return in route_exclude_address as
// /32 and /128, and the brand hosts in one dns rule and one route rule.
inline StartArgs baselineArgs() {
  StartArgs args;
  args.mode = "rule";
  args.nodes = {"203.0.113.7:8388", "[2001:db8::7]:443"};
  args.brandHosts = {"api.orbiq.example", "edge.orbiq-cdn.example"};
  return args;
}

// In nlohmann's brace syntax a list made up solely of pairs that start with a string becomes an
// object; other lists become arrays.
inline Json shadowsocks(const char* tag, const char* server, int port) {
  return {{"type", "shadowsocks"}, {"tag", tag},         {"server", server},
          {"server_port", port},   {"method", "2022-blake3-aes-256-gcm"}, {"password", keyA}};
}

// Positions matter as well as content: globalDocument erases rules by index and tests reach
// outbounds by number, so inserting an entry earlier in a list shifts what they touch.
inline Json baselineDocument() {
  return Json{
      {"log", {{"level", "warn"}, {"timestamp", true}}},
      {"dns",
       {{"servers",
         {{{"type", "https"}, {"tag", "dns-remote"}, {"server", "1.1.1.1"}, {"path", "/dns-query"}, {"detour", "proxy"}},
          {{"type", "udp"}, {"tag", "dns-direct"}, {"server", "223.5.5.5"}}}},
        {"rules",
         {{{"domain", {"api.orbiq.example", "edge.orbiq-cdn.example"}}, {"action", "route"}, {"server", "dns-direct"}},
          {{"rule_set", {"geosite-cn"}}, {"action", "route"}, {"server", "dns-direct"}}}},
        {"final", "dns-remote"},
        {"independent_cache", true},
        {"strategy", "ipv4_only"}}},
      {"ntp", {{"enabled", true}, {"server", "162.159.200.1"}, {"server_port", 123}, {"interval", "30m"}}},
      {"inbounds",
       {{{"type", "tun"},
         {"tag", "tun-in"},
         {"interface_name", "tun0"},
         {"address", {"172.19.0.1/30", "fdfe:dcba:9876::1/126"}},
         {"mtu", 9000},
         {"auto_route", true},
         {"strict_route", true},
         {"stack", "mixed"},
         {"route_exclude_address", {"203.0.113.7/32", "2001:db8::7/128"}}}}},
      {"outbounds",
       {shadowsocks("node-0", "203.0.113.7", 8388),
        shadowsocks("node-1", "2001:db8::7", 443),
        {{"type", "urltest"},
         {"tag", "auto"},
         {"outbounds", {"node-0", "node-1"}},
         {"url", "https://api.orbiq.example/"},
         {"interval", "1m"},
         {"tolerance", 50},
         {"idle_timeout", "30m"},
         {"interrupt_exist_connections", true}},
        {{"type", "selector"},
         {"tag", "proxy"},
         {"outbounds", {"auto", "node-0", "node-1"}},
         {"default", "auto"},
         {"interrupt_exist_connections", true}},
        {{"type", "direct"}, {"tag", "direct"}}}},
      {"route",
       {{"rules",
         {{{"action", "sniff"}},
          {{"protocol", "dns"}, {"action", "hijack-dns"}},
          {{"port", 53}, {"action", "hijack-dns"}},
          {{"ip_is_private", true}, {"action", "route"}, {"outbound", "direct"}},
          {{"domain", {"api.orbiq.example", "edge.orbiq-cdn.example"}}, {"action", "route"}, {"outbound", "direct"}},
          {{"rule_set", {"geosite-cn", "geoip-cn"}}, {"action", "route"}, {"outbound", "direct"}},
          {{"ip_version", 6}, {"action", "reject"}}}},
        {"rule_set",
         {{{"type", "local"}, {"tag", "geosite-cn"}, {"format", "binary"}, {"path", "C:\\rules\\geosite-cn.srs"}},
          {{"type", "local"}, {"tag", "geoip-cn"}, {"format", "binary"}, {"path", "C:\\rules\\geoip-cn.srs"}}}},
        {"final", "proxy"},
        {"auto_detect_interface", true},
        {"default_domain_resolver", {{"server", "dns-direct"}}}}},
  };
}

// The same in global mode: no rule sets anywhere.
inline Json globalDocument() {
  // The declarations and both rules that refer to them go together, so no reference is left
  // dangling. Index 5 is the route rule on geosite-cn and geoip-cn, index 1 the dns rule on
  // geosite-cn. The caller still has to set the mode in the arguments, since baselineArgs says
  // "rule".
  Json document = baselineDocument();
  document["route"].erase("rule_set");
  document["route"]["rules"].erase(5);
  document["dns"]["rules"].erase(1);
  return document;
}

// The rejection detail, or "" when the document passed.
inline std::string detailOf(const std::string& text, const StartArgs& args) {
  // A result with neither config nor rejection gives "<no rejection>", so it cannot be taken for a
  // pass.
  const ValidationResult result = validateConfig(text, args);
  if (result.config) return "";
  return result.rejection ? result.rejection->detail : "<no rejection>";
}

}  // namespace nexgate::testing
