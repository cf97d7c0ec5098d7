#include "client/platform/windows/named_pipe_exchange.h"

#include "client/platform/helper_pipe.h"
#include "common/platform/windows/pipe_server_identity.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace orbiq::platform {
namespace {

// SECURITY_SQOS_PRESENT with SECURITY_IDENTIFICATION: the helper may tell who
// we are, never act as us.
constexpr DWORD identificationOnly = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

struct HandleCloser {
  void operator()(void* handle) const { ::CloseHandle(handle); }
};
using PipeHandle = std::unique_ptr<void, HandleCloser>;

int lastError() { return static_cast<int>(::GetLastError()); }

PipeHandle openPipe(const std::wstring& path, const NamedPipeExchangeLimits& limits) {
  for (int attempt = 0; attempt < limits.openAttempts; ++attempt) {
    const HANDLE pipe = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      identificationOnly, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return PipeHandle(pipe);
    const int error = lastError();
    if (error != pipe_error::pipeBusy) throw PipeError(error);
    // Busy: wait for an instance to come free; its outcome only decides how
    // long we wait, the next attempt tells what happened.
    ::WaitNamedPipeW(path.c_str(), static_cast<DWORD>(limits.busyWait.count()));
  }
  throw PipeError(pipe_error::pipeBusy);
}

}  // namespace

std::string exchangeOverNamedPipe(const std::wstring& path, std::string_view request,
                                  const NamedPipeExchangeLimits& limits) {
  const PipeHandle pipe = openPipe(path, limits);
  // Any logged-on user may add an instance under the helper's name; the
  // request goes only to the service or an elevated administrator. Refused
  // like the pipe's own access check, before a byte is written.
  if (!orbiq::pipeServedByTrustedProcess(pipe.get())) throw PipeError(pipe_error::accessDenied);

  // Each write goes on where the previous one ended, by the count the system reports.
  std::size_t offset = 0;
  while (offset < request.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min(limits.writeChunk, request.size() - offset));
    DWORD written = 0;
    if (!::WriteFile(pipe.get(), request.data() + offset, chunk, &written, nullptr)) throw PipeError(lastError());
    offset += written;
  }

  std::string answer;
  std::vector<char> buffer(limits.readBuffer);
  for (;;) {
    DWORD received = 0;
    if (!::ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &received, nullptr)) {
      const int error = lastError();
      if (error == pipe_error::brokenPipe) break;  // the helper closed: what came is the answer
      throw PipeError(error);
    }
    if (received == 0) break;
    const auto chunkStart = answer.size();
    answer.append(buffer.data(), received);
    if (answer.find('\n', chunkStart) != std::string::npos) break;
    if (answer.size() > limits.maximumAnswer) throw PipeError(pipe_error::answerTooLarge);
  }
  if (const auto end = answer.find('\n'); end != std::string::npos) answer.resize(end);
  return answer;
}

}  // namespace orbiq::platform
