#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate::testing {

// A client of the helper's named pipe, as the client application opens it
// (read and write, no sharing, identification only).
class PipeClient {
 public:
  explicit PipeClient(std::string_view path = {}, std::chrono::milliseconds busyWait = std::chrono::seconds(5));
  ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }
  DWORD openError() const { return openError_; }
  // All bytes written within 60 s.
  bool send(std::string_view bytes);
  // The next line without its line feed; nullopt at end of stream or after the limit.
  std::optional<std::string> receiveLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
  std::optional<std::string> ask(std::string_view request);
  HANDLE handle() const { return pipe_; }

 private:
  bool transfer(bool reading, char* buffer, DWORD size, DWORD& done, std::chrono::milliseconds limit);

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
  DWORD openError_ = ERROR_SUCCESS;
  std::string pending_;
};

// Whether this runs under Wine rather than Windows, for the few rules Wine does not keep.
bool runningUnderWine();

// The helper's pipe path.
std::string helperPipePath();

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readWholeFile(const std::filesystem::path& path);

// A private copy of Nexgate.exe started in console mode in a new process
// group, its standard error in a log file beside it, under the token when
// one is given. Ended with the fixture.
class NexgateProcess {
 public:
  explicit NexgateProcess(const std::filesystem::path& folder, std::vector<std::wstring> arguments = {},
                          HANDLE token = nullptr);
  ~NexgateProcess();
  NexgateProcess(const NexgateProcess&) = delete;
  NexgateProcess& operator=(const NexgateProcess&) = delete;

  std::filesystem::path executable() const { return folder_ / "Nexgate.exe"; }
  DWORD pid() const { return information_.dwProcessId; }
  std::string log() const;
  // Until the pipe takes a client, within 30 s.
  bool waitForPipe() const;
  std::optional<DWORD> waitForExit(std::chrono::milliseconds limit) const;
  // Runs the same executable with arguments to its end, standard error to the file; its exit status.
  DWORD runToEnd(const std::vector<std::wstring>& arguments, const std::filesystem::path& errorFile) const;

 private:
  std::filesystem::path folder_;
  PROCESS_INFORMATION information_{};
};

// Starts the program with the arguments, standard error to the file; under
// the token (CreateProcessAsUser) when one is given.
PROCESS_INFORMATION startProgram(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                                 const std::filesystem::path& errorFile, DWORD flags, HANDLE token = nullptr);

}  // namespace nexgate::testing
