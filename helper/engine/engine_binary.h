#pragma once

#include "helper/protocol/coded_error.h"
#include "helper/utility/executable_folder.h"

#include <optional>
#include <string>

namespace nexgate {

struct EngineBinary {
  std::string path;                 // set on success
  std::optional<CodedError> error;  // "engine_failed" / "engine binary missing", with why when one was found
};

// The engine program shipped beside the helper: "engine", else "sing-box";
// a folder of that name does not count. The first one found must be owned by
// root and writable by nobody else, or it is refused (never the next one).
EngineBinary engineBinary(const std::string& folder = exeDir());

}  // namespace nexgate
