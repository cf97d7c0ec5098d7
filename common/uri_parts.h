#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbiq {

// The parts of a URI reference as RFC 3986 splits it, with the authority taken
// apart. Everything is as written (no decoding, no case folding).
struct UriParts {
  std::string scheme;                   // empty for a relative reference
  bool hasAuthority = false;            // "//" follows the scheme
  std::optional<std::string> userInfo;  // before "@" in the authority
  std::string host;                     // IPv6 literals without their brackets
  bool hostInBrackets = false;
  std::optional<std::string> port;      // digits after ":" when a port is stated (never empty)
  std::string path;                     // empty when the URI has none (not even "/")
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// nullopt when the text is not a URI: a control character anywhere, a space in
// the scheme or authority, a
// scheme that is not letter-led letters/digits/"+-.", an unclosed "[" in the
// host, or a port that is not decimal digits. An empty port after ":" counts as
// no port.
std::optional<UriParts> parseUri(std::string_view text);

}  // namespace orbiq
