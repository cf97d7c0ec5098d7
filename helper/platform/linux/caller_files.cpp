#include "helper/platform/caller_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace nexgate {
namespace {

// The caller's supplementary groups, from the accounts database; just the
// primary group for a user without an entry.
std::vector<gid_t> groupsOf(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &user, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {gid};
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(user.pw_name, gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user.pw_name, gid, groups.data(), &count) < 0) return {gid};
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

// Switches this thread's file-system identity to the caller's and back.
// setfsuid, setfsgid and the raw setgroups system call act on the calling
// thread alone (glibc's setgroups would change every thread of the service).
// Leaving uid 0 also drops the file capabilities that bypass permissions.
class CallerIdentity {
 public:
  explicit CallerIdentity(const PeerCredentials& caller) {
    const int count = ::getgroups(0, nullptr);
    if (count < 0) return;
    savedGroups_.resize(static_cast<std::size_t>(count));
    if (::getgroups(count, savedGroups_.data()) != count) return;
    const std::vector<gid_t> groups = groupsOf(caller.uid, caller.gid);
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) return;
    groupsChanged_ = true;
    ::setfsgid(caller.gid);
    ::setfsuid(caller.uid);
    // Both calls answer with the previous value; asking again with -1 tells whether they took.
    active_ = ::setfsgid(static_cast<gid_t>(-1)) == static_cast<int>(caller.gid) &&
              ::setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(caller.uid);
  }
  ~CallerIdentity() {
    ::setfsuid(::geteuid());
    ::setfsgid(::getegid());
    if (groupsChanged_) ::syscall(SYS_setgroups, savedGroups_.size(), savedGroups_.data());
  }
  CallerIdentity(const CallerIdentity&) = delete;
  CallerIdentity& operator=(const CallerIdentity&) = delete;

  bool active() const { return active_; }

 private:
  std::vector<gid_t> savedGroups_;
  bool groupsChanged_ = false;
  bool active_ = false;
};

bool readable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// Opening by O_PATH has no effect on the file (a FIFO does not block, a device
// does nothing); the type is checked on that handle, and the reopen through
// /proc goes to the same inode, checking read access on it.
CallerFile openChecked(const std::string& path) {
  const int located = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (located < 0) return {};
  CallerFile handle(located);
  struct stat info {};
  if (::fstat(located, &info) != 0 || !readable(info.st_mode)) return {};
  const std::string reopen = "/proc/self/fd/" + std::to_string(located);
  CallerFile file(::open(reopen.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.isOpen()) return {};
  struct stat opened {};
  if (::fstat(file.descriptor(), &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
    return {};
  }
  return file;
}

}  // namespace

CallerFile::~CallerFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

CallerFile::CallerFile(CallerFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

CallerFile& CallerFile::operator=(CallerFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

CallerFile openForCaller(const std::string& path, const std::optional<PeerCredentials>& caller) {
  // A NUL inside the path would silently open a different, shorter name.
  if (path.find('\0') != std::string::npos) return {};
  if (!caller || caller->uid == ::geteuid()) return openChecked(path);
  const CallerIdentity identity(*caller);
  if (!identity.active()) return {};  // never read as root for someone else
  return openChecked(path);
}

}  // namespace nexgate
