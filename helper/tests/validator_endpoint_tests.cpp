/*
 * Checks that normalizeEndpoint turns the different spellings of an address and port into one
 * canonical text, and yields no value for input it refuses. The first test compares both the
 * joined endpoint and the bare address, the second lists refused input.
 */
#include "helper/validator/config_validator.h"

#include <gtest/gtest.h>

namespace nexgate {
namespace {

TEST(NormalizeEndpoint, WritesOneSpellingPerEndpoint) {
  struct Case {
    const char* text;
    const char* endpoint;
    const char* address;
  };
  for (const Case& c : {
           // Outer white space and leading zeros in the port are dropped. IPv6 is lower-cased and
           // compressed, but a zone name keeps its case. An IPv4-mapped address becomes plain IPv4
           // and loses its zone.
           Case{"203.0.113.7:8388", "203.0.113.7:8388", "203.0.113.7"},
           Case{" \t203.0.113.7:443\r\n", "203.0.113.7:443", "203.0.113.7"},
           Case{"203.0.113.7:0443", "203.0.113.7:443", "203.0.113.7"},
           Case{"1.2.3.4:65535", "1.2.3.4:65535", "1.2.3.4"},
           Case{"[2001:DB8:0:0::1]:443", "[2001:db8::1]:443", "2001:db8::1"},
           Case{"[::ffff:203.0.113.7]:443", "203.0.113.7:443", "203.0.113.7"},
           Case{"[::1]:1", "[::1]:1", "::1"},
           Case{"[fe80::1%eth0]:443", "[fe80::1%eth0]:443", "fe80::1%eth0"},
           Case{"[FE80:0::1%Ethernet 2]:53", "[fe80::1%Ethernet 2]:53", "fe80::1%Ethernet 2"},
           Case{"[::ffff:10.0.0.1%eth0]:53", "10.0.0.1:53", "10.0.0.1"},
       }) {
    const auto normalized = normalizeEndpoint(c.text);
    ASSERT_TRUE(normalized) << c.text;
    EXPECT_EQ(normalized->endpoint, c.endpoint) << c.text;
    EXPECT_EQ(normalized->address, c.address) << c.text;
  }
}

TEST(NormalizeEndpoint, RefusesAnythingButAnAddressAndAPort) {
  // Ports run from 1 to 65535, digits only. The twenty-digit port exceeds 64 bits, so overflow
  // must refuse rather than wrap.
  for (const char* text : {
           "", "203.0.113.7", "203.0.113.7:", "203.0.113.7:0", "203.0.113.7:65536", "203.0.113.7:99999999999999999999",
           "203.0.113.7:+80", "203.0.113.7:-1", "203.0.113.7:8a", "203.0.113.7: 80", "01.2.3.4:80", "256.1.1.1:80",
           "node.example:443", "2001:db8::1:443", "[2001:db8::1]", "[2001:db8::1]443", "[2001:db8::1:443",
           "[203.0.113.7]:80", "[fe80::1%]:80", "1.2.3.4%eth0:80", "[1.2.3.4%eth0]:80", "[[::1]]:80", ":80",
       }) {
    EXPECT_FALSE(normalizeEndpoint(text)) << text;
  }
}

}  // namespace
}  // namespace nexgate
