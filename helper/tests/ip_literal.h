#pragma once

#include "common/endpoint.h"

namespace nexgate::testing {

// An address written in a test, known to be valid.
inline orbiq::IpAddress ipLiteral(const char* text) { return *orbiq::IpAddress::parse(text); }

}  // namespace nexgate::testing
