/*
 * Checks that runAsCaller runs work with a peer's identity and leaves the calling thread as it
 * was. The work itself calls thisThread to record how the kernel sees the thread it runs on, and
 * expectIdentity compares that record with the expected one. Becoming another user needs root, so
 * the two tests that do it skip themselves otherwise.
 */
#include "helper/platform/caller_thread.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

// What a thread is, as the kernel sees it.
struct Identity {
  uid_t uid[3] = {};  // real, effective, saved
  gid_t gid[3] = {};
  std::vector<gid_t> groups;
  bool capabilities = false;  // any effective or permitted
  int priority = 0;
};

Identity thisThread() {
  Identity seen;
  ::getresuid(&seen.uid[0], &seen.uid[1], &seen.uid[2]);
  ::getresgid(&seen.gid[0], &seen.gid[1], &seen.gid[2]);
  seen.groups.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
  ::getgroups(static_cast<int>(seen.groups.size()), seen.groups.data());
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 sets are 64 bits wide and arrive as two 32-bit halves, so capget writes two
  // elements; a single struct would be overrun.
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
  ::syscall(SYS_capget, &header, sets);
  for (const auto& set : sets) seen.capabilities = seen.capabilities || set.effective != 0 || set.permitted != 0;
  // Linux keeps the nice value per thread, so the thread id is needed to read this thread's own.
  seen.priority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  return seen;
}

void expectIdentity(const Identity& seen, uid_t uid, gid_t gid, const std::vector<gid_t>& groups, bool capabilities) {
  // All three ids count: a saved id left at 0 would let the thread become root again.
  EXPECT_EQ(std::vector<uid_t>(seen.uid, seen.uid + 3), std::vector<uid_t>(3, uid));
  EXPECT_EQ(std::vector<gid_t>(seen.gid, seen.gid + 3), std::vector<gid_t>(3, gid));
  EXPECT_EQ(seen.groups, groups);
  EXPECT_EQ(seen.capabilities, capabilities);
}

TEST(RunAsCaller, WorkRunsAsTheCallerWithItsConnectedGroupsAndNoCapabilities) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const Identity before = thisThread();
  struct Case {
    const char* name;
    std::optional<PeerCredentials> caller;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    bool capabilities;
  };
  const Case cases[] = {
      {"a user with its groups", PeerCredentials{4242, 4343, 0, {4444, 4545}}, 4242, 4343, {4444, 4545}, false},
      {"a user whose groups are unknown", PeerCredentials{4242, 4343, 0, {}}, 4242, 4343, {}, false},
      {"root keeps root's rights", PeerCredentials{0, 0, 0, {}}, 0, 0, before.groups, true},
      {"the helper itself", std::nullopt, 0, 0, before.groups, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Identity seen;
    // seen is read right after the call, so the work must have ended by the time runAsCaller
    // returns.
    ASSERT_TRUE(runAsCaller(c.caller, [&] { seen = thisThread(); }));
    expectIdentity(seen, c.uid, c.gid, c.groups, c.capabilities);
    // 19 is the weakest nice value on Linux, and it is expected in all four cases, root and the
    // helper itself included.
    EXPECT_EQ(seen.priority, 19);
  }
  // The calling thread never changed.
  const Identity after = thisThread();
  expectIdentity(after, 0, before.gid[0], before.groups, true);
  EXPECT_EQ(after.priority, before.priority);
}

// Keep-caps passes to new threads; with it set, leaving uid 0 keeps the
// permitted capabilities, and such a thread must not act for the caller.
TEST(RunAsCaller, RefusesWhenTheThreadWouldKeepCapabilities) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  bool ran = true;
  bool worked = false;
  // Keep-caps belongs to a thread, so setting it in a short-lived one leaves the test program's
  // main thread as it was.
  std::thread keeping([&] {
    ::prctl(PR_SET_KEEPCAPS, 1);
    ran = runAsCaller(PeerCredentials{4242, 4343, 0, {}}, [&] { worked = true; });
  });
  keeping.join();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(worked);
}

TEST(RunAsCaller, AnExceptionFromTheWorkReachesTheCaller) {
  EXPECT_THROW(runAsCaller(std::nullopt, [] { throw std::runtime_error("out of memory"); }), std::runtime_error);
}

}  // namespace
}  // namespace nexgate
