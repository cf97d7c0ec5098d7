#include "helper/platform/network_facts.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace nexgate {
namespace {

// Names that could step out of /sys/class/net/ are never looked up.
bool plainInterfaceName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<std::uint64_t> readCounter(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<unsigned> interfaceIndex(std::string_view interfaceName) {
  if (interfaceName.empty() || interfaceName.find('\0') != std::string_view::npos) return std::nullopt;
  const unsigned index = ::if_nametoindex(std::string(interfaceName).c_str());
  if (index == 0) return std::nullopt;
  return index;
}

InterfaceCounters interfaceCounters(std::string_view interfaceName) {
  if (!plainInterfaceName(interfaceName)) return {};
  const std::string statistics = "/sys/class/net/" + std::string(interfaceName) + "/statistics/";
  const auto sent = readCounter(statistics + "tx_bytes");
  const auto received = readCounter(statistics + "rx_bytes");
  if (!sent || !received) return {};
  return InterfaceCounters{*sent, *received};
}

bool isTunDevice(std::string_view interfaceName) {
  if (!plainInterfaceName(interfaceName) || interfaceName.size() >= IFNAMSIZ) return false;
  // Asked through a socket, so the answer is about the caller's own network
  // namespace (sysfs shows the one it was mounted in).
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  ifreq request{};
  std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
  ethtool_drvinfo driver{};
  driver.cmd = ETHTOOL_GDRVINFO;
  request.ifr_data = reinterpret_cast<char*>(&driver);
  bool tun = ::ioctl(probe, SIOCETHTOOL, &request) == 0 && std::strcmp(driver.driver, "tun") == 0;
  // The tun driver makes TAP devices too; only a TUN device carries no hardware address.
  if (tun) {
    ifreq hardware{};
    std::memcpy(hardware.ifr_name, interfaceName.data(), interfaceName.size());
    tun = ::ioctl(probe, SIOCGIFHWADDR, &hardware) == 0 && hardware.ifr_hwaddr.sa_family == ARPHRD_NONE;
  }
  ::close(probe);
  return tun;
}

void flushDnsCache() {
  sd_bus* bus = nullptr;
  if (::sd_bus_open_system(&bus) < 0) return;  // no system bus: nothing to flush
  // Stopping the session must not hang on a resolver that does not answer.
  ::sd_bus_set_method_call_timeout(bus, 1'000'000);
  sd_bus_error error{};  // all empty, as SD_BUS_ERROR_NULL (a C compound literal)
  sd_bus_message* reply = nullptr;
  ::sd_bus_call_method(bus, "org.freedesktop.resolve1", "/org/freedesktop/resolve1",
                       "org.freedesktop.resolve1.Manager", "FlushCaches", &error, &reply, nullptr);
  ::sd_bus_message_unref(reply);
  ::sd_bus_error_free(&error);
  ::sd_bus_flush_close_unref(bus);
}

}  // namespace nexgate
