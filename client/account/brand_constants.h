#pragma once

#include <array>
#include <string_view>

namespace orbiq::account {

// The nine built-in brand domains, primary first. Deployment values: these are
// placeholders under the reserved ".example" domain until the service's real
// names are supplied; nothing else in the code names a brand domain.
inline constexpr std::array<std::string_view, 9> builtInBrandDomains = {
    "api.orbiq.example",   "api-b1.orbiq.example", "api-b2.orbiq.example",
    "api-b3.orbiq.example", "api-b4.orbiq.example", "api-b5.orbiq.example",
    "api-b6.orbiq.example", "api-b7.orbiq.example", "api-b8.orbiq.example",
};

}  // namespace orbiq::account
