#pragma once

#include <string>
#include <string_view>

namespace nexgate {

struct AppendOutcome {
  bool opened = false;  // false: the file could not be opened (or created)
  std::string error;    // "open <path>: ..." or "write <path>: ...", empty on success
};

// Appends the text to the file in one write, so lines of several writers at
// once stay whole; creates it when missing (readable by everyone, writable by
// the owner). A symbolic link at the path is not followed.
AppendOutcome appendToFile(const std::string& path, std::string_view text);

}  // namespace nexgate
