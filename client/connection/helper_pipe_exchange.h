#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "client/platform/helper_pipe.h"

namespace orbiq::connection {

inline constexpr int pipeOpenAttempts = 5;
inline constexpr std::size_t pipeWriteChunk = 65536;
inline constexpr std::size_t pipeReadBuffer = 65536;
inline constexpr std::size_t maximumHelperAnswer = 8388608;

// One blocking exchange on a fresh connection: open (up to five attempts while
// the pipe is busy), write the request in chunks, read until a chunk holds a
// line feed or the helper closes, close. Returns the raw answer bytes; throws
// platform::PipeError. Runs on a worker thread, never on the UI thread.
std::string exchangeOverPipe(const platform::PipeEndpoint& endpoint, std::string_view request,
                             std::chrono::milliseconds ioLimit);

}  // namespace orbiq::connection
