#include "client/connection/rule_set_store.h"

#include "client/account/api_exception.h"
#include "client/diagnostics/event_log.h"
#include "client/runtime/background_work.h"
#include "common/sha256.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace orbiq::connection {

namespace {

void logLine(const std::string& line) { diagnostics::EventLog::instance().add("rules", line); }

// The kind of failure, for the log line; never the message, which may hold a path or URL.
std::string errorTypeName(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const account::ApiException&) {
    return "ApiException";
  } catch (const std::filesystem::filesystem_error&) {
    return "FileSystemError";
  } catch (const std::system_error&) {
    return "SystemError";
  } catch (...) {
    return "Error";
  }
}

template <typename Result>
QCoro::Task<Result> onWorker(std::function<Result()> work) {
  std::optional<Result> result = co_await runtime::runInBackground(std::move(work));
  co_return std::move(result).value();
}

}  // namespace

RuleSetStore::RuleSetStore(std::filesystem::path folder, Download download)
    : folder_(std::move(folder)), download_(std::move(download)) {}

QCoro::Task<std::map<std::string, RuleSetEntry>> RuleSetStore::prepare(ClientConfig config) {
  const RuleSetFolder folder = folder_;
  // Work for a worker is named before each co_await: gcc 12 can destroy
  // temporaries in a co_await expression twice.
  std::function<bool()> create = [folder] {
    folder.create();
    return true;
  };
  co_await onWorker(std::move(create));
  std::map<std::string, RuleSetEntry> entries;
  const std::vector<std::pair<std::string, std::optional<RuleSetRef>>> references{
      {"geosite-cn", config.geositeCn}, {"geoip-cn", config.geoipCn}};
  for (const auto& [tag, reference] : references) {
    std::optional<RuleSetEntry> entry = co_await ensure(tag, reference);
    if (entry) entries.emplace(tag, std::move(*entry));
  }
  // Sets the helper could not take in one start line would fail every connect
  // in rule mode; without them the tunnel still comes up, as rules unavailable.
  std::function<std::uintmax_t()> measure = [entries] {
    std::uintmax_t total = 0;
    for (const auto& [tag, entry] : entries) total += std::filesystem::file_size(entry.path);
    return total;
  };
  const std::uintmax_t total = co_await onWorker(std::move(measure));
  if (total > startLineShare) {
    logLine("rule sets too large for the helper: " + std::to_string(total) + " bytes together, connecting without them");
    entries.clear();
  }
  co_return entries;
}

QCoro::Task<std::optional<RuleSetEntry>> RuleSetStore::current(std::string tag) {
  const RuleSetFolder folder = folder_;
  std::function<std::optional<RuleSetEntry>()> read = [folder, tag] { return folder.current(tag); };
  co_return co_await onWorker(std::move(read));
}

QCoro::Task<std::optional<RuleSetEntry>> RuleSetStore::ensure(std::string tag, std::optional<RuleSetRef> reference) {
  if (!reference || !RuleSetFolder::isSha256Text(reference->sha256)) co_return co_await current(tag);
  const std::string sha256 = reference->sha256;
  const RuleSetFolder folder = folder_;
  // Already on disk and intact: point at it, no download.
  std::function<std::optional<RuleSetEntry>()> check = [folder, tag, sha256] { return folder.verified(tag, sha256); };
  std::optional<RuleSetEntry> present = co_await onWorker(std::move(check));
  if (present) {
    std::function<bool()> point = [folder, tag, sha256] {
      folder.point(tag, sha256);
      return true;
    };
    co_await onWorker(std::move(point));
    co_return present;
  }

  std::exception_ptr failure;
  try {
    const std::string url = reference->url;
    std::string bytes = co_await download_(url, downloadLimit);
    std::function<std::string()> hash = [&bytes] { return sha256Hex(bytes); };
    const std::string actual = co_await onWorker(std::move(hash));
    if (actual != sha256) {
      logLine(tag + " hash mismatch, keeping previous");
      co_return co_await current(tag);
    }
    co_return co_await adopt(tag, sha256, std::move(bytes));
  } catch (...) {
    failure = std::current_exception();
  }
  logLine(tag + " download failed: " + errorTypeName(failure) + ", keeping previous");
  co_return co_await current(tag);
}

QCoro::Task<RuleSetEntry> RuleSetStore::adopt(std::string tag, std::string sha256, std::string bytes) {
  const RuleSetFolder folder = folder_;
  std::function<RuleSetEntry()> install = [folder, tag, sha256, bytes = std::move(bytes)] {
    folder.install(tag, sha256, bytes);
    const std::optional<RuleSetEntry> previous = folder.current(tag);  // before the pointer moves
    folder.point(tag, sha256);
    std::set<std::string> keep{sha256};
    if (previous) keep.insert(previous->sha256);
    folder.prune(tag, keep);
    return RuleSetEntry{tag, folder.versionPath(tag, sha256).string(), sha256};
  };
  co_return co_await onWorker(std::move(install));
}

}  // namespace orbiq::connection
