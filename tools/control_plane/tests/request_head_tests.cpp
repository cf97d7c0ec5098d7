/*
 * Checks how a raw HTTP head is turned into an ordered header list and a lower-case host key, and
 * how a target is cut into path and query. The tests call the parsing functions directly on
 * literal text, with no server or socket.
 */
#include "tools/control_plane/received_request.h"
#include "tools/control_plane/request_head.h"

#include <gtest/gtest.h>

namespace orbiq::control_plane {
namespace {

TEST(RequestHead, HeadersKeepOrderCaseAndRepeats) {
  const HeaderList headers = headersInOrder(
      "POST /a HTTP/1.1\r\n"
      "Zeta: last-letter\r\n"
      "host: API.example\r\n"
      "X-Repeat: one\r\n"
      "x-repeat: two\r\n"
      "Spaced:   padded value \t\r\n"
      "Empty:\r\n"
      "no colon here\r\n"
      "\r\n"
      "Body: not a header\r\n");
  // Names keep their case and surrounding blanks leave the values. The line without a colon is
  // skipped, and the empty line ends the head, so "Body" is not listed.
  const HeaderList expected = {{"Zeta", "last-letter"}, {"host", "API.example"},    {"X-Repeat", "one"},
                               {"x-repeat", "two"},     {"Spaced", "padded value"}, {"Empty", ""}};
  EXPECT_EQ(headers, expected);
  EXPECT_EQ(findHeader(headers, "X-REPEAT"), "one");
  EXPECT_EQ(findHeader(headers, "Missing"), std::nullopt);
}

TEST(RequestHead, HostKeyIsLowerCaseWithoutPort) {
  const struct {
    const char* header;
    const char* key;
  } cases[] = {
      {"api.orbiq.test", "api.orbiq.test"},
      {"API.Orbiq.Test:443", "api.orbiq.test"},
      {"127.0.0.2:8443", "127.0.0.2"},
      {"[::1]:443", "[::1]"},
      {"[::1]", "[::1]"},
      {"", ""},
  };
  for (const auto& entry : cases) EXPECT_EQ(hostKey(entry.header), entry.key) << entry.header;
}

TEST(RequestHead, ReceivedRequestSplitsTargetAsSent) {
  const struct {
    const char* target;
    const char* path;
    const char* query;
  } cases[] = {
      {"/api/v1/dev/echo", "/api/v1/dev/echo", ""},
      {"/api/v1/dev/echo?a=1&b=%20x", "/api/v1/dev/echo", "a=1&b=%20x"},
      {"/api/v1/dev/%E4%BD%A0?", "/api/v1/dev/%E4%BD%A0", ""},
  };
  for (const auto& entry : cases) {
    // The request line says "x" while the target is passed separately, so path and query must come
    // from the argument. The host comes from the head: "H:1" becomes "h".
    const ReceivedRequest request = makeReceivedRequest("GET", entry.target, "GET x HTTP/1.1\r\nHost: H:1\r\n\r\n", "");
    EXPECT_EQ(request.path, entry.path) << entry.target;
    EXPECT_EQ(request.query, entry.query) << entry.target;
    EXPECT_EQ(request.host, "h");
  }
}

}  // namespace
}  // namespace orbiq::control_plane
