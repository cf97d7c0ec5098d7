#pragma once

#include "helper/tests/windows/pipe_test_client.h"

#include <windows.h>

#include <chrono>
#include <optional>

namespace nexgate::testing {

struct ServiceHandle {
  SC_HANDLE handle = nullptr;
  ServiceHandle() = default;
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle != nullptr) ::CloseServiceHandle(handle);
  }
};

std::optional<SERVICE_STATUS_PROCESS> serviceStatus(SC_HANDLE service);

// Polls until the service reports the state, within the limit.
std::optional<SERVICE_STATUS_PROCESS> waitForState(SC_HANDLE service, DWORD state, std::chrono::seconds limit);

// The helper installed as a service from a private copy, removed again with
// this. This process stays alive meanwhile, as Wine ends its services once no
// program of the user runs.
class InstalledService {
 public:
  InstalledService();
  ~InstalledService();
  InstalledService(const InstalledService&) = delete;
  InstalledService& operator=(const InstalledService&) = delete;

  bool managerReached() const { return manager_.handle != nullptr; }
  SC_HANDLE get() const { return service_.handle; }
  DWORD error() const { return error_; }

 private:
  ScratchFolder folder_;
  ServiceHandle manager_;
  ServiceHandle service_;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace nexgate::testing
