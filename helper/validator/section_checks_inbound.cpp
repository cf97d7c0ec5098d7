#include "helper/validator/address_rules.h"
#include "helper/validator/detail_format.h"
#include "helper/validator/section_checks.h"
#include "helper/validator/text_forms.h"

namespace nexgate::validation {

Verdict checkTagRule(Validator& state, const Value* tag, TagKind kind) {
  const std::string_view text = textOf(tag);
  if (!isTagText(text)) return "invalid tag";
  if (!state.tags.insert(text, kind)) return "duplicate tag " + detail_format::quote(text);
  return std::nullopt;
}

Verdict checkLog(const Value* log) {
  if (log == nullptr || log->isNull()) return std::nullopt;
  const auto object = asMap(log, "log");
  if (!object.ok()) return object.verdict();
  if (auto failed = onlyKeys(**object, "log.", {"level", "timestamp"})) return failed;
  if (const Value* level = (*object)->find("level")) {
    if (!isOneOf(textOf(level), {"warn", "error", "fatal", "panic"})) return "log.level";
  }
  if (const Value* timestamp = (*object)->find("timestamp")) {
    if (!timestamp->isBoolean()) return "log.timestamp";
  }
  return std::nullopt;
}

Verdict checkNtp(const Value* ntp) {
  if (ntp == nullptr || ntp->isNull()) return std::nullopt;
  const auto object = asMap(ntp, "ntp");
  if (!object.ok()) return object.verdict();
  if (auto failed = onlyKeys(**object, "ntp.", {"enabled", "server", "server_port", "interval"})) return failed;
  // "enabled" is left unchecked: no value of it widens what the engine may do.
  if (const Value* server = (*object)->find("server")) {
    const auto text = asString(server, "ntp.server");
    if (!text.ok()) return text.verdict();
    if (!parseIpLiteral(*text)) return "ntp.server must be an IP";
  }
  if (const Value* port = (*object)->find("server_port")) {
    if (const auto checked = asInt(port, "ntp.server_port", 123, 123); !checked.ok()) return checked.verdict();
  }
  if (const Value* interval = (*object)->find("interval")) {
    if (!patterns().duration.matchesWhole(textOf(interval))) return "ntp.interval";
  }
  return std::nullopt;
}

namespace {

Verdict checkInboundAddresses(const Value* addresses) {
  const auto entries = stringList(addresses, "inbound.address");
  if (!entries.ok()) return entries.verdict();
  if (entries->empty() || entries->size() > 2) return "inbound.address";
  for (const std::string_view entry : *entries) {
    const auto prefix = parsePrefix(entry);
    if (!prefix || !isPrivateAddress(prefix->address)) return "inbound.address " + detail_format::quote(entry);
  }
  return std::nullopt;
}

// Only the nodes themselves may bypass the tunnel, one address at a time.
Verdict checkExcludedRoutes(const Validator& state, const Value* routes) {
  const auto entries = stringList(routes, "route_exclude_address");
  if (!entries.ok()) return entries.verdict();
  for (const std::string_view entry : *entries) {
    const auto prefix = parsePrefix(entry);
    const bool isNode = prefix && prefix->bits == (prefix->address.isV4() ? 32u : 128u) &&
                        state.nodeAddresses.contains(addressKey(prefix->address));
    if (!isNode) return "route_exclude_address " + detail_format::quote(entry) + " is not a node";
  }
  return std::nullopt;
}

}  // namespace

Verdict checkInbounds(Validator& state, const Value* inbounds) {
  const auto list = asList(inbounds, "inbounds");
  if (!list.ok()) return list.verdict();
  if ((*list)->items.size() != 1) return "exactly one inbound required";
  const auto object = asMap(&(*list)->items.front(), "inbounds[0]");
  if (!object.ok()) return object.verdict();
  const Value& inbound = **object;
  if (auto failed = onlyKeys(inbound, "inbound.",
                             {"type", "tag", "interface_name", "address", "mtu", "auto_route", "strict_route", "stack",
                              "route_exclude_address"})) {
    return failed;
  }
  if (textOf(inbound.find("type")) != "tun") return "inbound must be tun";
  if (auto failed = checkTagRule(state, inbound.find("tag"), TagKind::tun)) return failed;
  if (const Value* name = inbound.find("interface_name")) {
    if (!patterns().interfaceName.matchesWhole(textOf(name))) return "interface_name";
    state.interfaceName = name->text;
  }
  if (auto failed = checkInboundAddresses(inbound.find("address"))) return failed;
  if (const auto mtu = asInt(inbound.find("mtu"), "inbound.mtu", 1280, 65535); !mtu.ok()) return mtu.verdict();
  if (auto failed = mustBool(inbound.find("auto_route"), "auto_route", true)) return failed;
  if (auto failed = mustBool(inbound.find("strict_route"), "strict_route", true)) return failed;
  if (!isOneOf(textOf(inbound.find("stack")), {"mixed", "system", "gvisor"})) return "inbound.stack";
  return checkExcludedRoutes(state, inbound.find("route_exclude_address"));
}

}  // namespace nexgate::validation
