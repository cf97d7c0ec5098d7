#include "client/connection/helper_pipe_exchange.h"

#include <memory>
#include <vector>

namespace orbiq::connection {

using platform::PipeError;
namespace pipe_error = platform::pipe_error;

namespace {

std::unique_ptr<platform::PipeChannel> openWithRetries(const platform::PipeEndpoint& endpoint,
                                                       std::chrono::milliseconds ioLimit) {
  for (int attempt = 1; attempt <= pipeOpenAttempts; ++attempt) {
    try {
      return endpoint.open(ioLimit);
    } catch (const PipeError& error) {
      if (error.code() != pipe_error::pipeBusy) throw;  // only a busy pipe is worth another attempt
    }
  }
  throw PipeError(pipe_error::pipeBusy);
}

void writeAll(platform::PipeChannel& channel, std::string_view request) {
  std::size_t offset = 0;
  while (offset < request.size()) {
    const std::size_t chunk = std::min(pipeWriteChunk, request.size() - offset);
    const std::size_t written = channel.write(request.data() + offset, chunk);
    if (written == 0) throw PipeError(pipe_error::brokenPipe);  // no progress would spin for ever
    offset += written;
  }
}

std::string readAnswer(platform::PipeChannel& channel) {
  std::string answer;
  const auto buffer = std::make_unique_for_overwrite<char[]>(pipeReadBuffer);
  for (;;) {
    std::size_t received = 0;
    try {
      received = channel.read(buffer.get(), pipeReadBuffer);
    } catch (const PipeError& error) {
      if (error.code() == pipe_error::brokenPipe) break;  // the helper closed after answering
      throw;
    }
    if (received == 0) break;
    const std::string_view chunk(buffer.get(), received);
    answer.append(chunk);
    if (chunk.find('\n') != std::string_view::npos) break;
    if (answer.size() > maximumHelperAnswer) throw PipeError(pipe_error::answerTooLarge);
  }
  return answer;
}

}  // namespace

std::string exchangeOverPipe(const platform::PipeEndpoint& endpoint, std::string_view request,
                             std::chrono::milliseconds ioLimit) {
  const std::unique_ptr<platform::PipeChannel> channel = openWithRetries(endpoint, ioLimit);
  writeAll(*channel, request);
  return readAnswer(*channel);  // the channel closes when it goes out of scope, also on failure
}

}  // namespace orbiq::connection
