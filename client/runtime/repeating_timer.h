#pragma once

#include "client/runtime/time_scale.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace orbiq::runtime {

// A periodic tick that tests can drive by hand. UI thread only.
class RepeatingTimer {
 public:
  virtual ~RepeatingTimer() = default;
  // Replaces any running schedule.
  virtual void start(std::chrono::milliseconds period, std::function<void()> tick) = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
};

class QtRepeatingTimer : public RepeatingTimer {
 public:
  explicit QtRepeatingTimer(TimeScale scale = {}) : scale_(scale) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // A copy: the tick may stop or restart this timer, which replaces tick_.
      if (const auto tick = tick_) tick();
    });
  }

  void start(std::chrono::milliseconds period, std::function<void()> tick) override {
    tick_ = std::move(tick);
    timer_.start(scale_.of(period));
  }
  void stop() override {
    timer_.stop();
    tick_ = {};
  }
  bool running() const override { return timer_.isActive(); }
  // The period the timer actually waits.
  std::chrono::milliseconds armedPeriod() const { return timer_.intervalAsDuration(); }

 private:
  TimeScale scale_;
  QTimer timer_;
  std::function<void()> tick_;
};

}  // namespace orbiq::runtime
