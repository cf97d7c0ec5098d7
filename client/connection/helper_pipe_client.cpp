#include "client/connection/helper_pipe_client.h"

#include <QPointer>
#include <QCoroTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "client/connection/helper_exchange.h"
#include "client/connection/helper_pipe_exchange.h"
#include "client/runtime/background_work.h"
#include "common/base64.h"

namespace orbiq::connection {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class RuleSetReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<std::string> readRuleSetsAsBase64(const std::vector<RuleSetEntry>& ruleSets) {
  std::vector<std::string> encoded;
  encoded.reserve(ruleSets.size());
  for (const RuleSetEntry& entry : ruleSets) {
    std::ifstream file(entry.path, std::ios::binary);
    if (!file) throw RuleSetReadError("cannot read rule set " + entry.path + ": " + std::strerror(errno));
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw RuleSetReadError("cannot read rule set " + entry.path);
    encoded.push_back(base64Encode(bytes));
  }
  return encoded;
}

using Deadline = std::chrono::steady_clock::time_point;

// A read the helper turned away asks again, at most this often in all.
constexpr int turnedAwayAttempts = 3;
constexpr std::chrono::milliseconds turnedAwayPause{5};

TunnelException closedWithoutAnswer() {
  return TunnelException("helper_unavailable", "pipe " + std::to_string(platform::pipe_error::brokenPipe));
}

// Touches no client, so that a call still runs to its end when the client has
// gone while it waited.
QCoro::Task<json> callOverPipe(std::shared_ptr<const platform::PipeEndpoint> endpoint, std::string command,
                               ordered_json arguments, std::chrono::milliseconds timeout) {
  std::string request = encodeHelperRequest(command, arguments);
  std::optional<std::string> answer;
  try {
    answer = co_await exchangeOverPipe(std::move(endpoint), std::move(request), timeout);
  } catch (const platform::PipeError& error) {
    throw TunnelException("helper_unavailable", "pipe " + std::to_string(error.code()));
  }
  if (!answer) throw TunnelException("helper_unavailable", "timeout");
  // Without a line feed the helper closed the connection: what came before is
  // the answer only when it is a whole one. Otherwise it turned the connection
  // away (all places of this user taken) or stopped mid-call, and is as
  // unreachable as a helper that is not running.
  if (answer->find('\n') == std::string::npos) {
    try {
      co_return decodeHelperAnswer(*answer);
    } catch (const MalformedHelperAnswer&) {
      throw closedWithoutAnswer();
    }
  }
  co_return decodeHelperAnswer(*answer);
}

// For commands that change nothing. The helper turns a connection away by
// closing it unanswered when its places for this user are taken, which can
// briefly happen while the client's last connections are still being let go:
// such a read asks again, all of it within the deadline.
QCoro::Task<json> readOverPipe(std::shared_ptr<const platform::PipeEndpoint> endpoint, std::string command,
                               ordered_json arguments, Deadline deadline) {
  const std::optional<std::string> turnedAway = closedWithoutAnswer().detail();
  for (int attempt = 1;; ++attempt) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) throw TunnelException("helper_unavailable", "timeout");
    try {
      co_return co_await callOverPipe(endpoint, command, arguments, left);
    } catch (const TunnelException& error) {
      if (error.detail() != turnedAway || attempt == turnedAwayAttempts) throw;
    }
    co_await QCoro::sleepFor(turnedAwayPause * attempt);
  }
}

Deadline deadlineAfter(std::chrono::milliseconds timeout) { return std::chrono::steady_clock::now() + timeout; }

}  // namespace

HelperPipeClient::HelperPipeClient(std::shared_ptr<const platform::PipeEndpoint> endpoint, runtime::TimeScale scale,
                                   QObject* parent)
    : TunnelHelper(parent),
      endpoint_(std::move(endpoint)),
      probeLimit_(HelperConnectionLimit::create(probeConnections)) {
  statusWatch_.setInterval(scale.of(statusWatchInterval));
  connect(&statusWatch_, &QTimer::timeout, this, [this] {
    // A poll still waiting (up to 5 s) is not overtaken: two polls answering
    // out of order could otherwise report a stale state last.
    if (!pollInFlight_) pollStatus();
  });
}

HelperPipeClient::~HelperPipeClient() { probeLimit_->close(); }

QCoro::Task<json> HelperPipeClient::call(std::string command, ordered_json arguments,
                                         std::chrono::milliseconds timeout) {
  return callOverPipe(endpoint_, std::move(command), std::move(arguments), timeout);
}

QCoro::Task<void> HelperPipeClient::start(StartRequest request) {
  // Node passwords travel in a start: only to an endpoint that belongs to the system.
  if (!endpoint_->ownedBySystem()) {
    throw TunnelException("helper_unavailable", "pipe " + std::to_string(platform::pipe_error::accessDenied));
  }
  std::function<std::vector<std::string>()> readFiles = [ruleSets = request.ruleSets] {
    return readRuleSetsAsBase64(ruleSets);
  };
  const QPointer<HelperPipeClient> self(this);
  const std::optional<std::vector<std::string>> ruleSetData = co_await runtime::runInBackground(std::move(readFiles));
  if (!self) throw TunnelException("helper_unavailable", "client closed");
  ordered_json arguments = startArguments(request, ruleSetData.value_or(std::vector<std::string>{}));
  startStatusWatch();
  const std::shared_ptr<const platform::PipeEndpoint> endpoint = endpoint_;  // the client may go meanwhile
  std::exception_ptr timedOut;
  try {
    co_await call("start", std::move(arguments), startTimeout_);
  } catch (const TunnelException& error) {
    if (error.detail() != "timeout") throw;
    timedOut = std::current_exception();
  }
  if (timedOut) {
    // The helper may finish the start after the client gave up on it; a stop
    // waits for that start and leaves nothing running behind the failure.
    try {
      co_await callOverPipe(endpoint, "stop", ordered_json::object(), defaultTimeout);
    } catch (const std::exception&) {
      // Nothing more to try; the start's time-out is what the caller hears.
    }
    std::rethrow_exception(timedOut);
  }
  // A started tunnel is the new baseline: a failure after it is news even when
  // it reads exactly like the failure reported before the retry.
  if (self) lastReportedStatus_ = HelperStatus{TunnelState::connected, std::nullopt, std::nullopt, std::nullopt};
}

QCoro::Task<void> HelperPipeClient::stop() { co_await call("stop"); }

QCoro::Task<HelperStatus> HelperPipeClient::status() {
  try {
    const json result = co_await readOverPipe(endpoint_, "status", ordered_json::object(), deadlineAfter(statusTimeout));
    co_return helperStatusFromResult(result);
  } catch (const TunnelException& error) {
    HelperStatus failed;
    failed.state = TunnelState::failed;
    failed.error = error.code();
    co_return failed;
  }
}

QCoro::Task<TrafficStats> HelperPipeClient::stats() {
  try {
    const json result = co_await readOverPipe(endpoint_, "stats", ordered_json::object(), deadlineAfter(statusTimeout));
    co_return trafficStatsFromResult(result);
  } catch (const TunnelException&) {
    co_return TrafficStats{};
  }
}

QCoro::Task<bool> HelperPipeClient::probe() {
  try {
    co_await readOverPipe(endpoint_, "status", ordered_json::object(), deadlineAfter(statusTimeout));
  } catch (const TunnelException&) {
    throw TunnelException("helper_unavailable", "helper not running");
  }
  co_return true;
}

QCoro::Task<std::optional<std::int64_t>> HelperPipeClient::latency(std::string host, int port,
                                                                    std::chrono::milliseconds timeout) {
  ordered_json arguments = {{"host", host}, {"port", port}, {"timeout_ms", timeout.count()}};
  std::shared_ptr<const platform::PipeEndpoint> endpoint = endpoint_;
  // The whole probe, its wait for one of the places included, keeps to its
  // limit: a round over many dead nodes ends within one probe's time.
  const Deadline deadline = deadlineAfter(timeout + latencyMargin);
  // Nothing of the client is touched after this.
  const HelperConnectionLimit::Permit permit = co_await probeLimit_->acquire(deadline);
  if (!permit) co_return std::nullopt;  // the client has gone, or the time ran out first
  try {
    const json result = co_await readOverPipe(std::move(endpoint), "latency", std::move(arguments), deadline);
    co_return latencyFromResult(result);
  } catch (const TunnelException&) {
  } catch (const MalformedHelperAnswer&) {
  }
  co_return std::nullopt;
}

QCoro::Task<std::vector<std::string>> HelperPipeClient::resolve(std::string host, std::chrono::milliseconds budget) {
  // Arguments are built before the await: gcc 12 miscompiles brace lists inside co_await.
  ordered_json arguments = {{"host", host}};
  const json result = co_await call("resolve", std::move(arguments), std::min(resolveTimeout, budget));
  co_return addressesFromResult(result);
}

QCoro::Task<std::string> HelperPipeClient::restoreNetwork() {
  const json result = co_await call("restore-network");
  co_return restoreLogFromResult(result);
}

QCoro::Task<void> HelperPipeClient::verifyInstaller(std::string path, std::string sha256) {
  ordered_json arguments = {{"path", path}, {"sha256", sha256}};
  co_await call("verify-installer", std::move(arguments), verifyInstallerTimeout);
}

void HelperPipeClient::startStatusWatch() {
  if (!statusWatch_.isActive()) statusWatch_.start();
}

QCoro::Task<void> HelperPipeClient::pollStatus() {
  pollInFlight_ = true;
  const QPointer<HelperPipeClient> self(this);
  try {
    const HelperStatus polled = co_await status();
    if (!self) co_return;
    if (!sameReportedStatus(polled, lastReportedStatus_)) {
      lastReportedStatus_ = polled;
      emit statusChanged(lastReportedStatus_);
    }
  } catch (...) {
    // A failed poll is dropped; the next one runs on schedule.
  }
  // The client may have gone while the poll was away, however the poll ended.
  if (self) pollInFlight_ = false;
}

}  // namespace orbiq::connection
