// Whitelist check of the largest document a start may carry (600 outbounds,
// 512 nodes, 16 brand hosts), beside plain parsing of the same text with the
// repository's tree and with nlohmann::json as the baseline, plus the
// marshalling for the engine.
#include "helper/tests/validator_documents.h"
#include "helper/validator/config_validator.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr int nodeCount = 512;
constexpr int outboundCount = 600;
constexpr int brandHostCount = 16;

std::string nodeAddress(int i) { return "198.51." + std::to_string(100 + i / 256) + "." + std::to_string(i % 256); }

struct Workload {
  nexgate::StartArgs args;
  std::string text;
};

Workload maximalWorkload() {
  using Json = nlohmann::ordered_json;
  Workload workload;
  workload.args.mode = "rule";
  for (int i = 0; i < nodeCount; ++i) workload.args.nodes.push_back(nodeAddress(i) + ":8388");
  Json brandDomains = Json::array();
  for (int i = 0; i < brandHostCount; ++i) {
    workload.args.brandHosts.push_back("api" + std::to_string(i) + ".orbiq.example");
    brandDomains.push_back(workload.args.brandHosts.back());
  }

  // Three outbounds are the groups and direct; the rest are nodes, some reused.
  Json outbounds = Json::array();
  Json tags = Json::array();
  Json excluded = Json::array();
  for (int i = 0; i < outboundCount - 3; ++i) {
    const std::string tag = "node-" + std::to_string(i);
    outbounds.push_back({{"type", "shadowsocks"}, {"tag", tag}, {"server", nodeAddress(i % nodeCount)},
                         {"server_port", 8388}, {"method", "2022-blake3-aes-256-gcm"},
                         {"password", std::string(nexgate::testing::keyA) + ":" + nexgate::testing::keyB}});
    tags.push_back(tag);
  }
  for (int i = 0; i < nodeCount; ++i) excluded.push_back(nodeAddress(i) + "/32");
  Json selectorMembers = Json::array({"auto"});
  for (const auto& tag : tags) selectorMembers.push_back(tag);
  outbounds.push_back({{"type", "urltest"}, {"tag", "auto"}, {"outbounds", tags},
                       {"url", "https://api0.orbiq.example/"}, {"interval", "1m"}, {"tolerance", 50},
                       {"idle_timeout", "30m"}, {"interrupt_exist_connections", true}});
  outbounds.push_back({{"type", "selector"}, {"tag", "proxy"}, {"outbounds", selectorMembers},
                       {"default", "auto"}, {"interrupt_exist_connections", true}});
  outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});

  // The test baseline, grown to the limits.
  Json document = nexgate::testing::baselineDocument();
  document["dns"]["rules"][0]["domain"] = brandDomains;
  document["inbounds"][0]["route_exclude_address"] = excluded;
  document["outbounds"] = outbounds;
  document["route"]["rules"][4]["domain"] = brandDomains;
  workload.text = document.dump(2);  // indented, as the builder sends it
  return workload;
}

const Workload& workload() {
  static const Workload built = [] {
    Workload made = maximalWorkload();
    const auto check = nexgate::validateConfig(made.text, made.args);
    if (!check.config) throw std::logic_error("benchmark document rejected: " + check.rejection->detail);
    return made;
  }();
  return built;
}

void setCounters(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(workload().text.size()));
  state.counters["document_bytes"] = static_cast<double>(workload().text.size());
}

void BM_ParseNlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(workload().text));
  setCounters(state);
}

void BM_ParseTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orbiq::json::parse(workload().text));
  setCounters(state);
}

void BM_ValidateConfig(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nexgate::validateConfig(workload().text, workload().args));
  setCounters(state);
}

void BM_ValidateRewriteMarshal(benchmark::State& state) {
  for (auto _ : state) {
    auto result = nexgate::validateConfig(workload().text, workload().args);
    auto failed = result.config->rewriteRuleSetPaths({{"geosite-cn", "C:\\run\\geosite-cn.srs"},
                                                      {"geoip-cn", "C:\\run\\geoip-cn.srs"}});
    benchmark::DoNotOptimize(failed);
    benchmark::DoNotOptimize(result.config->marshal());
  }
  setCounters(state);
}

// The marshalling alone, of a document already checked and rewritten.
void BM_Marshal(benchmark::State& state) {
  auto result = nexgate::validateConfig(workload().text, workload().args);
  (void)result.config->rewriteRuleSetPaths({{"geosite-cn", "C:\\run\\geosite-cn.srs"},
                                            {"geoip-cn", "C:\\run\\geoip-cn.srs"}});
  for (auto _ : state) benchmark::DoNotOptimize(result.config->marshal());
  setCounters(state);
}

}  // namespace

BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateConfig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateRewriteMarshal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Marshal)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
