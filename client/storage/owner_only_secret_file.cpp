#include "client/storage/owner_only_secret_file.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/platform/file_replace.h"

namespace orbiq::storage {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::map<std::string, std::string> OwnerOnlySecretFile::load() const {
  std::map<std::string, std::string> secrets;
  std::ifstream file(file_, std::ios::binary);
  if (!file) {
    if (errno == ENOENT) return secrets;
    fail("cannot read", file_);
  }
  std::stringstream text;
  text << file.rdbuf();
  const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
  if (!document.is_object()) throw std::runtime_error("secret file is damaged: " + file_.string());
  for (const auto& [key, value] : document.items()) {
    if (value.is_string()) secrets[key] = value.get<std::string>();
  }
  return secrets;
}

void OwnerOnlySecretFile::save(const std::map<std::string, std::string>& secrets) const {
  const std::filesystem::path folder = file_.parent_path();
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  if (!replaceFileAtomically(file_, nlohmann::json(secrets).dump(), 0600)) fail("cannot write", file_);
}

std::optional<std::string> OwnerOnlySecretFile::read(const std::string& key) const {
  const auto secrets = load();
  const auto found = secrets.find(key);
  if (found == secrets.end()) return std::nullopt;
  return found->second;
}

void OwnerOnlySecretFile::write(const std::string& key, const std::string& value) const {
  auto secrets = load();
  secrets[key] = value;
  save(secrets);
}

void OwnerOnlySecretFile::remove(const std::string& key) const {
  auto secrets = load();
  if (secrets.erase(key) > 0) save(secrets);
}

}  // namespace orbiq::storage
