#include "helper/platform/windows/caller_identity.h"

#include "helper/platform/windows/owned_handle.h"
#include "helper/platform/windows/windows_text.h"

#include <sddl.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace nexgate {
namespace {

constexpr std::string_view localSystemSid = "S-1-5-18";

// The client's own token, as the connection carries it. Impersonation lasts
// only for the query: the thread goes back to the service's own rights at once,
// and a thread that cannot go back must not live on.
std::optional<std::string> impersonatedSid(HANDLE pipe) {
  if (!::ImpersonateNamedPipeClient(pipe)) return std::nullopt;
  HANDLE token = nullptr;
  const BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  if (!::RevertToSelf()) std::abort();
  if (!opened) return std::nullopt;
  const OwnedHandle owned(token);
  return tokenUserSid(owned.get());
}

// The token of the client's process, for a system that will not let the
// server see the connection's own.
std::optional<std::string> processSid(DWORD pid) {
  const OwnedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return std::nullopt;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return std::nullopt;
  const OwnedHandle owned(token);
  return tokenUserSid(owned.get());
}

struct SidNumbers {
  std::mutex mutex;
  std::map<std::string, std::uint32_t> bySid;
  std::map<std::uint32_t, std::string> byNumber;
  std::uint32_t next = 1000;
};

SidNumbers& sidNumbers() {
  static SidNumbers numbers;
  return numbers;
}

}  // namespace

std::optional<std::string> tokenUserSid(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::nullopt;
  std::string sid = utf8Text(text);
  ::LocalFree(text);
  return sid;
}

std::optional<PipeCaller> pipeCaller(HANDLE pipe) {
  ULONG pid = 0;
  if (!::GetNamedPipeClientProcessId(pipe, &pid)) return std::nullopt;
  std::optional<std::string> sid = impersonatedSid(pipe);
  if (!sid) sid = processSid(pid);
  if (!sid) return std::nullopt;
  return PipeCaller{std::move(*sid), static_cast<std::uint32_t>(pid)};
}

std::uint32_t userNumberOfSid(const std::string& sid) {
  if (sid == localSystemSid) return 0;
  SidNumbers& numbers = sidNumbers();
  const std::lock_guard lock(numbers.mutex);
  if (const auto known = numbers.bySid.find(sid); known != numbers.bySid.end()) return known->second;
  const std::uint32_t number = numbers.next++;
  numbers.bySid.emplace(sid, number);
  numbers.byNumber.emplace(number, sid);
  return number;
}

std::optional<std::string> sidOfUserNumber(std::uint32_t number) {
  if (number == 0) return std::string(localSystemSid);
  SidNumbers& numbers = sidNumbers();
  const std::lock_guard lock(numbers.mutex);
  const auto known = numbers.byNumber.find(number);
  if (known == numbers.byNumber.end()) return std::nullopt;
  return known->second;
}

}  // namespace nexgate
