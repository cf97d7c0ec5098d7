// What a long event stream leaves in memory: 200,000 staff messages as the
// chat's stream delivers them (event text in 16 KiB pieces through SseParser,
// each message read with parseChatMessage), kept
//  - baseline/keep_all: every message and its id, as a conversation without a
//    window holds them;
//  - conversation: by Conversation and its window.
// Counters: messages held, and the heap in use they leave (mallinfo2, arenas
// and mapped blocks, after malloc_trim) beside the heap before the stream.
#include "client/support/chat_records.h"
#include "client/support/conversation.h"
#include "client/support/event_stream_parser.h"

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

using orbiq::support::ChatMessage;
using orbiq::support::Conversation;
using orbiq::support::SseEvent;
using orbiq::support::SseParser;

constexpr int streamedMessages = 200'000;
constexpr int eventsPerPiece = 40;  // about 16 KiB of event text

double heapInUseMiB() {
  malloc_trim(0);
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
}

std::string eventText(int number) {
  const std::string id = std::to_string(100000 + number);
  return "id: " + id + "\nevent: message\ndata: {\"id\":\"" + id +
         "\",\"role\":\"staff\",\"body\":\"您好，这里是 Orbiq 客服。请问您遇到了什么问题？我们会尽快为您处理。\","
         "\"created_at\":\"2024-03-07T01:05:00Z\"}\n\n";
}

// Every message of the stream, in order, to keep.
template <typename Keep>
void stream(Keep&& keep) {
  SseParser parser;
  const SseParser::Sink read = [&keep](const SseEvent& event) {
    keep(orbiq::support::parseChatMessage(nlohmann::json::parse(event.data)));
  };
  for (int number = 0; number < streamedMessages; number += eventsPerPiece) {
    std::string piece;
    for (int event = number; event < number + eventsPerPiece && event < streamedMessages; ++event) {
      piece += eventText(event);
    }
    parser.feed(piece, read);
  }
}

void report(benchmark::State& state, std::size_t held, double before) {
  state.counters["held"] = static_cast<double>(held);
  state.counters["heap_MiB"] = heapInUseMiB() - before;
}

void keepAll(benchmark::State& state) {
  for (auto _ : state) {
    const double before = heapInUseMiB();
    std::vector<ChatMessage> messages;
    std::unordered_set<std::string> ids;
    stream([&](ChatMessage message) {
      if (ids.insert(message.id).second) messages.push_back(std::move(message));
    });
    report(state, messages.size(), before);
  }
}
BENCHMARK(keepAll)->Name("baseline/keep_all")->Iterations(1)->Unit(benchmark::kMillisecond);

void conversation(benchmark::State& state) {
  for (auto _ : state) {
    const double before = heapInUseMiB();
    Conversation held;
    stream([&](ChatMessage message) { held.add(std::move(message), false); });
    report(state, held.messages().size(), before);
  }
}
BENCHMARK(conversation)->Name("conversation")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
