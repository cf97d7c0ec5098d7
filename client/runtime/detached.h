#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>
#include <utility>

namespace orbiq::runtime {

// Starts work that nobody awaits ("its errors are ignored"). The coroutine
// runs on after this returns; a failure goes to onFailure instead of being
// lost inside an abandoned task.
inline void startDetached(QCoro::Task<void> work, std::function<void(std::exception_ptr)> onFailure = {}) {
  [](QCoro::Task<void> running, std::function<void(std::exception_ptr)> report) -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (...) {
      if (report) report(std::current_exception());
    }
  }(std::move(work), std::move(onFailure));
}

}  // namespace orbiq::runtime
