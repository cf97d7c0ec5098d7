// The client's builder and the helper's whitelist describe one document from
// two sides. For many generated client configurations the builder either
// raises one of its documented errors or produces a document the helper
// accepts with the arguments the tunnel controller sends.
#include "client/connection/engine_config_builder.h"
#include "common/base64.h"
#include "common/endpoint.h"
#include "common/text.h"
#include "helper/validator/config_validator.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace orbiq::connection {
namespace {

class ConfigGenerator {
 public:
  explicit ConfigGenerator(std::uint32_t seed) : random_(seed) {}

  struct Case {
    ClientConfig config;
    std::vector<std::string> brandHosts;
    BuildOptions options;
    std::map<std::string, std::string> ruleSetPaths;
  };

  Case next() {
    Case generated;
    const int nodeCount = pick(0, 12);
    for (int i = 0; i < nodeCount; ++i) generated.config.nodes.push_back(node());
    generated.config.dnsRemote = dnsServer();
    generated.config.dnsDirect = dnsServer();

    const int hostCount = pick(1, 16);
    for (int i = 0; i < hostCount; ++i) generated.brandHosts.push_back(brandHost());

    generated.options.mode = chance(2) ? TunnelMode::rule : TunnelMode::global;
    generated.options.blockLan = chance(2);
    generated.options.hostBypass = chance(2);
    if (chance(3) && nodeCount > 0) {
      generated.options.selectedNodeId = generated.config.nodes[static_cast<std::size_t>(pick(0, nodeCount - 1))].id;
    } else if (chance(4)) {
      generated.options.selectedNodeId = "no-such-node";
    }
    if (chance(2)) generated.ruleSetPaths["geosite-cn"] = "/var/lib/orbiq/rules/geosite-cn-v1.srs";
    if (chance(2)) generated.ruleSetPaths["geoip-cn"] = "/var/lib/orbiq/rules/geoip-cn-v1.srs";
    return generated;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int oneIn) { return pick(1, oneIn) == 1; }
  template <class T>
  const T& oneOf(const std::vector<T>& values) {
    return values[static_cast<std::size_t>(pick(0, static_cast<int>(values.size()) - 1))];
  }

  std::string key() {
    std::string bytes(32, '\0');
    for (char& byte : bytes) byte = static_cast<char>(pick(0, 255));
    return base64Encode(bytes);
  }

  Node node() {
    Node node;
    node.id = "n" + std::to_string(pick(0, 9));  // ids repeat on purpose
    node.name = "节点 " + node.id;
    node.method = chance(8) ? oneOf<std::string>({"aes-256-gcm", "2022-blake3-aes-128-gcm", ""})
                            : "2022-blake3-aes-256-gcm";
    node.server = oneOf<std::string>({"203.0.113.7", "198.51.100.20", "192.0.2.1", "203.0.113.7", "2001:db8::1",
                                      "2001:DB8:0:0::2", "::ffff:198.51.100.9", "node.example.com", "fe80::1%eth0",
                                      "", "256.1.1.1"});
    node.port = chance(10) ? oneOf<std::int64_t>({0, -1, 65536}) : pick(1, 65535);
    switch (pick(0, 9)) {
      case 0: node.password = key() + ":" + key() + ":" + key(); break;
      case 1: node.password = key().substr(1); break;
      case 2: node.password = "short"; break;
      case 3:
      case 4: node.password = key() + ":" + key(); break;
      default: node.password = key();
    }
    if (!chance(3)) node.ipv6 = chance(2);
    return node;
  }

  std::string dnsServer() {
    return oneOf<std::string>({"1.1.1.1", "223.5.5.5", " 8.8.8.8 ", "2606:4700:4700::1111", "https://1.1.1.1",
                               "https://1.1.1.1/dns-query", "https://[2606:4700:4700::1111]:443/q", "tls://8.8.8.8:853",
                               "udp://223.5.5.5:53", "tcp://[::1]", "HTTPS://9.9.9.9", "dns.google", "",
                               "https://dns.google/dns-query", "quic://1.1.1.1", "https://[::1"});
  }

  std::string brandHost() {
    std::string host = oneOf<std::string>({"api", "edge", "cdn", "a-b", "x1"}) + std::to_string(pick(0, 50)) + "." +
                       oneOf<std::string>({"example.com", "example.net", "orbiq.example", "sub.example.org"});
    // The helper lower-cases brand hosts; the builder must match them case-blind too.
    if (chance(3)) host[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[0])));
    if (chance(6)) {
      for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return host;
  }

  std::mt19937 random_;
};

// What the tunnel controller sends with a start: the usable nodes' endpoints.
std::vector<std::string> nodeEndpoints(const ClientConfig& config) {
  std::vector<std::string> endpoints;
  for (const Node& node : config.nodes) {
    if (EngineConfigBuilder::acceptNode(node)) endpoints.push_back(joinHostPort(node.server, static_cast<int>(node.port)));
  }
  return endpoints;
}

const std::set<std::string> documentedCodes = {"no_nodes", "ntp_invalid", "dns_invalid"};

TEST(BuilderValidatorAgreement, EveryBuiltDocumentPassesTheWhitelist) {
  int built = 0;
  int refused = 0;
  for (std::uint32_t seed : {1u, 2u, 3u, 20261216u}) {
    ConfigGenerator generator(seed);
    for (int round = 0; round < 1500; ++round) {
      const auto generated = generator.next();
      const std::string context = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      BuildResult result;
      try {
        result = EngineConfigBuilder::build(generated.brandHosts, generated.config, generated.options,
                                            "https://" + toLowerAscii(generated.brandHosts.front()) + "/",
                                            generated.ruleSetPaths);
      } catch (const ConfigBuildException& error) {
        ASSERT_TRUE(documentedCodes.count(error.code())) << context << ": " << error.what();
        ++refused;
        continue;
      }
      nexgate::StartArgs args;
      args.config = EngineConfigBuilder::serialize(result.document);
      args.mode = generated.options.mode == TunnelMode::rule ? "rule" : "global";
      args.nodes = nodeEndpoints(generated.config);
      args.brandHosts = generated.brandHosts;
      auto validation = nexgate::validateConfig(args.config, args);
      ASSERT_TRUE(validation.config) << context << ": " << validation.rejection->detail << "\n" << args.config;
      ++built;

      // What the helper writes for the engine passes the same check again.
      if (result.ruleSetsUsed) {
        ASSERT_FALSE(validation.config->rewriteRuleSetPaths(
            {{"geosite-cn", "/tmp/tun-x/geosite-cn.srs"}, {"geoip-cn", "/tmp/tun-x/geoip-cn.srs"}}));
      }
      const std::string marshalled = validation.config->marshal();
      const auto again = nexgate::validateConfig(marshalled, args);
      ASSERT_TRUE(again.config) << context << ": " << again.rejection->detail;
      EXPECT_EQ(validation.config->interfaceName, "tun0");
    }
  }
  // The generator must exercise both outcomes, or it proves nothing.
  EXPECT_GT(built, 1000);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace orbiq::connection
