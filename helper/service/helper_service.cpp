#include "helper/service/helper_service.h"

#include "helper/log.h"
#include "helper/protocol/connection_loop.h"
#include "helper/session/session.h"

#include <chrono>
#include <exception>
#include <limits>
#include <system_error>

namespace nexgate {
namespace {

// A peer the transport cannot name is counted as one user of its own.
constexpr std::uint32_t unknownUser = std::numeric_limits<std::uint32_t>::max();

}  // namespace

HelperService::HelperService(Session& session, const CommandDispatcher& dispatcher, std::string pipe,
                             std::function<void()> removeLeftovers, ConnectionLimits limits)
    : session_(session),
      dispatcher_(dispatcher),
      pipe_(std::move(pipe)),
      removeLeftovers_(std::move(removeLeftovers)),
      limits_(limits),
      budget_(limits.bufferedBytes) {}

HelperService::~HelperService() { closeListener(); }

ServiceExit HelperService::execute(ServiceStatusReporter& status, ControlSource& controls) {
  status.startPending();
  // Nothing of an earlier helper is touched before the endpoint is ours: a
  // second process must never undo what a running one armed.
  ClaimResult claimed = claimEndpoint(pipe_);
  if (!claimed.claim) {
    logLine("listen: " + claimed.error);
    return {true, 1};
  }
  claim_ = std::move(claimed.claim);
  if (removeLeftovers_) removeLeftovers_();
  ListenResult listening = listenPipe(pipe_);
  if (!listening.listener) {
    logLine("listen: " + listening.error);
    claim_.reset();
    return {true, 1};
  }
  listener_ = std::move(listening.listener);
  acceptThread_ = std::thread([this, listener = listener_.get()] { acceptLoop(*listener); });
  status.running();

  for (;;) {
    switch (controls.next()) {
      case ServiceControl::interrogate:
        status.running();
        break;
      case ServiceControl::stop:
      case ServiceControl::shutdown:
        status.stopPending();
        finalStop();
        return {false, 0};
      case ServiceControl::sourceClosed:
        finalStop();
        return {false, 0};
      case ServiceControl::other:
        break;
    }
  }
}

void HelperService::finalStop() {
  const std::lock_guard lock(stopMutex_);
  // The endpoint closes first, so no new client comes in; connections served
  // already find the session closed, so no tunnel comes up again after this.
  closeListener();
  session_.close();
  claim_.reset();
}

bool HelperService::admit(std::uint32_t user) {
  const std::lock_guard lock(connectionsMutex_);
  std::size_t& ofUser = connectionsByUser_[user];
  if (openConnections_ >= limits_.total || ofUser >= limits_.perUser) {
    if (ofUser == 0) connectionsByUser_.erase(user);
    return false;
  }
  ++openConnections_;
  ++ofUser;
  return true;
}

void HelperService::release(std::uint32_t user) {
  const std::lock_guard lock(connectionsMutex_);
  --openConnections_;
  if (--connectionsByUser_[user] == 0) connectionsByUser_.erase(user);
}

void HelperService::serve(std::unique_ptr<PipeConnection> connection, std::uint32_t user) {
  // Whatever goes wrong with one connection ends that connection only.
  try {
    serveConnection(dispatcher_, *connection, &budget_);
  } catch (const std::exception& error) {
    logLine(std::string("pipe: connection ended: ") + error.what());
  } catch (...) {
    logLine("pipe: connection ended by an unknown error");
  }
  connection.reset();  // the client sees the end of stream before the slot is free again
  release(user);
}

void HelperService::acceptLoop(PipeListener& listener) {
  for (;;) {
    std::unique_ptr<PipeConnection> connection;
    try {
      connection = listener.accept();
      if (!connection) return;
      const auto peer = connection->peer();
      const std::uint32_t user = peer ? peer->uid : unknownUser;
      if (!admit(user)) {
        refusals_.write("pipe: refused a connection of uid " + std::to_string(user) + ": too many connections");
        continue;  // closed without an answer
      }
      try {
        std::thread([this, user, served = std::move(connection)]() mutable { serve(std::move(served), user); })
            .detach();
      } catch (...) {
        release(user);
        throw;
      }
    } catch (const std::exception& error) {
      // Out of threads or memory: close this one and give the system a moment.
      connection.reset();
      logLine(std::string("pipe: cannot serve a connection: ") + error.what() + ", closing it");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

void HelperService::closeListener() {
  if (listener_) listener_->close();
  if (acceptThread_.joinable()) acceptThread_.join();
}

}  // namespace nexgate
