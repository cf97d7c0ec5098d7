#pragma once

#include <string>
#include <string_view>

namespace orbiq {

// Each byte as two lower-case hexadecimal digits.
std::string lowerHex(std::string_view bytes);

}  // namespace orbiq
