#pragma once

#include "helper/tests/network_namespace.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orbiq::connection::testing {

// Two network namespaces joined by a veth pair. "client" holds the helper,
// its engine and the probes; "server" holds the nodes (TCP listeners whose
// connections a thread of the object accepts and closes, so they answer for as
// long as the world runs) and one more listener the kill switch must refuse.
// Everything goes with the object, also after a failed set-up.
class TunnelNetwork {
 public:
  static constexpr const char* blockedAddress = "198.51.100.20";
  static constexpr std::uint16_t blockedPort = 8080;
  static constexpr std::uint16_t nodePort = 8388;
  // Lies in the /30 the stand-in gives its interface, so the kernel routes it into the tunnel.
  static constexpr const char* tunnelPeerAddress = "172.19.0.2";

  // Why this machine cannot build the network (not root, no TUN, no nft); empty when it can.
  static std::string unavailableReason();
  // "198.51.100.<10 + index>"
  static std::string nodeAddress(std::size_t index);

  TunnelNetwork();
  ~TunnelNetwork();
  TunnelNetwork(const TunnelNetwork&) = delete;
  TunnelNetwork& operator=(const TunnelNetwork&) = delete;

  // Builds the namespaces with `nodes` node listeners and the blocked one, and
  // checks that each is reachable before any helper runs; empty on success.
  std::string setUp(std::size_t nodes);

  const std::string& clientNamespace() const { return client_->name(); }
  const std::string& serverNamespace() const { return server_->name(); }
  // The two ends of the veth pair, in the client and the server namespace.
  const std::string& clientInterface() const { return clientEnd_; }
  const std::string& serverInterface() const { return serverEnd_; }

  // A TCP connect from the client namespace: "ok", "refused", "timeout", ...
  std::string probe(const std::string& address, std::uint16_t port) const;
  // A node going dark: its listener closed (connects are refused), or its address gone (connects time out).
  void closeListener(const std::string& address);
  bool removeAddress(const std::string& address);
  // Listens on a node address again, adding the address when it was removed; empty on success.
  std::string addNode(const std::string& address);
  // Any address answering TCP connects on that port in the server namespace; empty on success.
  std::string answer(const std::string& address, std::uint16_t port);
  // Sends the client namespace's traffic for every address to the server
  // namespace, so whatever answers there is reachable as on the internet.
  std::string routeEverythingToServer();
  // Holds back every packet the server namespace sends from that address
  // (traffic control), so a connect to it takes that long; empty on success.
  std::string delayRepliesFrom(const std::string& address, int milliseconds);

  // A command run inside the client namespace; its exit status is zero.
  bool inClient(std::vector<std::string> command, std::string* output = nullptr) const;
  std::string clientTables() const;
  // Sends datagrams from the client namespace into the tunnel; "ok" or the error.
  std::string sendIntoTunnel(int datagrams, std::size_t bytes) const;

 private:
  std::string listen(const std::string& address, std::uint16_t port);
  void acceptUntilStopped();

  std::unique_ptr<nexgate::testing::NetworkNamespace> client_;
  std::unique_ptr<nexgate::testing::NetworkNamespace> server_;
  std::string clientEnd_;
  std::string serverEnd_;
  std::mutex listenersMutex_;
  std::condition_variable stopWake_;
  bool stopping_ = false;
  std::map<std::string, int> listeners_;  // "address:port" to descriptor, under the mutex
  std::thread acceptor_;
  int delayedBands_ = 0;
};

}  // namespace orbiq::connection::testing
