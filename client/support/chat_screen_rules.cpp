#include "client/support/chat_screen_rules.h"

#include "client/account/display_formats.h"
#include "client/support/chat_rules.h"
#include "common/pcre2_compile.h"
#include "common/uri_parts.h"
#include "common/text.h"

#include <algorithm>
#include <memory>

namespace orbiq::support {

namespace {

// Unicode mode, so that CJK punctuation and full-width forms end an address
// and \s is any white space; invalid UTF-8 never matches.
constexpr std::string_view addressExpression = R"(https?://[^\s<>"\x{3000}-\x{303F}\x{FF00}-\x{FFEF}]+)";

struct AddressPattern {
  AddressPattern()
      : code(compilePcre2(addressExpression, PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF)) {}
  ~AddressPattern() { pcre2_code_free(code); }
  AddressPattern(const AddressPattern&) = delete;
  AddressPattern& operator=(const AddressPattern&) = delete;
  pcre2_code* code;
};

const AddressPattern& addressPattern() {
  static const AddressPattern pattern;
  return pattern;
}

bool isLinkable(std::string_view address) {
  const std::optional<UriParts> parts = parseUri(address);
  if (!parts || !parts->hasAuthority || parts->host.empty() || parts->userInfo) return false;
  const std::string scheme = toLowerAscii(parts->scheme);
  return scheme == "http" || scheme == "https";
}

void appendRun(std::vector<TextRun>& runs, std::string_view text, bool link) {
  if (text.empty()) return;
  if (!link && !runs.empty() && !runs.back().link) {
    runs.back().text += text;
    return;
  }
  runs.push_back(TextRun{std::string(text), link});
}

}  // namespace

std::vector<TextRun> splitLinks(std::string_view body) {
  std::vector<TextRun> runs;
  const pcre2_code* code = addressPattern().code;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(body.data());
  std::size_t plainFrom = 0;
  std::size_t searchFrom = 0;
  while (searchFrom < body.size()) {
    if (pcre2_match(code, subject, body.size(), searchFrom, 0, match.get(), nullptr) < 0) break;
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match.get());
    const std::size_t start = offsets[0];
    std::size_t end = offsets[1];
    while (end > start && std::string_view(".,;:!?)]}").find(body[end - 1]) != std::string_view::npos) --end;
    const std::string_view address = body.substr(start, end - start);
    if (isLinkable(address)) {
      appendRun(runs, body.substr(plainFrom, start - plainFrom), false);
      appendRun(runs, address, true);
      plainFrom = end;
    }
    searchFrom = std::max<std::size_t>(offsets[1], start + 1);
  }
  appendRun(runs, body.substr(plainFrom), false);
  return runs;
}

double imageAspectRatio(std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
  double ratio = 1;
  if (width && height && *height >= 1) ratio = static_cast<double>(*width) / static_cast<double>(*height);
  return std::clamp(ratio, 0.4, 2.5);
}

std::string messageTimeText(const std::optional<std::chrono::system_clock::time_point>& createdAt) {
  return createdAt ? account::formatTimeStamp(createdAt) : std::string();
}

std::string chatTitle(const std::optional<std::string>& serviceName) {
  return serviceName && !serviceName->empty() ? *serviceName : std::string("客服");
}

std::optional<std::string> senderLabel(std::string_view role, std::string_view title) {
  if (role == "customer") return std::nullopt;
  if (role == "system") return std::string("自动回复");
  return std::string(title);
}

std::optional<std::string> serviceHoursNote(bool inServiceHours, const std::optional<std::string>& start,
                                            const std::optional<std::string>& end) {
  if (inServiceHours) return std::nullopt;
  std::string note = "当前为非服务时间";
  if (start) note += "（服务时间 " + *start + "–" + end.value_or("") + "）";
  return note + "，留言后会尽快回复";
}

std::string linkConfirmationMessage(std::string_view address) {
  return "即将在浏览器中打开：\n" + std::string(address) + "\n\n请确认链接可信后再继续。";
}

bool wantsOlderPage(double distanceFromOldestEnd, bool olderOnServer, bool loadingOlder) {
  return olderOnServer && !loadingOlder && distanceFromOldestEnd <= olderPageDistance;
}

std::optional<std::string> imageFileRefusal(std::uint64_t length) {
  if (length > maxImageBytes) return std::string("图片不能超过 5MB");
  return std::nullopt;
}

std::string uploadFileName(std::string_view path) {
  // The Windows separator, and this platform's own.
  const std::size_t last = path.find_last_of("\\/");
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

}  // namespace orbiq::support
