#include "client/support/chat_rules.h"

#include "client/account/api_exception.h"

namespace orbiq::support {

namespace {

bool startsWithBytes(std::string_view bytes, std::size_t at, std::string_view signature) {
  return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

}  // namespace

std::optional<std::string_view> imageMediaType(std::string_view bytes) {
  if (startsWithBytes(bytes, 0, "\x89PNG") && bytes.size() >= 8) return "image/png";
  if (startsWithBytes(bytes, 0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWithBytes(bytes, 0, "RIFF") && startsWithBytes(bytes, 8, "WEBP")) return "image/webp";
  return std::nullopt;
}

std::string_view checkedImageType(std::string_view bytes) {
  if (bytes.size() > maxImageBytes) throw account::ApiException(0, "too_large", "图片不能超过 5MB");
  const std::optional<std::string_view> type = imageMediaType(bytes);
  if (!type) throw account::ApiException(0, "bad_type", "仅支持 PNG、JPG、WEBP 图片");
  return *type;
}

}  // namespace orbiq::support
