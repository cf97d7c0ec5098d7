#include "client/connection/dns_server_entry.h"

#include "client/connection/engine_config_builder.h"

#include <gtest/gtest.h>

namespace orbiq::connection {
namespace {

TEST(DnsServerEntry, ReadsAddressesAndSchemeUris) {
  struct Case {
    const char* text;
    const char* entry;  // compact, in member order
  };
  const Case cases[] = {
      {"1.1.1.1", R"({"type":"udp","tag":"t","server":"1.1.1.1"})"},
      {" \t223.5.5.5\n", R"({"type":"udp","tag":"t","server":"223.5.5.5"})"},
      {"2001:4860:4860::8888", R"({"type":"udp","tag":"t","server":"2001:4860:4860::8888"})"},
      {"[2001:4860:4860::8888]", R"({"type":"udp","tag":"t","server":"2001:4860:4860::8888"})"},
      {"udp://8.8.8.8:5353", R"({"type":"udp","tag":"t","server":"8.8.8.8","server_port":5353})"},
      {"tcp://8.8.8.8", R"({"type":"tcp","tag":"t","server":"8.8.8.8"})"},
      {"TLS://1.1.1.1:853", R"({"type":"tls","tag":"t","server":"1.1.1.1","server_port":853})"},
      {"tls://[2606:4700:4700::1111]:853",
       R"({"type":"tls","tag":"t","server":"2606:4700:4700::1111","server_port":853})"},
      {"udp://1.1.1.1/ignored", R"({"type":"udp","tag":"t","server":"1.1.1.1"})"},
      {"udp://1.1.1.1:", R"({"type":"udp","tag":"t","server":"1.1.1.1"})"},
      {"https://1.1.1.1", R"({"type":"https","tag":"t","server":"1.1.1.1","path":"/dns-query"})"},
      {"https://1.1.1.1/", R"({"type":"https","tag":"t","server":"1.1.1.1","path":"/"})"},
      {"https://223.5.5.5:443/resolve",
       R"({"type":"https","tag":"t","server":"223.5.5.5","server_port":443,"path":"/resolve"})"},
      {"https://1.1.1.1/dns-query?ct=application/dns-message",
       R"({"type":"https","tag":"t","server":"1.1.1.1","path":"/dns-query"})"},
      {"https://[2606:4700:4700::1111]",
       R"({"type":"https","tag":"t","server":"2606:4700:4700::1111","path":"/dns-query"})"},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(dnsServerEntry(c.text, "t").dump(), c.entry) << c.text;
    } catch (const ConfigBuildException& error) {
      ADD_FAILURE() << c.text << ": " << error.what();
    }
  }
}

TEST(DnsServerEntry, RejectsHostNamesAndOtherSchemes) {
  constexpr const char* notAnAddress = "DNS 服务器必须为 IP 地址";
  constexpr const char* invalid = "DNS 配置无效";
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", notAnAddress},
      {"   ", notAnAddress},
      {"dns.google", notAnAddress},
      {"1.1.1.1:53", notAnAddress},  // a port needs a scheme
      {"https://dns.google/dns-query", notAnAddress},
      {"tls://dns.alidns.com:853", notAnAddress},
      {"udp://", notAnAddress},
      {"[dns.google]", notAnAddress},
      {"quic://1.1.1.1", invalid},
      {"h3://1.1.1.1", invalid},
      {"sdns://AQcAAAAAAAAADjEwNC4xNTUuMjM3LjIyNQ", invalid},
      {"://1.1.1.1", invalid},
      {"udp://1.1.1.1:dns", invalid},
      {"udp://[2001:db8::1", invalid},
      {"udp://1.1.1.1:0", invalid},
      {"udp://1.1.1.1:65536", invalid},
      {"udp://1.1.1.1:99999999999999999999", invalid},
  };
  for (const Case& c : cases) {
    try {
      const auto entry = dnsServerEntry(c.text, "t");
      ADD_FAILURE() << c.text << " gave " << entry.dump();
    } catch (const ConfigBuildException& error) {
      EXPECT_EQ(error.code(), "dns_invalid") << c.text;
      EXPECT_EQ(error.message(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace orbiq::connection
