#pragma once

#include "client/connection/testing/leak_matrix.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orbiq::connection::testing {

class TunnelNetwork;

// What one probe came to: its verdict and what the socket said ("answered",
// "refused", "Operation not permitted", "timeout", ...).
struct ProbeOutcome {
  Verdict verdict = Verdict::blocked;
  std::string detail;
};
using ProbeOutcomes = std::map<ProbeKind, ProbeOutcome>;

// Everything the kill-switch matrix probes, inside a TunnelNetwork: a public
// address, a LAN address and a node, each over IPv4 and IPv6, all held by the
// server namespace. Each answers TCP (a listener), UDP (an echo), ICMP (the
// kernel) and DNS on port 53 (any query gets a reply with its identifier).
// The client namespace gets addresses in the same subnets. The stand-in
// engine routes nothing into its interface, so a probe that passes has gone
// straight to its target, outside the tunnel.
class LeakProbeTargets {
 public:
  static constexpr std::uint16_t probePort = 9080;  // TCP and UDP
  static constexpr std::uint16_t dnsPort = 53;
  static constexpr const char* nodeV6Address = "2001:db8:77::10";

  static const char* address(ProbeTarget target, ProbeFamily family);

  explicit LeakProbeTargets(TunnelNetwork& network);
  ~LeakProbeTargets();
  LeakProbeTargets(const LeakProbeTargets&) = delete;
  LeakProbeTargets& operator=(const LeakProbeTargets&) = delete;

  // Adds the addresses, the listeners (also the IPv6 node's on nodePort) and
  // the responder, then checks that every probe passes while nothing is
  // armed; empty on success, else what failed.
  std::string setUp(std::uint16_t nodePort);

  // Every probe at once, each on a thread of its own inside the client namespace.
  ProbeOutcomes probeAll() const;

 private:
  void respond(std::vector<int> sockets, int stopDescriptor);

  TunnelNetwork& network_;
  std::vector<int> listeners_;
  int stopDescriptor_ = -1;
  std::thread responder_;
};

MatrixRow verdictsOf(const ProbeOutcomes& outcomes);

}  // namespace orbiq::connection::testing
