#pragma once

#include <string_view>

namespace nexgate {

// Whether a path from a caller reaches past the file system into the device
// namespace, where pipes, consoles and devices live: "\\.\...", "\??\...", and
// "\\?\..." unless a drive ("\\?\C:\") or a share ("\\?\UNC\") follows. Either
// slash counts as a separator, as Windows reads it.
bool namesTheDeviceNamespace(std::string_view path);

}  // namespace nexgate
