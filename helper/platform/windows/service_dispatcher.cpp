#include "helper/log.h"
#include "helper/platform/service_control.h"
#include "helper/platform/windows/control_queue.h"
#include "helper/platform/windows/owned_handle.h"
#include "helper/platform/windows/windows_text.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>

namespace nexgate {
namespace {

// The service's state as the service control manager is told it.
class ScmReporter final : public ServiceStatusReporter {
 public:
  explicit ScmReporter(SERVICE_STATUS_HANDLE handle) : handle_(handle) {
    status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  }

  void startPending() override { report(SERVICE_START_PENDING, 0, 10'000); }
  void running() override { report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, 0); }
  void stopPending() override { report(SERVICE_STOP_PENDING, 0, 30'000); }

  void stopped(const ServiceExit& exit) {
    status_.dwWin32ExitCode = exit.serviceSpecific ? ERROR_SERVICE_SPECIFIC_ERROR : static_cast<DWORD>(exit.code);
    status_.dwServiceSpecificExitCode = exit.serviceSpecific ? static_cast<DWORD>(exit.code) : 0;
    report(SERVICE_STOPPED, 0, 0);
  }

 private:
  void report(DWORD state, DWORD accepted, DWORD waitHint) {
    status_.dwCurrentState = state;
    status_.dwControlsAccepted = accepted;
    status_.dwWaitHint = waitHint;
    // Pending states count up so the manager sees progress; settled ones say 0.
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status_.dwCheckPoint = pending ? ++checkPoint_ : 0;
    if (!::SetServiceStatus(handle_, &status_)) {
      logLine("service: report state " + std::to_string(state) + ": " + windowsErrorText(::GetLastError()));
    }
  }

  SERVICE_STATUS_HANDLE handle_;
  SERVICE_STATUS status_{};
  DWORD checkPoint_ = 0;
};

struct DispatchState {
  std::wstring name;
  ServiceHandler* handler = nullptr;
  QueuedControlSource controls;
};

DispatchState dispatchState;

DWORD WINAPI controlHandler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      dispatchState.controls.push(ServiceControl::stop);
      return NO_ERROR;
    case SERVICE_CONTROL_SHUTDOWN:
      dispatchState.controls.push(ServiceControl::shutdown);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      dispatchState.controls.push(ServiceControl::interrogate);
      return NO_ERROR;
    default:
      dispatchState.controls.push(ServiceControl::other);
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, wchar_t**) {
  const SERVICE_STATUS_HANDLE handle =
      ::RegisterServiceCtrlHandlerExW(dispatchState.name.c_str(), controlHandler, nullptr);
  if (handle == nullptr) {
    logLine("service: register the control handler: " + windowsErrorText(::GetLastError()));
    return;
  }
  ScmReporter reporter(handle);
  const ServiceExit exit = dispatchState.handler->execute(reporter, dispatchState.controls);
  dispatchState.handler->finalStop();
  logLine("service " + utf8Text(dispatchState.name) + ": exit code " + std::to_string(exit.code) +
          (exit.serviceSpecific ? " (service specific)" : ""));
  reporter.stopped(exit);
}

// The full path of a process's image, empty when it cannot be read.
std::wstring imagePath(DWORD pid) {
  const OwnedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return {};
  std::wstring path(MAX_PATH * 4, L'\0');
  DWORD length = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) return {};
  path.resize(length);
  return path;
}

}  // namespace

void prepareProcessSignals() {
  // No message boxes for a service that nobody watches: errors are returned.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

ServiceEnvironment detectServiceEnvironment() {
  // A service is started by the service control manager: services.exe in the system folder.
  const OwnedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return {false, "process snapshot: " + windowsErrorText(::GetLastError())};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  bool found = false;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) {
      parent = entry.th32ParentProcessID;
      found = true;
      break;
    }
  }
  if (!found) return {false, "this process is missing from the process snapshot"};
  wchar_t systemFolder[MAX_PATH];
  const UINT folderLength = ::GetSystemDirectoryW(systemFolder, MAX_PATH);
  if (folderLength == 0 || folderLength >= MAX_PATH) {
    return {false, "system folder: " + windowsErrorText(::GetLastError())};
  }
  const std::wstring manager = std::wstring(systemFolder, folderLength) + L"\\services.exe";
  const std::wstring parentImage = imagePath(parent);
  const bool byManager = !parentImage.empty() &&
                         ::CompareStringOrdinal(parentImage.c_str(), -1, manager.c_str(), -1, TRUE) == CSTR_EQUAL;
  return {byManager, {}};
}

int runServiceDispatcher(std::string_view serviceName, ServiceHandler& handler) {
  dispatchState.name = wideText(serviceName);
  dispatchState.handler = &handler;
  logLine("service " + std::string(serviceName) + ": starting");
  SERVICE_TABLE_ENTRYW table[] = {{dispatchState.name.data(), serviceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    logLine("service " + std::string(serviceName) + ": dispatcher: " + windowsErrorText(::GetLastError()));
    return 1;
  }
  return 0;
}

}  // namespace nexgate
