#include "helper/platform/linux/peer_access.h"

#include <gtest/gtest.h>

namespace nexgate {
namespace {

struct PeerCase {
  uid_t uid;
  bool logindRunning;
  bool hasLoginSession;
  bool served;
};

TEST(PeerAccess, RootAlwaysOthersOnlyWithALoginSessionUnlessLogindIsAbsent) {
  const PeerCase cases[] = {
      {0, true, false, true},        // root needs no session
      {0, false, false, true},
      {1000, true, true, true},      // logged-in user
      {1000, true, false, false},    // user without a session
      {65534, true, false, false},
      {1000, false, false, true},    // no logind: nobody can be told apart
      {65534, false, true, true},
  };
  for (const PeerCase& c : cases) {
    EXPECT_EQ(peerServed(c.uid, c.logindRunning, c.hasLoginSession), c.served)
        << "uid " << c.uid << " logind " << c.logindRunning << " session " << c.hasLoginSession;
  }
}

}  // namespace
}  // namespace nexgate
