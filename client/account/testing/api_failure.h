#pragma once

#include "client/account/api_exception.h"
#include "client/testing/run_task.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <utility>

namespace orbiq::account::testing {

// The ApiException a task ends with; a test failure when it ends otherwise.
template <typename T>
ApiException apiFailure(QCoro::Task<T> task) {
  try {
    testing_support::runTask(std::move(task));
  } catch (const ApiException& error) {
    return error;
  }
  ADD_FAILURE() << "no ApiException";
  return ApiException(0, "none", "");
}

}  // namespace orbiq::account::testing
