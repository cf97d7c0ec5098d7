#include "client/connection/config_store.h"

#include "client/account/api_client.h"
#include "client/account/brand_host_list.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/detached.h"
#include "common/text.h"
#include "common/time_format.h"

#include <algorithm>

namespace orbiq::connection {

namespace {

using namespace std::chrono;

void logLine(std::string_view category, const std::string& line) {
  diagnostics::EventLog::instance().add(category, line);
}

std::optional<system_clock::time_point> headerTime(const std::map<std::string, std::string>& headers) {
  const auto found = headers.find("x-server-time");
  return found == headers.end() ? std::nullopt : parseIso8601(found->second);
}

}  // namespace

ConfigStore::ConfigStore(account::ApiClient& api, ConfigCacheFile cache, account::BrandHostList& hosts,
                         std::function<void()> hostsChangedHook, std::unique_ptr<runtime::RepeatingTimer> timer,
                         Clock clock, QObject* parent)
    : QObject(parent),
      api_(api),
      cache_(std::move(cache)),
      hosts_(hosts),
      hostsChangedHook_(std::move(hostsChangedHook)),
      timer_(std::move(timer)),
      clock_(std::move(clock)) {}

bool ConfigStore::isSkewed() const { return abs(clockSkew_) > skewWarningLimit; }

seconds ConfigStore::refreshPeriod() const {
  return seconds(config_ ? config_->refreshSeconds : ClientConfig::defaultRefreshSeconds);
}

system_clock::time_point ConfigStore::serverNow() const {
  return clock_() + duration_cast<system_clock::duration>(clockSkew_);
}

std::optional<account::Entitlement> ConfigStore::entitlement() const {
  if (!config_) return std::nullopt;
  return account::parseEntitlement(config_->entitlement);
}

void ConfigStore::load() {
  const std::optional<std::string> plaintext = cache_.read();
  if (!plaintext || !isValidUtf8(*plaintext)) return;
  try {
    const nlohmann::json cached = nlohmann::json::parse(*plaintext);
    if (!cached.is_object()) return;
    ClientConfig config = ClientConfig::parse(cached.value("config", nlohmann::json::object()));
    const auto etag = cached.find("etag");
    const auto fetchedAt = cached.find("fetched_at");
    config_ = std::move(config);
    etag_ = etag != cached.end() && etag->is_string() ? std::optional(etag->get<std::string>()) : std::nullopt;
    fetchedAt_ = parseIso8601(fetchedAt != cached.end() && fetchedAt->is_string() ? fetchedAt->get<std::string>()
                                                                                   : std::string());
    fromCache_ = true;
    emit changed();
  } catch (const std::exception&) {
    // A cache the client cannot use is as good as none; the next fetch replaces it.
  }
}

QCoro::Task<std::optional<ClientConfig>> ConfigStore::refresh(bool force) {
  std::shared_ptr<Flight> flight = inFlight_;
  if (!flight) {
    flight = std::make_shared<Flight>();
    inFlight_ = flight;
    runFlight(flight, force);  // sets the latch, possibly before it returns
  }
  const std::shared_ptr<runtime::Latch> finished = flight->finished;
  co_await finished->wait();
  if (flight->failure) std::rethrow_exception(flight->failure);
  // A copy for each waiter: QCoro's co_return moves from any lvalue it is given.
  co_return std::optional<ClientConfig>(flight->result);
}

QCoro::Task<void> ConfigStore::runFlight(std::shared_ptr<Flight> flight, bool force) {
  ++flightsRunning_;
  try {
    flight->result = co_await fetch(force);
  } catch (...) {
    flight->failure = std::current_exception();
  }
  if (inFlight_ == flight) inFlight_.reset();
  --flightsRunning_;
  flight->finished->set();
}

QCoro::Task<std::optional<ClientConfig>> ConfigStore::fetch(bool force) {
  account::ApiRequest request;
  request.path = "/client/config";
  request.acceptedStatuses = {304};
  if (!force && config_ && etag_) request.extraHeaders.emplace_back("If-None-Match", *etag_);
  const system_clock::time_point start = clock_();
  account::ApiResponse response;
  try {
    response = co_await api_.request(std::move(request));
  } catch (const account::ApiException& error) {
    logLine("config", "refresh failed: " + error.code());
    emit changed();
    if (config_ && error.isNetworkError()) co_return std::optional<ClientConfig>(config_);
    throw;
  }
  const system_clock::time_point end = clock_();
  std::optional<system_clock::time_point> serverTime = headerTime(response.headers);

  if (response.status == 304) {
    updateSkew(serverTime, start, end);
    fetchedAt_ = end;
    fromCache_ = false;
    emit changed();
    co_return std::optional<ClientConfig>(config_);
  }

  const std::optional<nlohmann::json> data = account::dataOf(response.body);
  ClientConfig config = ClientConfig::parse(data && data->is_object() ? *data : nlohmann::json::object());
  const auto etagHeader = response.headers.find("etag");
  std::optional<std::string> etag =
      etagHeader != response.headers.end() ? std::optional(etagHeader->second) : std::optional(config.version);
  if (!serverTime && config.serverTime) serverTime = parseIso8601(*config.serverTime);
  updateSkew(serverTime, start, end);

  if (hosts_.update(config.hosts.primary, config.hosts.backups) && hostsChangedHook_) hostsChangedHook_();

  config_ = std::move(config);
  etag_ = std::move(etag);
  fetchedAt_ = end;
  fromCache_ = false;
  try {
    writeCache(*config_, end);
  } catch (...) {
    emit changed();  // the new configuration holds in memory all the same
    throw;
  }
  emit changed();
  co_return std::optional<ClientConfig>(config_);
}

void ConfigStore::updateSkew(const std::optional<system_clock::time_point>& serverTime, system_clock::time_point start,
                             system_clock::time_point end) {
  if (!serverTime) return;
  const auto startMicros = time_point_cast<microseconds>(start);
  const microseconds half = duration_cast<microseconds>(end - start) / 2;
  // In microseconds, which cannot overflow here; held to a century either way
  // so that "now" plus the skew always fits the clock, whatever a server claims.
  constexpr microseconds century = duration_cast<microseconds>(years(100));
  clockSkew_ = std::clamp(time_point_cast<microseconds>(*serverTime) - (startMicros + half), -century, century);
  if (isSkewed()) logLine("clock", "skew " + std::to_string(duration_cast<seconds>(clockSkew_).count()) + "s");
}

void ConfigStore::writeCache(const ClientConfig& config, system_clock::time_point fetchedAt) const {
  const nlohmann::json plaintext{{"config", config.document},
                                 {"etag", etag_ ? nlohmann::json(*etag_) : nlohmann::json()},
                                 {"fetched_at", iso8601UtcWithFraction(fetchedAt)}};
  cache_.write(plaintext.dump());
}

QCoro::Task<void> ConfigStore::refreshConfiguration(bool forced) { co_await refresh(forced); }

void ConfigStore::startRefreshTimer() {
  timer_->stop();
  timerPeriod_ = refreshPeriod();
  timer_->start(timerPeriod_, [this] { timerTick(); });
}

void ConfigStore::timerTick() {
  runtime::startDetached(
      [](ConfigStore* store) -> QCoro::Task<void> {
        try {
          co_await store->refresh(false);
        } catch (...) {
          // Logged by the refresh; the held configuration stays.
        }
        // A sign-out meanwhile stopped the timer, and it stays stopped.
        if (store->timer_->running() && store->refreshPeriod() != store->timerPeriod_) store->startRefreshTimer();
      }(this));
}

void ConfigStore::clear() {
  timer_->stop();
  // The next session's first refresh is a request of its own, not the wait for
  // this one's answer, which the API client drops.
  inFlight_.reset();
  config_.reset();
  etag_.reset();
  fetchedAt_.reset();
  cache_.remove();
  emit changed();
}

}  // namespace orbiq::connection
