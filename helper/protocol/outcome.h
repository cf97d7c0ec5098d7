#pragma once

#include "helper/protocol/coded_error.h"

#include <optional>
#include <string>
#include <utility>

namespace nexgate {

// A failure of a helper operation: either a coded error the client tells apart,
// or a plain error whose text is reported under "engine_failed".
class Failure {
 public:
  Failure(CodedError coded) : error_(std::move(coded)) {}  // NOLINT: implicit by design
  static Failure plain(std::string message) {
    Failure failure(CodedError(error_code::engineFailed, std::move(message)));
    failure.plain_ = true;
    return failure;
  }

  // The coded error, or nullptr for a plain one.
  const CodedError* coded() const { return plain_ ? nullptr : &error_; }
  // For a coded error "code: detail", otherwise the plain message.
  std::string message() const { return plain_ ? error_.detail : error_.message(); }
  // The code and detail that reach the wire.
  const CodedError& toWire() const { return error_; }

 private:
  CodedError error_;
  bool plain_ = false;
};

// No value on success, the failure otherwise.
using MaybeFailure = std::optional<Failure>;

}  // namespace nexgate
