// Figures for the control-plane client over real TLS on loopback, each beside
// a baseline from the same run:
//  - sequential GET round trips through ApiClient (connection reused), beside
//    the same requests made by the curl command-line tool in one process;
//  - a 100 MiB bounded download, beside curl downloading the same answer and
//    a raw TCP transfer of 100 MiB over loopback.
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <thread>

#include "client/account/api_client.h"
#include "client/storage/secure_store.h"
#include "client/testing/run_task.h"
#include "tools/control_plane/control_plane_server.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace orbiq::account;
using orbiq::testing_support::runTask;

constexpr std::size_t largeSize = 100u << 20;
constexpr std::string_view host = "api.brand.test";

struct Plane {
  QTemporaryDir folder;
  std::string address;
  std::unique_ptr<orbiq::control_plane::ControlPlaneServer> server;
  std::shared_ptr<FixedResolver> resolver = std::make_shared<FixedResolver>();
  std::unique_ptr<HttpsClient> http;
  BrandHostList hosts{std::span<const std::string_view>(&host, 1)};
  std::unique_ptr<orbiq::storage::SecureStore> secrets;
  std::unique_ptr<ApiClient> api;
  std::string caFile;

  Plane() {
    std::random_device seed;
    std::uniform_int_distribution<int> octet(1, 250);
    address = "127." + std::to_string(octet(seed)) + "." + std::to_string(octet(seed)) + ".2";
    server = std::make_unique<orbiq::control_plane::ControlPlaneServer>(orbiq::control_plane::ServerOptions{
        std::filesystem::path(folder.path().toStdString()) / "state",
        {orbiq::control_plane::ListenAddress{address, 443}},
        {std::string(host)}});
    resolver->add(std::string(host), {*orbiq::IpAddress::parse(address)});
    HttpsClientSettings settings;
    settings.trustedRootsPem = server->caCertificatePem();
    http = std::make_unique<HttpsClient>(resolver, settings);
    secrets = std::make_unique<orbiq::storage::SecureStore>(
        QStringLiteral("OrbiqBenchmark"), std::filesystem::path(folder.path().toStdString()) / "secrets.json");
    secrets->useOwnerOnlyFile();
    api = std::make_unique<ApiClient>(*http, hosts, *secrets, ApiClientSettings{"direct", 60s, 60s});
    caFile = (std::filesystem::path(folder.path().toStdString()) / "ca.pem").string();
    std::ofstream(caFile) << server->caCertificatePem();

    // A 100 MiB answer, scripted once.
    nlohmann::json scenario = {{"host", "*"}, {"path", "/files/large.bin"}, {"status", 200},
                               {"filler_bytes", largeSize}};
    HttpRequest request;
    request.method = "POST";
    request.url = "https://" + std::string(host) + "/__dev/scenarios";
    request.body = scenario.dump();
    if (runTask(http->fetch(std::move(request), 60s, 60s)).head.status != 200) {
      throw std::runtime_error("the control plane refused the large answer");
    }
  }
};

Plane& plane() {
  static Plane instance;
  return instance;
}

// Runs curl with the arguments to its end; false when it failed.
bool runCurl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"curl", "-s", "-o", "/dev/null", "--cacert", plane().caFile, "--resolve",
                                       std::string(host) + ":443:" + plane().address});
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, pointers.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ApiClientSequentialGets(benchmark::State& state) {
  ApiClient& api = *plane().api;
  for (auto _ : state) {
    const nlohmann::json data = runTask(api.get("/dev/echo", false));
    benchmark::DoNotOptimize(data);
  }
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApiClientSequentialGets)->UseRealTime();

void BM_CurlCommandLineSequentialGets(benchmark::State& state) {
  constexpr int perProcess = 200;  // one process reuses its connection like the client does
  std::vector<std::string> urls(perProcess, "https://" + std::string(host) + "/api/v1/dev/echo");
  std::vector<std::string> arguments;
  for (const std::string& url : urls) {
    arguments.push_back(url);
    arguments.push_back("-o");
    arguments.push_back("/dev/null");
  }
  for (auto _ : state) {
    if (!runCurl(arguments)) state.SkipWithError("curl failed");
  }
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * perProcess), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurlCommandLineSequentialGets)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BoundedDownload100MiB(benchmark::State& state) {
  ApiClient& api = *plane().api;
  for (auto _ : state) {
    const std::string bytes = runTask(api.boundedDownload("/files/large.bin", largeSize));
    if (bytes.size() != largeSize) state.SkipWithError("short download");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(largeSize));
}
BENCHMARK(BM_BoundedDownload100MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CurlCommandLineDownload100MiB(benchmark::State& state) {
  for (auto _ : state) {
    if (!runCurl({"https://" + std::string(host) + "/files/large.bin"})) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(largeSize));
}
BENCHMARK(BM_CurlCommandLineDownload100MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 MiB through a plain TCP connection on loopback: the ceiling for any transfer.
void BM_RawLoopbackTransfer100MiB(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 4);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<char> buffer(1 << 16, 'x');
  for (auto _ : state) {
    std::thread sender([&] {
      const int connection = ::accept(listener, nullptr, nullptr);
      std::size_t sent = 0;
      while (sent < largeSize) {
        const ssize_t written = ::send(connection, buffer.data(), std::min(buffer.size(), largeSize - sent), 0);
        if (written <= 0) break;
        sent += static_cast<std::size_t>(written);
      }
      ::close(connection);
    });
    const int receiver = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<char> incoming(1 << 16);
    std::string collected;
    for (;;) {
      const ssize_t received = ::recv(receiver, incoming.data(), incoming.size(), 0);
      if (received <= 0) break;
      collected.append(incoming.data(), static_cast<std::size_t>(received));
    }
    ::close(receiver);
    sender.join();
    if (collected.size() != largeSize) state.SkipWithError("short transfer");
  }
  ::close(listener);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(largeSize));
}
BENCHMARK(BM_RawLoopbackTransfer100MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
