#include "client/updates/installer_download.h"

#include "client/account/api_client.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/background_work.h"
#include "client/updates/download_resume.h"
#include "client/updates/update_error.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace orbiq::updates {

namespace {

namespace fs = std::filesystem;

// Received bytes gather up to this much before a worker writes them.
constexpr std::size_t writeBatch = 1 << 20;

template <typename Result>
QCoro::Task<Result> onWorker(std::function<Result()> work) {
  std::optional<Result> result = co_await runtime::runInBackground(std::move(work));
  co_return std::move(result).value();
}

QCoro::Task<void> removeFile(fs::path file) {
  std::function<bool()> remove = [file] {
    InstallerFolder::remove(file);
    return true;
  };
  co_await onWorker(std::move(remove));
}

// Writes what has gathered, in arrival order, on a worker thread.
QCoro::Task<void> flush(std::shared_ptr<PartialFile> file, std::string bytes) {
  if (bytes.empty()) co_return;
  std::function<bool()> write = [file, bytes = std::move(bytes)] {
    file->write(bytes);
    return true;
  };
  co_await onWorker(std::move(write));
}

QCoro::Task<void> closeFile(std::shared_ptr<PartialFile> file) {
  std::function<bool()> close = [file] {
    file->close();
    return true;
  };
  co_await onWorker(std::move(close));
}

// One download into the partial file; the SHA-256 of the whole file once it is
// complete. An ApiException of the request escapes as it is.
QCoro::Task<std::string> downloadPartial(InstallerDownload download, VerifiedRelease release, bool resumeAllowed) {
  const fs::path partial = download.folder.partialPath(release.sha256);
  std::function<std::optional<std::uint64_t>()> measure = [partial] { return InstallerFolder::length(partial); };
  const std::optional<std::uint64_t> found = co_await onWorker(std::move(measure));
  const std::uint64_t existing = resumableLength(found, release.size);
  // Also clears what is there but not a file of ours (a folder, a FIFO, a link).
  if (existing == 0) co_await removeFile(partial);

  const bool rangeAsked = resumeAllowed && existing > 0;
  account::HeaderList headers;
  if (rangeAsked) {
    headers.emplace_back("Range", rangeFrom(existing));
    headers.emplace_back("Accept-Encoding", std::string(rangedEncoding));
  }
  const std::set<int> accepted{200, 206};
  std::unique_ptr<account::HttpStream> stream = co_await download.api->download(release.url, accepted, headers);
  const auto& answerHeaders = stream->head().headers;
  const auto contentRange = answerHeaders.find("content-range");
  const auto contentEncoding = answerHeaders.find("content-encoding");
  const ResumePlan plan = planResume(
      rangeAsked ? existing : 0, release.size, stream->head().status,
      contentRange == answerHeaders.end() ? std::nullopt : contentRangeStart(contentRange->second),
      contentEncoding == answerHeaders.end() ? std::nullopt : std::optional<std::string_view>(contentEncoding->second));
  if (plan.startOver) {
    stream->cancel();
    stream.reset();
    co_await removeFile(partial);
    std::string digest = co_await downloadPartial(std::move(download), std::move(release), false);
    co_return digest;
  }

  const bool append = plan.offset > 0;
  std::function<std::shared_ptr<PartialFile>()> open = [partial, append] {
    if (!append) InstallerFolder::remove(partial);
    return std::make_shared<PartialFile>(partial, append);
  };
  std::shared_ptr<PartialFile> file = co_await onWorker(std::move(open));
  std::uint64_t count = plan.offset;
  std::string pending;
  bool broken = false;
  for (;;) {
    std::optional<std::string> chunk;
    try {
      chunk = co_await stream->next(download.chunkLimit);
    } catch (const std::exception&) {
      broken = true;
    }
    if (broken || !chunk) break;
    count += chunk->size();
    if (count > release.size) {
      // Never more than the manifest's size on disk: the server is not sending this installer.
      stream->cancel();
      co_await closeFile(file);
      co_await removeFile(partial);
      throw UpdateError::tooLarge();
    }
    if (pending.empty()) {
      pending = std::move(*chunk);
    } else {
      pending += *chunk;
    }
    if (pending.size() >= writeBatch) {
      std::string batch = std::exchange(pending, std::string());
      co_await flush(file, std::move(batch));
    }
    download.progress(static_cast<double>(count) / static_cast<double>(release.size));
  }
  // What arrived before a break is good: it stays for the next attempt to resume from.
  co_await flush(file, std::move(pending));
  co_await closeFile(file);
  if (broken || count != release.size) throw UpdateError::interrupted();
  // The digest covers the whole file, what it held before an append included: its length must match too.
  if (file->length() != release.size) co_return std::string();
  co_return file->finishSha256();
}

QCoro::Task<void> downloadAndInstall(InstallerDownload download, VerifiedRelease release) {
  const fs::path partial = download.folder.partialPath(release.sha256);
  const fs::path installer = download.folder.installerPath(release.sha256);
  const std::string digest = co_await downloadPartial(download, release, true);
  // The digest was taken as the bytes were written; the file must still be the one written.
  std::function<bool()> check = [partial, release, digest] {
    return digest == release.sha256 && InstallerFolder::length(partial) == release.size;
  };
  if (!co_await onWorker(std::move(check))) {
    co_await removeFile(partial);
    throw UpdateError::mismatch();
  }
  std::function<bool()> install = [partial, installer] {
    InstallerFolder::remove(installer);
    InstallerFolder::moveIntoPlace(partial, installer);
    return true;
  };
  co_await onWorker(std::move(install));
}

QCoro::Task<fs::path> prepareInFolder(InstallerDownload download, VerifiedRelease release) {
  const InstallerFolder folder = download.folder;
  const fs::path installer = folder.installerPath(release.sha256);
  std::function<bool()> reusable = [folder, installer, release] {
    folder.create();
    return InstallerFolder::isValid(installer, release.size, release.sha256);
  };
  if (co_await onWorker(std::move(reusable))) co_return installer;
  co_await removeFile(installer);
  download.progress(0.0);
  co_await downloadAndInstall(download, release);
  co_return installer;
}

}  // namespace

QCoro::Task<fs::path> prepareInstallerFile(InstallerDownload download, VerifiedRelease release) {
  std::optional<UpdateError> failed;
  fs::path installer;
  try {
    installer = co_await prepareInFolder(std::move(download), std::move(release));
  } catch (const account::ApiException& error) {
    failed = UpdateError(error.code(), error.message());
  } catch (const fs::filesystem_error& error) {
    diagnostics::EventLog::instance().add("update", std::string("installer storage: ") + error.what());
    failed = UpdateError::storage();
  }
  if (failed) throw *failed;
  co_return installer;
}

}  // namespace orbiq::updates
