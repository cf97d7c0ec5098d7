#pragma once

#include <string>

namespace orbiq::account {

// ISRG Root X1, ISRG Root X2 and GTS Root R1 as PEM text.
const std::string& builtInTrustRoots();

}  // namespace orbiq::account
