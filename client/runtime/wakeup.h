#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace orbiq::runtime {

// Lets one coroutine wait for "something arrived" from code on the UI thread,
// with a limit. Unlike awaiting a signal, any number of notify() calls before
// the waiter runs are harmless, and the waiter always resumes from the event
// loop, never inside the notifier. UI thread only.
class Wakeup {
 public:
  Wakeup() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto waiter = std::exchange(waiter_, {})) waiter.resume();
    });
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void notify() {
    notified_ = true;
    if (waiter_) timer_.start(0);
  }

  struct Awaiter {
    Wakeup& wakeup;
    std::chrono::milliseconds limit;
    bool await_ready() const noexcept { return wakeup.notified_; }
    void await_suspend(std::coroutine_handle<> waiter) {
      wakeup.waiter_ = waiter;
      wakeup.timer_.start(std::max(limit, std::chrono::milliseconds(0)));
    }
    // True when notified, false when the limit ran out.
    bool await_resume() noexcept {
      wakeup.timer_.stop();
      return std::exchange(wakeup.notified_, false);
    }
  };

  Awaiter wait(std::chrono::milliseconds limit) { return Awaiter{*this, limit}; }

 private:
  QTimer timer_;
  std::coroutine_handle<> waiter_;
  bool notified_ = false;
};

// A one-time event that any number of coroutines wait for; all of them resume
// from the event loop once it is set. UI thread only.
class Latch : public std::enable_shared_from_this<Latch> {
 public:
  bool isSet() const { return set_; }

  void set() {
    if (set_) return;
    set_ = true;
    auto waiters = std::exchange(waiters_, {});
    QTimer::singleShot(0, [self = shared_from_this(), waiters = std::move(waiters)] {
      for (const auto waiter : waiters) waiter.resume();
    });
  }

  struct Awaiter {
    Latch& latch;
    bool await_ready() const noexcept { return latch.set_; }
    void await_suspend(std::coroutine_handle<> waiter) { latch.waiters_.push_back(waiter); }
    void await_resume() const noexcept {}
  };

  Awaiter wait() { return Awaiter{*this}; }

 private:
  bool set_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace orbiq::runtime
