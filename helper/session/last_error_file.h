#pragma once

#include <filesystem>
#include <string_view>

namespace nexgate {

// The file beside the executable that tells an administrator why the last start
// failed. Writing replaces the whole content (atomically, mode 0644); failures
// to write or remove are ignored.
void writeLastError(const std::filesystem::path& file, std::string_view text);
void clearLastError(const std::filesystem::path& file);

}  // namespace nexgate
