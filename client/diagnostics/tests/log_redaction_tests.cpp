#include "client/diagnostics/log_redaction.h"

#include <gtest/gtest.h>

namespace orbiq::diagnostics {
namespace {

struct RedactionCase {
  const char* name;
  std::string message;
  std::string expected;
};

TEST(LogRedaction, HidesSecretsAndAddresses) {
  const RedactionCase cases[] = {
      {"bearer token", "Authorization: Bearer abc.DEF-123~+/=", "Authorization: Bearer ***"},
      {"bearer in lower case keeps the word", "auth bearer   xyz", "auth Bearer ***"},
      {"quoted password with a space", R"({"password":"my secret","name":"x"})", R"({"password":***,"name":"x"})"},
      {"key with spaces around the colon", R"({"token" : "a b"})", R"({"token" : ***})"},
      {"unquoted value ends at comma", "psk=abc,next", "psk=***,next"},
      {"unquoted value ends at brace", "{code:123456}", "{code:***}"},
      {"refresh token", "refresh_token=r1&x=2", "refresh_token=***&x=2"},
      {"query token with another parameter", "GET /x?token=abc123&page=2", "GET /x?token=***&page=2"},
      {"query key in capitals", "GET /x?TOKEN=abc123&page=2", "GET /x?TOKEN=***&page=2"},
      {"query signature", "https://h/f.srs?sig=ab12&e=1", "https://h/f.srs?sig=***&e=1"},
      {"query key", "/p?a=1&KEY=v&b=2", "/p?a=1&KEY=***&b=2"},
      {"e-mail address", "login alice.smith+vpn@mail.example.com ok", "login a***@mail.example.com ok"},
      {"ipv4 keeps two octets", "connect 192.168.10.20:443", "connect 192.168.*.*:443"},
      {"e-mail with an address as domain", "bob@10.1.2.3", "b***@10.1.*.*"},
      {"clock time survives", "at 12:30:45 done", "at 12:30:45 done"},
      {"ipv6 with double colon", "dns fe80::1 up", "dns [v6] up"},
      {"mac address with five colons", "mac aa:bb:cc:dd:ee:ff", "mac [v6]"},
      {"ipv6 inside a url", "https://[2001:db8::7]:443/api", "https://[[v6]]:443/api"},
      {"full ipv6 without double colon", "2001:db8:0:0:0:0:2:1", "[v6]"},
      {"jwt", "tok eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
       "tok ***.***.***"},
      {"base64 key with padding", "key dGhpcyBpcyBhIHNlY3JldCBrZXk= end", "key *** end"},
      {"sha256 hex", "sha 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", "sha ***"},
      {"23 token characters survive", "id abcdefghijklmnopqrstuvw", "id abcdefghijklmnopqrstuvw"},
      {"value ends at an ideographic space", "token=abc\xe3\x80\x80下一步", "token=***\xe3\x80\x80下一步"},
      {"chinese text untouched", "连接失败：超时", "连接失败：超时"},
      {"bytes that are not UTF-8 pass", "x\xff\xfe y", "x\xff\xfe y"},
      {"host names and short paths stay", "GET https://api.example.com/api/v1/me", "GET https://api.example.com/api/v1/me"},
      // A path of 24 token characters in a row looks like a secret and goes too.
      {"long url path", "GET https://api.example.com/api/v1/client/config", "GET https://api.example.***"},
  };
  for (const RedactionCase& entry : cases) {
    EXPECT_EQ(redactLogMessage(entry.message), entry.expected) << entry.name;
  }
}

TEST(LogRedaction, StepsRunInOrder) {
  // Step 2 sees the token before step 7 could turn it into "***", so the key stays readable
  // and the padding of a long value is hidden with it.
  EXPECT_EQ(redactLogMessage("access_token=QUJDREVGR0hJSktMTU5PUFFSU1RVVldY=="), "access_token=***");
  // The bearer step runs first: the token's "=" never reaches the key step.
  EXPECT_EQ(redactLogMessage("Bearer token=abc"), "Bearer ***");
  // An address already cut by step 5 is not taken for IPv6 by step 6.
  EXPECT_EQ(redactLogMessage("10.0.0.1:80:90"), "10.0.*.*:80:90");
}

TEST(LogRedaction, FailsClosedAndCutsLongMessages) {
  struct Case {
    const char* name;
    std::string message;
  };
  // A sensitive key followed by a long unquoted value once ran into PCRE2's
  // limits, and the rest of the line stayed in clear.
  const Case cases[] = {
      {"value longer than the cap", "code=" + std::string(6000, 'a') + R"( {"password":"hunter2 x"})"},
      {"value within the cap", "code=" + std::string(3000, 'a') + R"( {"password":"hunter2 x"})"},
      {"secret behind a long run", std::string(4000, 'b') + R"( "password":"hunter2")"},
  };
  for (const Case& c : cases) {
    const std::string redacted = redactLogMessage(c.message);
    EXPECT_EQ(redacted.find("hunter2"), std::string::npos) << c.name;
    EXPECT_LE(redacted.size(), maximumLogMessageBytes + cutMarker.size()) << c.name;
  }
  // A token across the cap is redacted whole before the message is cut: no
  // piece of it too short for the long-run step stays in clear.
  const std::string token = "Q9vXk2LmP4tR7wZ1yB6nC3hJ8dF5gS0aE2uI7oKx";
  EXPECT_EQ(redactLogMessage(std::string(4073, ' ') + token), std::string(4073, ' ') + "***");
  EXPECT_EQ(redactLogMessage(std::string(4090, ' ') + token + std::string(10, ' ')),
            std::string(4090, ' ') + "***" + std::string(3, ' ') + std::string(cutMarker));
  const std::string longMessage = "连接" + std::string(5000, ' ');
  const std::string cut = redactLogMessage(longMessage);
  EXPECT_TRUE(cut.ends_with(cutMarker)) << "a cut message says so";
  EXPECT_EQ(redactLogMessage(std::string(4096, ' ')), std::string(4096, ' ')) << "a message at the cap is whole";
  // Cut at a character boundary: "连" (3 bytes) at 4095 does not fit and goes whole.
  const std::string straddling = std::string(4094, ' ') + "连接";
  EXPECT_EQ(redactLogMessage(straddling), std::string(4094, ' ') + std::string(cutMarker));
}

}  // namespace
}  // namespace orbiq::diagnostics
