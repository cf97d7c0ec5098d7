#pragma once

#include <string>
#include <string_view>

namespace orbiq::control_plane {

// "scrypt$<N>$<r>$<p>$<salt>$<key>" (salt and key in Base64), with a fresh random salt.
std::string hashPassword(std::string_view password);

// Whether the password gives the stored hash under the parameters stored with it;
// false for a hash that cannot be read.
bool passwordMatches(std::string_view password, std::string_view storedHash);

}  // namespace orbiq::control_plane
