#include "client/connection/rule_set_folder.h"

#include "common/platform/file_replace.h"
#include "common/sha256.h"
#include "common/text.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace orbiq::connection {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failOn(const fs::path& file, const char* what) {
  throw fs::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

std::optional<std::string> readSmallText(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    if (!fs::exists(file)) return std::nullopt;
    failOn(file, "cannot read");
  }
  std::string text(256, '\0');  // a pointer holds 64 digits; more is not a pointer
  stream.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(stream.gcount()));
  return text;
}

}  // namespace

bool RuleSetFolder::isSha256Text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char character : text) {
    if (!((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f'))) return false;
  }
  return true;
}

fs::path RuleSetFolder::versionPath(const std::string& tag, const std::string& sha256) const {
  return folder_ / (tag + "-" + sha256 + ".srs");
}

fs::path RuleSetFolder::pointerPath(const std::string& tag) const { return folder_ / (tag + ".current"); }

void RuleSetFolder::create() const { fs::create_directories(folder_); }

std::optional<RuleSetEntry> RuleSetFolder::verified(const std::string& tag, const std::string& sha256) const {
  if (!isSha256Text(sha256)) return std::nullopt;
  const fs::path file = versionPath(tag, sha256);
  const std::optional<std::string> actual = fileSha256(file);
  if (!actual || *actual != sha256) return std::nullopt;
  return RuleSetEntry{tag, file.string(), sha256};
}

std::optional<RuleSetEntry> RuleSetFolder::current(const std::string& tag) const {
  const std::optional<std::string> pointer = readSmallText(pointerPath(tag));
  if (!pointer) return std::nullopt;
  return verified(tag, std::string(trimSpace(*pointer)));
}

void RuleSetFolder::install(const std::string& tag, const std::string& sha256, std::string_view bytes) const {
  create();
  const fs::path file = versionPath(tag, sha256);
  if (!replaceFileAtomically(file, bytes, 0644)) failOn(file, "cannot write");
}

void RuleSetFolder::point(const std::string& tag, const std::string& sha256) const {
  const fs::path file = pointerPath(tag);
  if (!replaceFileAtomically(file, sha256, 0644)) failOn(file, "cannot write");
}

void RuleSetFolder::prune(const std::string& tag, const std::set<std::string>& keep) const {
  if (!fs::exists(folder_)) return;
  const std::string prefix = tag + "-";
  const std::string suffix = ".srs";
  std::vector<fs::path> doomed;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string hash = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!keep.contains(hash)) doomed.push_back(entry.path());
  }
  for (const fs::path& file : doomed) fs::remove(file);
}

std::optional<std::string> fileSha256(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    if (!fs::exists(file)) return std::nullopt;
    failOn(file, "cannot read");
  }
  Sha256 hasher;
  std::vector<char> buffer(1 << 16);
  while (stream) {
    stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hasher.update(buffer.data(), static_cast<std::size_t>(stream.gcount()));
  }
  if (stream.bad()) failOn(file, "cannot read");
  return hasher.finishHex();
}

}  // namespace orbiq::connection
