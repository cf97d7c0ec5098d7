#include "helper/validator/config_validator.h"

#include "helper/validator/address_rules.h"
#include "helper/validator/detail_format.h"
#include "helper/validator/section_checks.h"

#include "common/json_tree_writer.h"
#include "common/text.h"

namespace nexgate {

namespace {

using validation::Validator;
using validation::Value;
using validation::Verdict;

constexpr std::size_t maximumNodes = 512;
constexpr std::size_t maximumBrandHosts = 16;

Verdict takeRequest(Validator& state, const StartArgs& args) {
  if (args.mode != "rule" && args.mode != "global") return "mode";
  state.ruleMode = args.mode == "rule";
  if (args.nodes.empty() || args.nodes.size() > maximumNodes) return "nodes";
  std::vector<validation::AddressKey> endpoints;
  std::vector<validation::AddressKey> addresses;
  endpoints.reserve(args.nodes.size());
  addresses.reserve(args.nodes.size());
  for (const std::string& node : args.nodes) {
    const auto endpoint = validation::parseNodeEndpoint(node);
    if (!endpoint) return "node endpoint " + detail_format::quote(node);
    if (!endpoint->zone.empty()) continue;
    endpoints.push_back(validation::addressKey(endpoint->address, endpoint->port));
    addresses.push_back(validation::withoutPort(endpoints.back()));
  }
  state.nodeEndpoints = validation::AddressKeySet(endpoints);
  state.nodeAddresses = validation::AddressKeySet(addresses);
  if (args.brandHosts.empty() || args.brandHosts.size() > maximumBrandHosts) return "brand hosts";
  for (const std::string& host : args.brandHosts) {
    std::string lowered = orbiq::toLowerAscii(host);
    if (!validation::patterns().brandHost.matchesWhole(lowered)) return "brand host " + detail_format::quote(lowered);
    state.brandHosts.insert(std::move(lowered));
  }
  return std::nullopt;
}

// The document as one object; a bare null reads as an empty one.
struct ParsedDocument {
  Value root;
  Verdict failure;
};

ParsedDocument parseDocument(std::string_view text) {
  auto parsed = orbiq::json::parse(text, orbiq::json::ParseLimits{maximumConfigDepth, maximumConfigValues});
  if (!parsed.value) {
    // Only a complete object (or null) followed by more text is "trailing data";
    // any other first value could never have become the document.
    const std::string_view start = orbiq::trimSpace(text);
    const bool objectCompleted = parsed.trailingData && !start.empty() && (start.front() == '{' || start.front() == 'n');
    return {Value{}, objectCompleted ? "trailing data" : "json"};
  }
  Value root = std::move(*parsed.value);
  if (root.isNull()) root.kind = Value::Kind::object;
  if (!root.isObject()) return {Value{}, "json"};
  return {std::move(root), std::nullopt};
}

// The order decides which detail is reported when several sections are wrong. The resolver check
// comes last because it dereferences "route", which must have passed checkRoute first.
Verdict checkDocument(Validator& state, const Value& root) {
  if (auto failed = validation::onlyKeys(root, "", {"log", "dns", "ntp", "inbounds", "outbounds", "route"})) {
    return failed;
  }
  if (auto failed = validation::checkLog(root.find("log"))) return failed;
  if (auto failed = validation::checkNtp(root.find("ntp"))) return failed;
  if (auto failed = validation::checkInbounds(state, root.find("inbounds"))) return failed;
  if (auto failed = validation::checkOutbounds(state, root.find("outbounds"))) return failed;
  if (auto failed = validation::checkRoute(state, root.find("route"))) return failed;
  if (auto failed = validation::checkDns(state, root.find("dns"))) return failed;
  // The route section was checked to be an object above.
  return validation::checkDefaultDomainResolver(state, *root.find("route"));
}

ValidationResult rejected(std::string detail) {
  return ValidationResult{std::nullopt, CodedError(error_code::configRejected, std::move(detail))};
}

}  // namespace

ValidationResult validateConfig(std::string_view configText, const StartArgs& args) {
  Validator state;
  if (auto failed = takeRequest(state, args)) return rejected(std::move(*failed));
  ParsedDocument document = parseDocument(configText);
  if (document.failure) return rejected(std::move(*document.failure));
  if (auto failed = checkDocument(state, document.root)) return rejected(std::move(*failed));
  return ValidationResult{ValidatedConfig{std::move(document.root), std::move(state.interfaceName), configText.size()},
                          std::nullopt};
}

// Works in two passes: collect a pointer pair for each declaration, then write. A document without
// a "rule_set" list needs no paths and succeeds unchanged, whatever the map holds.
std::optional<CodedError> ValidatedConfig::rewriteRuleSetPaths(
    const std::map<std::string, std::string, std::less<>>& pathsByTag) {
  Value* route = root.find("route");
  Value* declarations = route != nullptr ? route->find("rule_set") : nullptr;
  if (declarations == nullptr || !declarations->isArray()) return std::nullopt;
  // Every tag is looked up before anything changes, so a refusal leaves the document as it was.
  std::vector<std::pair<Value*, const std::string*>> updates;
  for (Value& declaration : declarations->items) {
    if (!declaration.isObject()) continue;
    // The map's transparent comparison allows a lookup by string_view without building a string.
    // Two declarations with the same tag get the same path.
    const std::string_view tag = validation::textOf(declaration.find("tag"));
    const auto path = pathsByTag.find(tag);
    if (path == pathsByTag.end()) {
      return CodedError(error_code::configRejected, "rule set " + std::string(tag) + " not supplied");
    }
    // These pointers stay valid because neither pass adds or removes list items; the second
    // changes only the members inside a declaration.
    updates.emplace_back(&declaration, &path->second);
  }
  for (auto& [declaration, path] : updates) {
    Value replacement;
    replacement.kind = Value::Kind::string;
    replacement.text = *path;
    // An existing "path" is replaced in place, since appending a second one would repeat the name.
    if (Value* existing = declaration->find("path")) {
      *existing = std::move(replacement);
    } else {
      declaration->members.push_back(orbiq::json::Member{"path", std::move(replacement)});
    }
  }
  return std::nullopt;
}

std::string ValidatedConfig::marshal() const { return orbiq::json::writeCompact(root, textSize); }

}  // namespace nexgate
