/*
 * Sends request lines through a CommandDispatcher and Session and compares the answers with exact
 * JSON text. Each test gets its own temporary folder, session and dispatcher, with a tunnel system
 * that refuses to start and stubs for DNS and counters. Single requests go through answer(), while
 * the connection tests push whole byte streams through serveConnection and look at what a
 * MemoryConnection collected. State lasts within one test: a failed start rewrites the last-error
 * file and may change the status, so the order of requests matters there.
 */
#include "common/base64.h"
#include "common/sha256.h"
#include "common/text.h"
#include "helper/protocol/command_dispatcher.h"
#include "helper/protocol/connection_loop.h"
#include "helper/protocol/echoed_text.h"
#include "helper/protocol/response_writing.h"
#include "helper/session/session.h"
#include "helper/tests/fake_tunnel_system.h"
#include "helper/tests/test_support.h"
#include "helper/tests/validator_documents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace nexgate {
namespace {

using testing::MemoryConnection;
using testing::TemporaryDirectory;

using testing::disconnectedStatus;

// Members are built in the order of their declaration, and each needs the one before:
// environment() uses directory_, session_ takes that environment, and dispatcher_ is built from
// session_. With directory_ below session_, environment() would read a member that is not
// constructed yet.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : session_(environment()), dispatcher_(session_, UtilityCommands::system()) {}

  SessionEnvironment environment() {
    SessionEnvironment environment;
    environment.lastErrorFile = directory_ / "last-error.txt";
    auto tunnel = std::make_shared<testing::FakeTunnelSystem>();
    // A start that gets past validation ends here with engine_failed, so no test needs an engine
    // program, and this text turns up in the answers compared later.
    tunnel->failStart = CodedError(error_code::engineFailed, "engine binary missing");
    environment.tunnel = tunnel;
    environment.flushDnsCache = [] {};
    // The counters are not zero, so a stats answer of zeros shows that nothing is reported from
    // the interface while disconnected.
    environment.interfaceCounters = [](std::string_view) { return InterfaceCounters{7, 9}; };
    environment.resolveHost = [](std::string_view) { return ResolveOutcome{{}, "lookup failed"}; };
    return environment;
  }

  // The exact response line, without its line feed.
  std::string answer(std::string_view line) {
    // The line feed is checked before it is cut, so the tables can hold plain JSON and a missing
    // terminator still fails the test.
    std::string response = responseLine(dispatcher_.handleLine(line));
    EXPECT_EQ(response.back(), '\n');
    response.pop_back();
    return response;
  }

  std::string lastError() const { return testing::readFile(directory_ / "last-error.txt"); }

  TemporaryDirectory directory_;
  Session session_;
  CommandDispatcher dispatcher_;
};

// Keys match without regard to case, but command values do not: CMD works and Status is unknown.
// For repeated keys the later text wins, so nope followed by status is status, while a later null
// leaves the earlier value standing. A later 5 still spoils the request because its type is wrong.
// A whole request of null counts as an empty object, and an empty command name gives an answer
// without a detail.
TEST_F(DispatchTest, RequestDecodingAndCommandMatching) {
  struct Case {
    std::string request;
    std::string response;
  };
  const std::string malformedRequest = R"({"ok":false,"error":"invalid_argument","detail":"malformed request"})";
  const std::vector<Case> cases = {
      {R"({"cmd":"status"})", disconnectedStatus},
      {R"( {"cmd" : "status", "unknown": [1, {"x": null}]} )", disconnectedStatus},
      {R"({"CMD":"status"})", disconnectedStatus},
      {R"({"cmd":"nope","Cmd":"status"})", disconnectedStatus},
      {R"({"cmd":"status","cmd":null})", disconnectedStatus},
      {R"({"cmd":"status"} x)", malformedRequest},
      {R"({"cmd":"status"}{"cmd":"status"})", malformedRequest},
      {R"({"cmd":5})", malformedRequest},
      {R"({"cmd":"status","cmd":5})", malformedRequest},
      {R"(["status"])", malformedRequest},
      {R"("status")", malformedRequest},
      {"{\"cmd\":\"st\xff\"}", malformedRequest},
      {"\xEF\xBB\xBF{\"cmd\":\"status\"}", malformedRequest},
      {std::string(20000, '[') + std::string(20000, ']'), malformedRequest},
      {R"({"cmd":"Status"})", R"({"ok":false,"error":"unknown_command","detail":"Status"})"},
      {R"({"cmd":"<b>&"})", R"({"ok":false,"error":"unknown_command","detail":"\u003cb\u003e\u0026"})"},
      {R"({"cmd":""})", R"({"ok":false,"error":"unknown_command"})"},
      {R"({})", R"({"ok":false,"error":"unknown_command"})"},
      {R"(null)", R"({"ok":false,"error":"unknown_command"})"},
  };
  // The nested case is 40000 bytes long, so a failure message shows just the first 80.
  for (const Case& c : cases) EXPECT_EQ(answer(c.request), c.response) << c.request.substr(0, 80);
}

// stop, status, stats and restore-network answer as usual whatever shape their arguments have. For
// latency, decoding and range are separate matters: port 70000 is an integer and yields the
// ordinary -1, while 443.0, 4e2 and a number beyond 64 bits are not accepted as integers and make
// the arguments malformed. A repeated port is refused for its first value "x" even though 443
// follows.
TEST_F(DispatchTest, ArgumentsAreDecodedOnlyWhereACommandTakesThem) {
  struct Case {
    std::string request;
    std::string response;
  };
  const std::string malformedArguments = R"({"ok":false,"error":"invalid_argument","detail":"malformed arguments"})";
  const std::string noLatency = R"({"ok":true,"result":{"ms":-1}})";
  const std::vector<Case> cases = {
      {R"({"cmd":"stop","args":"x"})", disconnectedStatus},
      {R"({"cmd":"status","args":[1,2]})", disconnectedStatus},
      {R"({"cmd":"stats","args":7})", R"({"ok":true,"result":{"rx":0,"tx":0,"uptime_ms":0}})"},
      {R"({"cmd":"restore-network","args":false})", R"({"ok":true,"result":{"log":"network already clear"}})"},
      {R"({"cmd":"latency"})", noLatency},
      {R"({"cmd":"latency","args":null})", noLatency},
      {R"({"cmd":"latency","args":{}})", noLatency},
      {R"({"cmd":"latency","args":{"host":"127.0.0.1","port":0}})", noLatency},
      {R"({"cmd":"latency","args":{"host":"127.0.0.1","port":70000}})", noLatency},
      {R"({"cmd":"latency","args":{"HOST":"","port":1,"timeout_ms":-5}})", noLatency},
      {R"({"cmd":"latency","args":{"host":"127.0.0.1","port":"443"}})", malformedArguments},
      {R"({"cmd":"latency","args":{"host":"127.0.0.1","port":443.0}})", malformedArguments},
      {R"({"cmd":"latency","args":{"host":"127.0.0.1","port":4e2}})", malformedArguments},
      {R"({"cmd":"latency","args":{"host":"127.0.0.1","port":99999999999999999999}})", malformedArguments},
      {R"({"cmd":"latency","args":{"host":"127.0.0.1","port":"x","port":443}})", malformedArguments},
      {R"({"cmd":"latency","args":{"timeout_ms":true}})", malformedArguments},
      {R"({"cmd":"latency","args":[]})", malformedArguments},
      {R"({"cmd":"latency","args":"host"})", malformedArguments},
      {R"({"cmd":"latency","args":{"host":["127.0.0.1"]}})", malformedArguments},
      {R"({"cmd":"latency","args":{"host":"x"},"ARGS":null})", noLatency},
      {R"({"cmd":"resolve","args":{"host":1}})", malformedArguments},
      {R"({"cmd":"resolve","args":{"host":"api.example.com"}})",
       R"({"ok":false,"error":"forbidden","detail":"host not in brand list"})"},
      {R"({"cmd":"verify-installer","args":{"path":{}}})", malformedArguments},
      {R"({"cmd":"verify-installer","args":{"path":"/nonexistent","sha256":"abc"}})",
       R"({"ok":false,"error":"invalid_argument","detail":"sha256"})"},
      {R"({"cmd":"start","args":{"kill_switch":"yes"}})", malformedArguments},
      {R"({"cmd":"start","args":{"nodes":"1.2.3.4:443"}})", malformedArguments},
      {R"({"cmd":"start","args":{"nodes":["1.2.3.4:443",7]}})", malformedArguments},
      {R"({"cmd":"start","args":{"rule_sets":[{"tag":1}]}})", malformedArguments},
      {R"({"cmd":"start","args":{"rule_sets":["geoip-cn"]}})", malformedArguments},
      {R"({"cmd":"start","args":7})", malformedArguments},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.request), c.response) << c.request;
  // Checked once after the loop: a single start in the table that recorded a failure would have
  // left the file behind.
  EXPECT_FALSE(std::filesystem::exists(directory_ / "last-error.txt")) << "undecodable starts change nothing";
}

// The digest is sent in lower case with spaces around it, so success also depends on trimming.
TEST_F(DispatchTest, VerifyInstallerSucceedsWithABareOk) {
  const std::string content = "installer bytes";
  testing::writeFile(directory_ / "setup.exe", content);
  // As JSON text: a Windows path holds backslashes.
  const std::string path = nlohmann::json((directory_ / "setup.exe").string()).dump();
  // The dumped path already carries its own quotes, so the text around it adds none.
  const std::string request = R"({"cmd":"verify-installer","args":{"path":)" + path + R"(,"sha256":"  )" +
                              orbiq::toLowerAscii(orbiq::sha256Hex(content)) + R"( "}})";
  EXPECT_EQ(answer(request), R"({"ok":true})");
}

// Each case breaks one part of an otherwise good rule set. The base64 form of rules is cnVsZXM=;
// leaving off its padding, putting a space in it or sending nothing is refused as data, and a
// digest of other bytes is refused as hash. Tags are compared with their case, since GEOIP-CN
// fails where geoip-cn gets through to the later checks.
TEST_F(DispatchTest, FailedStartsAnswerWithTheirCodeAndWriteTheLastErrorFile) {
  const std::string data = orbiq::base64Encode("rules");
  const std::string hash = orbiq::sha256Hex("rules");
  auto ruleSet = [](const std::string& tag, const std::string& sha256, const std::string& base64) {
    return R"({"cmd":"start","args":{"mode":"rule","rule_sets":[{"tag":")" + tag + R"(","sha256":")" + sha256 +
           R"(","data":")" + base64 + R"("}]}})";
  };
  struct Case {
    std::string request;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {ruleSet("geosite-us", hash, data), "rule set tag"},
      {ruleSet("GEOIP-CN", hash, data), "rule set tag"},
      {ruleSet("geoip-cn", hash, "cnVsZXM"), "rule set data"},
      {ruleSet("geoip-cn", hash, ""), "rule set data"},
      {ruleSet("geoip-cn", hash, "cnVs ZXM="), "rule set data"},
      {ruleSet("geoip-cn", orbiq::sha256Hex("other"), data), "rule set hash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.request), R"({"ok":false,"error":"config_rejected","detail":")" + c.detail + "\"}")
        << c.request;
    // The file holds just the latest failure, because each round expects the whole content to
    // equal its own message.
    EXPECT_EQ(lastError(), "config_rejected: " + c.detail);
  }
  EXPECT_EQ(answer(R"({"cmd":"status"})"), disconnectedStatus) << "a refused start leaves the session alone";
}

TEST_F(DispatchTest, RuleSetHashesAreComparedTrimmedAndCaseBlind) {
  std::string upper = orbiq::sha256Hex("rules");
  // The cast to unsigned char matters because std::toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // In the raw string \t stays a backslash and a letter, so the JSON parser turns it into the tab
  // that has to be trimmed; a real tab inside a JSON string would make the request malformed.
  const std::string request = R"({"cmd":"start","args":{"rule_sets":[{"tag":"geosite-cn","sha256":"  )" + upper +
                              R"(\t","data":")" + orbiq::base64Encode("rules") + R"("}]}})";
  // Past the rule-set check, the configuration is validated next (and has no mode).
  EXPECT_EQ(answer(request), R"({"ok":false,"error":"config_rejected","detail":"mode"})");
  EXPECT_EQ(lastError(), "config_rejected: mode");
}

// Runs two starts on one session to separate two kinds of failure. The first passes validation and
// fails in the engine, which puts the session into the failed state. The second is refused during
// validation, which rewrites the last-error file but leaves the state alone, so afterwards the
// file and the status tell of different failures.
TEST_F(DispatchTest, StartValidatesTheConfigurationAndNeverFakesSuccess) {
  StartArgs args = testing::baselineArgs();
  // The configuration travels as JSON text inside a JSON string, hence the dump() within the
  // request.
  nlohmann::json request = {{"cmd", "start"},
                            {"args",
                             {{"config", testing::baselineDocument().dump()},
                              {"mode", args.mode},
                              {"nodes", args.nodes},
                              {"brand_hosts", args.brandHosts}}}};
  // A document that passes the whitelist goes on to the engine, which is missing here.
  EXPECT_EQ(answer(request.dump()),
            R"({"ok":false,"error":"engine_failed","detail":"engine_failed: engine binary missing"})");
  // The code appears twice because the file puts it in front of a detail that already begins with
  // it.
  EXPECT_EQ(lastError(), "engine_failed: engine_failed: engine binary missing");
  EXPECT_EQ(answer(R"({"cmd":"status"})"),
            R"({"ok":true,"result":{"detail":"engine_failed: engine binary missing","error":"engine_failed",)"
            R"("kill_switch":false,"state":"failed","supported":true}})");

  // The document still excludes 2001:db8::7/128 from the route, and with just an IPv4 node listed
  // that address belongs to no node.
  request["args"]["nodes"] = {"203.0.113.7:8388"};
  EXPECT_EQ(answer(request.dump()),
            R"({"ok":false,"error":"config_rejected","detail":"route_exclude_address \"2001:db8::7/128\" is not a node"})");
  EXPECT_EQ(lastError(), R"(config_rejected: route_exclude_address "2001:db8::7/128" is not a node)");
  EXPECT_NE(answer(R"({"cmd":"status"})").find("engine binary missing"), std::string::npos)
      << "a refused configuration leaves the recorded failure as it was";
}

TEST_F(DispatchTest, ConnectionAnswersEveryNonBlankLineInOrder) {
  MemoryConnection connection;
  // The first chunk ends between a carriage return and its line feed, so the ending has to be
  // recognised across two reads. An empty line, one of spaces and one with a tab get no answer;
  // the last request has no line feed and is still answered at the end of the stream.
  connection.chunks = {"\n  \r\n{\"cmd\":\"status\"}\r", "\n{\"cmd\":\"status\"} x\n\t\n",
                       "{\"cmd\":\"Status\"}\n{\"cmd\":\"stats\"}"};
  serveConnection(dispatcher_, connection);
  EXPECT_EQ(connection.written, std::string(disconnectedStatus) + "\n" +
                                    R"({"ok":false,"error":"invalid_argument","detail":"malformed request"})" + "\n" +
                                    R"({"ok":false,"error":"unknown_command","detail":"Status"})" + "\n" +
                                    R"({"ok":true,"result":{"rx":0,"tx":0,"uptime_ms":0}})" + "\n");
}

TEST_F(DispatchTest, LineLengthBoundary) {
  // {"cmd":"status","pad":"xxx…"} plus its line feed, exactly at the limit.
  const std::string head = R"({"cmd":"status","pad":")";
  const std::string tail = "\"}\n";
  // The number of x characters is what the limit leaves after head and tail, and tail already
  // contains the line feed.
  const std::string atLimit = head + std::string(maximumRequestLineBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(atLimit.size(), maximumRequestLineBytes);

  // A second request follows, to show that a line at the limit leaves the stream in step.
  MemoryConnection served(atLimit + "{\"cmd\":\"status\"}\n");
  serveConnection(dispatcher_, served);
  EXPECT_EQ(served.written, std::string(disconnectedStatus) + "\n" + disconnectedStatus + "\n");

  // One more x makes the line a single byte longer than the limit. The status request behind it
  // stays unanswered too, since the reader does not skip ahead to the next line.
  const std::string overLimit = head + "x" + atLimit.substr(head.size());
  MemoryConnection closed(overLimit + "{\"cmd\":\"status\"}\n");
  serveConnection(dispatcher_, closed);
  EXPECT_EQ(closed.written, "") << "an over-long line ends the connection without an answer";
}

// A request is parsed into a tree of about a hundred bytes per value, so a
// line of small values ("[0,0,…]", "[{},{},…]", deep nesting) is refused
// before its tree can grow to fifty times the line.
TEST_F(DispatchTest, RequestsThatWouldBuildMoreThanALegalOneAreMalformed) {
  const std::string malformed = R"({"ok":false,"error":"invalid_argument","detail":"malformed request"})";
  // The first zero is written before the loop, so zeros(3) is [0,0,0] and the count must be at
  // least one.
  const auto zeros = [](std::size_t count) {
    std::string list = "[0";
    for (std::size_t i = 1; i < count; ++i) list += ",0";
    return list + "]";
  };
  const auto repeated = [](std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* name;
    std::string args;
    bool served;
  };
  // The request object, "cmd" and "args" itself are three values; two levels are the request's own.
  for (const Case& c : {Case{"values at the limit", zeros(maximumRequestValues - 3), true},
                        Case{"one value more", zeros(maximumRequestValues - 2), false},
                        Case{"a million zeros", zeros(1'000'000), false},
                        Case{"empty objects", "[{}" + repeated(",{}", 200'000) + "]", false},
                        Case{"nesting at the limit", nested(maximumRequestDepth - 1), true},
                        Case{"nesting one deeper", nested(maximumRequestDepth), false}}) {
    SCOPED_TRACE(c.name);
    // status ignores its arguments, so a refusal here comes from the size or depth of the request
    // and not from the command.
    const std::string response = answer(R"({"cmd":"status","args":)" + c.args + "}");
    if (c.served) {
      EXPECT_EQ(response, disconnectedStatus);
    } else {
      EXPECT_EQ(response, malformed);
    }
  }
  // The largest legal start, with every node endpoint and brand host it may carry, still decodes.
  nlohmann::json start = {{"cmd", "start"}, {"args", {{"config", "{}"}, {"mode", "global"}}}};
  // push_back turns the missing member into an array. The modulo keeps the last part of the
  // address within 0 to 255, so 512 entries use each address twice; what counts is the number of
  // values.
  for (int i = 0; i < 512; ++i) start["args"]["nodes"].push_back("198.51.100." + std::to_string(i % 256) + ":443");
  for (int i = 0; i < 16; ++i) start["args"]["brand_hosts"].push_back("api" + std::to_string(i) + ".orbiq.example");
  for (const char* tag : {"geosite-cn", "geoip-cn"}) {
    start["args"]["rule_sets"].push_back({{"tag", tag}, {"sha256", std::string(64, '0')}, {"data", "AA=="}});
  }
  // Any other answer will do: the configuration is an empty object, and this step is about
  // decoding alone.
  EXPECT_NE(answer(start.dump()), malformed);
}

// Whatever a client sends, what comes back repeats at most a short prefix of it.
TEST_F(DispatchTest, AnswersRepeatOnlyAShortPrefixOfTheCallersText) {
  const std::string huge(1 << 20, '<');
  std::string prefix;
  for (std::size_t i = 0; i < echoedTextLimit; ++i) prefix += "\\u003c";
  EXPECT_EQ(answer(R"({"cmd":")" + huge + R"("})"),
            R"({"ok":false,"error":"unknown_command","detail":")" + prefix + R"(..."})");

  // A rejected configuration's detail, its last-error file and its status alike.
  nlohmann::json start = {{"cmd", "start"},
                          {"args", {{"config", "{}"}, {"mode", "global"}, {"nodes", {"203.0.113.7:443"}},
                                    {"brand_hosts", {huge}}}}};
  // Here the long text is a brand host and could come back through the rejection detail; 1024
  // bytes leave room for the fixed wording but not for the whole host.
  const std::string rejected = answer(start.dump());
  EXPECT_LT(rejected.size(), 1024u) << rejected.substr(0, 200);
  EXPECT_NE(rejected.find("config_rejected"), std::string::npos) << rejected.substr(0, 200);
  EXPECT_LT(lastError().size(), 1024u);
}

// A connection pays for a huge line until the answer is out: what the command
// builds from it (the configuration text, decoded rule sets) lives that long.
TEST_F(DispatchTest, AHugeLineIsPaidForUntilItsAnswerIsWritten) {
  // Notes how much of the budget is left at the moment of each write, before the bytes are stored.
  // The budget pointer has to be set before the connection is served, because writeAll uses it
  // without a check.
  class WatchingConnection final : public MemoryConnection {
   public:
    using MemoryConnection::MemoryConnection;
    bool writeAll(std::string_view bytes) override {
      leftWhileWriting.push_back(budget->left());
      return MemoryConnection::writeAll(bytes);
    }
    MemoryBudget* budget = nullptr;
    std::vector<std::size_t> leftWhileWriting;
  };
  const std::size_t total = 2 * maximumRequestLineBytes;
  MemoryBudget budget(total);
  const std::string big = R"({"cmd":"status","pad":")" + std::string(4 << 20, 'x') + "\"}\n";
  WatchingConnection connection(big + "{\"cmd\":\"status\"}\n");
  connection.budget = &budget;
  serveConnection(dispatcher_, connection, &budget);
  // Both entries are indexed below, so a wrong count must stop the test. Entry 0 is taken during
  // the first answer, when at least the size of the big line is still charged. Entry 1 is taken
  // during the second and equals the total, so the charge is returned between the two writes.
  ASSERT_EQ(connection.leftWhileWriting.size(), 2u);
  EXPECT_LE(connection.leftWhileWriting[0], total - big.size()) << "the charge went before the answer";
  EXPECT_EQ(connection.leftWhileWriting[1], total) << "a short line costs nothing";
  EXPECT_EQ(budget.left(), total);
}

// A client that sends and never reads cannot hold its connection for ever.
TEST_F(DispatchTest, AConnectionThatStopsTakingAnswersIsDropped) {
  // Takes the first answer and fails from the second on; the short circuit keeps a failed write
  // from storing any bytes.
  class StalledConnection final : public MemoryConnection {
   public:
    using MemoryConnection::MemoryConnection;
    bool writeAll(std::string_view bytes) override {
      ++writes;
      return writes == 1 && MemoryConnection::writeAll(bytes);
    }
    int writes = 0;
  };
  StalledConnection connection(std::string("{\"cmd\":\"status\"}\n{\"cmd\":\"status\"}\n{\"cmd\":\"status\"}\n"));
  serveConnection(dispatcher_, connection);
  // Three requests are waiting, but the count stops at two: one answer taken, one refused, and
  // none tried for the third.
  EXPECT_EQ(connection.writes, 2) << "after a failed write nothing more is served";
}

}  // namespace
}  // namespace nexgate
