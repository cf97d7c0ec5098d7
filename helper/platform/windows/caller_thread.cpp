#include "helper/platform/caller_thread.h"

#include "helper/platform/windows/caller_identity.h"
#include "helper/platform/windows/owned_handle.h"

#include <windows.h>

#include <exception>
#include <string>
#include <thread>

namespace nexgate {
namespace {

// An impersonation token of the caller's process, which must still belong to
// the user the connection was made with (a process id may have been reused).
OwnedHandle callerToken(const PeerCredentials& caller) {
  const std::optional<std::string> sid = sidOfUserNumber(caller.uid);
  if (!sid || caller.pid <= 0) return {};
  const OwnedHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(caller.pid)));
  if (!process.valid()) return {};
  HANDLE primary = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE, &primary)) return {};
  const OwnedHandle token(primary);
  if (tokenUserSid(token.get()) != sid) return {};
  HANDLE impersonation = nullptr;
  if (!::DuplicateTokenEx(token.get(), TOKEN_IMPERSONATE | TOKEN_QUERY, nullptr, SecurityImpersonation,
                          TokenImpersonation, &impersonation)) {
    return {};
  }
  return OwnedHandle(impersonation);
}

}  // namespace

std::uint32_t helperUserNumber() {
  static const std::uint32_t number = [] {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::uint32_t{0};
    const OwnedHandle owned(token);
    const std::optional<std::string> sid = tokenUserSid(owned.get());
    return sid ? userNumberOfSid(*sid) : std::uint32_t{0};
  }();
  return number;
}

bool runAsCaller(const std::optional<PeerCredentials>& caller, const std::function<void()>& work) {
  bool ran = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_IDLE);
      // Only this thread takes the caller's token, and it ends with the work.
      if (caller && caller->uid != helperUserNumber()) {
        const OwnedHandle token = callerToken(*caller);
        if (!token.valid() || !::SetThreadToken(nullptr, token.get())) return;
      }
      ran = true;
      work();
      ::RevertToSelf();
    } catch (...) {
      ::RevertToSelf();
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return ran;
}

}  // namespace nexgate
