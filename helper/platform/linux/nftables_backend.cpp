// The kill switch on Linux, with nftables through libnftables.
//
// Each armed set is one table of our own, "inet tun-ks" (later sets of the
// same process "tun-ks-2", ...), laid out by nftablesArmingScript below:
//
//   chain output   type filter hook output priority 0, policy accept;
//                  jumps to w15, w14, w12, w8, w1 in that order, so that a
//                  higher weight decides first, as sublayer weights do.
//   chain wN       the rules of weight N. permit = "accept", which ends the
//                  evaluation; block = "jump refuse".
//   chain refuse   "reject with tcp reset" for TCP, "reject with icmpx
//                  admin-prohibited" otherwise, so connects fail at once
//                  instead of timing out.
//
// Conditions (each rule is first limited to its layer by "meta nfproto"):
//   none            -> nothing more; block rules further need "meta skuid >= 0"
//                      and "ct direction original": they only hit packets of a
//                      user socket that opens the flow, as a connect layer sees
//                      them. Kernel packets (neighbour discovery, ICMP errors)
//                      and replies of flows opened from outside pass.
//   engine program  -> "meta skgid 20913": the engine runs with its own group.
//   remote prefix   -> "ip daddr a.b.c.d/len" or "ip6 daddr x::/len"; nftables
//                      clears host bits of the address itself.
//   interface index -> "oif <index>".
//   runs of single addresses (the allow list) of one chain and layer
//                   -> one rule "ip daddr { a, b, ... }" over an anonymous set,
//                      so arming costs about the same for 5 or 500 addresses.
// Rule ids are the rule handles, learned from the echo of each transaction,
// which also has to name the set elements that were asked for.
//
// Failures map to "tun_failed" with the detail of the failing step: "wfp open"
// (no libnftables context), "wfp sublayer" (table or chains), "wfp filter"
// (rules), "wfp app id" (the engine rule), followed by the errno the kernel
// reported, or 1 when it is not known.

#include "helper/platform/linux/nftables_backend.h"

#include "helper/platform/packet_filter.h"

#include "helper/log.h"

#include <nftables/libnftables.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <type_traits>
#include <variant>

namespace nexgate {

namespace {

constexpr std::array<std::uint8_t, 5> chainWeights{15, 14, 12, 8, 1};
constexpr const char* tablePrefix = "tun-ks";

std::string chainFor(std::uint8_t weight) {
  for (const auto known : chainWeights) {
    if (known == weight) return "w" + std::to_string(weight);
  }
  return {};
}

std::string hex32(const char* step, unsigned number) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "wfp %s 0x%08x", step, number);
  return text.data();
}

Failure tunFailed(const char* step, unsigned number) {
  return CodedError(error_code::tunFailed, hex32(step, number));
}

// libnftables reports errors as text ("Error: Could not process rule: No such
// file or directory"); the errno is recovered from its description.
unsigned errnoFromMessage(const std::string& message) {
  for (int number = 1; number < 134; ++number) {
    const std::string description = std::strerror(number);
    if (message.find(": " + description) != std::string::npos) return static_cast<unsigned>(number);
  }
  return 1;
}

std::string conditionText(const FilterCondition& condition) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, EngineProgram>) {
          return value.byUser ? " meta skuid " + std::to_string(value.uid) : " meta skgid " + std::to_string(value.gid);
        } else if constexpr (std::is_same_v<T, RemotePrefix>) {
          return std::string(value.address.isV4() ? " ip daddr " : " ip6 daddr ") + value.address.text() + "/" +
                 std::to_string(value.length);
        } else if constexpr (std::is_same_v<T, InterfaceIndex>) {
          return " oif " + std::to_string(value.index);
        } else {
          return {};
        }
      },
      condition);
}

}  // namespace

namespace {

std::string ruleCommand(const std::string& table, const FilterRule& rule, const std::string& condition) {
  std::string command = "add rule inet " + table + " " + chainFor(rule.weight) + " meta nfproto ";
  command += rule.layer == FilterLayer::v4 ? "ipv4" : "ipv6";
  command += condition;
  if (rule.action == FilterAction::permit) {
    command += " accept";
  } else {
    command += " meta skuid >= 0 ct direction original jump refuse";
  }
  return command + " comment \"" + rule.name + "\"\n";
}

// A rule whose condition is one whole address, the form every allow-list entry takes.
const orbiq::IpAddress* singleAddress(const FilterRule& rule) {
  const auto* prefix = std::get_if<RemotePrefix>(&rule.condition);
  if (prefix == nullptr || prefix->length != (prefix->address.isV4() ? 32U : 128U)) return nullptr;
  return &prefix->address;
}

// Two single-address rules that differ only in their address.
bool sameButAddress(const FilterRule& a, const FilterRule& b) {
  return a.name == b.name && a.layer == b.layer && a.action == b.action && a.weight == b.weight &&
         a.flags == b.flags;
}

std::string setCondition(const std::vector<orbiq::IpAddress>& addresses) {
  std::string condition = addresses.front().isV4() ? " ip daddr { " : " ip6 daddr { ";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i != 0) condition += ", ";
    condition += addresses[i].text();
  }
  return condition + " }";
}

}  // namespace

std::string nftablesRuleCommand(const std::string& table, const FilterRule& rule) {
  if (chainFor(rule.weight).empty()) return {};
  return ruleCommand(table, rule, conditionText(rule.condition));
}

std::vector<NftablesRule> nftablesRules(const std::string& table, const std::vector<FilterRule>& rules) {
  std::vector<NftablesRule> planned;
  // Per chain and family, the planned rule its next single-address rule may
  // join: only the latest rule of that chain and family, so no rule moves ahead
  // of another that could meet the same packet and every verdict stays as it was.
  std::map<std::pair<std::string, FilterLayer>, std::size_t> openSetOf;
  for (std::size_t index = 0; index < rules.size(); ++index) {
    const FilterRule& rule = rules[index];
    const std::string chain = chainFor(rule.weight);
    if (chain.empty()) continue;
    const orbiq::IpAddress* address = singleAddress(rule);
    const auto key = std::make_pair(chain, rule.layer);
    const auto open = openSetOf.find(key);
    if (address != nullptr && open != openSetOf.end() &&
        sameButAddress(rules[planned[open->second].carries.front()], rule)) {
      NftablesRule& joined = planned[open->second];
      joined.carries.push_back(index);
      joined.addresses.push_back(*address);
      continue;
    }
    NftablesRule next;
    next.chain = chain;
    next.carries.push_back(index);
    if (address != nullptr) {
      next.addresses.push_back(*address);
      openSetOf[key] = planned.size();
    } else {
      openSetOf.erase(key);
    }
    planned.push_back(std::move(next));
  }
  for (NftablesRule& rule : planned) {
    const FilterRule& first = rules[rule.carries.front()];
    rule.command = rule.addresses.empty() ? nftablesRuleCommand(table, first)
                                          : ruleCommand(table, first, setCondition(rule.addresses));
  }
  return planned;
}

namespace {

// The table with its chains and fixed rules, replacing any stale one.
std::string tableScript(const std::string& table) {
  const std::string inet = "inet " + table;
  // Adding before deleting makes the deletion succeed whether or not a stale table exists.
  std::string script = "add table " + inet + "\ndelete table " + inet + "\nadd table " + inet + "\n";
  script += "add chain " + inet + " output { type filter hook output priority 0; policy accept; }\n";
  for (const auto weight : chainWeights) script += "add chain " + inet + " " + chainFor(weight) + "\n";
  script += "add chain " + inet + " refuse\n";
  script += "add rule " + inet + " refuse meta l4proto tcp reject with tcp reset\n";
  script += "add rule " + inet + " refuse reject with icmpx type admin-prohibited\n";
  for (const auto weight : chainWeights) script += "add rule " + inet + " output jump " + chainFor(weight) + "\n";
  return script;
}

std::string commandsOf(const std::vector<NftablesRule>& planned) {
  std::string commands;
  for (const auto& rule : planned) commands += rule.command;
  return commands;
}

}  // namespace

std::string nftablesArmingScript(const std::string& table, const std::vector<FilterRule>& rules) {
  return tableScript(table) + commandsOf(nftablesRules(table, rules));
}

std::string NftablesBackend::nextTableName() {
  static std::atomic<unsigned> sets{0};
  const unsigned number = ++sets;
  return number == 1 ? std::string(tablePrefix) : std::string(tablePrefix) + "-" + std::to_string(number);
}

NftablesBackend::NftablesBackend(std::string table) : table_(std::move(table)) {}

NftablesBackend::~NftablesBackend() {
  if (context_ != nullptr) nft_ctx_free(context_);
}

NftablesBackend::Run NftablesBackend::run(const std::string& commands) {
  Run result;
  nft_ctx_buffer_output(context_);
  nft_ctx_buffer_error(context_);
  result.ok = nft_run_cmd_from_buffer(context_, commands.c_str()) == 0;
  if (const char* output = nft_ctx_get_output_buffer(context_)) result.output = output;
  if (const char* error = nft_ctx_get_error_buffer(context_)) result.error = error;
  return result;
}

namespace {

// What the echo of one transaction says about the rules it added.
struct EchoedRule {
  std::uint64_t handle = 0;
  std::string chain;
  std::vector<std::string> elements;  // the destination addresses matched, as nftables prints them
};

std::vector<EchoedRule> echoedRules(const std::string& output) {
  std::vector<EchoedRule> added;
  const auto document = nlohmann::json::parse(output, nullptr, false);
  if (!document.is_object() || !document.contains("nftables") || !document.at("nftables").is_array()) return added;
  for (const auto& item : document.at("nftables")) {
    if (!item.is_object() || !item.contains("add") || !item.at("add").contains("rule")) continue;
    const auto& rule = item.at("add").at("rule");
    EchoedRule echoed{rule.value("handle", std::uint64_t{0}), rule.value("chain", ""), {}};
    if (echoed.chain == "output" || echoed.chain == "refuse") continue;
    for (const auto& expression : rule.value("expr", nlohmann::json::array())) {
      if (!expression.contains("match")) continue;
      const auto& match = expression.at("match");
      const auto& left = match.value("left", nlohmann::json());
      if (!left.is_object() || !left.contains("payload") || left.at("payload").value("field", "") != "daddr") continue;
      // A set of one element comes back as that element alone.
      const auto& right = match.value("right", nlohmann::json());
      if (right.is_string()) echoed.elements.push_back(right.get<std::string>());
      if (!right.is_object() || !right.contains("set") || !right.at("set").is_array()) continue;
      for (const auto& element : right.at("set")) {
        if (element.is_string()) echoed.elements.push_back(element.get<std::string>());
      }
    }
    added.push_back(std::move(echoed));
  }
  return added;
}

// The set nftables took holds exactly the addresses asked for.
bool sameAddresses(const std::vector<std::string>& echoed, const std::vector<orbiq::IpAddress>& wanted) {
  std::set<std::string> taken;
  for (const auto& element : echoed) {
    const auto address = orbiq::IpAddress::parse(element);
    if (!address) return false;
    taken.insert(address->text());
  }
  std::set<std::string> asked;
  for (const auto& address : wanted) asked.insert(address.text());
  return taken == asked;
}

}  // namespace

RuleIds NftablesBackend::submit(const std::string& commands, const std::vector<FilterRule>& rules,
                                const std::vector<NftablesRule>& planned, bool opening) {
  RuleIds result;
  for (const auto& rule : rules) {
    if (chainFor(rule.weight).empty()) {
      result.failure = tunFailed("filter", EINVAL);
      return result;
    }
  }
  const Run outcome = run(commands);
  if (!outcome.ok) {
    const char* step = opening ? openingStep(rules) : "filter";
    logLine("nftables: " + outcome.error);
    result.failure = tunFailed(step, errnoFromMessage(outcome.error));
    return result;
  }
  if (opening) open_ = true;
  // The echo lists every added rule with its handle, in command order.
  const std::vector<EchoedRule> added = echoedRules(outcome.output);
  bool matches = added.size() == planned.size();
  for (std::size_t i = 0; matches && i < added.size(); ++i) {
    matches = added[i].chain == planned[i].chain &&
              (planned[i].addresses.empty() || sameAddresses(added[i].elements, planned[i].addresses));
  }
  for (const auto& rule : added) chainOf_[rule.handle] = rule.chain;
  if (!matches) {
    // Without the handles the rules could not be removed one by one later.
    std::vector<std::uint64_t> handles;
    for (const auto& rule : added) handles.push_back(rule.handle);
    deleteRules(handles);
    result.failure = tunFailed("filter", 1);
    return result;
  }
  // The filter rules an address set carries share its handle.
  result.ids.resize(rules.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    for (const std::size_t carried : planned[i].carries) result.ids[carried] = added[i].handle;
  }
  return result;
}

// libnftables does not reliably say which command of a buffer failed, so the
// table with its chains, then the engine rules, are checked again on their own
// without committing anything.
const char* NftablesBackend::openingStep(const std::vector<FilterRule>& rules) {
  nft_ctx_set_dry_run(context_, true);
  const char* step = "filter";
  std::vector<FilterRule> engineRules;
  for (const auto& rule : rules) {
    if (std::holds_alternative<EngineProgram>(rule.condition)) engineRules.push_back(rule);
  }
  if (!run(nftablesArmingScript(table_, {})).ok) {
    step = "sublayer";
  } else if (!engineRules.empty() && !run(nftablesArmingScript(table_, engineRules)).ok) {
    step = "app id";
  }
  nft_ctx_set_dry_run(context_, false);
  return step;
}

RuleIds NftablesBackend::openSet(const std::vector<FilterRule>& rules) {
  if (context_ == nullptr) {
    errno = 0;
    context_ = nft_ctx_new(NFT_CTX_DEFAULT);
    if (context_ == nullptr) {
      RuleIds result;
      result.failure = tunFailed("open", errno != 0 ? static_cast<unsigned>(errno) : 1U);
      return result;
    }
    nft_ctx_output_set_flags(context_, NFT_CTX_OUTPUT_ECHO | NFT_CTX_OUTPUT_HANDLE | NFT_CTX_OUTPUT_JSON);
  }
  const auto planned = nftablesRules(table_, rules);
  return submit(tableScript(table_) + commandsOf(planned), rules, planned, true);
}

RuleIds NftablesBackend::addRules(const std::vector<FilterRule>& rules) {
  if (!open_) {
    RuleIds result;
    result.failure = tunFailed("filter", ENOENT);
    return result;
  }
  const auto planned = nftablesRules(table_, rules);
  return submit(commandsOf(planned), rules, planned, false);
}

void NftablesBackend::deleteRules(const std::vector<std::uint64_t>& ids) {
  if (!open_ || ids.empty()) return;
  std::vector<std::string> commands;
  for (const auto id : ids) {
    const auto found = chainOf_.find(id);
    if (found == chainOf_.end()) continue;
    commands.push_back("delete rule inet " + table_ + " " + found->second + " handle " + std::to_string(id) + "\n");
    chainOf_.erase(found);
  }
  std::string batch;
  for (const auto& command : commands) batch += command;
  if (batch.empty() || run(batch).ok) return;
  // One missing rule fails the whole batch; delete the rest one by one.
  for (const auto& command : commands) run(command);
}

void NftablesBackend::closeSet() {
  if (context_ == nullptr || !open_) return;
  const Run outcome = run("delete table inet " + table_ + "\n");
  if (!outcome.ok) logLine("nftables: removing table " + table_ + ": " + outcome.error);
  open_ = false;
  chainOf_.clear();
}

std::vector<std::string> removeLeftoverTable() {
  std::vector<std::string> removed;
  nft_ctx* context = nft_ctx_new(NFT_CTX_DEFAULT);
  if (context == nullptr) {
    logLine("nftables: no context to remove leftover tables");
    return removed;
  }
  nft_ctx_output_set_flags(context, NFT_CTX_OUTPUT_JSON);
  nft_ctx_buffer_output(context);
  nft_ctx_buffer_error(context);
  if (nft_run_cmd_from_buffer(context, "list tables inet\n") != 0) {
    logLine(std::string("nftables: listing tables: ") + nft_ctx_get_error_buffer(context));
    nft_ctx_free(context);
    return removed;
  }
  const auto document = nlohmann::json::parse(nft_ctx_get_output_buffer(context), nullptr, false);
  std::vector<std::string> names;
  if (document.is_object() && document.contains("nftables") && document.at("nftables").is_array()) {
    for (const auto& item : document.at("nftables")) {
      if (!item.contains("table")) continue;
      const std::string name = item.at("table").value("name", "");
      if (name == tablePrefix || name.starts_with(std::string(tablePrefix) + "-")) names.push_back(name);
    }
  }
  for (const auto& name : names) {
    if (nft_run_cmd_from_buffer(context, ("delete table inet " + name + "\n").c_str()) == 0) {
      removed.push_back(name);
      logLine("nftables: removed leftover table " + name);
    } else {
      logLine("nftables: removing leftover table " + name + ": " + nft_ctx_get_error_buffer(context));
    }
  }
  nft_ctx_free(context);
  return removed;
}

std::unique_ptr<FirewallBackend> newFirewallBackend() { return std::make_unique<NftablesBackend>(); }

std::vector<std::string> removeLeftoverFilters() { return removeLeftoverTable(); }

}  // namespace nexgate
