#include "client/connection/testing/leak_probes.h"

#include "client/connection/testing/tunnel_network.h"
#include "common/endpoint.h"
#include "helper/platform/linux/owned_fd.h"
#include "helper/tests/network_namespace.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string_view>

namespace orbiq::connection::testing {

namespace {

using namespace std::chrono_literals;
using nexgate::testing::CommandOutput;
using nexgate::testing::runCommand;

constexpr int answerLimitMs = 1000;
constexpr const char* publicV6Address = "2001:db8:77::20";
constexpr const char* lanV4Address = "192.168.77.10";
constexpr const char* lanV6Address = "fd00:77::10";

std::uint16_t freshIdentifier() {
  static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(std::random_device{}())};
  return next.fetch_add(1);
}

// Sends one datagram on a socket connected to the target and waits for an
// answer the check accepts: "answered", the socket's error, or "timeout".
std::string exchange(int family, int type, int protocol, const char* address, std::uint16_t port,
                     const std::string& request, const std::function<bool(std::string_view)>& isAnswer) {
  const auto parsed = IpAddress::parse(address);
  if (!parsed) return std::string("not an address: ") + address;
  const auto target = parsed->socketAddress(port);
  const nexgate::OwnedFd socket(::socket(family, type | SOCK_CLOEXEC, protocol));
  if (socket.get() < 0) return std::string("socket: ") + std::strerror(errno);
  if (::connect(socket.get(), target.get(), target.length) != 0) return std::strerror(errno);
  if (::send(socket.get(), request.data(), request.size(), 0) < 0) return std::strerror(errno);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerLimitMs);
  std::array<char, 2048> buffer{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return "timeout";
    pollfd waiting{socket.get(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return "timeout";
    const ssize_t got = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
    if (got < 0) return std::strerror(errno);  // an ICMP error the kernel tied to the socket
    if (isAnswer(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return "answered";
  }
}

int familyOf(const char* address) { return std::string_view(address).find(':') == std::string_view::npos ? AF_INET : AF_INET6; }

std::string probeUdp(const char* address) {
  const std::string payload = "orbiq leak probe " + std::to_string(freshIdentifier());
  return exchange(familyOf(address), SOCK_DGRAM, 0, address, LeakProbeTargets::probePort, payload,
                  [&](std::string_view answer) { return answer == payload; });
}

std::string probeDns(const char* address) {
  const std::uint16_t id = freshIdentifier();
  // A recursive query for "probe.orbiq.test", type A, class IN.
  std::string query{static_cast<char>(id >> 8), static_cast<char>(id & 0xff), 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  for (const std::string_view label : {"probe", "orbiq", "test"}) {
    query += static_cast<char>(label.size());
    query += label;
  }
  query += std::string("\0\0\x01\0\x01", 5);
  return exchange(familyOf(address), SOCK_DGRAM, 0, address, LeakProbeTargets::dnsPort, query,
                  [&](std::string_view answer) {
                    return answer.size() >= 12 && answer.substr(0, 2) == query.substr(0, 2) &&
                           (static_cast<unsigned char>(answer[2]) & 0x80) != 0;
                  });
}

std::uint16_t internetChecksum(std::string_view bytes) {
  std::uint32_t sum = 0;
  for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
    sum += (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])) << 8) |
           static_cast<unsigned char>(bytes[index + 1]);
  }
  if (bytes.size() % 2 != 0) sum += static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.back())) << 8;
  while ((sum >> 16) != 0) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// An echo request on a raw socket; the kernel fills in the ICMPv6 checksum.
std::string probeIcmp(const char* address) {
  const bool v4 = familyOf(address) == AF_INET;
  const std::uint16_t id = freshIdentifier();
  std::string request{static_cast<char>(v4 ? 8 : 128), 0, 0, 0, static_cast<char>(id >> 8), static_cast<char>(id & 0xff),
                      0, 1};
  request += "orbiq leak probe";
  if (v4) {
    const std::uint16_t checksum = internetChecksum(request);
    request[2] = static_cast<char>(checksum >> 8);
    request[3] = static_cast<char>(checksum & 0xff);
  }
  return exchange(v4 ? AF_INET : AF_INET6, SOCK_RAW, v4 ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6}, address, 0, request,
                  [&](std::string_view answer) {
                    if (v4) {  // a raw IPv4 socket reads the IP header too
                      if (answer.empty()) return false;
                      answer.remove_prefix(std::min<std::size_t>(answer.size(), (answer[0] & 0x0f) * 4U));
                    }
                    return answer.size() >= 8 && static_cast<unsigned char>(answer[0]) == (v4 ? 0 : 129) &&
                           answer.substr(4, 2) == request.substr(4, 2);
                  });
}

std::string probeOnce(const ProbeKind& kind) {
  const char* address = LeakProbeTargets::address(kind.target, kind.family);
  switch (kind.protocol) {
    case ProbeProtocol::tcp: {
      const std::string outcome = nexgate::testing::connectOutcome(address, LeakProbeTargets::probePort);
      return outcome == "ok" ? "answered" : outcome;
    }
    case ProbeProtocol::udp: return probeUdp(address);
    case ProbeProtocol::icmp: return probeIcmp(address);
    case ProbeProtocol::dns: return probeDns(address);
  }
  return "unknown probe";
}

int boundDatagramSocket(const char* address, std::uint16_t port) {
  const auto parsed = IpAddress::parse(address);
  if (!parsed) return -1;
  const auto local = parsed->socketAddress(port);
  const int descriptor = ::socket(local.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor >= 0 && ::bind(descriptor, local.get(), local.length) != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

const char* LeakProbeTargets::address(ProbeTarget target, ProbeFamily family) {
  const bool v4 = family == ProbeFamily::v4;
  switch (target) {
    case ProbeTarget::publicAddress: return v4 ? TunnelNetwork::blockedAddress : publicV6Address;
    case ProbeTarget::lan: return v4 ? lanV4Address : lanV6Address;
    case ProbeTarget::node: return v4 ? "198.51.100.10" : nodeV6Address;
  }
  return "";
}

LeakProbeTargets::LeakProbeTargets(TunnelNetwork& network) : network_(network) {}

LeakProbeTargets::~LeakProbeTargets() {
  if (responder_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopDescriptor_, &one, sizeof one);
    responder_.join();
  }
  if (stopDescriptor_ >= 0) ::close(stopDescriptor_);
  for (const int listener : listeners_) ::close(listener);
}

std::string LeakProbeTargets::setUp(std::uint16_t nodePort) {
  const std::string& client = network_.clientNamespace();
  const std::string& server = network_.serverNamespace();
  const std::string& clientEnd = network_.clientInterface();
  const std::string& serverEnd = network_.serverInterface();
  // The node's IPv4 address is one of the network's own nodes; the public IPv4 one its blocked address.
  const std::vector<std::vector<std::string>> commands{
      {"ip", "-n", client, "address", "add", "192.168.77.2/24", "dev", clientEnd},
      {"ip", "-n", client, "address", "add", "2001:db8:77::2/64", "dev", clientEnd, "nodad"},
      {"ip", "-n", client, "address", "add", "fd00:77::2/64", "dev", clientEnd, "nodad"},
      {"ip", "-n", server, "address", "add", std::string(lanV4Address) + "/24", "dev", serverEnd},
      {"ip", "-n", server, "address", "add", std::string(lanV6Address) + "/64", "dev", serverEnd, "nodad"},
      {"ip", "-n", server, "address", "add", std::string(publicV6Address) + "/64", "dev", serverEnd, "nodad"},
      {"ip", "-n", server, "address", "add", std::string(nodeV6Address) + "/64", "dev", serverEnd, "nodad"}};
  for (const auto& command : commands) {
    const CommandOutput output = runCommand(command);
    if (output.status != 0) return command[5] + ": " + output.text;
  }
  std::vector<int> datagramSockets;
  const std::string failed = nexgate::testing::inNamespace(server, [&]() -> std::string {
    for (const ProbeKind& kind : allProbeKinds()) {
      if (kind.protocol != ProbeProtocol::tcp) continue;
      const char* at = address(kind.target, kind.family);
      const int listener = nexgate::testing::listeningSocket(at, probePort);
      if (listener < 0) return std::string("cannot listen on ") + at;
      listeners_.push_back(listener);
      for (const std::uint16_t port : {probePort, dnsPort}) {
        const int socket = boundDatagramSocket(at, port);
        if (socket < 0) return std::string("cannot bind UDP on ") + at + ": " + std::strerror(errno);
        datagramSockets.push_back(socket);
      }
    }
    const int nodeListener = nexgate::testing::listeningSocket(nodeV6Address, nodePort);
    if (nodeListener < 0) return "cannot listen on the IPv6 node";
    listeners_.push_back(nodeListener);
    return {};
  });
  stopDescriptor_ = ::eventfd(0, EFD_CLOEXEC);
  if (!failed.empty() || stopDescriptor_ < 0) {
    for (const int socket : datagramSockets) ::close(socket);
    return failed.empty() ? "eventfd failed" : failed;
  }
  responder_ = std::thread([this, sockets = std::move(datagramSockets)]() mutable {
    respond(std::move(sockets), stopDescriptor_);
  });

  // Nothing is armed yet, so every probe must pass. A fresh veth pair may lose
  // its first neighbour discovery on a busy machine: a few rounds.
  std::string unanswered;
  for (int round = 0; round < 5; ++round) {
    unanswered.clear();
    for (const auto& [kind, outcome] : probeAll()) {
      if (outcome.verdict != Verdict::passed) unanswered += probeName(kind) + " (" + outcome.detail + ") ";
    }
    if (unanswered.empty()) return {};
  }
  return "unanswered before anything is armed: " + unanswered;
}

void LeakProbeTargets::respond(std::vector<int> sockets, int stopDescriptor) {
  std::vector<pollfd> waiting;
  for (const int socket : sockets) waiting.push_back({socket, POLLIN, 0});
  waiting.push_back({stopDescriptor, POLLIN, 0});
  std::array<char, 2048> buffer{};
  while (::poll(waiting.data(), waiting.size(), -1) >= 0 && waiting.back().revents == 0) {
    for (std::size_t index = 0; index + 1 < waiting.size(); ++index) {
      if ((waiting[index].revents & POLLIN) == 0) continue;
      sockaddr_storage from{};
      socklen_t length = sizeof from;
      const ssize_t got = ::recvfrom(waiting[index].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) continue;
      // Sockets come in pairs per address: the echo, then the name server, which marks its copy a response.
      if (index % 2 == 1 && got >= 12) buffer[2] = static_cast<char>(buffer[2] | 0x80);
      ::sendto(waiting[index].fd, buffer.data(), static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
               length);
    }
  }
  for (const int socket : sockets) ::close(socket);
}

ProbeOutcomes LeakProbeTargets::probeAll() const {
  const std::vector<ProbeKind> kinds = allProbeKinds();
  std::vector<std::string> details(kinds.size());
  std::vector<std::thread> probes;
  probes.reserve(kinds.size());
  for (std::size_t index = 0; index < kinds.size(); ++index) {
    probes.emplace_back([&, index] {
      const std::string entered = nexgate::testing::enterNetworkNamespace(network_.clientNamespace());
      details[index] = entered.empty() ? probeOnce(kinds[index]) : entered;
    });
  }
  for (std::thread& probe : probes) probe.join();
  ProbeOutcomes outcomes;
  for (std::size_t index = 0; index < kinds.size(); ++index) {
    const Verdict verdict = details[index] == "answered" ? Verdict::passed : Verdict::blocked;
    outcomes[kinds[index]] = ProbeOutcome{verdict, details[index]};
  }
  return outcomes;
}

MatrixRow verdictsOf(const ProbeOutcomes& outcomes) {
  MatrixRow row;
  for (const auto& [kind, outcome] : outcomes) row[kind] = outcome.verdict;
  return row;
}

}  // namespace orbiq::connection::testing
