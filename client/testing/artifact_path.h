#pragma once

#include <string>

namespace orbiq::testing_support {
// Where a test keeps its picture; empty when none was asked for.
extern std::string artifactPath;
}  // namespace orbiq::testing_support
