#include "common/uri_parts.h"

#include <gtest/gtest.h>

namespace orbiq {
namespace {

TEST(UriParts, SplitsTheParts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<std::string> port;
    const char* path;
    std::optional<std::string> userInfo;
  };
  for (const Case& c : {
           Case{"https://1.2.3.4", "https", "1.2.3.4", std::nullopt, "", std::nullopt},
           Case{"https://1.2.3.4/", "https", "1.2.3.4", std::nullopt, "/", std::nullopt},
           Case{"HTTPS://Api.Example.com:8443/dns-query?x=1#f", "HTTPS", "Api.Example.com", "8443", "/dns-query",
                std::nullopt},
           Case{"tls://[2001:db8::1]:853", "tls", "2001:db8::1", "853", "", std::nullopt},
           Case{"udp://[::1]", "udp", "::1", std::nullopt, "", std::nullopt},
           Case{"https://user:pw@host.example/", "https", "host.example", std::nullopt, "/", "user:pw"},
           Case{"https://a@b@host.example", "https", "host.example", std::nullopt, "", "a@b"},
           Case{"https://1.2.3.4:/x", "https", "1.2.3.4", std::nullopt, "/x", std::nullopt},
           Case{"https://host.example/a b", "https", "host.example", std::nullopt, "/a b", std::nullopt},
       }) {
    const auto parts = parseUri(c.text);
    ASSERT_TRUE(parts) << c.text;
    EXPECT_EQ(parts->scheme, c.scheme) << c.text;
    EXPECT_TRUE(parts->hasAuthority);
    EXPECT_EQ(parts->host, c.host) << c.text;
    EXPECT_EQ(parts->port, c.port) << c.text;
    EXPECT_EQ(parts->path, c.path) << c.text;
    EXPECT_EQ(parts->userInfo, c.userInfo) << c.text;
  }
  const auto query = parseUri("https://h/p?q#f");
  EXPECT_EQ(query->query, "q");
  EXPECT_EQ(query->fragment, "f");
}

TEST(UriParts, RefusesWhatIsNotAUri) {
  for (const char* text : {"https://[::1", "https://[::1]x", "https://1.2.3.4:53a", "https://host:1:2",
                           "1https://host", "ht tp://host", "https://ho st/", "https://host/\x01", "://host",
                           "https://host\n"}) {
    EXPECT_FALSE(parseUri(text)) << text;
  }
}

}  // namespace
}  // namespace orbiq
