#pragma once

#include "helper/platform/pipe_transport.h"
#include "helper/rate_limited_log.h"
#include "helper/platform/service_control.h"
#include "helper/protocol/memory_budget.h"
#include "helper/protocol/wire_records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nexgate {

class CommandDispatcher;
class Session;

// How much of the service all clients together may use. Every served user can
// open connections, so without these bounds any of them could exhaust the
// service's threads or memory and end the tunnel for everyone.
struct ConnectionLimits {
  std::size_t total = 64;    // connections served at once
  std::size_t perUser = 16;  // of those, connections of one user id
  // Request bytes held at once across all connections: the largest legal
  // request, twice, so one still passes when it comes alone.
  std::size_t bufferedBytes = 2 * maximumRequestLineBytes;
};

// The service handler: claims the endpoint, removes what an earlier helper left
// (once the endpoint is ours), listens, serves every connection on its own
// thread within the limits, and on a stop closes the endpoint first and then
// stops the session for good.
class HelperService : public ServiceHandler {
 public:
  HelperService(Session& session, const CommandDispatcher& dispatcher, std::string pipe,
                std::function<void()> removeLeftovers = {}, ConnectionLimits limits = {});
  ~HelperService() override;

  ServiceExit execute(ServiceStatusReporter& status, ControlSource& controls) override;
  void finalStop() override;

 private:
  void acceptLoop(PipeListener& listener);
  void serve(std::unique_ptr<PipeConnection> connection, std::uint32_t user);
  bool admit(std::uint32_t user);
  void release(std::uint32_t user);
  void closeListener();

  Session& session_;
  const CommandDispatcher& dispatcher_;
  std::string pipe_;
  std::function<void()> removeLeftovers_;
  const ConnectionLimits limits_;
  MemoryBudget budget_;
  std::unique_ptr<EndpointClaim> claim_;
  std::unique_ptr<PipeListener> listener_;
  std::thread acceptThread_;
  std::mutex connectionsMutex_;
  std::size_t openConnections_ = 0;
  std::map<std::uint32_t, std::size_t> connectionsByUser_;
  std::mutex stopMutex_;
  RateLimitedLog refusals_;  // a client can provoke them as fast as it connects
};

}  // namespace nexgate
