#include "client/updates/installer_folder.h"

#include "client/connection/rule_set_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace orbiq::updates {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failOn(const fs::path& file, const char* what, int error = errno) {
  throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

}  // namespace

fs::path InstallerFolder::installerPath(const std::string& sha256) const {
  return folder_ / ("update-" + sha256 + ".exe");
}

fs::path InstallerFolder::partialPath(const std::string& sha256) const {
  return folder_ / ("update-" + sha256 + ".part");
}

void InstallerFolder::create() const {
  if (fs::is_directory(folder_)) return;
  if (folder_.has_parent_path()) fs::create_directories(folder_.parent_path());
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) failOn(folder_, "cannot create");
}

bool InstallerFolder::isValid(const fs::path& file, std::uint64_t size, const std::string& sha256) {
  // The length first: a file of the wrong size is never read through.
  if (length(file) != size) return false;
  return connection::fileSha256(file) == sha256;
}

std::optional<std::uint64_t> InstallerFolder::length(const fs::path& file) {
  // A link is not taken for the file it leads to: it is not a file of ours.
  std::error_code error;
  const fs::file_status status = fs::symlink_status(file, error);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (error) throw fs::filesystem_error("cannot read", file, error);
  if (!fs::is_regular_file(status)) return std::nullopt;
  const std::uintmax_t bytes = fs::file_size(file);
  return static_cast<std::uint64_t>(bytes);
}

void InstallerFolder::remove(const fs::path& file) { fs::remove_all(file); }

void InstallerFolder::moveIntoPlace(const fs::path& from, const fs::path& to) {
  std::error_code renameError;
  fs::rename(from, to, renameError);
  if (!renameError) return;
  try {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  } catch (...) {
    std::error_code ignored;
    fs::remove(to, ignored);
    throw;
  }
  fs::remove(from);
}

PartialFile::PartialFile(const fs::path& file, bool append) : file_(file) {
  // Readable too: an appended file's digest starts with what is already there.
  const int flags = (append ? O_RDWR | O_APPEND : O_WRONLY | O_TRUNC) | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  descriptor_ = ::open(file.c_str(), flags, 0600);
  if (descriptor_ < 0) failOn(file, "cannot open");
  if (append) hashExistingContent();
}

void PartialFile::hashExistingContent() {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t read = ::pread(descriptor_, buffer.data(), buffer.size(), static_cast<off_t>(length_));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) failOn(file_, "cannot read");
    if (read == 0) return;
    content_.update(buffer.data(), static_cast<std::size_t>(read));
    length_ += static_cast<std::uint64_t>(read);
  }
}

PartialFile::~PartialFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void PartialFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) failOn(file_, "cannot write");
    content_.update(bytes.data(), static_cast<std::size_t>(written));
    length_ += static_cast<std::uint64_t>(written);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string PartialFile::finishSha256() { return content_.finishHex(); }

void PartialFile::close() {
  if (descriptor_ < 0) return;
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (::close(descriptor) != 0 && errno != EINTR) failOn(file_, "cannot close");
}

}  // namespace orbiq::updates
