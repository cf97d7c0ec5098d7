#pragma once

#include "tools/control_plane/answer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace orbiq::control_plane {

// A refusal of an account endpoint, thrown from wherever it is found and
// turned into the error answer by the router; work in an open transaction is undone.
class ApiError : public std::runtime_error {
 public:
  ApiError(int httpStatus, std::string errorCode, const std::string& message, nlohmann::json fieldMessages = nullptr)
      : std::runtime_error(message), status(httpStatus), code(std::move(errorCode)), fields(std::move(fieldMessages)) {}

  int status;
  std::string code;
  nlohmann::json fields;                           // {"member": message} or null
  std::optional<std::chrono::seconds> retryAfter;  // sent as Retry-After
};

// 400 "invalid_argument", with the message also filed under the member when one is named.
ApiError invalidArgument(const std::string& message, const char* member = nullptr);

Answer errorAnswer(const ApiError& error, std::string requestId);

}  // namespace orbiq::control_plane
