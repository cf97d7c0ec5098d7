/*
 * Converts between UTF-8 and UTF-16 by asking Windows for the length first, then filling a string
 * of that size; the error text is built on the same conversion.
 */
#include "helper/platform/windows/windows_text.h"

#include <climits>

namespace nexgate {

std::wstring wideText(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // The explicit length keeps a terminator out of the count, so the result holds the text's units
  // and nothing more.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string utf8Text(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

std::string windowsErrorText(DWORD error) {
  wchar_t* message = nullptr;
  // With ALLOCATE_BUFFER the API stores its own buffer's address in message, hence the cast and
  // the LocalFree.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) text = utf8Text(std::wstring_view(message, length));
  if (message != nullptr) ::LocalFree(message);
  // "Access is denied.\r\n" loses its line feed, carriage return and full stop in turn.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // Tested after trimming, so front() below never meets an empty string.
  if (text.empty()) return "windows error " + std::to_string(error);
  if (text.front() >= 'A' && text.front() <= 'Z') text.front() = static_cast<char>(text.front() - 'A' + 'a');
  return text;
}

}  // namespace nexgate
