/*
 * Finds out which process serves a connected named pipe and gathers the facts that
 * pipeServerTrusted judges. pipeServerFacts takes the server's process id from the pipe, compares
 * it with the one the service manager reports, then reads that process's token. A later step that
 * fails leaves its facts at their defaults, which speak against trust; without a process id there
 * are no facts at all. pipeServedByTrustedProcess turns both outcomes into a plain yes or no.
 */
#include "common/platform/windows/pipe_server_identity.h"

#include <sddl.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace orbiq {
namespace {

struct HandleCloser {
  void operator()(void* handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::vector<unsigned char> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD needed = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &needed);
  // The first call passes no buffer and only reports the size needed, which stays 0 when the query
  // itself fails. An empty result stands for failure, so callers check the size before they read a
  // structure out of it.
  if (needed == 0) return {};
  std::vector<unsigned char> buffer(needed);
  if (!::GetTokenInformation(token, kind, buffer.data(), needed, &needed)) return {};
  return buffer;
}

std::optional<std::string> sidText(PSID sid) {
  char* text = nullptr;
  if (!::ConvertSidToStringSidA(sid, &text)) return std::nullopt;
  // Copied first, because the text belongs to the system's local heap and is freed on the next
  // line.
  std::string result = text;
  ::LocalFree(text);
  return result;
}

bool administratorsEnabledIn(HANDLE token) {
  std::vector<unsigned char> buffer = tokenInformation(token, TokenGroups);
  if (buffer.size() < sizeof(TOKEN_GROUPS)) return false;
  // The SID pointers in the group list point into this same buffer, so it has to outlive the loop.
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &administrators)) {
    return false;
  }
  bool enabled = false;
  for (DWORD index = 0; index < groups->GroupCount; ++index) {
    const SID_AND_ATTRIBUTES& group = groups->Groups[index];
    if (!::EqualSid(group.Sid, administrators)) continue;
    // The filtered token of an administrator who is not elevated still lists the group, marked
    // deny-only, so finding it there proves nothing without the attributes.
    enabled = (group.Attributes & SE_GROUP_ENABLED) != 0 && (group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
  }
  ::FreeSid(administrators);
  return enabled;
}

struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

// The process of the helper's service while it runs (or is starting,
// stopping, resuming); 0 when it does not or the manager will not say.
// Connecting and querying the status are rights every authenticated user has.
DWORD serviceProcessId() {
  const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 0;
  const ServiceHandle service(::OpenServiceW(manager.get(), helperServiceName, SERVICE_QUERY_STATUS));
  if (!service) return 0;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed)) {
    return 0;
  }
  switch (status.dwCurrentState) {
    case SERVICE_RUNNING:
    case SERVICE_START_PENDING:
    case SERVICE_STOP_PENDING:
    case SERVICE_CONTINUE_PENDING:
    case SERVICE_PAUSE_PENDING:
      return status.dwProcessId;
    default:
      return 0;
  }
}

// The token's facts; left empty where the token may not be read.
void readTokenFacts(DWORD processId, PipeServerFacts& facts) {
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return;
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &rawToken)) return;
  const Handle token(rawToken);

  std::vector<unsigned char> user = tokenInformation(token.get(), TokenUser);
  if (user.size() < sizeof(TOKEN_USER)) return;
  TOKEN_USER userRecord{};
  // Only the fixed part is copied; its Sid pointer still leads into the user buffer, which must
  // stay alive until sidText has run.
  std::memcpy(&userRecord, user.data(), sizeof userRecord);
  std::optional<std::string> sid = sidText(userRecord.User.Sid);
  // Nothing has been written up to here, so an early return leaves the SID empty and both token
  // flags false, while servedByTheService keeps its value.
  if (!sid) return;

  facts.userSid = std::move(*sid);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  facts.elevated = ::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
                   elevation.TokenIsElevated != 0;
  facts.administratorsEnabled = administratorsEnabledIn(token.get());
}

}  // namespace

std::optional<PipeServerFacts> pipeServerFacts(HANDLE pipe) {
  ULONG serverProcess = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &serverProcess) || serverProcess == 0) return std::nullopt;
  PipeServerFacts facts;
  // Asked after the server is named: a running service's process id is its own
  // until it ends, so a match is that very process.
  const DWORD service = serviceProcessId();
  // 0 means that no running service was found, so it must not count as a match.
  facts.servedByTheService = service != 0 && service == serverProcess;
  readTokenFacts(serverProcess, facts);
  return facts;
}

bool pipeServedByTrustedProcess(HANDLE pipe) {
  const std::optional<PipeServerFacts> facts = pipeServerFacts(pipe);
  return facts && pipeServerTrusted(*facts);
}

}  // namespace orbiq
