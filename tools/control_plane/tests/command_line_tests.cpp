#include "tools/control_plane/command_line.h"

#include <gtest/gtest.h>

namespace orbiq::control_plane {
namespace {

TEST(CommandLine, AcceptsRepeatedListenersAndNames) {
  const CommandLine parsed =
      parseCommandLine({"--state", "/tmp/cp", "--listen", "127.0.0.2", "--name", "API.Orbiq.Test", "--listen",
                        "127.0.0.3:8443", "--name", "*.orbiq.test"});
  const auto* options = std::get_if<ServerOptions>(&parsed);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->stateFolder, "/tmp/cp");
  const std::vector<ListenAddress> addresses = {{"127.0.0.2", 443}, {"127.0.0.3", 8443}};
  EXPECT_EQ(options->addresses, addresses);
  const std::vector<std::string> names = {"api.orbiq.test", "*.orbiq.test"};
  EXPECT_EQ(options->dnsNames, names);
}

TEST(CommandLine, HelpWins) {
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parseCommandLine({"--listen", "x", "--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parseCommandLine({"-h"})));
}

TEST(CommandLine, RefusesWhatCannotBeServed) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--listen", "127.0.0.2"},                              // no state folder
      {"--state", "/tmp/cp"},                                 // no address
      {"--state", "/tmp/cp", "--listen"},                     // missing value
      {"--state", "/tmp/cp", "--listen", "localhost"},        // a name, not an address
      {"--state", "/tmp/cp", "--listen", "::1"},              // IPv6
      {"--state", "/tmp/cp", "--listen", "127.0.0.2:65536"},  // port out of range
      {"--state", "/tmp/cp", "--listen", "127.0.0.2:"},       // empty port
      {"--state", "/tmp/cp", "--listen", "127.0.0.2:44x"},    // trailing garbage
      {"--state", "/tmp/cp", "--listen", "127.0.0.2:-1"},     // negative
      {"--state", "/tmp/cp", "--listen", "127.0.0.2", "--name", "a b"},
      {"--state", "/tmp/cp", "--listen", "127.0.0.2", "--name", "a..b"},
      {"--state", "/tmp/cp", "--listen", "127.0.0.2", "--verbose"},
  };
  for (const auto& arguments : cases) {
    std::string shown;
    for (const std::string& argument : arguments) shown += argument + " ";
    EXPECT_TRUE(std::holds_alternative<std::string>(parseCommandLine(arguments))) << shown;
  }
}

}  // namespace
}  // namespace orbiq::control_plane
