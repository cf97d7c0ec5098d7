#include "client/connection/helper_connection_limit.h"

#include <algorithm>
#include <utility>

namespace orbiq::connection {

std::shared_ptr<HelperConnectionLimit> HelperConnectionLimit::create(std::size_t capacity) {
  return std::shared_ptr<HelperConnectionLimit>(new HelperConnectionLimit(capacity));
}

HelperConnectionLimit::Permit& HelperConnectionLimit::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

HelperConnectionLimit::Permit::~Permit() {
  if (owner_) owner_->release();
}

HelperConnectionLimit::Turn::~Turn() {
  if (queued_) std::erase(limit_->queue_, this);
}

bool HelperConnectionLimit::Turn::await_ready() {
  HelperConnectionLimit& limit = *limit_;
  if (limit.closed_) return true;
  if (limit.holders_ < limit.capacity_ && limit.queue_.empty()) {
    ++limit.holders_;
    granted_ = true;
    return true;
  }
  return false;
}

void HelperConnectionLimit::Turn::await_suspend(std::coroutine_handle<> waiter) {
  waiter_ = waiter;
  queued_ = true;
  limit_->queue_.push_back(this);
  if (deadline_ == Deadline::max()) return;
  expiry_ = std::make_unique<QTimer>();
  expiry_->setSingleShot(true);
  QObject::connect(expiry_.get(), &QTimer::timeout, [this] {
    if (!queued_) return;  // a place came first
    std::erase(limit_->queue_, this);
    limit_->wake(*this, false);
  });
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  expiry_->start(std::max(left, std::chrono::milliseconds(0)));
}

HelperConnectionLimit::Permit HelperConnectionLimit::Turn::await_resume() {
  return granted_ ? Permit(limit_) : Permit();
}

void HelperConnectionLimit::close() {
  closed_ = true;
  for (Turn* turn : std::exchange(queue_, {})) wake(*turn, false);
}

void HelperConnectionLimit::release() {
  if (queue_.empty()) {
    --holders_;
    return;
  }
  // The place passes on without being free for a moment in between.
  Turn* next = queue_.front();
  queue_.pop_front();
  wake(*next, true);
}

void HelperConnectionLimit::wake(Turn& turn, bool granted) {
  turn.queued_ = false;
  if (turn.expiry_) turn.expiry_->stop();
  turn.granted_ = granted;
  // Resuming here would run the waiter inside whoever gave the place back, and
  // a round of probes that all fail at once would nest hundreds deep.
  QMetaObject::invokeMethod(&wakeups_, [waiter = turn.waiter_] { waiter.resume(); }, Qt::QueuedConnection);
}

}  // namespace orbiq::connection
