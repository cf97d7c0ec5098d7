#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbiq::control_plane {

// Creates the folder (and missing parents) if needed; a folder created here is
// readable by its owner only (0700). An existing folder keeps its mode.
void ensureStateFolder(const std::filesystem::path& folder);

// Replaces the file as a whole (a temporary file renamed over it), so a crash
// never leaves a half-written key; the new file has exactly the given mode.
void writeFileReplacing(const std::filesystem::path& file, std::string_view content, mode_t mode);

// The whole file, or none if it does not exist; throws on other read errors.
std::optional<std::string> readFileIfPresent(const std::filesystem::path& file);

}  // namespace orbiq::control_plane
