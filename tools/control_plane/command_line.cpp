#include "tools/control_plane/command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orbiq::control_plane {

namespace {

// Letters, digits, hyphens and dots, optionally under a "*." wildcard.
bool isDnsName(std::string_view name) {
  if (name.starts_with("*.")) name.remove_prefix(2);
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.' ||
      name.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char character) {
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '-' || character == '.';
  });
}

std::string lowerCase(std::string text) {
  for (char& character : text) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  return text;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end() ||
      std::find(arguments.begin(), arguments.end(), "-h") != arguments.end()) {
    return HelpRequested{};
  }
  ServerOptions options;
  bool stateGiven = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& option = arguments[index];
    if (option != "--state" && option != "--listen" && option != "--name") return "unknown option " + option;
    if (index + 1 == arguments.size()) return option + " needs a value";
    const std::string& value = arguments[++index];
    if (option == "--state") {
      if (value.empty()) return "--state needs a folder";
      options.stateFolder = value;
      stateGiven = true;
    } else if (option == "--listen") {
      const std::optional<ListenAddress> address = parseListenAddress(value);
      if (!address) return "not an IPv4 address with an optional port: " + value;
      options.addresses.push_back(*address);
    } else {
      if (!isDnsName(value)) return "not a DNS name: " + value;
      options.dnsNames.push_back(lowerCase(value));
    }
  }
  if (!stateGiven) return "--state is required";
  if (options.addresses.empty()) return "at least one --listen is required";
  return options;
}

std::string usage() {
  return "usage: orbiq-control-plane --state <folder> --listen <IPv4 address>[:port] [--listen ...]\n"
         "                           [--name <DNS name> ...]\n"
         "Serves the development control plane over HTTPS on every address (port 443 by default).\n"
         "The folder keeps the development CA (ca.pem, ca-key.pem), the accounts (accounts.sqlite)\n"
         "and the server certificate issued at each start for every --name and listen address.\n"
         "Runs until SIGINT or SIGTERM.\n";
}

}  // namespace orbiq::control_plane
