#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orbiq::account {

// A control-plane document whose member has a type the client cannot accept
// (a member that must be text or absent). Not an ApiException: the answer came,
// but it cannot be used.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lenient reading of account documents: a member of the wrong type gives
// the default. Every reader takes the containing object and a member name and
// tolerates a container that is not an object.
namespace document {

using TimePoint = std::chrono::system_clock::time_point;

// A JSON number (its integer part) or a decimal text; anything else, and a
// value beyond 64 bits, gives the default.
std::int64_t integer(const nlohmann::json& object, std::string_view name, std::int64_t fallback = 0);
bool boolean(const nlohmann::json& object, std::string_view name, bool fallback = false);
std::string text(const nlohmann::json& object, std::string_view name, std::string fallback = {});
// An ISO-8601 text; anything else is absent.
std::optional<TimePoint> timeStamp(const nlohmann::json& object, std::string_view name);
// The member when it is an object, else the empty object.
const nlohmann::json& object(const nlohmann::json& object, std::string_view name);
// The member when it is a list, else the empty list.
const nlohmann::json& list(const nlohmann::json& object, std::string_view name);

// The strict reading: absent gives none, text gives the text, anything else
// (null included) throws DocumentError naming the member.
std::optional<std::string> textOrAbsent(const nlohmann::json& object, std::string_view name);
// A member that must be a list or absent; absent gives the empty list.
const nlohmann::json& listOrAbsent(const nlohmann::json& object, std::string_view name);

}  // namespace document
}  // namespace orbiq::account
