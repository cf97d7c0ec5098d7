#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbiq::control_plane {

// Header fields as sent: names in their original case, in their original order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The fields of a request head ("GET / HTTP/1.1\r\nName: value\r\n...\r\n\r\n"),
// values without the blanks around them; lines without a colon are skipped.
HeaderList headersInOrder(std::string_view head);

// The value of the first field with that name, compared without case.
std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name);

// What a Host header names, as the key scenarios match: lower case, without
// the port ("API.Example:8443" is "api.example", "[::1]:443" is "[::1]").
std::string hostKey(std::string_view hostHeader);

bool equalsIgnoringCase(std::string_view left, std::string_view right);

}  // namespace orbiq::control_plane
