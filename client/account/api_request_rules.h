#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/account/brand_host_list.h"
#include "client/account/transport/https_types.h"

namespace orbiq::account {

// The request conventions of the control-plane API as pure functions.

inline constexpr std::string_view apiBasePath = "/api/v1";
inline constexpr std::string_view clientPlatform = "windows";
inline constexpr std::string_view clientVersion = "2.0.0";
inline constexpr std::string_view userAgent = "Client/2.0.0 (windows)";

// Sets a header, replacing the value of an earlier one with the same name
// (letter case ignored) in its place. Throws std::invalid_argument for a name
// or value with CR, LF or NUL, or an empty name or one with a colon.
void setHeader(HeaderList& headers, std::string_view name, std::string_view value);
// The value of a header, letter case of the name ignored.
std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name);

struct RequestHeaderInputs {
  std::string channel = "direct";
  std::string deviceId;
  HeaderList extraHeaders;
  std::optional<std::string> accessToken;  // set when auth is requested and a token is held
  std::optional<std::string> idempotencyKey;
  bool hasJsonBody = false;  // a body on a method other than GET
};

// The headers of a control-plane request, in their fixed order.
HeaderList controlPlaneHeaders(const RequestHeaderInputs& inputs);

// Every byte but the RFC 3986 unreserved ones as %XX: a query component, or an
// item id placed as one path segment ("/" included).
std::string percentEncodeComponent(std::string_view text);

// "https://" + host + "/api/v1" + path, with the query added only when there is one.
std::string controlPlaneUrl(std::string_view host, std::string_view path,
                            const std::vector<std::pair<std::string, std::string>>& query = {});

// 32 lower-case hexadecimal characters from 16 secure random bytes.
std::string newIdempotencyKey();

// An answer that sends the request on to the next host: 502, 503, 504, or a 404
// whose error code is "not_found".
bool answerMeansTryNextHost(int status, const std::optional<nlohmann::json>& body);

// The body as JSON: none when it is empty, not UTF-8 or not JSON.
std::optional<nlohmann::json> decodeAnswerBody(std::string_view body);

// The "data" member of a success body; none when the body is not an object or has none.
std::optional<nlohmann::json> dataOf(const std::optional<nlohmann::json>& body);

// A server-supplied link checked against the brand hosts: an absolute https URL
// on a candidate host, port 443 or none, no user information; or a path
// beginning with "/", placed on the first candidate. Throws ApiException
// "untrusted_url" otherwise.
std::string resolveLink(std::string_view link, const BrandHostList& hosts);

// The Chinese text a screen shows for a failed operation. The clock skew is the
// measured difference to the server's clock (zero when not measured).
std::string userMessage(const std::exception& error, std::chrono::seconds clockSkew = std::chrono::seconds(0));

}  // namespace orbiq::account
