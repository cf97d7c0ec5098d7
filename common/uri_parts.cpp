#include "common/uri_parts.h"

#include <algorithm>

namespace orbiq {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool isScheme(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

// host [":" port], the host possibly an IP literal in brackets.
bool splitHostPort(std::string_view hostPort, UriParts& parts) {
  std::string_view rest;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const auto close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    parts.host = hostPort.substr(1, close - 1);
    parts.hostInBrackets = true;
    rest = hostPort.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    const auto colon = hostPort.find(':');
    parts.host = hostPort.substr(0, colon);
    if (colon != std::string_view::npos) rest = hostPort.substr(colon);
  }
  if (rest.empty()) return true;
  const std::string_view port = rest.substr(1);
  if (!std::all_of(port.begin(), port.end(), isAsciiDigit)) return false;
  if (!port.empty()) parts.port = std::string(port);
  return true;
}

}  // namespace

std::optional<UriParts> parseUri(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), isControl)) return std::nullopt;
  UriParts parts;
  // A scheme is whatever precedes the first ":" when no "/", "?" or "#" comes first.
  const auto schemeEnd = text.find_first_of(":/?#");
  if (schemeEnd != std::string_view::npos && text[schemeEnd] == ':') {
    const std::string_view scheme = text.substr(0, schemeEnd);
    if (!isScheme(scheme)) return std::nullopt;
    parts.scheme = scheme;
    text.remove_prefix(schemeEnd + 1);
  }
  if (text.substr(0, 2) == "//") {
    parts.hasAuthority = true;
    text.remove_prefix(2);
    const auto authorityEnd = text.find_first_of("/?#");
    std::string_view authority = text.substr(0, authorityEnd);
    text.remove_prefix(authority.size());
    if (authority.find(' ') != std::string_view::npos) return std::nullopt;
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      parts.userInfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    if (!splitHostPort(authority, parts)) return std::nullopt;
  }
  const auto pathEnd = text.find_first_of("?#");
  parts.path = text.substr(0, pathEnd);
  text.remove_prefix(parts.path.size());
  if (!text.empty() && text.front() == '?') {
    const auto queryEnd = text.find('#');
    parts.query = std::string(text.substr(1, queryEnd == std::string_view::npos ? std::string_view::npos : queryEnd - 1));
    text.remove_prefix(parts.query->size() + 1);
  }
  if (!text.empty() && text.front() == '#') parts.fragment = std::string(text.substr(1));
  return parts;
}

}  // namespace orbiq
