// Installer download throughput over TLS on loopback from the development
// control plane: the raw transfer (bytes read and dropped) beside the whole
// preparation (written to the part file, SHA-256 of the finished file, moved
// into place), and the SHA-256 pass over the file on its own. The baseline is
// libcurl's easy interface fetching the same file from the same server in the
// same run, dropped and written to a file: the client's raw transfer reads
// against the first, its preparation against the second.
#include "client/updates/testing/update_stand.h"

#include "client/runtime/background_work.h"
#include "client/testing/run_task.h"
#include "client/updates/installer_folder.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace orbiq;
using orbiq::testing_support::runTask;

constexpr std::size_t installerSize = 64 << 20;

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
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(folder.installerPath(release().sha256));
    state.ResumeTiming();
    runTask(service.prepareInstaller(release()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(installerSize));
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
    std::FILE* out = std::fopen(file.c_str(), "wb");
    const bool fetched = out != nullptr && curlFetch(url, writeBytes, out);
    if (out != nullptr) std::fclose(out);
    if (!fetched || std::filesystem::file_size(file) != installerSize) state.SkipWithError("curl failed");
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(installerSize));
}
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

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
