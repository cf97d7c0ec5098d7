#include "helper/service/helper_service.h"

#include "helper/log.h"
#include "helper/protocol/connection_loop.h"
#include "helper/session/session.h"

namespace nexgate {

HelperService::HelperService(Session& session, const CommandDispatcher& dispatcher, std::string pipe)
    : session_(session), dispatcher_(dispatcher), pipe_(std::move(pipe)) {}

HelperService::~HelperService() { closeListener(); }

ServiceExit HelperService::execute(ServiceStatusReporter& status, ControlSource& controls) {
  status.startPending();
  ListenResult listening = listenPipe(pipe_);
  if (!listening.listener) {
    logLine("listen: " + listening.error);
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
        session_.stop();
        closeListener();
        return {false, 0};
      case ServiceControl::sourceClosed:
        closeListener();
        return {false, 0};
      case ServiceControl::other:
        break;
    }
  }
}

void HelperService::acceptLoop(PipeListener& listener) {
  while (std::unique_ptr<PipeConnection> connection = listener.accept()) {
    {
      std::lock_guard lock(connectionsMutex_);
      ++openConnections_;
    }
    std::thread([this, connection = std::move(connection)]() mutable {
      serveConnection(dispatcher_, *connection);
      connection.reset();  // the client sees the end of stream before anyone is told
      std::lock_guard lock(connectionsMutex_);
      --openConnections_;
      connectionsEnded_.notify_all();
    }).detach();
  }
}

void HelperService::closeListener() {
  if (listener_) listener_->close();
  if (acceptThread_.joinable()) acceptThread_.join();
}

void HelperService::waitForConnections() {
  std::unique_lock lock(connectionsMutex_);
  connectionsEnded_.wait(lock, [this] { return openConnections_ == 0; });
}

}  // namespace nexgate
