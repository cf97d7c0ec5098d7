#pragma once

#include <string_view>

namespace nexgate {

// One plain line on standard error, with a local time stamp. Thread-safe; each
// line is written with a single system call so lines never interleave.
void logLine(std::string_view message);

}  // namespace nexgate
