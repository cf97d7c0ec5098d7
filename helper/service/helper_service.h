#pragma once

#include "helper/platform/pipe_transport.h"
#include "helper/platform/service_control.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nexgate {

class CommandDispatcher;
class Session;

// The service handler: listens on the pipe, serves every connection on its own
// thread, and on a stop request stops the session and closes the listener.
class HelperService : public ServiceHandler {
 public:
  HelperService(Session& session, const CommandDispatcher& dispatcher, std::string pipe);
  ~HelperService() override;

  ServiceExit execute(ServiceStatusReporter& status, ControlSource& controls) override;

  // Blocks until every connection served so far has ended (tests and benchmarks
  // use it before tearing down; the service itself never waits for clients).
  void waitForConnections();

 private:
  void acceptLoop(PipeListener& listener);
  void closeListener();

  Session& session_;
  const CommandDispatcher& dispatcher_;
  std::string pipe_;
  std::unique_ptr<PipeListener> listener_;
  std::thread acceptThread_;
  std::mutex connectionsMutex_;
  std::condition_variable connectionsEnded_;
  std::size_t openConnections_ = 0;
};

}  // namespace nexgate
