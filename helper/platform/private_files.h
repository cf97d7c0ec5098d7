#pragma once

#include "helper/platform/child_process.h"

#include <string>
#include <string_view>

namespace nexgate {

// The engine's working files, which carry node passwords.

struct PrivateFolder {
  std::string path;   // set on success
  std::string error;  // "create working folder: ...", "chown <folder>: ..."
};

// A new folder "<root>/<prefix><random>" that only the owner (and the system)
// may enter.
PrivateFolder createPrivateFolder(const std::string& root, std::string_view prefix, const ChildAccount& owner);

// A new file only the owner may read, replacing an earlier one of that name
// (never following a link put there). The error text, empty on success.
std::string writePrivateFile(const std::string& path, std::string_view content, const ChildAccount& owner);

}  // namespace nexgate
