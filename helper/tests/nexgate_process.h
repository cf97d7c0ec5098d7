#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate::testing {

// A client connection to the helper's socket.
class Client {
 public:
  explicit Client(const std::filesystem::path& socketPath);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes);
  // The next line without its line feed; nullopt at end of stream or after 10 s.
  std::optional<std::string> receiveLine();
  std::optional<std::string> ask(std::string_view request);

 private:
  int descriptor_ = -1;
  bool connected_ = false;
  std::string pending_;
};

// A private copy of the Nexgate executable, started in console mode (or under a
// notify socket) with its socket, last-error file and logs in the given folder.
// Without a command prefix it runs in a network namespace of its own (when the
// test runs as root), so it never touches the machine's nftables tables. An
// extra "NEXGATE_PIPE_DIR=" entry puts its endpoint elsewhere.
class NexgateProcess {
 public:
  // commandPrefix runs in front of the executable, e.g. {"ip", "netns", "exec", name}.
  explicit NexgateProcess(const std::filesystem::path& folder, std::vector<std::string> extraEnvironment = {},
                          std::vector<std::string> commandPrefix = {});
  ~NexgateProcess();
  NexgateProcess(const NexgateProcess&) = delete;
  NexgateProcess& operator=(const NexgateProcess&) = delete;

  std::filesystem::path executable() const { return folder_ / "Nexgate"; }
  std::filesystem::path socketPath() const;  // in the folder, whatever the extra environment says
  pid_t pid() const { return pid_; }
  // The network namespace it runs in, for setns.
  std::filesystem::path networkNamespace() const;
  std::string log() const;

  bool waitForSocket() const;
  // The exit status (128 + signal for a killed process) once it ended within the limit.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  // Runs the same executable with arguments to its end; its exit status.
  int runToEnd(std::vector<std::string> arguments, const std::filesystem::path& logFile) const;

 private:
  pid_t spawn(std::vector<std::string> arguments, std::vector<std::string> extraEnvironment,
              const std::filesystem::path& logFile) const;

  std::filesystem::path folder_;
  std::vector<std::string> commandPrefix_;
  pid_t pid_ = -1;
};

// The kernel's high-water mark of a process's resident memory, in MiB; 0 when unknown.
double peakResidentMebibytes(pid_t pid);

}  // namespace nexgate::testing
