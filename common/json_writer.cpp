#include "common/json_writer.h"

namespace orbiq {

std::string writeCompactJson(const nlohmann::json& value) {
  // nlohmann::json keeps members in a std::map, whose order is byte order.
  const std::string plain = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // These three characters can only occur inside strings, so plain substitution is exact.
  std::string escaped;
  escaped.reserve(plain.size());
  for (char c : plain) {
    switch (c) {
      case '<': escaped += "\\u003c"; break;
      case '>': escaped += "\\u003e"; break;
      case '&': escaped += "\\u0026"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace orbiq
