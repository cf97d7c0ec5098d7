#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>

namespace orbiq::connection {

// At most `capacity` holders at once; later arrivals wait in order of arrival.
// A place given back goes straight to the first waiter, so nobody overtakes the
// queue. Used on one thread (the UI thread). Shared, so that holders and
// waiters that outlive their client still find it.
class HelperConnectionLimit : public std::enable_shared_from_this<HelperConnectionLimit> {
 public:
  // A place, given back when the permit goes. An empty permit holds none.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class HelperConnectionLimit;
    explicit Permit(std::shared_ptr<HelperConnectionLimit> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<HelperConnectionLimit> owner_;
  };

  using Deadline = std::chrono::steady_clock::time_point;

  // What `co_await limit->acquire()` waits on: a permit once a place is free,
  // an empty one when the limit is closed or the deadline passed first.
  class Turn {
   public:
    Turn(std::shared_ptr<HelperConnectionLimit> limit, Deadline deadline)
        : limit_(std::move(limit)), deadline_(deadline) {}
    // Moved only before it waits: the queue holds its address.
    Turn(Turn&& other) noexcept : limit_(std::move(other.limit_)), deadline_(other.deadline_) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn();

    bool await_ready();
    void await_suspend(std::coroutine_handle<> waiter);
    Permit await_resume();

   private:
    friend class HelperConnectionLimit;
    std::shared_ptr<HelperConnectionLimit> limit_;
    Deadline deadline_;
    std::unique_ptr<QTimer> expiry_;  // while queued with a deadline
    std::coroutine_handle<> waiter_;
    bool queued_ = false;
    bool granted_ = false;
  };

  static std::shared_ptr<HelperConnectionLimit> create(std::size_t capacity);

  Turn acquire(Deadline deadline = Deadline::max()) { return Turn(shared_from_this(), deadline); }
  // Waiting and later turns get empty permits; holders keep their places.
  void close();

  std::size_t holders() const { return holders_; }
  std::size_t waiting() const { return queue_.size(); }

 private:
  explicit HelperConnectionLimit(std::size_t capacity) : capacity_(capacity) {}
  void release();
  void wake(Turn& turn, bool granted);

  const std::size_t capacity_;
  std::size_t holders_ = 0;
  bool closed_ = false;
  std::deque<Turn*> queue_;
  QObject wakeups_;  // posts each resumption through the event queue
};

}  // namespace orbiq::connection
