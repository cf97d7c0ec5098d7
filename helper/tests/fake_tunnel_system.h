/*
 * Answers the session's calls from preset fields and notes them as short texts in one EventLog.
 * The system shares that log by reference with the engines and firewalls it creates, so a test can
 * compare the order of steps across them. Failure fields are read when a call arrives and mean
 * success while unset. Tests reach the created engines through the engines list to let them crash
 * or to deliver a late exit.
 */
#pragma once

// A scripted stand-in for the engine and the kill switch, recording what the
// session asks of them, so the session's rules are tested without root.

#include "helper/session/tunnel_parts.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nexgate::testing {

class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Empties the log as it returns it, so a test sees just the events since its previous take().
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class FakeEngine : public RunningEngine {
 public:
  FakeEngine(int number, EventLog& log) : number_(number), log_(log) {}
  ~FakeEngine() override {
    if (handlerThread_.joinable()) handlerThread_.join();
  }

  bool alive() const override { return running_; }
  std::string exitDetail() const override {
    std::lock_guard lock(mutex_);
    return detail_.empty() ? "engine exited" : detail_;
  }
  void setExitHandler(std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Removing the handler keeps a later crash() from calling it. A second stop finds no handler,
  // leaves the one kept aside in place and is logged again.
  void stop() override {
    {
      std::lock_guard lock(mutex_);
      // Kept aside: a real watcher may have taken the handler just before the stop.
      if (handler_) takenBeforeStop_ = std::exchange(handler_, nullptr);
    }
    running_ = false;
    log_.add("stop engine " + std::to_string(number_));
  }

  // The process ends by itself; its handler runs on its own thread. Waits for it.
  void crash(std::string tail) {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      detail_ = std::move(tail);
      // The handler is moved out under the lock but run without it: it may call exitDetail() or
      // stop(), which lock the same non-recursive mutex. Moving it out also means it runs at most
      // once.
      handler = std::exchange(handler_, nullptr);
    }
    // Cleared before the handler starts, so the handler already sees alive() as false.
    running_ = false;
    if (handler) {
      handlerThread_ = std::thread(std::move(handler));
      // The caller must hold no lock that the handler needs, or this join would never return.
      handlerThread_.join();
    }
  }

  // Runs the handler that the stop removed, as a watcher that took it just
  // before the stop would. False when there was none.
  bool deliverLateExit(std::string tail) {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      detail_ = std::move(tail);
      handler = std::exchange(takenBeforeStop_, nullptr);
    }
    if (!handler) return false;
    std::thread(std::move(handler)).join();
    return true;
  }

  int number() const { return number_; }

 private:
  const int number_;
  EventLog& log_;
  mutable std::mutex mutex_;
  std::atomic<bool> running_{true};
  std::string detail_;
  std::function<void()> handler_;
  std::function<void()> takenBeforeStop_;
  std::thread handlerThread_;
};

class FakeFirewall : public ArmedFirewall {
 public:
  FakeFirewall(int number, EventLog& log) : number_(number), log_(log) {}
  MaybeFailure permitInterface(unsigned interfaceIndex) override {
    log_.add("permit " + std::to_string(interfaceIndex) + " on set " + std::to_string(number_));
    if (failPermit) return CodedError("tun_failed", "wfp filter 0x00000005");
    return std::nullopt;
  }
  void revokeInterface() override { log_.add("revoke on set " + std::to_string(number_)); }
  void close() override { log_.add("close set " + std::to_string(number_)); }

  bool failPermit = false;

 private:
  const int number_;
  EventLog& log_;
};

class FakeTunnelSystem : public TunnelSystem {
 public:
  EngineStart startEngine(ValidatedConfig&, const std::vector<RuleSetData>&) override {
    // A failed start returns before anything is logged or numbered, whereas waitTunReady and
    // armFirewall log first and fail afterwards.
    if (failStart) return {nullptr, *failStart};
    auto engine = std::make_shared<FakeEngine>(static_cast<int>(engines.size()) + 1, log);
    engines.push_back(engine);
    log.add("start engine " + std::to_string(engine->number()));
    return {engine, std::nullopt};
  }
  TunnelWait waitTunReady(const std::string& name, const RunningEngine&, std::chrono::milliseconds,
                          bool tunDeviceOnly) override {
    log.add("wait ready " + name + (tunDeviceOnly ? " (tun only)" : ""));
    if (failWait) return {0, Failure::plain(*failWait)};
    // The fixed index 7 makes a later permit recognisable in the log, for example as "permit 7 on
    // set 1".
    return {7, std::nullopt};
  }
  void waitTunGone(const std::string& name, std::chrono::milliseconds) override { log.add("wait gone " + name); }
  std::vector<orbiq::IpAddress> mergeAllows(const std::vector<orbiq::IpAddress>& previous,
                                            const std::vector<std::string>& nodes,
                                            const std::vector<std::string>&) override {
    // The previous list is only recorded for the test to inspect; the result is built from the
    // nodes alone.
    previousAllowLists.push_back(previous);
    std::vector<orbiq::IpAddress> merged;
    for (const auto& node : nodes) {
      // Cuts the port at the last colon, then the brackets: "[2001:db8::1]:443" becomes
      // "[2001:db8::1]" and then "2001:db8::1". A host that does not parse as an address is left
      // out.
      std::string host = node.substr(0, node.rfind(':'));
      if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
      if (auto address = orbiq::IpAddress::parse(host)) merged.push_back(*address);
    }
    return merged;
  }
  FirewallArming armFirewall(const std::vector<orbiq::IpAddress>& allowList, bool blockLan) override {
    log.add("arm " + std::to_string(allowList.size()) + (blockLan ? " block-lan" : ""));
    if (failArm) return {nullptr, *failArm};
    auto firewall = std::make_unique<FakeFirewall>(++armed, log);
    // Copied at arming, so changing the system's failPermit later does not affect a set that is
    // already armed.
    firewall->failPermit = failPermit;
    return {std::move(firewall), std::nullopt};
  }

  // Declared first and so destroyed last, because engines and firewalls hold references to it.
  EventLog log;
  std::vector<std::shared_ptr<FakeEngine>> engines;
  std::vector<std::vector<orbiq::IpAddress>> previousAllowLists;
  std::optional<CodedError> failStart;
  std::optional<std::string> failWait;
  std::optional<CodedError> failArm;
  bool failPermit = false;
  int armed = 0;
};

}  // namespace nexgate::testing
