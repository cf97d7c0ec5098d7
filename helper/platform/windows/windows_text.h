#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace nexgate {

// UTF-8 to UTF-16 for the wide API and back; invalid sequences become U+FFFD.
std::wstring wideText(std::string_view text);
std::string utf8Text(std::wstring_view text);

// The system's message for a Windows error number, lower-cased at the start
// and without the trailing full stop and line break, so it reads well after a
// colon; the number itself when the system has no text.
std::string windowsErrorText(DWORD error);

}  // namespace nexgate
