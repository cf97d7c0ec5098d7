/*
 * Checks the rules around a control-plane request: the headers and URL that go out, how an answer
 * is decoded and turned into an ApiException, and the text the user finally reads. Each test
 * builds its own inputs and shares no state with the others. Expected values are spelled out
 * literally, so a change of wording, header order or encoding fails here. The link test also needs
 * a BrandHostList, whose candidates decide which links pass.
 */
#include "client/account/api_request_rules.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "client/account/api_exception.h"

namespace orbiq::account {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(ApiRequestRules, HeadersInTheirOrder) {
  RequestHeaderInputs inputs;
  inputs.deviceId = "0123456789abcdef0123456789abcdef";
  // The lower-case accept matches the default header regardless of case: the value changes, but
  // the default's spelling and third place stay. If-None-Match has no earlier entry, so it is
  // appended.
  inputs.extraHeaders = {{"If-None-Match", "\"v7\""}, {"accept", "text/plain"}};
  inputs.accessToken = "tok";
  inputs.idempotencyKey = "k";
  inputs.hasJsonBody = true;
  const HeaderList headers = controlPlaneHeaders(inputs);
  const HeaderList expected = {{"X-Client-Platform", "windows"},
                               {"X-Client-Version", "2.0.0"},
                               {"Accept", "text/plain"},  // a caller's header replaces in place
                               {"X-Device-Id", "0123456789abcdef0123456789abcdef"},
                               {"If-None-Match", "\"v7\""},
                               {"Authorization", "Bearer tok"},
                               {"Idempotency-Key", "k"},
                               {"Content-Type", "application/json; charset=utf-8"}};
  EXPECT_EQ(headers, expected);

  // Optional inputs left unset produce no header at all, rather than one with an empty value.
  RequestHeaderInputs plain;
  plain.channel = "store";
  EXPECT_EQ(controlPlaneHeaders(plain), (HeaderList{{"X-Client-Platform", "windows"},
                                                    {"X-Client-Version", "2.0.0"},
                                                    {"X-Client-Channel", "store"},
                                                    {"Accept", "application/json"}}));
  EXPECT_EQ(findHeader(headers, "authorization"), "Bearer tok");
  EXPECT_EQ(findHeader(headers, "X-Missing"), std::nullopt);
}

TEST(ApiRequestRules, UrlsAndKeys) {
  EXPECT_EQ(controlPlaneUrl("api.example.com", "/me"), "https://api.example.com/api/v1/me");
  // The space becomes %20 rather than +, & and = are escaped so that they cannot split the value,
  // and 中 becomes its three UTF-8 bytes, E4 B8 AD.
  EXPECT_EQ(controlPlaneUrl("api.example.com", "/public/config", {{"platform", "windows"}, {"q", "a b&c=中"}}),
            "https://api.example.com/api/v1/public/config?platform=windows&q=a%20b%26c%3D%E4%B8%AD");
  const std::string key = newIdempotencyKey();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(key, newIdempotencyKey());
}

TEST(ApiRequestRules, WhichAnswersMoveToTheNextHost) {
  // 502, 503 and 504 move on whatever the body says. A 404 needs the code not_found; with another
  // code or no decoded body it stands as the answer, and so does a 500 even with not_found.
  const json notFound = json::parse(R"({"error":{"code":"not_found"}})");
  const json otherCode = json::parse(R"({"error":{"code":"no_such_plan"}})");
  EXPECT_TRUE(answerMeansTryNextHost(502, std::nullopt));
  EXPECT_TRUE(answerMeansTryNextHost(503, otherCode));
  EXPECT_TRUE(answerMeansTryNextHost(504, std::nullopt));
  EXPECT_TRUE(answerMeansTryNextHost(404, notFound));
  EXPECT_FALSE(answerMeansTryNextHost(404, otherCode));
  EXPECT_FALSE(answerMeansTryNextHost(404, std::nullopt));
  EXPECT_FALSE(answerMeansTryNextHost(500, notFound));
  EXPECT_FALSE(answerMeansTryNextHost(200, notFound));
}

TEST(ApiRequestRules, BodiesAndData) {
  EXPECT_EQ(decodeAnswerBody(""), std::nullopt);
  EXPECT_EQ(decodeAnswerBody("<html>"), std::nullopt);
  // The byte 0xFF cannot occur in UTF-8, so this body is refused although its JSON structure is
  // sound.
  EXPECT_EQ(decodeAnswerBody("{\"a\":\"\xff\"}"), std::nullopt);
  EXPECT_EQ(decodeAnswerBody("[1]"), json::parse("[1]"));
  EXPECT_EQ(dataOf(json::parse(R"({"data":{"x":1}})")), json::parse(R"({"x":1})"));
  // A data member holding null gives a JSON null, which callers can tell from nullopt, the result
  // when the member is absent or the answer is no object.
  EXPECT_EQ(dataOf(json::parse(R"({"data":null})")), json(nullptr));
  EXPECT_EQ(dataOf(json::parse(R"({"other":1})")), std::nullopt);
  EXPECT_EQ(dataOf(json::parse(R"([1])")), std::nullopt);
}

TEST(ApiRequestRules, ErrorBodies) {
  const ApiException full = apiExceptionFromAnswer(
      429,
      json::parse(R"({"error":{"code":"rate_limited","message":"太快了","request_id":"r1","fields":{"email":"无效","n":5}}})"),
      "12");
  EXPECT_EQ(full.status(), 429);
  EXPECT_EQ(full.code(), "rate_limited");
  EXPECT_EQ(full.message(), "太快了");
  EXPECT_EQ(full.requestId(), "r1");
  EXPECT_EQ(full.fields(), (std::map<std::string, std::string>{{"email", "无效"}, {"n", "5"}}));
  EXPECT_EQ(full.retryAfter(), 12s);
  EXPECT_STREQ(full.what(), "ApiException(429 rate_limited: 太快了 rid=r1)");

  // Without a decoded body the code falls back to internal and the message carries the status.
  // "soon" is no number, so there is no delay, and what() drops its rid part when there is no
  // request id.
  const ApiException page = apiExceptionFromAnswer(502, std::nullopt, "soon");
  EXPECT_EQ(page.code(), "internal");
  EXPECT_EQ(page.message(), "服务暂时不可用（502）");
  EXPECT_EQ(page.retryAfter(), std::nullopt);
  EXPECT_STREQ(page.what(), "ApiException(502 internal: 服务暂时不可用（502）)");
  EXPECT_EQ(apiExceptionFromAnswer(400, json::parse(R"({"error":"x"})"), std::nullopt).code(), "bad_response");

  // A delay must be digits from end to end; a trailing space is enough to refuse it, and so is the
  // date form that HTTP allows.
  for (const char* value : {"", "1.5", "-3", "12 ", "Wed, 21 Oct 2015 07:28:00 GMT"}) {
    EXPECT_EQ(parseRetryAfter(value), std::nullopt) << value;
  }
  EXPECT_TRUE(networkFailure().isNetworkError());
  EXPECT_TRUE(tlsFailure().isNetworkError());
  EXPECT_TRUE(ApiException(401, "no_session", "请先登录").isAuthError());
  EXPECT_FALSE(badResponse(200).isAuthError());
}

TEST(ApiRequestRules, LinkCheck) {
  constexpr std::string_view builtIn[] = {"api.brand.example", "b1.brand.example"};
  BrandHostList hosts(builtIn);
  EXPECT_EQ(resolveLink("https://b1.brand.example/files/a.srs?sig=x", hosts), "https://b1.brand.example/files/a.srs?sig=x");
  // Host case and an explicit default port do not matter for the comparison, yet the link comes
  // back exactly as given.
  EXPECT_EQ(resolveLink("https://B1.Brand.Example:443/x", hosts), "https://B1.Brand.Example:443/x");
  EXPECT_EQ(resolveLink("/app/recharge", hosts), "https://api.brand.example/app/recharge");
  EXPECT_EQ(resolveLink("/app/pay?order=7", hosts), "https://api.brand.example/app/pay?order=7");
  for (const char* link : {"https://evil.example.com/x", "https://b1.brand.example:8443/x", "http://b1.brand.example/x",
                           "https://user@b1.brand.example/x", "ftp://b1.brand.example/x", ".evil.com/x",
                           "app/recharge", "//evil.example.com/x", "", "https://[::1]/x", "javascript:alert(1)"}) {
    try {
      resolveLink(link, hosts);
      ADD_FAILURE() << "accepted " << link;
    } catch (const ApiException& error) {
      EXPECT_EQ(error.code(), "untrusted_url") << link;
      EXPECT_EQ(error.status(), 0);
      EXPECT_EQ(error.message(), "链接不可信，已拒绝");
    }
  }
}

TEST(ApiRequestRules, UserMessages) {
  // Clock skew counts for network and TLS failures once it exceeds 30 seconds in either direction:
  // 30s keeps the ordinary text, 31s and -45s blame the clock. A server's message is shown even at
  // 90s of skew.
  const struct {
    const char* name;
    ApiException error;
    std::chrono::seconds skew;
    const char* expected;
  } cases[] = {
      {"tls, clock fine", tlsFailure(), 30s, "安全连接校验失败，请检查网络或系统时间"},
      {"tls, clock off", tlsFailure(), -45s, "系统时间不准确，请校准系统时间后重试"},
      {"network, clock off", networkFailure(), 31s, "系统时间不准确，请校准系统时间后重试"},
      {"network", networkFailure(), 0s, "网络连接失败，请检查网络后重试"},
      {"rate limited with delay", ApiException(429, "rate_limited", "慢点", std::nullopt, {}, 12s), 0s,
       "操作太频繁，请 12 秒后再试"},
      {"rate limited without delay", ApiException(429, "rate_limited", "慢点"), 0s, "慢点"},
      {"server message", ApiException(402, "insufficient_balance", "余额不足"), 90s, "余额不足"},
      {"no message", ApiException(400, "weird", ""), 0s, "请求失败（weird）"},
  };
  for (const auto& entry : cases) EXPECT_EQ(userMessage(entry.error, entry.skew), entry.expected) << entry.name;

  // Other exceptions lose their "Exception: " prefix, and text longer than 120 characters gives
  // way to a generic message. The last case below has 126 characters before the prefix is removed
  // and 115 after, so it is shown.
  EXPECT_EQ(userMessage(std::runtime_error("Exception: disk full")), "disk full");
  EXPECT_EQ(userMessage(std::runtime_error(std::string(121, 'x'))), "操作失败");
  EXPECT_EQ(userMessage(std::runtime_error(std::string(120, 'x'))), std::string(120, 'x'));
  // The limit counts what the user reads, after the prefixes are gone.
  EXPECT_EQ(userMessage(std::runtime_error("Exception: " + std::string(115, 'x'))), std::string(115, 'x'));
}

TEST(ApiRequestRules, HeadersWithLineBreaksAreRefused) {
  // The third value needs its explicit length: built from the literal alone, the string would stop
  // at the NUL and be a harmless "a".
  HeaderList headers;
  // A server-supplied value such as an entity tag must not add headers of its own.
  for (const std::string& value : {std::string("\"v1\"\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    EXPECT_THROW(setHeader(headers, "If-None-Match", value), std::invalid_argument);
  }
  EXPECT_THROW(setHeader(headers, "Bad\r\nName", "x"), std::invalid_argument);
  EXPECT_THROW(setHeader(headers, "Na:me", "x"), std::invalid_argument);
  EXPECT_THROW(setHeader(headers, "", "x"), std::invalid_argument);
  // A refused header must leave the list as it was, with no partial entry.
  EXPECT_TRUE(headers.empty());
  setHeader(headers, "If-None-Match", "\"v1\"");
  EXPECT_EQ(findHeader(headers, "if-none-match"), "\"v1\"");
}

}  // namespace
}  // namespace orbiq::account
