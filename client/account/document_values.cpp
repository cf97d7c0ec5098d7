#include "client/account/document_values.h"

#include "common/time_format.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orbiq::account::document {

namespace {

const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

const nlohmann::json& emptyObject() {
  static const nlohmann::json value = nlohmann::json::object();
  return value;
}

const nlohmann::json& emptyList() {
  static const nlohmann::json value = nlohmann::json::array();
  return value;
}

std::optional<std::int64_t> decimalText(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t integer(const nlohmann::json& object, std::string_view name, std::int64_t fallback) {
  const nlohmann::json* value = member(object, name);
  if (value == nullptr) return fallback;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fallback;
    }
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    const double number = std::trunc(value->get<double>());
    // 2^63 is the first double past the range; anything at or beyond it would overflow.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0) return fallback;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_string()) return decimalText(value->get_ref<const std::string&>()).value_or(fallback);
  return fallback;
}

bool boolean(const nlohmann::json& object, std::string_view name, bool fallback) {
  const nlohmann::json* value = member(object, name);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

std::string text(const nlohmann::json& object, std::string_view name, std::string fallback) {
  const nlohmann::json* value = member(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

std::optional<TimePoint> timeStamp(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* value = member(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return parseIso8601(value->get_ref<const std::string&>());
}

const nlohmann::json& object(const nlohmann::json& container, std::string_view name) {
  const nlohmann::json* value = member(container, name);
  return value != nullptr && value->is_object() ? *value : emptyObject();
}

const nlohmann::json& list(const nlohmann::json& container, std::string_view name) {
  const nlohmann::json* value = member(container, name);
  return value != nullptr && value->is_array() ? *value : emptyList();
}

std::optional<std::string> textOrAbsent(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* value = member(object, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) throw DocumentError("\"" + std::string(name) + "\" must be text");
  return value->get<std::string>();
}

const nlohmann::json& listOrAbsent(const nlohmann::json& container, std::string_view name) {
  const nlohmann::json* value = member(container, name);
  if (value == nullptr) return emptyList();
  if (!value->is_array()) throw DocumentError("\"" + std::string(name) + "\" must be a list");
  return *value;
}

}  // namespace orbiq::account::document
