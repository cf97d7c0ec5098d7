#include "tools/control_plane/default_nodes.h"

#include "common/base64.h"
#include "common/random.h"

namespace orbiq::control_plane {

namespace {

// The only method the client's node check accepts; its keys are 32 bytes.
constexpr const char* shadowsocksMethod = "2022-blake3-aes-256-gcm";
constexpr std::size_t keyBytes = 32;
constexpr int shadowsocksPort = 8388;

struct SeedNode {
  const char* id;
  const char* name;
  const char* region;
  const char* groupId;
  const char* server;
  bool free;
};

constexpr SeedNode seedNodes[] = {
    {"hk-01", "香港 01", "HK", "asia", "203.0.113.10", true},
    {"jp-01", "东京 01", "JP", "asia", "203.0.113.20", false},
    {"us-01", "洛杉矶 01", "US", "north-america", "198.51.100.10", false},
    {"us-02", "纽约 01", "US", "north-america", "198.51.100.20", false},
};

// Left alone by /__dev/reset, which empties only the account tables.
constexpr const char* keyTable = "CREATE TABLE IF NOT EXISTS node_keys (node_id TEXT PRIMARY KEY, key TEXT NOT NULL)";

std::string storedKey(SqliteDatabase& database, const std::string& nodeId) {
  Statement existing(database, "SELECT key FROM node_keys WHERE node_id = ?1", nodeId);
  if (existing.step()) return existing.text(0);
  std::string key = base64Encode(secureRandomBytes(keyBytes));
  Statement(database, "INSERT INTO node_keys (node_id, key) VALUES (?1, ?2)", nodeId, key).run();
  return key;
}

}  // namespace

NodeCatalogue defaultNodeCatalogue(SqliteDatabase& database) {
  database.execute(keyTable);
  NodeCatalogue catalogue;
  catalogue.groups = {{"asia", "亚洲"}, {"north-america", "北美"}};
  for (const SeedNode& seed : seedNodes) {
    ProxyNode node;
    node.id = seed.id;
    node.name = seed.name;
    node.region = seed.region;
    node.groupId = seed.groupId;
    node.server = seed.server;
    node.port = shadowsocksPort;
    node.method = shadowsocksMethod;
    node.password = storedKey(database, node.id);
    node.ipv6 = false;
    node.free = seed.free;
    catalogue.nodes.push_back(std::move(node));
  }
  return catalogue;
}

}  // namespace orbiq::control_plane
