#include "helper/tests/windows/pipe_test_client.h"

#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace nexgate::testing {

using namespace std::chrono_literals;

bool runningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string helperPipePath() { return "\\\\.\\pipe\\xzh-611byrwiw088jyx45175"; }

PipeClient::PipeClient(std::string_view path, std::chrono::milliseconds busyWait) {
  const std::string target = path.empty() ? helperPipePath() : std::string(path);
  const std::wstring wide(target.begin(), target.end());
  const auto deadline = std::chrono::steady_clock::now() + busyWait;
  for (;;) {
    pipe_ = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe_ != INVALID_HANDLE_VALUE) break;
    openError_ = ::GetLastError();
    if (openError_ != ERROR_PIPE_BUSY || std::chrono::steady_clock::now() >= deadline) return;
    ::WaitNamedPipeW(wide.c_str(), 200);
  }
  openError_ = ERROR_SUCCESS;
  event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PipeClient::~PipeClient() {
  if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
  if (event_ != nullptr) ::CloseHandle(event_);
}

bool PipeClient::transfer(bool reading, char* buffer, DWORD size, DWORD& done, std::chrono::milliseconds limit) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event_;
  const BOOL started = reading ? ::ReadFile(pipe_, buffer, size, &done, &overlapped)
                               : ::WriteFile(pipe_, buffer, size, &done, &overlapped);
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
  if (::WaitForSingleObject(event_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe_, &overlapped);
    ::GetOverlappedResult(pipe_, &overlapped, &done, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe_, &overlapped, &done, FALSE) != FALSE;
}

bool PipeClient::send(std::string_view bytes) {
  if (!connected()) return false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!bytes.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    DWORD done = 0;
    const DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
    if (!transfer(false, const_cast<char*>(bytes.data()), chunk, done, left) || done == 0) return false;
    bytes.remove_prefix(done);
  }
  return true;
}

std::optional<std::string> PipeClient::receiveLine(std::chrono::milliseconds limit) {
  if (!connected()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    char buffer[65536];
    DWORD done = 0;
    if (!transfer(true, buffer, sizeof buffer, done, left) || done == 0) return std::nullopt;
    pending_.append(buffer, done);
  }
}

std::optional<std::string> PipeClient::ask(std::string_view request) {
  if (!send(request)) return std::nullopt;
  return receiveLine();
}

ScratchFolder::ScratchFolder() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / ("nexgate-test-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // A process just ended may hold its files a moment longer.
  for (int attempt = 0; attempt < 50 && std::filesystem::remove_all(path_, error) == static_cast<std::uintmax_t>(-1);
       ++attempt) {
    std::this_thread::sleep_for(20ms);
  }
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PROCESS_INFORMATION startProgram(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                                 const std::filesystem::path& errorFile, DWORD flags, HANDLE token) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE log = ::CreateFileW(errorFile.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring commandLine = L"\"" + program.wstring() + L"\"";
  for (const std::wstring& argument : arguments) commandLine += L" " + argument;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = log;
  startup.hStdError = log;
  PROCESS_INFORMATION information{};
  const BOOL started =
      token != nullptr
          ? ::CreateProcessAsUserW(token, program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                   nullptr, program.parent_path().wstring().c_str(), &startup, &information)
          : ::CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                             program.parent_path().wstring().c_str(), &startup, &information);
  if (!started) {
    information = {};
  }
  if (log != INVALID_HANDLE_VALUE) ::CloseHandle(log);
  return information;
}

NexgateProcess::NexgateProcess(const std::filesystem::path& folder, std::vector<std::wstring> arguments, HANDLE token)
    : folder_(folder) {
  std::filesystem::copy_file(NEXGATE_EXECUTABLE, executable(), std::filesystem::copy_options::overwrite_existing);
  information_ = startProgram(executable(), arguments, folder_ / "nexgate.log", CREATE_NEW_PROCESS_GROUP, token);
}

NexgateProcess::~NexgateProcess() {
  if (information_.hProcess == nullptr) return;
  ::TerminateProcess(information_.hProcess, 1);
  ::WaitForSingleObject(information_.hProcess, 10'000);
  ::CloseHandle(information_.hProcess);
  ::CloseHandle(information_.hThread);
}

std::string NexgateProcess::log() const { return readWholeFile(folder_ / "nexgate.log"); }

bool NexgateProcess::waitForPipe() const {
  if (information_.hProcess == nullptr) return false;
  const std::wstring path = L"\\\\.\\pipe\\xzh-611byrwiw088jyx45175";
  for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
    if (::WaitNamedPipeW(path.c_str(), 100)) return true;
    if (waitForExit(0ms)) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::optional<DWORD> NexgateProcess::waitForExit(std::chrono::milliseconds limit) const {
  if (::WaitForSingleObject(information_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(information_.hProcess, &code);
  return code;
}

DWORD NexgateProcess::runToEnd(const std::vector<std::wstring>& arguments,
                               const std::filesystem::path& errorFile) const {
  const PROCESS_INFORMATION started = startProgram(executable(), arguments, errorFile, 0);
  if (started.hProcess == nullptr) return static_cast<DWORD>(-1);
  ::WaitForSingleObject(started.hProcess, 60'000);
  DWORD code = static_cast<DWORD>(-1);
  ::GetExitCodeProcess(started.hProcess, &code);
  ::CloseHandle(started.hProcess);
  ::CloseHandle(started.hThread);
  return code;
}

}  // namespace nexgate::testing
