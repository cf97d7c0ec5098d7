#include "client/shell/development_wiring.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/account/brand_constants.h"
#include "client/diagnostics/event_log.h"

namespace orbiq::shell {

#ifdef ORBIQ_DEVELOPMENT_BUILD

namespace {

// Where tools/run.sh keeps the development control plane's state.
std::filesystem::path controlPlaneState() {
  const char* stateHome = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = (stateHome != nullptr && *stateHome != '\0')
                                         ? std::filesystem::path(stateHome)
                                         : std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "state";
  return base / "orbiq" / "control-plane";
}

}  // namespace

void applyDevelopmentWiring(std::vector<std::shared_ptr<account::NameResolver>>& resolvers,
                            account::HttpsClientSettings& settings) {
  auto loopback = std::make_shared<account::FixedResolver>();
  int lastOctet = 2;
  for (const std::string_view domain : account::builtInBrandDomains) {
    loopback->add(std::string(domain), {*IpAddress::parse("127.0.0." + std::to_string(lastOctet++))});
  }
  resolvers.insert(resolvers.begin(), std::move(loopback));

  const std::filesystem::path authority = controlPlaneState() / "ca.pem";
  std::ifstream file(authority);
  std::stringstream pem;
  pem << file.rdbuf();
  if (file && !pem.str().empty()) {
    settings.trustedRootsPem += "\n" + pem.str();
    diagnostics::EventLog::instance().add("app", "development build: brand hosts on loopback, trusting " + authority.string());
  } else {
    diagnostics::EventLog::instance().add("app", "development build: no control-plane CA at " + authority.string());
  }
}

#else

void applyDevelopmentWiring(std::vector<std::shared_ptr<account::NameResolver>>&, account::HttpsClientSettings&) {}

#endif

}  // namespace orbiq::shell
