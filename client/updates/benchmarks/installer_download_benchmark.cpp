// Installer download throughput over TLS on loopback from the development
// control plane: the raw transfer (bytes read and dropped) beside the whole
// preparation (written to the part file, SHA-256 of the finished file, moved
// into place), and the SHA-256 pass over the file on its own. The baselines
// fetch the same file from the same server in the same run: libcurl's easy
// interface, dropped and written to a file, and the curl command line writing
// it into the same folder as the client does. The client's raw transfer reads
// against the first, its preparation against the file-writing ones. Every
// client verifies the server against the stand's authority alone, with
// http/1.1. The client's transport keeps its connection from one run to the
// next, as it does after the manifest check; the curl program starts, connects
// and shakes hands in each (about 11 ms of its time here).
#include "client/updates/testing/update_stand.h"

#include "client/runtime/background_work.h"
#include "client/testing/run_task.h"
#include "client/updates/installer_folder.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace {

using namespace orbiq;
using orbiq::testing_support::runTask;

constexpr std::size_t installerSize = 100 << 20;

// One control plane for every run: starting it is not what is measured.
updates::testing::UpdateStand& stand() {
  static updates::testing::UpdateStand* shared = [] {
    auto* made = new updates::testing::UpdateStand();
    made->release({{"installer_size", installerSize}});
    return made;
  }();
  return *shared;
}

const updates::VerifiedRelease& release() {
  static const updates::VerifiedRelease verified = stand().verifiedRelease();
  return verified;
}

QCoro::Task<std::size_t> readAll(account::ApiClient& api, std::string url) {
  std::unique_ptr<account::HttpStream> stream = co_await api.download(std::move(url));
  std::size_t received = 0;
  while (std::optional<std::string> chunk = co_await stream->next(std::chrono::seconds(20))) received += chunk->size();
  co_return received;
}

void BM_RawTransfer(benchmark::State& state) {
  const std::string url = release().url;
  for (auto _ : state) {
    const std::size_t received = runTask(readAll(stand().api(), url));
    if (received != installerSize) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(installerSize));
}
BENCHMARK(BM_RawTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_DownloadWithVerification(benchmark::State& state) {
  updates::UpdateService& service = stand().service();
  const updates::InstallerFolder folder(stand().updatesFolder());
  std::size_t progressChanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(folder.installerPath(release().sha256));
    state.ResumeTiming();
    const std::size_t before = stand().progressSeen().size();
    runTask(service.prepareInstaller(release()));
    progressChanges += stand().progressSeen().size() - before;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(installerSize));
  // How often the progress shown changed per download: one per piece handed to the UI thread.
  state.counters["progress_changes"] =
      benchmark::Counter(static_cast<double>(progressChanges), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DownloadWithVerification)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

std::size_t dropBytes(char*, std::size_t size, std::size_t count, void* received) {
  *static_cast<std::size_t*>(received) += size * count;
  return size * count;
}

std::size_t writeBytes(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// One GET of the installer with libcurl's easy interface, over http/1.1 with
// the buffer the client's engine uses, trusting only the stand's authority.
bool curlFetch(const std::string& url, curl_write_callback write, void* into) {
  CURL* curl = curl_easy_init();
  const std::string pem = stand().caCertificatePem();
  curl_blob authority{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  curl_slist* resolve =
      curl_slist_append(nullptr, (std::string(updates::testing::brandHost) + ":443:" + stand().address()).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &authority);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, into);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(resolve);
  curl_easy_cleanup(curl);
  return result == CURLE_OK && status == 200;
}

void BM_CurlTransfer(benchmark::State& state) {
  const std::string url = release().url;
  for (auto _ : state) {
    std::size_t received = 0;
    if (!curlFetch(url, dropBytes, &received) || received != installerSize) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(installerSize));
}
BENCHMARK(BM_CurlTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CurlToFile(benchmark::State& state) {
  const std::string url = release().url;
  const std::filesystem::path file = stand().updatesFolder() / "curl.download";
  std::filesystem::create_directories(file.parent_path());
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(file);
    state.ResumeTiming();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    const bool fetched = out != nullptr && curlFetch(url, writeBytes, out);
    if (out != nullptr) std::fclose(out);
    if (!fetched || std::filesystem::file_size(file) != installerSize) state.SkipWithError("curl failed");
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(installerSize));
}
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The curl program as a user would run it: its own start, TLS verified
// against the stand's authority alone (an empty folder for the default CA
// path), http/1.1, the file written beside the client's partial file.
bool curlProgramFetch(const std::string& url, const std::filesystem::path& file) {
  const std::filesystem::path folder = stand().updatesFolder();
  const std::filesystem::path authority = folder.parent_path() / "curl-authority.pem";
  const std::filesystem::path noCaPath = folder.parent_path() / "curl-no-ca-path";
  if (!std::filesystem::exists(authority)) {
    std::ofstream(authority) << stand().caCertificatePem();
    std::filesystem::create_directories(noCaPath);
  }
  const std::string resolve = std::string(updates::testing::brandHost) + ":443:" + stand().address();
  std::vector<std::string> arguments{"curl",      "--silent",       "--show-error", "--fail",  "--http1.1",
                                     "--compressed", "--noproxy",   "*",            "--cacert", authority.string(),
                                     "--capath",  noCaPath.string(), "--resolve",    resolve,   "--output",
                                     file.string(), url};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CurlProgramToFile(benchmark::State& state) {
  const std::string url = release().url;
  const std::filesystem::path file = stand().updatesFolder() / "curl-program.download";
  std::filesystem::create_directories(file.parent_path());
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(file);
    state.ResumeTiming();
    if (!curlProgramFetch(url, file) || std::filesystem::file_size(file) != installerSize) {
      state.SkipWithError("curl failed");
    }
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(installerSize));
}
BENCHMARK(BM_CurlProgramToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_VerifyFileOnly(benchmark::State& state) {
  updates::UpdateService& service = stand().service();
  const std::filesystem::path installer = runTask(service.prepareInstaller(release()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(updates::InstallerFolder::isValid(installer, installerSize, release().sha256));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(installerSize));
}
BENCHMARK(BM_VerifyFileOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
