#pragma once

#include <string>
#include <system_error>

namespace nexgate {

// The system's text for an errno value, lower-cased at the start so it reads
// well after a colon: "connection refused", "is a directory".
inline std::string systemErrorText(int error) {
  std::string text = std::generic_category().message(error);
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') {
    text.front() = static_cast<char>(text.front() - 'A' + 'a');
  }
  return text;
}

}  // namespace nexgate
