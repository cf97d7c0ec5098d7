#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace orbiq::platform {

// The client's way through the helper's named pipe, as blocking calls for a
// background worker: the transport half of one helper call.
struct NamedPipeExchangeLimits {
  int openAttempts = 5;
  // How long one attempt waits for a free instance while every one is busy.
  std::chrono::milliseconds busyWait{2000};
  std::size_t writeChunk = 65536;
  std::size_t readBuffer = 65536;
  // An answer that grows past this without a line feed fails with -2.
  std::size_t maximumAnswer = 8 * 1024 * 1024;
};

// Opens the pipe (read and write, no sharing, identification only), checks
// that the service or an elevated administrator serves it (else PipeError 5,
// nothing written), writes the request, reads up to the first line feed (or
// the end of the stream) and closes the pipe again. The answer's bytes, cut at the line feed. Throws
// PipeError with the Windows error number of the failing step, or -2 for an
// answer over the limit.
std::string exchangeOverNamedPipe(const std::wstring& path, std::string_view request,
                                  const NamedPipeExchangeLimits& limits = {});

}  // namespace orbiq::platform
