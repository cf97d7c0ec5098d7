#include "helper/platform/windows/device_paths.h"

#include <cctype>
#include <string>

namespace nexgate {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool namesTheDeviceNamespace(std::string_view path) {
  if (path.size() < 4) return false;
  // "\??\" is passed to the object manager as it stands, with backslashes only.
  if (path.starts_with("\\??\\")) return true;
  if (!isSeparator(path[0]) || !isSeparator(path[1]) || !isSeparator(path[3])) return false;
  if (path[2] == '.') return true;
  if (path[2] != '?') return false;
  const std::string_view rest = path.substr(4);
  const bool drive = rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) != 0 && rest[1] == ':' &&
                     isSeparator(rest[2]);
  std::string head(rest.substr(0, 4));
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool share = head.size() == 4 && head.starts_with("UNC") && isSeparator(head[3]);
  return !drive && !share;
}

}  // namespace nexgate
