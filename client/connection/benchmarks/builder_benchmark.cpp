// Building and serialising the engine document for a large node list, against
// a plain dump of a document of the same size: the difference is the builder's own cost.
#include "client/connection/engine_config_builder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using orbiq::connection::BuildOptions;
using orbiq::connection::ClientConfig;
using orbiq::connection::EngineConfigBuilder;
using orbiq::connection::Node;
using orbiq::connection::TunnelMode;

constexpr int nodeCount = 500;
constexpr const char* keyA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr const char* keyB = "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM=";

const std::vector<std::string> brandHosts = {"api.example.com", "API.example.net", "backup.example.org"};
const std::string probeUrl = "https://api.example.com/";
const std::map<std::string, std::string> ruleSetPaths = {{"geosite-cn", "C:/rules/geosite-cn.srs"},
                                                          {"geoip-cn", "C:/rules/geoip-cn.srs"}};

ClientConfig largeConfig() {
  ClientConfig config;
  config.dnsRemote = "https://1.1.1.1/dns-query";
  config.dnsDirect = "223.5.5.5";
  for (int i = 0; i < nodeCount; ++i) {
    Node node;
    node.id = "node-id-" + std::to_string(i);
    node.name = "节点 " + std::to_string(i);
    node.method = "2022-blake3-aes-256-gcm";
    node.port = 8000 + i;
    // Every tenth node on IPv6, every other one with a two-key password.
    node.server = i % 10 == 0 ? "2001:db8::" + std::to_string(i)
                              : "198.51." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    node.password = i % 2 == 0 ? std::string(keyA) : std::string(keyA) + ":" + keyB;
    if (i % 10 == 0) node.ipv6 = true;
    config.nodes.push_back(std::move(node));
  }
  return config;
}

BuildOptions ruleModeOptions() {
  BuildOptions options;
  options.mode = TunnelMode::rule;
  options.selectedNodeId = "node-id-250";
  options.hostBypass = true;
  return options;
}

void BM_BuildAndSerialize(benchmark::State& state) {
  const ClientConfig config = largeConfig();
  const BuildOptions options = ruleModeOptions();
  for (auto _ : state) {
    const auto result = EngineConfigBuilder::build(brandHosts, config, options, probeUrl, ruleSetPaths);
    std::string text = EngineConfigBuilder::serialize(result.document);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * nodeCount);
}
BENCHMARK(BM_BuildAndSerialize)->Unit(benchmark::kMicrosecond);

void BM_BuildOnly(benchmark::State& state) {
  const ClientConfig config = largeConfig();
  const BuildOptions options = ruleModeOptions();
  for (auto _ : state) {
    auto result = EngineConfigBuilder::build(brandHosts, config, options, probeUrl, ruleSetPaths);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * nodeCount);
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMicrosecond);

void BM_SerializeOnly(benchmark::State& state) {
  const auto built = EngineConfigBuilder::build(brandHosts, largeConfig(), ruleModeOptions(), probeUrl, ruleSetPaths);
  for (auto _ : state) {
    std::string text = EngineConfigBuilder::serialize(built.document);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * nodeCount);
}
BENCHMARK(BM_SerializeOnly)->Unit(benchmark::kMicrosecond);

// Baseline: the same document as plain (unordered) JSON, only dumped.
void BM_PlainDumpOfEquallyLargeDocument(benchmark::State& state) {
  const auto built = EngineConfigBuilder::build(brandHosts, largeConfig(), ruleModeOptions(), probeUrl, ruleSetPaths);
  const nlohmann::json plain = nlohmann::json::parse(EngineConfigBuilder::serialize(built.document));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = plain.dump(2);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * nodeCount);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlainDumpOfEquallyLargeDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
