#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace nexgate {

// The closed set of failure codes the client tells apart.
namespace error_code {
inline constexpr std::string_view invalidArgument = "invalid_argument";
inline constexpr std::string_view unknownCommand = "unknown_command";
inline constexpr std::string_view configRejected = "config_rejected";
inline constexpr std::string_view engineFailed = "engine_failed";
inline constexpr std::string_view tunFailed = "tun_failed";
inline constexpr std::string_view forbidden = "forbidden";
inline constexpr std::string_view binaryMismatch = "binary_mismatch";
}  // namespace error_code

// The helper's error: a code from the set above and a detail text.
struct CodedError {
  std::string code;
  std::string detail;

  CodedError(std::string_view errorCode, std::string errorDetail)
      : code(errorCode), detail(std::move(errorDetail)) {}

  // "code: detail", the form written to the last-error file.
  std::string message() const { return code + ": " + detail; }
};

}  // namespace nexgate
