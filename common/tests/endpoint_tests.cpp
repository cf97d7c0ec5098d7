#include "common/endpoint.h"

#include <gtest/gtest.h>

namespace orbiq {
namespace {

TEST(IpAddress, ParsesAndWritesCanonicalForms) {
  struct Case {
    const char* input;
    const char* text;
    bool v4;
  };
  for (const Case& c : {Case{"1.2.3.4", "1.2.3.4", true}, Case{"2001:DB8:0:0::1", "2001:db8::1", false},
                        Case{"::ffff:10.0.0.1", "::ffff:10.0.0.1", false}, Case{"::", "::", false}}) {
    const auto address = IpAddress::parse(c.input);
    ASSERT_TRUE(address) << c.input;
    EXPECT_EQ(address->text(), c.text);
    EXPECT_EQ(address->isV4(), c.v4);
  }
  for (const char* bad : {"", "1.2.3", "1.2.3.256", "01.2.3.4", "example.com", "[::1]", "::1%eth0", " 1.2.3.4"}) {
    EXPECT_FALSE(IpAddress::parse(bad)) << bad;
  }
}

TEST(IpAddress, UnmapsOnlyIpv4MappedAddresses) {
  EXPECT_EQ(IpAddress::parse("::ffff:10.0.0.1")->unmapped().text(), "10.0.0.1");
  EXPECT_TRUE(IpAddress::parse("::ffff:10.0.0.1")->unmapped().isV4());
  EXPECT_EQ(IpAddress::parse("::10.0.0.1")->unmapped().text(), "::a00:1");
  EXPECT_EQ(IpAddress::parse("10.0.0.1")->unmapped().text(), "10.0.0.1");
}

TEST(JoinHostPort, BracketsHostsWithColons) {
  EXPECT_EQ(joinHostPort("1.2.3.4", 443), "1.2.3.4:443");
  EXPECT_EQ(joinHostPort("2001:db8::1", 443), "[2001:db8::1]:443");
  EXPECT_EQ(joinHostPort("example.com", "80"), "example.com:80");
}

}  // namespace
}  // namespace orbiq

namespace orbiq {
namespace {

TEST(IpAddress, WritesIpv6AsRfc5952Says) {
  struct Case {
    const char* input;
    const char* text;
  };
  for (const Case& c : {Case{"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},
                        Case{"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"}, Case{"0:0:0:0:0:0:0:1", "::1"},
                        Case{"1:0:0:0:0:0:0:0", "1::"}, Case{"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
                        Case{"fe80::a:b", "fe80::a:b"}, Case{"1:0:0:2:0:0:0:3", "1:0:0:2::3"}}) {
    EXPECT_EQ(IpAddress::parse(c.input)->text(), c.text) << c.input;
  }
}

}  // namespace
}  // namespace orbiq
