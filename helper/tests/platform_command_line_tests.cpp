#include "helper/platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nexgate {
namespace {

// The inverse of the quoting, by the rules the Microsoft C runtime splits a
// command line with (written out here so the quoting is checked against the
// splitting, not against itself).
std::vector<std::string> splitLikeTheRuntime(const std::string& line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      if (!quoted && (line[i] == ' ' || line[i] == '\t')) break;
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else {
          quoted = !quoted;
        }
      } else {
        argument.append(backslashes, '\\');
        if (i >= line.size()) break;
        if (!quoted && (line[i] == ' ' || line[i] == '\t')) break;
        argument += line[i];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

TEST(WindowsCommandLine, EveryArgumentComesBackAsItWas) {
  const std::vector<std::vector<std::string>> cases = {
      {R"(C:\Orbiq\engine.exe)", "run", "-c", R"(C:\Windows\Temp\nexgate\tun-1a2b\config.json)"},
      {R"(C:\Program Files\Orbiq\engine.exe)", "-D", R"(C:\Windows\Temp\my folder\)"},
      {"a", "", "b"},
      {R"(say "hi")", R"(back\"slash)", R"(trailing\\)", "tab\there"},
      {R"(\\server\share\x)", R"(a\\\"b)"},
  };
  for (const auto& arguments : cases) {
    const std::string line = windowsCommandLine(arguments);
    EXPECT_EQ(splitLikeTheRuntime(line), arguments) << line;
  }
}

TEST(WindowsCommandLine, PlainArgumentsStayUnquoted) {
  EXPECT_EQ(windowsCommandLine({R"(C:\Orbiq\engine.exe)", "run", "-c"}), R"(C:\Orbiq\engine.exe run -c)");
  EXPECT_EQ(windowsCommandLine({R"(C:\Program Files\e.exe)", ""}), R"("C:\Program Files\e.exe" "")");
}

}  // namespace
}  // namespace nexgate
