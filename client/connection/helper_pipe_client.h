#pragma once

#include <QObject>
#include <QTimer>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/connection/helper_connection_limit.h"
#include "client/connection/helper_records.h"
#include "client/connection/tunnel_helper.h"
#include "client/platform/helper_pipe.h"
#include "client/runtime/time_scale.h"

namespace orbiq::connection {

// The only code in the client that talks to the helper service. Every call
// opens a fresh connection, sends one request line and reads one answer line,
// all driven by the UI thread's event loop without a thread of its own.
// Failures of the pipe become TunnelException("helper_unavailable",
// "pipe <n>" or "timeout"); a helper that closes the connection without a
// whole answer is "pipe 109", the broken pipe.
//
// The helper serves only 16 connections of one user at once and closes the
// rest unanswered. Latency probes come in rounds of hundreds, so at most
// probeConnections of them hold a connection, the others waiting in order of
// arrival; every other call goes at once, never behind the probes. A read
// (status, stats, probe, latency) turned away asks again, twice at most.
//
// It also keeps the status watch: every 2 s a "status" poll, and statusChanged
// whenever the state or the error text differs from the last reported status.
class HelperPipeClient : public TunnelHelper {
  Q_OBJECT

 public:
  static constexpr const char* pipeName = "xzh-611byrwiw088jyx45175";

  static constexpr std::chrono::milliseconds defaultTimeout{30000};
  static constexpr std::chrono::milliseconds startTimeout{45000};
  static constexpr std::chrono::milliseconds statusTimeout{5000};
  static constexpr std::chrono::milliseconds resolveTimeout{10000};
  static constexpr std::chrono::milliseconds verifyInstallerTimeout{60000};
  static constexpr std::chrono::milliseconds latencyMargin{3000};
  static constexpr std::chrono::milliseconds statusWatchInterval{2000};
  static constexpr std::size_t probeConnections = 12;

  // The status watch polls every statusWatchInterval divided by the scale.
  explicit HelperPipeClient(std::shared_ptr<const platform::PipeEndpoint> endpoint, runtime::TimeScale scale = {},
                            QObject* parent = nullptr);
  // Probes still waiting for a connection end with none; calls under way finish on their own.
  ~HelperPipeClient() override;

  // The primitive: one request, one answer's "result" object.
  QCoro::Task<nlohmann::json> call(std::string command, nlohmann::ordered_json arguments = nlohmann::ordered_json::object(),
                                   std::chrono::milliseconds timeout = defaultTimeout);

  // Reads each rule set's file, sends "start" and starts the status watch. A
  // start whose answer did not come in time is followed by a "stop", so that
  // what the helper may still bring up does not outlive the failure.
  QCoro::Task<void> start(StartRequest request) override;
  QCoro::Task<void> stop() override;
  // Never fails: a TunnelException gives state failed with its code as the error.
  QCoro::Task<HelperStatus> status() override;
  // Never fails: a TunnelException gives all-zero statistics.
  QCoro::Task<TrafficStats> stats() override;
  // True, or TunnelException("helper_unavailable", "helper not running").
  QCoro::Task<bool> probe() override;
  // Milliseconds, or none for any TunnelException or a missing result. The
  // whole probe, its wait for a connection included, ends within the time-out
  // plus latencyMargin of this call.
  QCoro::Task<std::optional<std::int64_t>> latency(std::string host, int port,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(3)) override;
  // At most resolveTimeout, or less when the budget is smaller.
  QCoro::Task<std::vector<std::string>> resolve(std::string host,
                                                std::chrono::milliseconds budget = resolveTimeout);
  QCoro::Task<std::string> restoreNetwork() override;
  QCoro::Task<void> verifyInstaller(std::string path, std::string sha256);

  // Tests shorten the wait for a start's answer.
  void setStartTimeout(std::chrono::milliseconds timeout) { startTimeout_ = timeout; }

  // Starting the watch again while it runs does nothing; it runs until stopStatusWatch.
  void startStatusWatch() override;
  void stopStatusWatch() { statusWatch_.stop(); }
  bool statusWatchRunning() const { return statusWatch_.isActive(); }
  std::chrono::milliseconds statusWatchPeriod() const { return statusWatch_.intervalAsDuration(); }
  const HelperStatus& lastReportedStatus() const { return lastReportedStatus_; }

 private:
  QCoro::Task<void> pollStatus();

  std::shared_ptr<const platform::PipeEndpoint> endpoint_;
  std::shared_ptr<HelperConnectionLimit> probeLimit_;
  std::chrono::milliseconds startTimeout_ = startTimeout;
  HelperStatus lastReportedStatus_;
  QTimer statusWatch_;
  bool pollInFlight_ = false;
};

}  // namespace orbiq::connection
