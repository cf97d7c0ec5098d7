#include "helper/validator/address_rules.h"
#include "helper/validator/section_checks.h"
#include "helper/validator/text_forms.h"

namespace nexgate::validation {

namespace {

constexpr std::size_t maximumDnsPathBytes = 128;

Verdict checkDnsServer(Validator& state, const Value& server) {
  if (auto failed = onlyKeys(server, "dns.server.", {"type", "tag", "server", "server_port", "path", "detour"})) {
    return failed;
  }
  if (!isOneOf(textOf(server.find("type")), {"udp", "tcp", "tls", "https", "quic", "h3"})) return "dns server type";
  const std::string_view tag = textOf(server.find("tag"));
  if (!isTagText(tag) || state.dnsTags.contains(tag)) return "dns server tag";
  state.dnsTags.emplace(tag);
  const auto address = asString(server.find("server"), "dns.server.server");
  if (!address.ok()) return address.verdict();
  if (!parseIpLiteral(*address)) return "dns server must be an IP";
  if (const Value* port = server.find("server_port")) {
    if (const auto checked = asInt(port, "dns.server_port", 1, 65535); !checked.ok()) return checked.verdict();
  }
  if (const Value* path = server.find("path")) {
    const std::string_view text = textOf(path);
    if (text.empty() || text.front() != '/' || text.size() > maximumDnsPathBytes) return "dns path";
  }
  // A server reached through the tunnel is the remote one; without a detour
  // it is asked directly and must be confined by a rule.
  if (const Value* detour = server.find("detour")) {
    if (!state.isProxyOutbound(textOf(detour))) return "dns detour must be a proxy outbound";
    ++state.remoteDnsServers;
  } else {
    state.directDnsTags.emplace(tag);
  }
  return std::nullopt;
}

Verdict checkDnsRules(const Validator& state, const Value* rules, bool& usesDirectServer) {
  const auto list = asList(rules, "dns.rules");
  if (!list.ok()) return list.verdict();
  for (std::size_t j = 0; j < (*list)->items.size(); ++j) {
    const std::string label = indexed("dns.rules", j);
    const auto object = asMap(&(*list)->items[j], label);
    if (!object.ok()) return object.verdict();
    const Value& rule = **object;
    if (auto failed = onlyKeys(rule, label + ".", {"domain", "rule_set", "action", "server"})) return failed;
    if (textOf(rule.find("action")) != "route" || memberCount(rule) != 3) return label;
    const std::string_view server = textOf(rule.find("server"));
    if (!state.dnsTags.contains(server)) return label + ".server";
    if (const Value* domains = rule.find("domain")) {
      if (auto failed = checkBrandDomains(state, domains, label + ".domain")) return failed;
    } else if (auto failed = checkRuleSetReferences(state, rule.find("rule_set"), label + ".rule_set")) {
      return failed;
    }
    usesDirectServer = usesDirectServer || state.directDnsTags.contains(server);
  }
  return std::nullopt;
}

}  // namespace

Verdict checkDns(Validator& state, const Value* dns) {
  const auto object = asMap(dns, "dns");
  if (!object.ok()) return object.verdict();
  const Value& section = **object;
  if (auto failed = onlyKeys(section, "dns.", {"servers", "rules", "final", "independent_cache", "strategy"})) {
    return failed;
  }
  const auto servers = asList(section.find("servers"), "dns.servers");
  if (!servers.ok()) return servers.verdict();
  if ((*servers)->items.empty() || (*servers)->items.size() > 2) return "dns.servers count";
  for (std::size_t i = 0; i < (*servers)->items.size(); ++i) {
    const auto server = asMap(&(*servers)->items[i], indexed("dns.servers", i));
    if (!server.ok()) return server.verdict();
    if (auto failed = checkDnsServer(state, **server)) return failed;
  }
  if (state.remoteDnsServers != 1) return "exactly one remote DNS server required";
  const std::string_view final = textOf(section.find("final"));
  if (!state.dnsTags.contains(final) || state.directDnsTags.contains(final)) return "dns.final must be the remote server";
  if (const Value* strategy = section.find("strategy")) {
    if (textOf(strategy) != "ipv4_only") return "dns.strategy";
  }
  if (const Value* independent = section.find("independent_cache")) {
    if (!independent->isBoolean()) return "dns.independent_cache";
  }
  bool usesDirectServer = false;
  if (const Value* rules = section.find("rules")) {
    if (auto failed = checkDnsRules(state, rules, usesDirectServer)) return failed;
  }
  if (!state.directDnsTags.empty() && !usesDirectServer) return "unused direct DNS server";
  return std::nullopt;
}

Verdict checkDefaultDomainResolver(const Validator& state, const Value& route) {
  const Value* resolver = route.find("default_domain_resolver");
  if (resolver == nullptr) return std::nullopt;
  const auto object = asMap(resolver, "default_domain_resolver");
  if (!object.ok()) return object.verdict();
  if (auto failed = onlyKeys(**object, "default_domain_resolver.", {"server"})) return failed;
  if (!state.dnsTags.contains(textOf((*object)->find("server")))) return "default_domain_resolver.server";
  return std::nullopt;
}

}  // namespace nexgate::validation
