#include "helper/session/last_error_file.h"

#include <unistd.h>

#include "common/platform/file_replace.h"

namespace nexgate {

void writeLastError(const std::filesystem::path& file, std::string_view text) {
  // Replaced whole, so a reader never sees half a message; a failure only loses the record.
  orbiq::replaceFileAtomically(file, text, 0644);
}

void clearLastError(const std::filesystem::path& file) {
  ::unlink(file.c_str());
}

}  // namespace nexgate
