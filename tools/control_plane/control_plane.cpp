#include "tools/control_plane/control_plane.h"

#include "tools/control_plane/api_endpoints.h"
#include "tools/control_plane/chat_endpoints.h"
#include "tools/control_plane/random_text.h"
#include "tools/control_plane/release_endpoints.h"

namespace orbiq::control_plane {

Answer ControlPlane::answer(const ReceivedRequest& request) {
  std::string requestId = newRequestId();
  if (request.path.starts_with("/__dev/")) return answerDevRequest(request, state_, std::move(requestId));
  state_.log.append(request);
  if (const std::optional<Scenario> scenario = state_.scenarios.take(request)) {
    // An answer lost after the work was done: the endpoint's effects stay.
    if (scenario->actFirst) (void)endpointAnswer(request, requestId);
    return scriptedAnswer(*scenario, std::move(requestId));
  }
  return endpointAnswer(request, std::move(requestId));
}

Answer ControlPlane::endpointAnswer(const ReceivedRequest& request, std::string requestId) {
  if (std::optional<Answer> answer = answerReleaseRequest(request, state_.releases, state_.accounts, requestId)) {
    return std::move(*answer);
  }
  if (std::optional<Answer> answer = answerChatRequest(request, state_.accounts, state_.chat, requestId)) {
    return std::move(*answer);
  }
  return answerApiRequest(request, state_.sessions, state_.accounts, std::move(requestId));
}

void ControlPlane::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(shutdownMutex_);
  shutdownBegun_.wait_for(lock, delay, [this] { return shuttingDown_; });
}

void ControlPlane::beginShutdown() {
  {
    std::lock_guard lock(shutdownMutex_);
    shuttingDown_ = true;
  }
  shutdownBegun_.notify_all();
  state_.chat.shutdown();  // open event streams end
}

}  // namespace orbiq::control_plane
