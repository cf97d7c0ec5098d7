#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace orbiq {

// Writes the content beside the file (same name + ".partial-" and a unique
// suffix) and renames it over the file, so a reader sees the old content or
// the new one, never half, even with several writers at once. The file gets
// exactly the mode, whatever the umask, and a symlink planted beside it is not
// followed. False on failure, with errno kept and no partial file left behind.
bool replaceFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode);

}  // namespace orbiq
