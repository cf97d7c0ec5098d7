#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>

namespace orbiq::testing_support {

// Runs a coroutine to its end on this thread's event loop and returns its
// value or rethrows its exception. The wrapper catches inside the coroutine,
// so a throwing task ends the wait too. Fails after the limit.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr failure;
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Stored> value;
  auto wrapper = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        value.emplace(true);
      } else {
        value.emplace(co_await std::move(task));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = wrapper();
  if (!done) {
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!done) {
    // The coroutine still refers to this frame; going on would be undefined.
    std::fputs("runTask: the task did not finish in time\n", stderr);
    std::abort();
  }
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Spins the event loop for a while (timers, queued signals).
inline void spinEventLoop(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// Spins the event loop in small steps until the condition holds or the limit
// passes; answers the condition's last value.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  for (auto waited = std::chrono::milliseconds(0); !condition() && waited < limit; waited += step) {
    spinEventLoop(step);
  }
  return condition();
}

}  // namespace orbiq::testing_support
