#include "helper/tests/fake_helper_endpoint.h"
#include "helper/utility/pipe_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

TEST(PipeCall, SendsOneCompactRequestLine) {
  testing::PipeFolder folder;
  testing::FakeHelperEndpoint helper(testing::replying("{\"ok\":true}\n"));
  EXPECT_TRUE(pipeCall("restore-network").ok);
  EXPECT_TRUE(pipeCall("resolve", "{ \"host\" :\n  \"a.example\" }").ok);
  EXPECT_THAT(helper.requests(), ElementsAre(R"({"cmd":"restore-network","args":null})",
                                             R"({"cmd":"resolve","args":{"host":"a.example"}})"));
}

TEST(PipeCall, ArgumentsThatAreNotJsonAreNeverSent) {
  testing::PipeFolder folder;
  testing::FakeHelperEndpoint helper(testing::replying("{\"ok\":true}\n"));
  const PipeCallResult call = pipeCall("resolve", "{\"host\":");
  EXPECT_FALSE(call.ok);
  EXPECT_EQ(call.transportError, "encode request: arguments are not JSON");
  EXPECT_TRUE(helper.requests().empty());
}

TEST(PipeCall, DecodesTheResponseLine) {
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
    json result;
    std::string errorCode;
    std::string detail;
  };
  const Case cases[] = {
      {"success with result", "{\"ok\":true,\"result\":{\"log\":\"x\"}}\n", true, json{{"log", "x"}}, "", ""},
      {"coded failure", "{\"ok\":false,\"error\":\"forbidden\",\"detail\":\"host not in brand list\"}\n", false,
       nullptr, "forbidden", "host not in brand list"},
      {"names in any case, carriage return", "{\"OK\":true,\"Result\":7}\r\n", true, 7, "", ""},
      {"nulls count as absent", "{\"ok\":null,\"error\":null,\"result\":null}\n", false, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PipeFolder folder;
    testing::FakeHelperEndpoint helper(testing::replying(c.reply));
    const PipeCallResult call = pipeCall("status");
    EXPECT_EQ(call.transportError, "");
    EXPECT_EQ(call.ok, c.ok);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(call.errorCode, c.errorCode);
    EXPECT_EQ(call.detail, c.detail);
  }
}

TEST(PipeCall, BadAnswersAreTransportErrorsWithAnEmptyResponse) {
  struct Case {
    std::string reply;
    std::string error;  // a part of the transport error
  };
  const Case cases[] = {
      {"garbage\n", "decode response: not JSON"},
      {"[true]\n", "decode response: not an object"},
      {"{\"ok\":\"yes\"}\n", "decode response: \"ok\" is not a boolean"},
      {"{\"ok\":true,\"detail\":5}\n", "decode response: \"detail\" is not a string"},
      {"{\"ok\":true}", ": unexpected end of stream"},  // cut before its line feed
      {"", ": end of stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    testing::PipeFolder folder;
    testing::FakeHelperEndpoint helper(testing::replying(c.reply));
    const PipeCallResult call = pipeCall("status");
    EXPECT_THAT(call.transportError, HasSubstr(c.error));
    EXPECT_FALSE(call.ok);
    EXPECT_TRUE(call.result.is_null());
    EXPECT_EQ(call.errorCode, "");
  }
}

// No service listening is not worth waiting for: the call fails at once even
// though a busy endpoint would be waited for.
TEST(PipeCall, AbsentServiceFailsAtOnce) {
  testing::PipeFolder folder;
  {
    SCOPED_TRACE("no endpoint");
    const auto started = Clock::now();
    const PipeCallResult call = pipeCall("restore-network");
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_EQ(call.transportError, "dial unix " + folder.endpoint() + ": connect: no such file or directory");
  }
  {
    SCOPED_TRACE("endpoint left behind by a dead service");
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder.endpoint();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto started = Clock::now();
    const PipeCallResult call = pipeCall("restore-network");
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_EQ(call.transportError, "dial unix " + path + ": connect: connection refused");
    ::close(stale);
  }
}

TEST(PipeCall, SilentServiceEndsAtTheExchangeDeadline) {
  testing::PipeFolder folder;
  testing::FakeHelperBehaviour silent;
  silent.answer = false;
  testing::FakeHelperEndpoint helper(silent);
  const auto started = Clock::now();
  const PipeCallResult call = pipeCall("status", std::nullopt, {.connectWait = 3s, .exchange = 200ms});
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(call.transportError, "read " + folder.endpoint() + ": i/o timeout");
}

// A backlog of one that is already taken: the endpoint answers "try again".
testing::FakeHelperBehaviour busy(std::chrono::milliseconds acceptAfter) {
  testing::FakeHelperBehaviour behaviour = testing::replying("{\"ok\":true}\n");
  behaviour.backlog = 0;
  behaviour.acceptAfter = acceptAfter;
  return behaviour;
}

TEST(PipeCall, BusyServiceIsWaitedForUpToTheConnectLimit) {
  {
    SCOPED_TRACE("never accepts");
    testing::PipeFolder folder;
    testing::FakeHelperEndpoint helper(busy(1h));
    helper.queueWaitingClient("{\"cmd\":\"status\"}\n");
    const auto started = Clock::now();
    const PipeCallResult call = pipeCall("status", std::nullopt, {.connectWait = 300ms, .exchange = 5s});
    const auto took = Clock::now() - started;
    EXPECT_EQ(call.transportError,
              "dial unix " + folder.endpoint() + ": connect: resource temporarily unavailable");
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
  }
  {
    SCOPED_TRACE("accepts a little later");
    testing::PipeFolder folder;
    testing::FakeHelperEndpoint helper(busy(300ms));
    helper.queueWaitingClient("{\"cmd\":\"status\"}\n");
    const PipeCallResult call = pipeCall("stop", std::nullopt, {.connectWait = 3s, .exchange = 5s});
    EXPECT_EQ(call.transportError, "");
    EXPECT_TRUE(call.ok);
    EXPECT_THAT(helper.requests(), ElementsAre(R"({"cmd":"status"})", R"({"cmd":"stop","args":null})"));
  }
}

}  // namespace
}  // namespace nexgate
