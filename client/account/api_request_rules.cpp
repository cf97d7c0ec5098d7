#include "client/account/api_request_rules.h"

#include <cstdlib>
#include <stdexcept>

#include "client/account/api_exception.h"
#include "common/random.h"
#include "common/text.h"
#include "common/uri_parts.h"

namespace orbiq::account {

void setHeader(HeaderList& headers, std::string_view name, std::string_view value) {
  // A line break would end the header and start another one of the sender's
  // choosing (a server-supplied entity tag travels back in a header).
  const auto breaksTheLine = [](std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (breaksTheLine(name) || breaksTheLine(value) || name.empty() || name.find(':') != std::string_view::npos) {
    throw std::invalid_argument("header " + std::string(name.substr(0, 64)) + " refused: line break or bad name");
  }
  for (auto& [existingName, existingValue] : headers) {
    if (equalsIgnoreCaseAscii(existingName, name)) {
      existingValue = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [existingName, value] : headers) {
    if (equalsIgnoreCaseAscii(existingName, name)) return value;
  }
  return std::nullopt;
}

HeaderList controlPlaneHeaders(const RequestHeaderInputs& inputs) {
  HeaderList headers;
  setHeader(headers, "X-Client-Platform", clientPlatform);
  setHeader(headers, "X-Client-Version", clientVersion);
  if (inputs.channel == "store") setHeader(headers, "X-Client-Channel", "store");
  setHeader(headers, "Accept", "application/json");
  if (!inputs.deviceId.empty()) setHeader(headers, "X-Device-Id", inputs.deviceId);
  for (const auto& [name, value] : inputs.extraHeaders) setHeader(headers, name, value);
  if (inputs.accessToken) setHeader(headers, "Authorization", "Bearer " + *inputs.accessToken);
  if (inputs.idempotencyKey) setHeader(headers, "Idempotency-Key", *inputs.idempotencyKey);
  if (inputs.hasJsonBody) setHeader(headers, "Content-Type", "application/json; charset=utf-8");
  return headers;
}

std::string percentEncodeComponent(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      encoded += character;
    } else {
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0x0F];
    }
  }
  return encoded;
}

std::string controlPlaneUrl(std::string_view host, std::string_view path,
                            const std::vector<std::pair<std::string, std::string>>& query) {
  std::string url = "https://";
  url += host;
  url += apiBasePath;
  url += path;
  for (std::size_t index = 0; index < query.size(); ++index) {
    url += index == 0 ? '?' : '&';
    url += percentEncodeComponent(query[index].first);
    url += '=';
    url += percentEncodeComponent(query[index].second);
  }
  return url;
}

std::string newIdempotencyKey() { return secureRandomHex(16); }

bool answerMeansTryNextHost(int status, const std::optional<nlohmann::json>& body) {
  if (status == 502 || status == 503 || status == 504) return true;
  if (status != 404 || !body || !body->is_object()) return false;
  const auto error = body->find("error");
  if (error == body->end() || !error->is_object()) return false;
  const auto code = error->find("code");
  return code != error->end() && code->is_string() && code->get<std::string>() == "not_found";
}

std::optional<nlohmann::json> decodeAnswerBody(std::string_view body) {
  if (body.empty() || !isValidUtf8(body)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> dataOf(const std::optional<nlohmann::json>& body) {
  if (!body || !body->is_object()) return std::nullopt;
  const auto data = body->find("data");
  if (data == body->end()) return std::nullopt;
  return *data;
}

std::string resolveLink(std::string_view link, const BrandHostList& hosts) {
  const auto untrusted = [] { return ApiException(0, "untrusted_url", "链接不可信，已拒绝"); };
  const std::optional<UriParts> parts = parseUri(link);
  if (parts && !parts->scheme.empty()) {
    if (toLowerAscii(parts->scheme) != "https" || !parts->hasAuthority || parts->userInfo.has_value() ||
        (parts->port && *parts->port != "443") || parts->hostInBrackets || !hosts.isCandidate(toLowerAscii(parts->host))) {
      throw untrusted();
    }
    return std::string(link);
  }
  // Only an absolute path may go onto a brand host: anything else would be
  // glued to the host name and could name another host.
  if (!parts || link.empty() || link.front() != '/' || link.starts_with("//")) throw untrusted();
  return "https://" + hosts.firstCandidate() + std::string(link);
}

namespace {

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char character : text) {
    if ((static_cast<unsigned char>(character) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string withoutExceptionPrefix(std::string text) {
  static constexpr std::string_view prefix = "Exception: ";
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    text.erase(at, prefix.size());
  }
  return text;
}

}  // namespace

std::string userMessage(const std::exception& error, std::chrono::seconds clockSkew) {
  const auto* api = dynamic_cast<const ApiException*>(&error);
  if (api == nullptr) {
    // The limit applies to what the user would read: the text without its prefixes.
    std::string text = withoutExceptionPrefix(error.what());
    return characterCount(text) <= 120 ? text : "操作失败";
  }
  const bool clockOff = std::chrono::abs(clockSkew) > std::chrono::seconds(30);
  if (api->code() == "tls") {
    return clockOff ? "系统时间不准确，请校准系统时间后重试" : "安全连接校验失败，请检查网络或系统时间";
  }
  if (clockOff && api->isNetworkError()) return "系统时间不准确，请校准系统时间后重试";
  if (api->code() == "network") return "网络连接失败，请检查网络后重试";
  if (api->code() == "rate_limited" && api->retryAfter()) {
    return "操作太频繁，请 " + std::to_string(api->retryAfter()->count()) + " 秒后再试";
  }
  if (!api->message().empty()) return api->message();
  return "请求失败（" + api->code() + "）";
}

}  // namespace orbiq::account
