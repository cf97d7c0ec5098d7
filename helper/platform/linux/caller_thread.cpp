#include "helper/platform/caller_thread.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

constexpr int lowestPriority = 19;

// Raw system calls act on the calling thread alone; glibc's wrappers would
// change every thread of the service. Groups first, then the group, then the
// user: after that there are no rights left to change the others.
bool becomeCaller(const PeerCredentials& caller) {
  const std::vector<gid_t> groups(caller.groups.begin(), caller.groups.end());
  return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0 &&
         ::syscall(SYS_setresgid, caller.gid, caller.gid, caller.gid) == 0 &&
         ::syscall(SYS_setresuid, caller.uid, caller.uid, caller.uid) == 0;
}

// Leaving uid 0 clears the capability sets unless keep-caps was set somewhere;
// a thread that still holds any could trace other users' processes.
bool holdsNoCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, sets) != 0) return false;
  for (const __user_cap_data_struct& set : sets) {
    if (set.effective != 0 || set.permitted != 0) return false;
  }
  return true;
}

}  // namespace

std::uint32_t helperUserNumber() { return ::geteuid(); }

bool runAsCaller(const std::optional<PeerCredentials>& caller, const std::function<void()>& work) {
  bool ran = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      // Per thread on Linux; lowering one's own priority needs no rights.
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), lowestPriority);
      if (caller && caller->uid != ::geteuid() && (!becomeCaller(*caller) || !holdsNoCapabilities())) return;
      ran = true;
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return ran;
}

}  // namespace nexgate
