#include "client/connection/testing/scripted_tunnel_helper.h"

#include <QTimer>
#include <QCoroTimer>

#include <algorithm>

namespace orbiq::connection::testing {

void ScriptedTunnelHelper::answer(const std::string& command) {
  calls.push_back(command);
  if (const auto once = nextFailures.find(command); once != nextFailures.end()) {
    const std::exception_ptr raised = once->second;
    nextFailures.erase(once);
    std::rethrow_exception(raised);
  }
  const auto failure = failures.find(command);
  if (failure != failures.end() && failure->second) std::rethrow_exception(failure->second);
}

int ScriptedTunnelHelper::count(const std::string& command) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), command));
}

QCoro::Task<void> ScriptedTunnelHelper::start(StartRequest request) {
  if (startGate) {
    const std::shared_ptr<runtime::Latch> gate = startGate;
    co_await gate->wait();
  }
  starts.push_back(request);
  answer("start");
  statusAnswer = HelperStatus{TunnelState::connected, std::nullopt, std::nullopt, std::nullopt};
}

QCoro::Task<void> ScriptedTunnelHelper::stop() {
  answer("stop");
  statusAnswer = HelperStatus{};
  co_return;
}

QCoro::Task<HelperStatus> ScriptedTunnelHelper::status() {
  answer("status");
  co_return HelperStatus(statusAnswer);
}

QCoro::Task<TrafficStats> ScriptedTunnelHelper::stats() {
  answer("stats");
  co_return TrafficStats(statsAnswer);
}

QCoro::Task<bool> ScriptedTunnelHelper::probe() {
  answer("probe");
  co_return true;
}

QCoro::Task<std::optional<std::int64_t>> ScriptedTunnelHelper::latency(std::string host, int port,
                                                                        std::chrono::milliseconds) {
  // Answers arrive from the event loop, as the pipe's would.
  QTimer delay;
  delay.setSingleShot(true);
  delay.start(std::chrono::milliseconds(1));
  co_await delay;
  answer("latency");
  const auto found = latencies.find(host + ":" + std::to_string(port));
  co_return found == latencies.end() ? std::optional<std::int64_t>(20) : found->second;
}

QCoro::Task<std::string> ScriptedTunnelHelper::restoreNetwork() {
  answer("restore-network");
  co_return std::string(restoreLog);
}

}  // namespace orbiq::connection::testing
