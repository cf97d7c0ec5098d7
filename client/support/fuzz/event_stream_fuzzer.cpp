// Feeds arbitrary bytes to the event-stream parser as a hostile control plane
// could send them: once whole, once in two pieces and once in small pieces.
// The pieces must never change the events or the error, the parser must stay
// within its bounds, and every message event goes through the chat's reading
// of its data and the conversation rules, as the chat service does.
#include "client/support/chat_records.h"
#include "client/support/conversation.h"
#include "client/support/event_stream_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orbiq::support;

constexpr SseLimits limits{256, 512};

struct Outcome {
  std::vector<SseEvent> events;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

Outcome parseInPieces(std::string_view body, std::size_t pieceSize) {
  Outcome outcome;
  SseParser parser(limits);
  try {
    for (std::size_t at = 0; at < body.size(); at += pieceSize) {
      parser.feed(body.substr(at, pieceSize), [&](const SseEvent& event) {
        if (event.type.size() + event.data.size() > limits.maxEventBytes) std::abort();
        outcome.events.push_back(event);
      });
      if (parser.pendingBytes() > limits.maxLineBytes) std::abort();
    }
  } catch (const SseError& error) {
    outcome.error = error.kind();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieceSize = 1 + data[0] % 7;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome whole = parseInPieces(body, body.size() + 1);
  if (parseInPieces(body, pieceSize) != whole) std::abort();
  if (body.size() > 1 && parseInPieces(body, body.size() / 2 + 1) != whole) std::abort();

  Conversation conversation;
  for (const SseEvent& event : whole.events) {
    if (event.type != "message") continue;
    const nlohmann::json document = nlohmann::json::parse(event.data, nullptr, false);
    if (!document.is_object()) continue;
    const ChatMessage message = parseChatMessage(document);
    const bool held = conversation.holds(message.id);
    if ((conversation.add(message, false) == Conversation::Added::duplicate) != held) std::abort();
  }
  if (conversation.unread() < 0 || conversation.messages().size() > Conversation::window) std::abort();
  return 0;
}
