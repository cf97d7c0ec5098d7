#pragma once

#include "helper/tests/test_support.h"

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace orbiq::connection::testing {

// The orbiq-control-plane program on port 443 of a loopback address of its
// own, answering for the brand host, with its state in a folder of its own:
// a control plane whose memory and threads are not the measuring process's.
// Ended (SIGTERM, then waited for) with the object.
class ControlPlaneProcess {
 public:
  // Throws std::runtime_error when the program does not start listening.
  ControlPlaneProcess(const std::filesystem::path& program, const std::string& brandHost);
  ~ControlPlaneProcess();
  ControlPlaneProcess(const ControlPlaneProcess&) = delete;
  ControlPlaneProcess& operator=(const ControlPlaneProcess&) = delete;

  const std::string& address() const { return address_; }
  const std::string& caCertificatePem() const { return caPem_; }
  pid_t pid() const { return pid_; }

 private:
  nexgate::testing::TemporaryDirectory state_;
  std::string address_;
  std::string caPem_;
  pid_t pid_ = -1;
};

}  // namespace orbiq::connection::testing
