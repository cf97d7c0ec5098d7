// Thousands of near-valid start requests, made by a fixed-seed generator from
// the test documents and the fuzz corpus, each answered exactly as recorded:
// accepted or not, the first failure's code and detail, the interface name and
// the bytes written for the engine after the rule-set paths are rewritten. A
// faster validator must answer every one of them the same.
//
// After a deliberate change of what the whitelist answers, record again:
//   ORBIQ_RECORD_VALIDATOR_OUTCOMES=1 helper_validator_tests --gtest_filter='RecordedOutcomes.*'
// and review the changed lines of the outcome file.
#include "helper/tests/validator_documents.h"

#include "common/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate::testing {
namespace {

const std::filesystem::path sourceDir = ORBIQ_SOURCE_DIR;
const std::filesystem::path outcomeFile = sourceDir / "helper/tests/data/validator_outcomes.txt";

// Only the raw 64-bit output of the engine is used: it is fixed by the
// standard, so the cases are the same with every standard library.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(engine_() % n); }
  bool oneIn(std::size_t n) { return below(n) == 0; }
  template <typename T>
  const T& pick(const std::vector<T>& choices) {
    return choices[below(choices.size())];
  }

 private:
  std::mt19937_64 engine_;
};

// JSON text pieces a mutation may put anywhere: the values each check tells
// apart, numbers in every literal form, and text nlohmann could not write.
const std::vector<std::string> valuePieces = {
    "null", "true", "false", "0", "-0", "1", "6", "53", "123", "443", "8388", "1279", "1280", "1500", "65535",
    "65536", "1500.0", "1e3", "-1", "99999999999999999999", R"("")", R"("1500")", R"("direct")", R"("proxy")",
    R"("auto")", R"("node-0")", R"("node-1")", R"("tun-in")", R"("dns-direct")", R"("dns-remote")",
    R"("geosite-cn")", R"("geoip-cn")", R"("route")", R"("reject")", R"("sniff")", R"("hijack-dns")",
    R"("dns")", R"("tun")", R"("shadowsocks")", R"("urltest")", R"("selector")", R"("local")", R"("binary")",
    R"("warn")", R"("debug")", R"("mixed")", R"("ipv4_only")", R"("https")", R"("udp")", R"("203.0.113.7")",
    R"("::ffff:203.0.113.7")", R"("2001:db8::7")", R"("[2001:db8::7]")", R"("198.51.100.1")",
    R"("203.0.113.7/32")", R"("2001:db8::7/128")", R"("203.0.113.7/31")", R"("10.0.0.1/8")",
    R"("172.19.0.1/30")", R"("8.8.8.8/32")", R"("fe80::1%eth0")", R"("API.ORBIQ.EXAMPLE")",
    R"("Edge.Orbiq-CDN.example")", R"("evil.example")", R"("https://api.orbiq.example/")",
    R"("HTTPS://API.ORBIQ.EXAMPLE:8443/x")", R"("http://api.orbiq.example/")",
    R"("https://user@api.orbiq.example/")", R"("https://[2001:db8::7]/")", R"("30m")", R"("1ms")",
    R"("99999s")", R"("10d")", R"("/dns-query")", R"("dns-query")", R"("tun0")", R"("tun 0")",
    R"("2022-blake3-aes-256-gcm")", R"("aes-128-gcm")", R"("dGhpcyBpcyBhIDMyIGJ5dGUga2V5IGZvciB0ZXN0cyE=")",
    R"("dGhpcyBpcyBhIDMyIGJ5dGUga2V5IGZvciB0ZXN0cyE=:YW5vdGhlciAzMiBieXRlIGtleSBmb3IgdGhlIHVzZXI=")",
    R"("a:b:c")", R"("UPPER")", R"("a\u0000b")", R"("<&>")", R"("\ud83d\ude00")", R"("中文")", "\"\xff\xfe\"",
    R"("line\nfeed")", R"("tab\t\"quote\"\\")", "[]", "{}", R"(["node-0"])", R"(["auto","node-0"])",
    R"(["direct"])", R"(["proxy"])", R"(["geosite-cn"])", R"(["geoip-cn","geosite-cn"])", R"(["api.orbiq.example"])",
    R"(["API.orbiq.example","nope.example"])", R"([1,2])", R"([null])", R"({"server":"dns-direct"})",
    R"({"server":"dns-remote","x":1})", R"({"a":{"b":[1,{"c":null}]}})", R"({"a":1,"a":2})"};

// Member names a mutation may add: the allowed ones in every section, and strangers.
const std::vector<std::string> namePieces = {
    "type", "tag", "server", "server_port", "method", "password", "outbounds", "url", "interval", "tolerance",
    "idle_timeout", "interrupt_exist_connections", "default", "interface_name", "address", "mtu", "auto_route",
    "strict_route", "stack", "route_exclude_address", "rules", "rule_set", "final", "auto_detect_interface",
    "default_domain_resolver", "servers", "independent_cache", "strategy", "path", "detour", "format", "action",
    "outbound", "ip_is_private", "domain", "ip_version", "protocol", "port", "level", "timestamp", "enabled", "log",
    "dns", "ntp", "inbounds", "route", "experimental", "Type", "TAG", "", "a\u00e9", "<x>"};

// A document with placeholders for raw pieces; nlohmann writes the tree,
// then each placeholder string is replaced by its piece.
struct Draft {
  Json tree;
  std::vector<std::string> pieces;  // placeholder i stands for pieces[i]

  std::string placeholder(std::string piece) {
    pieces.push_back(std::move(piece));
    return "@@piece" + std::to_string(pieces.size() - 1) + "@@";
  }

  std::string text(bool indented) const {
    std::string out = indented ? tree.dump(2) : tree.dump();
    for (std::size_t i = pieces.size(); i-- > 0;) {
      const std::string marker = "\"@@piece" + std::to_string(i) + "@@\"";
      for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + pieces[i].size())) {
        out.replace(at, marker.size(), pieces[i]);
      }
    }
    return out;
  }
};

// Every container in the tree, found by a walk in document order.
void collectContainers(Json& value, std::vector<Json*>& found) {
  if (!value.is_object() && !value.is_array()) return;
  found.push_back(&value);
  for (auto& child : value) collectContainers(child, found);
}

void mutateTree(Draft& draft, Dice& dice) {
  std::vector<Json*> containers;
  collectContainers(draft.tree, containers);
  Json& target = *containers[dice.below(containers.size())];
  const std::size_t size = target.size();
  switch (dice.below(6)) {
    case 0:
    case 1:  // replace one value
      if (size == 0) break;
      if (target.is_object()) {
        auto it = target.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(dice.below(size)));
        *it = draft.placeholder(dice.pick(valuePieces));
      } else {
        target[dice.below(size)] = draft.placeholder(dice.pick(valuePieces));
      }
      break;
    case 2:  // remove one member or element
      if (size == 0) break;
      if (target.is_object()) {
        auto it = target.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(dice.below(size)));
        target.erase(it);
      } else {
        target.erase(dice.below(size));
      }
      break;
    case 3:  // add a member, possibly repeating a name already there
      if (target.is_object()) {
        std::string name = dice.pick(namePieces);
        if (size > 0 && dice.oneIn(2)) {
          auto it = target.begin();
          std::advance(it, static_cast<std::ptrdiff_t>(dice.below(size)));
          name = it.key();
        }
        // A placeholder name keeps a repeat out of nlohmann's map.
        Json quotedName = name;
        target[draft.placeholder(quotedName.dump())] = draft.placeholder(dice.pick(valuePieces));
      } else {
        target.push_back(draft.placeholder(dice.pick(valuePieces)));
      }
      break;
    case 4:  // reorder
      if (target.is_array() && size > 1) {
        std::swap(target[dice.below(size)], target[dice.below(size)]);
      } else if (target.is_object() && size > 1) {
        Json reversed = Json::object();
        std::vector<std::pair<std::string, Json>> members;
        for (auto& [key, value] : target.items()) members.emplace_back(key, value);
        for (auto it = members.rbegin(); it != members.rend(); ++it) reversed[it->first] = it->second;
        target = std::move(reversed);
      }
      break;
    default:  // copy one element of a list onto the end
      if (target.is_array() && size > 0) target.push_back(Json(target[dice.below(size)]));
      break;
  }
}

std::string mutateText(std::string text, Dice& dice) {
  if (text.empty()) return text;
  switch (dice.below(6)) {
    case 0: text.resize(dice.below(text.size())); break;
    case 1: text[dice.below(text.size())] = "{}[],:\"\\ 0e.-nx\xc3"[dice.below(17)]; break;
    case 2: {
      // Drawn one at a time: the order of a call's arguments differs between compilers.
      const char inserted = "{}[],:\"\\ 0e.-nx\t"[dice.below(16)];
      text.insert(dice.below(text.size()), 1, inserted);
      break;
    }
    case 3: text += dice.pick(std::vector<std::string>{"x", " \n", "{}", "null", "\r\n", ",", "]"}); break;
    case 4: text = "\xEF\xBB\xBF" + text; break;
    default: text = "  \n\t" + text + " \n"; break;
  }
  return text;
}

void mutateArgs(StartArgs& args, Dice& dice) {
  switch (dice.below(7)) {
    case 0: args.mode = dice.pick(std::vector<std::string>{"global", "rule", "RULE", "", "rule "}); break;
    case 1: if (!args.nodes.empty()) args.nodes.erase(args.nodes.begin() + static_cast<std::ptrdiff_t>(dice.below(args.nodes.size()))); break;
    case 2:
      args.nodes.push_back(dice.pick(std::vector<std::string>{
          "::ffff:203.0.113.7:8388", "[::ffff:203.0.113.7]:8388", " 198.51.100.1:443 ", "[fe80::1%eth0]:443",
          "203.0.113.7:0", "203.0.113.7:65536", "host.example:443", "203.0.113.7", "[2001:db8::7]:0443"}));
      break;
    case 3: args.brandHosts.push_back(dice.pick(std::vector<std::string>{"EVIL.Example", "under_score.example", "single", "api.orbiq.example."})); break;
    case 4: if (!args.brandHosts.empty()) args.brandHosts.pop_back(); break;
    case 5: args.nodes.assign(513, "203.0.113.7:8388"); break;
    default: args.brandHosts.assign(17, "api.orbiq.example"); break;
  }
}

// A larger document in the builder's shape, so long lists and many tags are exercised too.
Json wideDocument() {
  Json document = baselineDocument();
  Json outbounds = Json::array();
  Json tags = Json::array();
  for (int i = 0; i < 40; ++i) {
    const std::string tag = "node-" + std::to_string(i);
    Json node = shadowsocks(tag.c_str(), i % 2 == 0 ? "203.0.113.7" : "2001:db8::7", i % 2 == 0 ? 8388 : 443);
    node["password"] = std::string(keyA) + ":" + keyB;
    outbounds.push_back(node);
    tags.push_back(tag);
  }
  Json selector = Json::array({"auto"});
  for (const auto& tag : tags) selector.push_back(tag);
  outbounds.push_back(baselineDocument()["outbounds"][2]);
  outbounds.back()["outbounds"] = tags;
  outbounds.push_back(baselineDocument()["outbounds"][3]);
  outbounds.back()["outbounds"] = selector;
  outbounds.push_back(baselineDocument()["outbounds"][4]);
  document["outbounds"] = outbounds;
  return document;
}

struct Case {
  StartArgs args;
  std::string text;
};

std::vector<Case> generatedCases() {
  const std::vector<std::pair<StartArgs, Json>> seeds = [] {
    StartArgs global = baselineArgs();
    global.mode = "global";
    return std::vector<std::pair<StartArgs, Json>>{
        {baselineArgs(), baselineDocument()}, {global, globalDocument()}, {baselineArgs(), wideDocument()}};
  }();
  std::vector<Case> cases;
  for (const auto& [args, document] : seeds) {
    cases.push_back({args, document.dump()});
    cases.push_back({args, document.dump(2)});
  }
  Dice dice(20270103);
  constexpr std::size_t generated = 4000;
  for (std::size_t i = 0; i < generated; ++i) {
    const auto& seed = seeds[dice.below(seeds.size())];
    Case made{seed.first, {}};
    Draft draft{seed.second, {}};
    const std::size_t treeMutations = dice.below(4);
    for (std::size_t m = 0; m < treeMutations; ++m) mutateTree(draft, dice);
    made.text = draft.text(dice.oneIn(2));
    if (dice.oneIn(8)) made.text = mutateText(std::move(made.text), dice);
    if (dice.oneIn(10)) mutateArgs(made.args, dice);
    cases.push_back(std::move(made));
  }
  return cases;
}

// The fuzz corpus in the fuzzer's form: mode, nodes and brand hosts on the
// first three lines, the document after them.
std::vector<Case> corpusCases() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir / "helper/fuzz/corpus/validator")) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  const auto split = [](std::string_view text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    for (auto comma = text.find(','); ; comma = text.find(',')) {
      parts.emplace_back(text.substr(0, comma));
      if (comma == std::string_view::npos) return parts;
      text.remove_prefix(comma + 1);
    }
  };
  std::vector<Case> cases;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string_view rest = content.view();
    const auto line = [&rest] {
      const auto end = rest.find('\n');
      const std::string_view taken = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      return taken;
    };
    Case made;
    made.args.mode = line();
    made.args.nodes = split(line());
    made.args.brandHosts = split(line());
    made.text = rest;
    cases.push_back(std::move(made));
  }
  return cases;
}

// One line that changes whenever anything the caller can see changes.
std::string outcomeOf(const Case& made, std::size_t index) {
  auto result = validateConfig(made.text, made.args);
  std::string line;
  if (!result.config) {
    line = "rejected " + result.rejection->code + " " + result.rejection->detail;
  } else {
    ValidatedConfig& config = *result.config;
    line = "accepted " + config.interfaceName;
    // Every third accepted case lacks the geoip file, so the refusal is seen too.
    std::map<std::string, std::string, std::less<>> paths{{"geosite-cn", R"(C:\run\geosite-cn.srs)"}};
    if (index % 3 != 0) paths.emplace("geoip-cn", R"(C:\run\geoip-cn.srs)");
    if (const auto refused = config.rewriteRuleSetPaths(paths)) line += " / " + refused->detail;
    line += " " + orbiq::sha256Hex(config.marshal());
  }
  return line;
}

std::string digestLine(std::size_t index, const std::string& outcome) {
  return std::to_string(index) + " " + orbiq::sha256Hex(outcome).substr(0, 16);
}

TEST(RecordedOutcomes, EveryGeneratedRequestIsAnsweredAsRecorded) {
  std::vector<Case> cases = corpusCases();
  ASSERT_FALSE(cases.empty());
  for (Case& made : generatedCases()) cases.push_back(std::move(made));

  std::vector<std::string> outcomes;
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    outcomes.push_back(outcomeOf(cases[i], i));
    if (outcomes.back().rfind("accepted", 0) == 0) ++accepted;
  }
  // The generator must keep reaching past the first checks, or the comparison says little.
  EXPECT_GT(accepted, cases.size() / 10);

  if (std::getenv("ORBIQ_RECORD_VALIDATOR_OUTCOMES") != nullptr) {
    std::filesystem::create_directories(outcomeFile.parent_path());
    std::ofstream out(outcomeFile, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < outcomes.size(); ++i) out << digestLine(i, outcomes[i]) << '\n';
    GTEST_SKIP() << "recorded " << outcomes.size() << " outcomes to " << outcomeFile;
  }

  std::ifstream in(outcomeFile, std::ios::binary);
  ASSERT_TRUE(in) << "no recorded outcomes at " << outcomeFile;
  std::vector<std::string> recorded;
  for (std::string line; std::getline(in, line);) recorded.push_back(line);
  ASSERT_EQ(recorded.size(), cases.size()) << "the generator changed: record again";
  std::size_t differing = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (digestLine(i, outcomes[i]) == recorded[i]) continue;
    if (++differing <= 5) {
      ADD_FAILURE() << "case " << i << " now answers: " << outcomes[i] << "\nmode " << cases[i].args.mode
                    << ", document:\n" << cases[i].text.substr(0, 4000);
    }
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace nexgate::testing
