#include "client/connection/helper_pipe_exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <variant>

namespace orbiq::connection {
namespace {

using platform::PipeError;
namespace pipe_error = platform::pipe_error;
using namespace std::chrono_literals;

// What a scripted channel does on one read: deliver bytes or fail.
using ReadStep = std::variant<std::string, PipeError>;

struct Script {
  std::deque<int> openFailures;          // error codes of failed opens, in order
  std::size_t writeLimit = SIZE_MAX;     // most bytes one write accepts
  std::optional<int> writeFailure;
  std::deque<ReadStep> reads;            // after these, reads return 0
  // Observed:
  int opens = 0;
  std::vector<std::size_t> writeSizes;
  std::string written;
  int readsDone = 0;
  bool closed = false;
};

class ScriptedChannel : public platform::PipeChannel {
 public:
  explicit ScriptedChannel(Script& script) : script_(script) {}
  ~ScriptedChannel() override { script_.closed = true; }
  std::size_t write(const char* bytes, std::size_t count) override {
    if (script_.writeFailure) throw PipeError(*script_.writeFailure);
    script_.writeSizes.push_back(count);
    const std::size_t accepted = std::min(count, script_.writeLimit);
    script_.written.append(bytes, accepted);
    return accepted;
  }
  std::size_t read(char* buffer, std::size_t capacity) override {
    ++script_.readsDone;
    if (script_.reads.empty()) return 0;
    ReadStep step = std::move(script_.reads.front());
    script_.reads.pop_front();
    if (auto* failure = std::get_if<PipeError>(&step)) throw *failure;
    std::string& bytes = std::get<std::string>(step);
    EXPECT_LE(bytes.size(), capacity);
    std::copy(bytes.begin(), bytes.end(), buffer);
    return bytes.size();
  }

 private:
  Script& script_;
};

class ScriptedEndpoint : public platform::PipeEndpoint {
 public:
  explicit ScriptedEndpoint(Script& script) : script_(script) {}
  bool ownedBySystem() const override { return true; }
  std::unique_ptr<platform::PipeChannel> open(std::chrono::milliseconds) const override {
    ++script_.opens;
    if (!script_.openFailures.empty()) {
      const int code = script_.openFailures.front();
      script_.openFailures.pop_front();
      throw PipeError(code);
    }
    return std::make_unique<ScriptedChannel>(script_);
  }

 private:
  Script& script_;
};

int failureCode(Script& script, std::string_view request = "{}\n") {
  try {
    exchangeOverPipe(ScriptedEndpoint(script), request, 1s);
  } catch (const PipeError& error) {
    return error.code();
  }
  ADD_FAILURE() << "the exchange did not fail";
  return 0;
}

TEST(HelperPipeExchange, BusyPipeIsTriedFiveTimes) {
  Script fourBusy;
  fourBusy.openFailures = {231, 231, 231, 231};
  fourBusy.reads = {std::string("{\"ok\":true}\n")};
  EXPECT_EQ(exchangeOverPipe(ScriptedEndpoint(fourBusy), "{}\n", 1s), "{\"ok\":true}\n");
  EXPECT_EQ(fourBusy.opens, 5);

  Script alwaysBusy;
  alwaysBusy.openFailures = {231, 231, 231, 231, 231, 231};
  EXPECT_EQ(failureCode(alwaysBusy), pipe_error::pipeBusy);
  EXPECT_EQ(alwaysBusy.opens, 5);
}

TEST(HelperPipeExchange, OtherOpenErrorsEndAtOnce) {
  for (const int code : {2, 5, 31}) {
    Script script;
    script.openFailures = {code};
    EXPECT_EQ(failureCode(script), code);
    EXPECT_EQ(script.opens, 1);
  }
  Script busyThenMissing;
  busyThenMissing.openFailures = {231, 2};
  EXPECT_EQ(failureCode(busyThenMissing), 2);
  EXPECT_EQ(busyThenMissing.opens, 2);
}

TEST(HelperPipeExchange, WritesInChunksContinuingAfterShortWrites) {
  const std::string request(150000, 'x');
  Script whole;
  exchangeOverPipe(ScriptedEndpoint(whole), request, 1s);
  EXPECT_EQ(whole.writeSizes, (std::vector<std::size_t>{65536, 65536, 150000 - 131072}));
  EXPECT_EQ(whole.written, request);

  Script shortWrites;
  shortWrites.writeLimit = 50000;
  exchangeOverPipe(ScriptedEndpoint(shortWrites), request, 1s);
  EXPECT_EQ(shortWrites.writeSizes, (std::vector<std::size_t>{65536, 65536, 50000}));
  EXPECT_EQ(shortWrites.written, request);

  Script failing;
  failing.writeFailure = 109;
  EXPECT_EQ(failureCode(failing), 109);
  EXPECT_TRUE(failing.closed);
}

TEST(HelperPipeExchange, ReadingEndsAtTheChunkWithALineFeed) {
  Script script;
  script.reads = {std::string("{\"ok\":"), std::string("true}\nmore"), std::string("never read")};
  EXPECT_EQ(exchangeOverPipe(ScriptedEndpoint(script), "{}\n", 1s), "{\"ok\":true}\nmore");
  EXPECT_EQ(script.readsDone, 2);
  EXPECT_TRUE(script.closed);
}

TEST(HelperPipeExchange, BrokenPipeOrEndOfStreamEndReadingNormally) {
  Script broken;
  broken.reads = {std::string("{\"ok\":true}"), PipeError(109)};
  EXPECT_EQ(exchangeOverPipe(ScriptedEndpoint(broken), "{}\n", 1s), "{\"ok\":true}");

  Script ended;
  ended.reads = {std::string("{\"ok\":true}")};
  EXPECT_EQ(exchangeOverPipe(ScriptedEndpoint(ended), "{}\n", 1s), "{\"ok\":true}");

  Script failed;
  failed.reads = {std::string("{"), PipeError(121)};
  EXPECT_EQ(failureCode(failed), 121);
  EXPECT_TRUE(failed.closed);
}

TEST(HelperPipeExchange, AnswerLimitIsEightMebibytesWithoutLineFeed) {
  const std::string chunk(65536, 'a');
  Script atLimit;  // exactly the limit, then the helper closes: still an answer
  for (int index = 0; index < 128; ++index) atLimit.reads.push_back(chunk);
  EXPECT_EQ(exchangeOverPipe(ScriptedEndpoint(atLimit), "{}\n", 1s).size(), maximumHelperAnswer);

  Script overLimit;
  for (int index = 0; index < 128; ++index) overLimit.reads.push_back(chunk);
  overLimit.reads.push_back(std::string("a"));
  overLimit.reads.push_back(std::string("\n"));
  EXPECT_EQ(failureCode(overLimit), pipe_error::answerTooLarge);
  EXPECT_EQ(overLimit.readsDone, 129);

  Script lineFeedInLastChunk;  // the line feed check comes before the size check
  for (int index = 0; index < 128; ++index) lineFeedInLastChunk.reads.push_back(chunk);
  lineFeedInLastChunk.reads.push_back(std::string("b\n"));
  EXPECT_EQ(exchangeOverPipe(ScriptedEndpoint(lineFeedInLastChunk), "{}\n", 1s).size(), maximumHelperAnswer + 2);
}

}  // namespace
}  // namespace orbiq::connection
