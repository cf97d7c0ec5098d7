#include "helper/platform/pipe_client.h"

#include "common/platform/windows/pipe_server_identity.h"
#include "helper/platform/pipe_transport.h"
#include "helper/platform/wait_time.h"
#include "helper/platform/windows/owned_handle.h"
#include "helper/platform/windows/windows_text.h"

#include <windows.h>

#include <algorithm>
#include <thread>

namespace nexgate {
namespace {

using Clock = std::chrono::steady_clock;

class NamedPipeClientConnection final : public PipeClientConnection {
 public:
  NamedPipeClientConnection(OwnedHandle pipe, std::string path)
      : pipe_(std::move(pipe)), path_(std::move(path)), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  std::string writeAll(std::string_view bytes, Clock::time_point deadline) override {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 65536));
      DWORD done = 0;
      if (std::string error = transfer(false, const_cast<char*>(bytes.data()), chunk, deadline, done); !error.empty()) {
        return failure("write", error);
      }
      bytes.remove_prefix(done);
    }
    return {};
  }

  std::string readLine(std::string& line, Clock::time_point deadline) override {
    for (;;) {
      if (takeWholeLine(pending_, line)) return {};
      char buffer[65536];
      DWORD received = 0;
      std::string error = transfer(true, buffer, sizeof buffer, deadline, received);
      if (error == "end of stream") {
        return failure("read", pending_.empty() ? "end of stream" : "unexpected end of stream");
      }
      if (!error.empty()) return failure("read", error);
      pending_.append(buffer, received);
    }
  }

 private:
  // One overlapped read or write, waited for until the deadline and cancelled
  // after it. The error text, empty on success; "end of stream" when the server closed.
  std::string transfer(bool reading, char* buffer, DWORD size, Clock::time_point deadline, DWORD& done) {
    if (!event_.valid()) return windowsErrorText(ERROR_NOT_ENOUGH_MEMORY);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.get();
    const BOOL started = reading ? ::ReadFile(pipe_.get(), buffer, size, &done, &overlapped)
                                 : ::WriteFile(pipe_.get(), buffer, size, &done, &overlapped);
    DWORD error = started ? ERROR_SUCCESS : ::GetLastError();
    if (error == ERROR_IO_PENDING) {
      if (::WaitForSingleObject(event_.get(), static_cast<DWORD>(millisecondsUntil(deadline))) != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe_.get(), &overlapped);
        ::GetOverlappedResult(pipe_.get(), &overlapped, &done, TRUE);
        return "i/o timeout";
      }
      error = ::GetOverlappedResult(pipe_.get(), &overlapped, &done, FALSE) ? ERROR_SUCCESS : ::GetLastError();
    } else if (started) {
      error = ::GetOverlappedResult(pipe_.get(), &overlapped, &done, FALSE) ? ERROR_SUCCESS : ::GetLastError();
    }
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return "end of stream";
    if (error != ERROR_SUCCESS) return windowsErrorText(error);
    if (reading && done == 0) return "end of stream";
    return {};
  }

  std::string failure(std::string_view operation, std::string_view reason) const {
    return std::string(operation) + " " + path_ + ": " + std::string(reason);
  }

  OwnedHandle pipe_;
  std::string path_;
  OwnedHandle event_;
  std::string pending_;  // bytes read past the last line
};

}  // namespace

PipeConnectResult connectPipe(std::string_view name, std::chrono::milliseconds waitLimit) {
  const std::string path = pipeLocation(name);
  const std::wstring widePath = wideText(path);
  const std::string prefix = "open " + path + ": ";
  const auto deadline = Clock::now() + waitLimit;
  for (;;) {
    // Identification only: the service may tell who we are, never act as us.
    OwnedHandle pipe(::CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.valid()) {
      // Any logged-on user may add an instance under the service's name: ask
      // only the service or an elevated administrator, refused as the pipe's
      // own access check would be.
      if (!orbiq::pipeServedByTrustedProcess(pipe.get())) {
        return {nullptr, prefix + windowsErrorText(ERROR_ACCESS_DENIED)};
      }
      return {std::make_unique<NamedPipeClientConnection>(std::move(pipe), path), {}};
    }
    const DWORD error = ::GetLastError();
    // Every instance busy: the server is alive, worth waiting for. Anything
    // else (no such pipe, access denied) means there is nothing to wait for.
    if (error != ERROR_PIPE_BUSY) return {nullptr, prefix + windowsErrorText(error)};
    const DWORD left = static_cast<DWORD>(millisecondsUntil(deadline));
    if (left == 0) return {nullptr, prefix + windowsErrorText(error)};
    if (!::WaitNamedPipeW(widePath.c_str(), left)) {
      const DWORD waitError = ::GetLastError();
      // The pipe went away meanwhile: try once more, which tells the reason.
      if (waitError != ERROR_SEM_TIMEOUT && waitError != ERROR_FILE_NOT_FOUND) {
        return {nullptr, prefix + windowsErrorText(waitError)};
      }
      if (millisecondsUntil(deadline) == 0) return {nullptr, prefix + windowsErrorText(ERROR_PIPE_BUSY)};
    }
  }
}

}  // namespace nexgate
