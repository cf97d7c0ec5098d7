#include "helper/platform/network_facts.h"
#include "helper/tests/platform_test_support.h"
#include "helper/tests/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

// Pushes bytes through the loopback interface and reads them back.
void sendOverLoopback(std::size_t count) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  std::thread writer([client, count] {
    const std::vector<char> bytes(count, 'x');
    std::size_t sent = 0;
    while (sent < count) {
      const ssize_t written = ::write(client, bytes.data() + sent, count - sent);
      if (written <= 0) break;
      sent += static_cast<std::size_t>(written);
    }
  });
  std::size_t received = 0;
  char buffer[8192];
  while (received < count) {
    const ssize_t got = ::read(peer, buffer, sizeof buffer);
    if (got <= 0) break;
    received += static_cast<std::size_t>(got);
  }
  writer.join();
  EXPECT_EQ(received, count);
  ::close(peer);
  ::close(client);
  ::close(server);
}

TEST(InterfaceCounters, LoopbackCountersGrowWithTraffic) {
  const InterfaceCounters before = interfaceCounters("lo");
  sendOverLoopback(1 << 16);
  const InterfaceCounters after = interfaceCounters("lo");
  EXPECT_GE(after.bytesSent, before.bytesSent + (1 << 16));
  EXPECT_GE(after.bytesReceived, before.bytesReceived + (1 << 16));
}

TEST(InterfaceCounters, ZerosForMissingInterfacesAndNamesThatLeaveTheFolder) {
  sendOverLoopback(1024);  // a name that sneaks its way to "lo" would read non-zero
  for (const char* name : {"", "nexgate-none0", "..", "../net/lo", "lo/../lo", "lo/"}) {
    SCOPED_TRACE(name);
    const InterfaceCounters counters = interfaceCounters(name);
    EXPECT_EQ(counters.bytesSent, 0u);
    EXPECT_EQ(counters.bytesReceived, 0u);
  }
}

// Plays the system bus just far enough for one method call to arrive: answers
// the authentication and the Hello call, then collects what follows.
class FakeSystemBus {
 public:
  FakeSystemBus() : listener_(testing::boundUnixSocket(path(), SOCK_STREAM)) { ::listen(listener_, 1); }
  ~FakeSystemBus() { ::close(listener_); }
  FakeSystemBus(const FakeSystemBus&) = delete;
  FakeSystemBus& operator=(const FakeSystemBus&) = delete;

  std::string path() const { return (folder_ / "system_bus_socket").string(); }

  // Everything the client sent after the Hello call, up to the needle or the end.
  std::string serveOneClient(const std::string& needle) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 10'000) != 1) return "(no client)";
    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const timeval patience{10, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string seen;
    if (authenticate(peer, seen) && seen.size() >= 12 && seen[0] == 'l') {
      const auto helloSerial = static_cast<std::uint32_t>(static_cast<unsigned char>(seen[8]) |
                                                          static_cast<unsigned char>(seen[9]) << 8 |
                                                          static_cast<unsigned char>(seen[10]) << 16 |
                                                          static_cast<unsigned char>(seen[11]) << 24);
      const std::string reply = helloReply(helloSerial);
      if (::write(peer, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size())) {
        while (seen.find(needle) == std::string::npos && readMore(peer, seen)) {
        }
      }
    }
    ::close(peer);
    return seen;
  }

 private:
  static bool readMore(int peer, std::string& into) {
    char buffer[4096];
    const ssize_t got = ::read(peer, buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  // The text lines of the authentication; leaves the bytes after BEGIN in rest.
  static bool authenticate(int peer, std::string& rest) {
    std::string text;
    for (;;) {
      const std::size_t end = text.find("\r\n");
      if (end == std::string::npos) {
        if (!readMore(peer, text)) return false;
        continue;
      }
      const std::string line = text.substr(0, end);
      text.erase(0, end + 2);
      std::string answer;
      // "AUTH EXTERNAL" with the user id right away, or with it in a DATA line after our DATA prompt.
      const bool auth = line.find("AUTH EXTERNAL") != std::string::npos;
      if (auth && line.ends_with("EXTERNAL")) answer = "DATA\r\n";
      if ((auth && !line.ends_with("EXTERNAL")) || line.starts_with("DATA")) {
        answer = "OK 0123456789abcdef0123456789abcdef\r\n";
      }
      if (line == "NEGOTIATE_UNIX_FD") answer = "AGREE_UNIX_FD\r\n";
      if (line == "BEGIN") {
        rest = text;
        while (rest.size() < 12 && readMore(peer, rest)) {
        }
        return true;
      }
      if (!answer.empty() && ::write(peer, answer.data(), answer.size()) < 0) return false;
    }
  }

  // A little-endian method return to the Hello call carrying the unique name ":1.1".
  static std::string helloReply(std::uint32_t helloSerial) {
    std::string message("l\x02\x01\x01", 4);
    const auto u32 = [&message](std::uint32_t value) {
      for (int shift = 0; shift < 32; shift += 8) message += static_cast<char>((value >> shift) & 0xff);
    };
    u32(9);   // body length
    u32(1);   // our serial
    u32(15);  // header fields
    message.append("\x05\x01u\x00", 4);
    u32(helloSerial);                         // reply serial
    message.append("\x08\x01g\x00\x01s\x00", 7);  // body signature "s"
    message += '\0';                          // header padding to 8
    u32(4);
    message.append(":1.1\0", 5);
    return message;
  }

  testing::TemporaryDirectory folder_;
  int listener_;
};

TEST(LinkEvents, WakeWhenAnInterfaceComesAndGoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace and a TUN device";
  std::string skipped;
  // A network namespace of this thread's own, so the host's interfaces are never touched.
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = "cannot unshare the network namespace";
      return;
    }
    const std::unique_ptr<LinkEvents> events = LinkEvents::open();
    ASSERT_NE(events, nullptr);
    EXPECT_FALSE(events->wait(std::chrono::milliseconds(50))) << "nothing changed";
    const int device = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (device < 0) {
      skipped = "no /dev/net/tun";
      return;
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "lnk0", IFNAMSIZ - 1);
    ASSERT_EQ(::ioctl(device, TUNSETIFF, &request), 0);
    EXPECT_TRUE(events->wait(std::chrono::seconds(2))) << "the new interface is announced";
    ::close(device);  // a device nobody holds open goes away
    EXPECT_TRUE(events->wait(std::chrono::seconds(2))) << "and so is its removal";
  }).join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(FlushDnsCache, CallsTheResolverFlushOverTheSystemBus) {
  FakeSystemBus bus;
  const testing::ScopedEnvironment address("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus.path());
  std::thread flusher(flushDnsCache);
  const std::string call = bus.serveOneClient("FlushCaches");
  flusher.join();  // the bus went away without an answer: the flush gives up quietly

  EXPECT_THAT(call, ::testing::HasSubstr("org.freedesktop.resolve1"));
  EXPECT_THAT(call, ::testing::HasSubstr("/org/freedesktop/resolve1"));
  EXPECT_THAT(call, ::testing::HasSubstr("org.freedesktop.resolve1.Manager"));
  EXPECT_THAT(call, ::testing::HasSubstr("FlushCaches"));
}

}  // namespace
}  // namespace nexgate
