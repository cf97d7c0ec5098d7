// Feeds arbitrary bytes to one connection's request loop: line framing, request
// and argument decoding, dispatch and response writing. Utilities that would
// touch the network or the file system are replaced by inert ones.
#include "helper/protocol/command_dispatcher.h"
#include "helper/protocol/connection_loop.h"
#include "helper/session/session.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

namespace {

class FuzzConnection : public nexgate::PipeConnection {
 public:
  FuzzConnection(const std::uint8_t* data, std::size_t size) : input_(reinterpret_cast<const char*>(data), size) {}

  std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
    // Short reads exercise lines split across reads.
    const std::size_t count = std::min({capacity, input_.size(), std::size_t{7}});
    std::copy_n(input_.data(), count, buffer);
    input_.remove_prefix(count);
    return static_cast<std::ptrdiff_t>(count);
  }

  bool writeAll(std::string_view bytes) override {
    // Every answer is one short JSON object on one line: whatever the request
    // held, an answer repeats only a short prefix of it.
    if (bytes.size() < 3 || bytes.size() > 4096 || bytes.front() != '{' || bytes.back() != '\n' ||
        bytes.substr(0, bytes.size() - 1).find('\n') != std::string_view::npos) {
      std::abort();
    }
    return true;
  }

 private:
  std::string_view input_;
};

// Starts that pass the whitelist end here: no engine, no firewall, no waiting.
class InertTunnel : public nexgate::TunnelSystem {
 public:
  nexgate::EngineStart startEngine(nexgate::ValidatedConfig&, const std::vector<nexgate::RuleSetData>&) override {
    return {nullptr, nexgate::CodedError(nexgate::error_code::engineFailed, "engine binary missing")};
  }
  nexgate::TunnelWait waitTunReady(const std::string&, const nexgate::RunningEngine&, std::chrono::milliseconds,
                                   bool) override {
    return {0, nexgate::Failure::plain("tun interface not up")};
  }
  void waitTunGone(const std::string&, std::chrono::milliseconds) override {}
  std::vector<orbiq::IpAddress> mergeAllows(const std::vector<orbiq::IpAddress>& previous,
                                            const std::vector<std::string>&,
                                            const std::vector<std::string>&) override {
    return previous;
  }
  nexgate::FirewallArming armFirewall(const std::vector<orbiq::IpAddress>&, bool) override {
    return {nullptr, nexgate::CodedError(nexgate::error_code::tunFailed, "wfp open 0x00000001")};
  }
};

nexgate::Session& fuzzSession() {
  static nexgate::Session session([] {
    nexgate::SessionEnvironment environment;
    const auto folder = std::filesystem::temp_directory_path() / "nexgate-fuzz";
    std::filesystem::create_directories(folder);
    environment.lastErrorFile = folder / "last-error.txt";
    environment.tunnel = std::make_shared<InertTunnel>();
    environment.flushDnsCache = [] {};
    environment.interfaceCounters = [](std::string_view) { return nexgate::InterfaceCounters{}; };
    environment.resolveHost = [](std::string_view) { return nexgate::ResolveOutcome{{}, "no resolver"}; };
    return environment;
  }());
  return session;
}

const nexgate::CommandDispatcher& fuzzDispatcher() {
  static const nexgate::CommandDispatcher dispatcher(fuzzSession(), [] {
    nexgate::UtilityCommands utilities;
    utilities.measureLatency = [](const nexgate::LatencyArgs& args,
                                  const std::optional<nexgate::PeerCredentials>&) -> std::int64_t {
      return args.port >= 1 && args.port <= 65535 && !args.host.empty() ? 1 : -1;
    };
    utilities.verifyInstaller = [](const nexgate::VerifyInstallerArgs& args,
                                   const std::optional<nexgate::PeerCredentials>&) -> nexgate::MaybeFailure {
      if (args.sha256.size() != 64) return nexgate::CodedError(nexgate::error_code::invalidArgument, "sha256");
      return std::nullopt;
    };
    return utilities;
  }());
  return dispatcher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzConnection connection(data, size);
  nexgate::serveConnection(fuzzDispatcher(), connection);
  return 0;
}
