// Stand-in for the proxy engine in tests: "run -c <config> -D <folder>".
// Creates the TUN interface of the first inbound, gives it the inbound's
// addresses, drops every packet and ends on SIGINT. Changes on request:
//   STAND_IN_STDERR_BYTES=N   write N bytes of error output first
//   STAND_IN_FAIL=message     print the message and exit 1 at once
//   STAND_IN_EXIT_AFTER_MS=N  exit 1 after N ms
//   STAND_IN_TUN_DELAY_MS=N   wait N ms before creating the interface (a slow start)
//   STAND_IN_IGNORE_SIGINT=1  ignore SIGINT (only SIGKILL ends it)
//   STAND_IN_ECHO_UDP=1       answer each IPv4 UDP datagram with its mirror
//                             image, so the device receives as well as sends
//   STAND_IN_SETTINGS_FILE=path  when that file exists, each of its
//                             "STAND_IN_...=value" lines is set first, so a
//                             test changes the next engine of a running helper

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

volatile sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

std::optional<long> numberFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] == '\0') return std::nullopt;
  return std::strtol(text, nullptr, 10);
}

// Runs ip(8) with a fixed argument vector; no shell.
bool runIp(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ip");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Swaps source and destination addresses and ports in place. The checksums
// are sums over both, so they stay valid. False when it is no IPv4 UDP datagram.
bool mirrorUdp(char* packet, std::size_t length) {
  auto* bytes = reinterpret_cast<unsigned char*>(packet);
  if (length < 20 || (bytes[0] >> 4) != 4 || bytes[9] != 17) return false;
  const std::size_t header = static_cast<std::size_t>(bytes[0] & 0x0f) * 4;
  if (header < 20 || length < header + 8) return false;
  std::swap_ranges(bytes + 12, bytes + 16, bytes + 16);
  std::swap_ranges(bytes + header, bytes + header + 2, bytes + header + 2);
  return true;
}

// The settings of the file override the inherited environment.
void applySettingsFile() {
  const char* path = std::getenv("STAND_IN_SETTINGS_FILE");
  if (path == nullptr || path[0] == '\0') return;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || !line.starts_with("STAND_IN_")) continue;
    setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
  }
}

int fail(const std::string& message) {
  std::cerr << "stand-in engine: " << message << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() != 5 || arguments[0] != "run" || arguments[1] != "-c" || arguments[3] != "-D") {
    return fail("usage: run -c <config> -D <folder>");
  }
  applySettingsFile();
  if (const auto bytes = numberFromEnvironment("STAND_IN_STDERR_BYTES"); bytes && *bytes > 0) {
    const std::string filler(static_cast<std::size_t>(*bytes), 'x');
    std::cerr << filler << std::flush;
  }
  if (const char* message = std::getenv("STAND_IN_FAIL"); message != nullptr && message[0] != '\0') {
    std::cerr << message << std::endl;
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = std::getenv("STAND_IN_IGNORE_SIGINT") != nullptr ? SIG_IGN : onInterrupt;
  sigaction(SIGINT, &action, nullptr);

  nlohmann::json document;
  try {
    std::ifstream file(arguments[2]);
    document = nlohmann::json::parse(file);
  } catch (const std::exception& error) {
    return fail(std::string("cannot read configuration: ") + error.what());
  }
  if (const auto* route = document.contains("route") ? &document["route"] : nullptr;
      route != nullptr && route->contains("rule_set")) {
    for (const auto& ruleSet : (*route)["rule_set"]) {
      const std::string path = ruleSet.value("path", "");
      if (access(path.c_str(), R_OK) != 0) return fail("rule set file missing: " + path);
    }
  }

  if (const auto delay = numberFromEnvironment("STAND_IN_TUN_DELAY_MS"); delay && *delay > 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*delay);
    while (interrupted == 0 && std::chrono::steady_clock::now() < until) poll(nullptr, 0, 10);
  }

  int tun = -1;
  const nlohmann::json inbound =
      document.contains("inbounds") && !document["inbounds"].empty() ? document["inbounds"][0] : nlohmann::json::object();
  const std::string name = inbound.value("interface_name", "");
  if (!name.empty()) {
    tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) return fail(std::string("open /dev/net/tun: ") + std::strerror(errno));
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(tun, TUNSETIFF, &request) != 0) return fail(std::string("TUNSETIFF: ") + std::strerror(errno));
    if (inbound.contains("address")) {
      for (const auto& prefix : inbound["address"]) {
        if (!runIp({"address", "add", prefix.get<std::string>(), "dev", name})) {
          return fail("cannot add address " + prefix.get<std::string>());
        }
      }
    }
    if (!runIp({"link", "set", "dev", name, "up"})) return fail("cannot bring " + name + " up");
    std::cerr << "stand-in engine: " << name << " up" << std::endl;
  }

  const bool echoUdp = std::getenv("STAND_IN_ECHO_UDP") != nullptr;
  const auto exitAfter = numberFromEnvironment("STAND_IN_EXIT_AFTER_MS");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(exitAfter.value_or(0));
  std::array<char, 65536> packet{};
  while (interrupted == 0) {
    if (exitAfter && std::chrono::steady_clock::now() >= deadline) return fail("exiting as asked");
    pollfd waiting{tun, POLLIN, 0};
    if (poll(&waiting, tun >= 0 ? 1 : 0, 50) > 0 && (waiting.revents & POLLIN) != 0) {
      const ssize_t got = read(tun, packet.data(), packet.size());
      if (echoUdp && got > 0 && mirrorUdp(packet.data(), static_cast<std::size_t>(got))) {
        [[maybe_unused]] const ssize_t written = write(tun, packet.data(), static_cast<std::size_t>(got));
      }
    }
  }
  std::cerr << "stand-in engine: interrupted" << std::endl;
  if (tun >= 0) close(tun);
  return 0;
}
