#include "tools/control_plane/release_endpoints.h"

#include "tools/control_plane/request_head.h"

#include "common/base64.h"
#include "common/sha256.h"
#include "common/text.h"

#include <charconv>
#include <memory>
#include <stdexcept>

namespace orbiq::control_plane {

namespace {

constexpr const char* manifestPath = "/api/v1/client/releases/latest";
constexpr std::chrono::hours manifestLifetime{24 * 7};

Answer methodNotAllowed(std::string requestId) {
  return errorAnswer(std::move(requestId), 405, "method_not_allowed", "不支持该请求方法");
}

nlohmann::json manifestFor(const ReleaseSettings& settings, const std::string& installer, const ReceivedRequest& request,
                           Instant now) {
  // Under the name the client reached this server by, so each brand host hands out its own.
  const std::string hostHeader = findHeader(request.headers, "Host").value_or(request.host);
  nlohmann::json manifest{
      {"site", request.host},
      {"platform", settings.manifest == ManifestKind::wrongPlatform ? "android" : "windows"},
      {"version", settings.manifest == ManifestKind::rollback ? "2.0.1" : settings.version},
      {"expires_at", timestampText(settings.manifest == ManifestKind::expired ? now - std::chrono::hours(1)
                                                                              : now + manifestLifetime)},
      {"sha256", settings.publishedSha256.value_or(sha256Hex(installer))},
      {"size", settings.publishedSize.value_or(installer.size())},
      {"url", settings.manifest == ManifestKind::badUrl ? std::string("https://downloads.untrusted.example") + installerPath
                                                        : "https://" + hostHeader + installerPath},
      {"build", 210},
      {"notes", settings.notes}};
  if (settings.minSupported) manifest["min_supported"] = *settings.minSupported;
  return manifest;
}

Answer manifestAnswer(const ReceivedRequest& request, Releases& releases, Accounts& accounts, std::string requestId) {
  if (request.method != "GET") return methodNotAllowed(std::move(requestId));
  Instant now;
  {
    std::lock_guard lock(accounts.mutex);
    now = accounts.clock.now();
  }
  std::lock_guard lock(releases.mutex);
  if (releases.settings.manifest == ManifestKind::none) {
    return errorAnswer(std::move(requestId), 404, "not_found", "暂无新版本");
  }
  const std::string payload = manifestFor(releases.settings, *releases.installer, request, now).dump();
  return dataAnswer(std::move(requestId), {{"payload", base64Encode(payload)},
                                           {"signature", base64Encode(releases.key.sign(payload))},
                                           {"key_id", releases.key.keyId()}});
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

// "bytes=<first>-" or "bytes=<first>-<last>"; other forms are ignored, as a server may.
std::optional<ByteRange> requestedRange(const ReceivedRequest& request) {
  const std::optional<std::string> value = findHeader(request.headers, "Range");
  if (!value || !value->starts_with("bytes=")) return std::nullopt;
  const std::string_view ranges = std::string_view(*value).substr(6);
  const std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> first = number(ranges.substr(0, dash));
  if (!first) return std::nullopt;
  if (dash + 1 == ranges.size()) return ByteRange{*first, std::nullopt};
  const std::optional<std::uint64_t> last = number(ranges.substr(dash + 1));
  if (!last || *last < *first) return std::nullopt;
  return ByteRange{*first, last};
}

// Whether an "Accept-Encoding" value takes gzip: named, and not with q=0.
bool acceptsGzip(const ReceivedRequest& request) {
  const std::string value = toLowerAscii(findHeader(request.headers, "Accept-Encoding").value_or(""));
  std::string_view rest = value;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trimSpace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t semicolon = item.find(';');
    if (trimSpace(item.substr(0, semicolon)) != "gzip") continue;
    if (semicolon == std::string_view::npos) return true;
    const std::string_view weight = trimSpace(item.substr(semicolon + 1));
    return !(weight.starts_with("q=") && weight.substr(2).find_first_not_of("0.") == std::string_view::npos);
  }
  return false;
}

Answer installerAnswer(const ReceivedRequest& request, Releases& releases, std::string requestId) {
  if (request.method != "GET" && request.method != "HEAD") return methodNotAllowed(std::move(requestId));
  std::shared_ptr<const std::string> installer;
  ReleaseSettings settings;
  bool cut = false;
  {
    std::lock_guard lock(releases.mutex);
    installer = releases.installer;
    settings = releases.settings;
    if (releases.settings.cutTransfers > 0) {
      --releases.settings.cutTransfers;
      cut = true;
    }
  }
  Answer answer;
  answer.requestId = std::move(requestId);
  answer.contentType = "application/octet-stream";
  answer.headers.emplace_back("Accept-Ranges", "bytes");
  if (settings.encoding == InstallerEncoding::gzipAlways ||
      (settings.encoding == InstallerEncoding::gzipWhenAccepted && acceptsGzip(request))) {
    installer = std::make_shared<const std::string>(gzipCompressed(*installer));
    answer.headers.emplace_back("Content-Encoding", "gzip");
  }
  const std::uint64_t size = installer->size();
  std::uint64_t first = 0;
  std::uint64_t last = size - 1;
  const std::optional<ByteRange> range = requestedRange(request);
  if (range && settings.range != RangeAnswer::ignore) {
    if (settings.range == RangeAnswer::honour) {
      if (range->first >= size) {
        answer.status = 416;
        answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return answer;
      }
      first = range->first;
      last = std::min(range->last.value_or(size - 1), size - 1);
    }
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                     std::to_string(size));
  }
  answer.body = installer->substr(first, last - first + 1);
  if (cut) {
    // Half of the body, then the connection ends as if the server had gone away.
    answer.body.resize(answer.body.size() / 2);
    answer.drop = Drop::afterHeaders;
  }
  return answer;
}

Answer devRelease(const ReceivedRequest& request, Releases& releases, std::string requestId) {
  std::lock_guard lock(releases.mutex);
  if (request.method == "GET") return dataAnswer(std::move(requestId), releaseSettingsJson(releases));
  if (request.method != "POST") return methodNotAllowed(std::move(requestId));
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  try {
    return dataAnswer(std::move(requestId), changeReleaseSettings(releases, body));
  } catch (const std::exception& problem) {
    return errorAnswer(std::move(requestId), 400, "invalid_argument", std::string("请求格式不正确：") + problem.what());
  }
}

}  // namespace

std::optional<Answer> answerReleaseRequest(const ReceivedRequest& request, Releases& releases, Accounts& accounts,
                                           std::string requestId) {
  if (request.path == manifestPath) return manifestAnswer(request, releases, accounts, std::move(requestId));
  if (request.path == installerPath) return installerAnswer(request, releases, std::move(requestId));
  return std::nullopt;
}

std::optional<Answer> answerDevReleaseRequest(const ReceivedRequest& request, Releases& releases,
                                              std::string requestId) {
  if (request.path != "/__dev/release") return std::nullopt;
  return devRelease(request, releases, std::move(requestId));
}

}  // namespace orbiq::control_plane
