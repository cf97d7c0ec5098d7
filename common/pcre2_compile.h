#pragma once

// Shared by the pattern classes: compiling a PCRE2 expression the one way the
// project does it. Internal to common/.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <string_view>

namespace orbiq {

// Compiles and JIT-compiles; throws std::invalid_argument naming the
// expression and PCRE2's message. Without a JIT the interpreter serves.
pcre2_code* compilePcre2(std::string_view expression, std::uint32_t options);

}  // namespace orbiq
