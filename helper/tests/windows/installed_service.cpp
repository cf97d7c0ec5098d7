#include "helper/tests/windows/installed_service.h"

#include <thread>

namespace nexgate::testing {

using namespace std::chrono_literals;

std::optional<SERVICE_STATUS_PROCESS> serviceStatus(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed)) {
    return std::nullopt;
  }
  return status;
}

std::optional<SERVICE_STATUS_PROCESS> waitForState(SC_HANDLE service, DWORD state, std::chrono::seconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    const auto status = serviceStatus(service);
    if (status && status->dwCurrentState == state) return status;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

InstalledService::InstalledService() {
  std::filesystem::copy_file(NEXGATE_EXECUTABLE, folder_.path() / "Nexgate.exe");
  manager_.handle = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager_.handle == nullptr) return;
  const std::wstring commandLine = L"\"" + (folder_.path() / "Nexgate.exe").wstring() + L"\"";
  service_.handle = ::CreateServiceW(manager_.handle, L"tujjxhic3y7l2s4", L"Orbiq helper", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  error_ = ::GetLastError();
}

InstalledService::~InstalledService() {
  if (service_.handle == nullptr) return;
  SERVICE_STATUS ignored{};
  ::ControlService(service_.handle, SERVICE_CONTROL_STOP, &ignored);
  waitForState(service_.handle, SERVICE_STOPPED, 10s);
  ::DeleteService(service_.handle);
}

}  // namespace nexgate::testing
