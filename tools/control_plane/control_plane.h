#pragma once

#include "tools/control_plane/answer.h"
#include "tools/control_plane/dev_endpoints.h"
#include "tools/control_plane/received_request.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace orbiq::control_plane {

// Decides every answer; one instance is shared by all listeners. Thread-safe.
class ControlPlane {
 public:
  // Keeps the accounts in the state folder.
  explicit ControlPlane(const std::filesystem::path& stateFolder) : state_(stateFolder) {}

  // /__dev/ requests work on the state; every other request is logged, then
  // answered by the first matching scenario or else by the real endpoint.
  Answer answer(const ReceivedRequest& request);

  // Waits out a scripted delay, returning early once shutdown has begun so
  // that slow answers never hold up stopping.
  void pause(std::chrono::milliseconds delay);
  void beginShutdown();

 private:
  Answer endpointAnswer(const ReceivedRequest& request, std::string requestId);

  SharedState state_;
  std::mutex shutdownMutex_;
  std::condition_variable shutdownBegun_;
  bool shuttingDown_ = false;
};

}  // namespace orbiq::control_plane
