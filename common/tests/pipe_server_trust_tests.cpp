// Which servers of the helper's pipe a client sends its request to.
#include "common/pipe_server_trust.h"

#include <gtest/gtest.h>

namespace orbiq {
namespace {

struct TrustCase {
  const char* what;
  PipeServerFacts server;
  bool trusted;
};

TEST(PipeServerTrust, OnlyTheServiceOrAnElevatedAdministratorIsTrusted) {
  const TrustCase cases[] = {
      {"the service", {"S-1-5-18", false, false, false}, true},
      {"the service, elevated with its groups", {"S-1-5-18", true, true, false}, true},
      {"an administrator's console helper, elevated", {"S-1-5-21-1-2-3-500", true, true, false}, true},
      {"an administrator, not elevated (group deny-only)", {"S-1-5-21-1-2-3-500", false, false, false}, false},
      {"elevated but the group not enabled", {"S-1-5-21-1-2-3-1001", true, false, false}, false},
      {"group enabled but not elevated", {"S-1-5-21-1-2-3-1001", false, true, false}, false},
      {"a logged-on user", {"S-1-5-21-1-2-3-1001", false, false, false}, false},
      {"local service", {"S-1-5-19", false, false, false}, false},
      {"network service", {"S-1-5-20", false, false, false}, false},
      {"a system look-alike", {"S-1-5-18-1", false, false, false}, false},
      {"a SID prefix of the system", {"S-1-5-1", false, false, false}, false},
      {"nothing told", {"", false, false, false}, false},
      {"the service by its process, token unreadable", {"", false, false, true}, true},
      {"the service by its process, whatever its token", {"S-1-5-21-1-2-3-1001", false, false, true}, true},
  };
  for (const TrustCase& c : cases) {
    EXPECT_EQ(pipeServerTrusted(c.server), c.trusted) << c.what;
  }
}

}  // namespace
}  // namespace orbiq
