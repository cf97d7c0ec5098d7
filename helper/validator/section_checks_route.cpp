#include "helper/validator/detail_format.h"
#include "helper/validator/section_checks.h"

#include "common/text.h"

#include <algorithm>

namespace nexgate::validation {

Verdict checkBrandDomains(const Validator& state, const Value* domains, std::string_view label) {
  const auto entries = stringList(domains, label);
  if (!entries.ok()) return entries.verdict();
  if (entries->empty()) return std::string(label) + " empty";
  for (const std::string_view entry : *entries) {
    if (!state.brandHosts.contains(orbiq::toLowerAscii(entry))) {
      return std::string(label) + " " + detail_format::quote(entry) + " is not a brand host";
    }
  }
  return std::nullopt;
}

Verdict checkRuleSetReferences(const Validator& state, const Value* references, std::string_view label) {
  if (!state.ruleMode) return std::string(label) + " only allowed in rule mode";
  const auto entries = stringList(references, label);
  if (!entries.ok()) return entries.verdict();
  if (entries->empty()) return std::string(label) + " empty";
  for (const std::string_view entry : *entries) {
    // Only allowed tags are ever declared, so declared alone decides.
    if (!state.ruleSets.contains(entry)) return std::string(label) + " " + detail_format::quote(entry);
  }
  return std::nullopt;
}

namespace {

bool isAllowedRuleSetTag(std::string_view tag) {
  return std::find(std::begin(allowedRuleSetTags), std::end(allowedRuleSetTags), tag) != std::end(allowedRuleSetTags);
}

Verdict checkRuleSetDeclarations(Validator& state, const Value* declarations) {
  if (!state.ruleMode) return "route.rule_set only allowed in rule mode";
  const auto list = asList(declarations, "route.rule_set");
  if (!list.ok()) return list.verdict();
  for (std::size_t i = 0; i < (*list)->items.size(); ++i) {
    const std::string label = indexed("route.rule_set", i);
    const auto object = asMap(&(*list)->items[i], label);
    if (!object.ok()) return object.verdict();
    const Value& declaration = **object;
    if (auto failed = onlyKeys(declaration, "rule_set.", {"type", "tag", "format", "path"})) return failed;
    const std::string_view tag = textOf(declaration.find("tag"));
    if (textOf(declaration.find("type")) != "local" || textOf(declaration.find("format")) != "binary" ||
        !isAllowedRuleSetTag(tag) || state.ruleSets.contains(tag)) {
      return label;
    }
    // The path is replaced with the helper's own copy before the engine runs.
    if (const auto path = asString(declaration.find("path"), "rule_set.path"); !path.ok()) return path.verdict();
    state.ruleSets.emplace(tag);
  }
  return std::nullopt;
}

// Traffic may leave outside the tunnel only for private addresses, brand
// domains and the domestic rule sets.
Verdict checkRouteRule(const Validator& state, const Value& rule, const std::string& label) {
  const std::string_view action = textOf(rule.find("action"));
  const std::string prefix = label + ".";
  if (action == "route") {
    if (auto failed = onlyKeys(rule, prefix, {"action", "outbound", "ip_is_private", "domain", "rule_set"})) {
      return failed;
    }
    if (memberCount(rule) != 3) return label + " must have exactly one matcher";
    if (textOf(rule.find("outbound")) != "direct") return label + ".outbound";
    if (const Value* privateOnly = rule.find("ip_is_private")) {
      return mustBool(privateOnly, label + ".ip_is_private", true);
    }
    if (const Value* domains = rule.find("domain")) return checkBrandDomains(state, domains, label + ".domain");
    return checkRuleSetReferences(state, rule.find("rule_set"), label + ".rule_set");
  }
  if (action == "sniff") return onlyKeys(rule, prefix, {"action"});
  if (action == "reject") {
    if (auto failed = onlyKeys(rule, prefix, {"action", "ip_is_private", "ip_version"})) return failed;
    if (memberCount(rule) != 2) return label;
    if (const Value* privateOnly = rule.find("ip_is_private")) {
      return mustBool(privateOnly, label + ".ip_is_private", true);
    }
    return asInt(rule.find("ip_version"), label + ".ip_version", 6, 6).verdict();
  }
  if (action == "hijack-dns") {
    if (auto failed = onlyKeys(rule, prefix, {"action", "protocol", "port"})) return failed;
    if (memberCount(rule) != 2) return label;
    if (const Value* protocol = rule.find("protocol")) {
      if (textOf(protocol) != "dns") return label + ".protocol";
    }
    if (const Value* port = rule.find("port")) return asInt(port, label + ".port", 53, 53).verdict();
    return std::nullopt;
  }
  return label + ".action " + detail_format::quote(action);
}

}  // namespace

Verdict checkRoute(Validator& state, const Value* route) {
  const auto object = asMap(route, "route");
  if (!object.ok()) return object.verdict();
  const Value& section = **object;
  if (auto failed = onlyKeys(section, "route.",
                             {"rules", "rule_set", "final", "auto_detect_interface", "default_domain_resolver"})) {
    return failed;
  }
  if (const Value* declarations = section.find("rule_set")) {
    if (auto failed = checkRuleSetDeclarations(state, declarations)) return failed;
  }
  if (!state.isProxyOutbound(textOf(section.find("final")))) return "route.final must be a proxy outbound";
  if (auto failed = mustBool(section.find("auto_detect_interface"), "auto_detect_interface", true)) return failed;
  const auto rules = asList(section.find("rules"), "route.rules");
  if (!rules.ok()) return rules.verdict();
  for (std::size_t i = 0; i < (*rules)->items.size(); ++i) {
    const std::string label = indexed("route.rules", i);
    const auto rule = asMap(&(*rules)->items[i], label);
    if (!rule.ok()) return rule.verdict();
    if (auto failed = checkRouteRule(state, **rule, label)) return failed;
  }
  return std::nullopt;
}

}  // namespace nexgate::validation
