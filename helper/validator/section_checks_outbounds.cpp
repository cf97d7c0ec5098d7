#include "helper/validator/address_rules.h"
#include "helper/validator/detail_format.h"
#include "helper/validator/section_checks.h"
#include "helper/validator/text_forms.h"

#include "common/text.h"
#include "common/uri_parts.h"

namespace nexgate::validation {

namespace {

constexpr std::string_view shadowsocksMethod = "2022-blake3-aes-256-gcm";
constexpr std::size_t minimumOutbounds = 3;
constexpr std::size_t maximumOutbounds = 600;

Verdict checkShadowsocks(Validator& state, const Value& outbound) {
  // Most of a large document is these, so their members are gathered in one pass.
  static constexpr std::array<std::string_view, 6> keys{"type",        "tag",    "server",
                                                        "server_port", "method", "password"};
  enum Key : std::size_t { type, tag, server, serverPort, method, password };
  std::array<const Value*, keys.size()> member{};
  if (auto failed = onlyKeys(outbound, "shadowsocks.", keys, member)) return failed;
  if (auto failed = checkTagRule(state, member[tag], TagKind::node)) return failed;
  if (textOf(member[method]) != shadowsocksMethod) return "shadowsocks method";
  const auto address = asString(member[server], "shadowsocks.server");
  if (!address.ok()) return address.verdict();
  const auto ip = parseIpLiteral(*address);
  if (!ip) return "shadowsocks.server must be an IP";
  const auto port = asInt(member[serverPort], "shadowsocks.server_port", 1, 65535);
  if (!port.ok()) return port.verdict();
  // The engine may only dial nodes the client took from the directory.
  if (!state.nodeEndpoints.contains(addressKey(*ip, static_cast<unsigned>(*port)))) {
    return "outbound " + std::string(*address) + ":" + std::to_string(*port) + " is not a directory node";
  }
  const auto secret = asString(member[password], "shadowsocks.password");
  if (!secret.ok()) return secret.verdict();
  if (!isShadowsocksPassword(*secret)) return "shadowsocks.password";
  return std::nullopt;
}

// The probe must go to the service's own hosts, never elsewhere.
bool isBrandProbeUrl(const Validator& state, std::string_view url) {
  const auto parts = orbiq::parseUri(url);
  return parts && orbiq::toLowerAscii(parts->scheme) == "https" && !parts->userInfo &&
         state.brandHosts.contains(orbiq::toLowerAscii(parts->host));
}

Verdict checkUrlTest(Validator& state, const Value& outbound) {
  if (auto failed = onlyKeys(outbound, "urltest.",
                             {"type", "tag", "outbounds", "url", "interval", "tolerance", "idle_timeout",
                              "interrupt_exist_connections"})) {
    return failed;
  }
  if (auto failed = checkTagRule(state, outbound.find("tag"), TagKind::urltest)) return failed;
  const auto url = asString(outbound.find("url"), "urltest.url");
  if (!url.ok()) return url.verdict();
  if (!isBrandProbeUrl(state, *url)) return "urltest.url must be https on a brand host";
  for (const std::string_view name : {"interval", "idle_timeout"}) {
    if (const Value* duration = outbound.find(name)) {
      if (!patterns().duration.matchesWhole(textOf(duration))) return "urltest." + std::string(name);
    }
  }
  if (const Value* tolerance = outbound.find("tolerance")) {
    if (const auto checked = asInt(tolerance, "urltest.tolerance", 0, 10000); !checked.ok()) return checked.verdict();
  }
  state.groups.push_back(Group{&outbound, TagKind::urltest});
  return std::nullopt;
}

Verdict checkSelector(Validator& state, const Value& outbound) {
  if (auto failed = onlyKeys(outbound, "selector.",
                             {"type", "tag", "outbounds", "default", "interrupt_exist_connections"})) {
    return failed;
  }
  if (auto failed = checkTagRule(state, outbound.find("tag"), TagKind::selector)) return failed;
  state.groups.push_back(Group{&outbound, TagKind::selector});
  return std::nullopt;
}

Verdict checkDirect(Validator& state, const Value& outbound) {
  if (auto failed = onlyKeys(outbound, "direct.", {"type", "tag"})) return failed;
  const Value* tag = outbound.find("tag");
  if (textOf(tag) != "direct") return "direct tag";
  if (auto failed = checkTagRule(state, tag, TagKind::direct)) return failed;
  ++state.directOutbounds;
  return std::nullopt;
}

Verdict checkOutbound(Validator& state, const Value& outbound) {
  const Value* type = outbound.find("type");
  const std::string_view kind = type != nullptr && type->isString() ? std::string_view(type->text) : "";
  if (kind == "shadowsocks") return checkShadowsocks(state, outbound);
  if (kind == "urltest") return checkUrlTest(state, outbound);
  if (kind == "selector") return checkSelector(state, outbound);
  if (kind == "direct") return checkDirect(state, outbound);
  return "outbound type " + detail_format::plain(type) + " not allowed";
}

// Groups hold nodes; a selector may also offer the automatic group. Groups
// may name outbounds further down the list, so this runs after all of them.
Verdict checkGroup(const Validator& state, const Group& group) {
  const std::string_view kind = group.kind == TagKind::urltest ? "urltest" : "selector";
  const Value& object = *group.object;
  const auto members = stringList(object.find("outbounds"), std::string(kind) + ".outbounds");
  if (!members.ok()) return members.verdict();
  if (members->empty()) return std::string(kind) + " has no members";
  for (const std::string_view member : *members) {
    const TagKind* found = state.tags.find(member);
    const bool allowed = found != nullptr && (*found == TagKind::node ||
                                              (group.kind == TagKind::selector && *found == TagKind::urltest));
    if (!allowed) return std::string(kind) + " member " + detail_format::quote(member);
  }
  if (const Value* choice = object.find("default")) {
    bool listed = false;
    if (choice->isString()) {
      for (const std::string_view member : *members) listed = listed || member == choice->text;
    }
    if (!listed) return "selector default";
  }
  if (const Value* interrupt = object.find("interrupt_exist_connections")) {
    if (!interrupt->isBoolean()) return "interrupt_exist_connections";
  }
  return std::nullopt;
}

}  // namespace

Verdict checkOutbounds(Validator& state, const Value* outbounds) {
  const auto list = asList(outbounds, "outbounds");
  if (!list.ok()) return list.verdict();
  const auto& items = (*list)->items;
  if (items.size() < minimumOutbounds || items.size() > maximumOutbounds) return "outbounds count";
  state.tags.reserve(items.size() + 1);  // the inbound's tag as well
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The label is written only for a refusal: six hundred of them would cost more than the checks.
    if (!items[i].isObject()) return indexed("outbounds", i) + " must be an object";
    if (auto failed = checkOutbound(state, items[i])) return failed;
  }
  if (state.directOutbounds != 1) return "exactly one direct outbound required";
  for (const Group& group : state.groups) {
    if (auto failed = checkGroup(state, group)) return failed;
  }
  return std::nullopt;
}

}  // namespace nexgate::validation
