// Round trips of "status" against the real helper executable, beside a raw
// Unix-socket echo server in this process as the baseline, and the peak memory
// of the helper while it answers one 24 MiB request line of each costly shape.
#include "helper/protocol/wire_records.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using nexgate::testing::Client;
using nexgate::testing::fullRequestLine;
using nexgate::testing::NexgateProcess;
using nexgate::testing::TemporaryDirectory;

constexpr std::string_view statusRequest = "{\"cmd\":\"status\"}\n";

// Echoes each line back, one thread per connection: the cheapest server that
// does the same socket work as the helper.
class EchoServer {
 public:
  explicit EchoServer(const std::filesystem::path& path) : path_(path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, SOMAXCONN);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        std::thread([connection] {
          char buffer[65536];
          for (;;) {
            const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
            if (received <= 0) break;
            ::send(connection, buffer, static_cast<std::size_t>(received), MSG_NOSIGNAL);
          }
          ::close(connection);
        }).detach();
      }
    });
  }
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int listener_ = -1;
  std::thread acceptor_;
};

struct Servers {
  TemporaryDirectory folder;
  std::unique_ptr<NexgateProcess> helper = std::make_unique<NexgateProcess>(folder.path());
  EchoServer echo{folder / "echo.sock"};
  Servers() {
    if (!helper->waitForSocket()) throw std::runtime_error("helper did not start: " + helper->log());
  }
};

Servers& servers() {
  static Servers instance;
  return instance;
}

void roundTrips(benchmark::State& state, const std::filesystem::path& socket, bool freshConnection) {
  std::optional<Client> client;
  for (auto _ : state) {
    if (freshConnection || !client) client.emplace(socket);
    if (!client->ask(statusRequest)) state.SkipWithError("no answer");
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StatusOneConnection(benchmark::State& state) { roundTrips(state, servers().helper->socketPath(), false); }
void BM_EchoOneConnection(benchmark::State& state) { roundTrips(state, servers().echo.path(), false); }
void BM_StatusFreshConnection(benchmark::State& state) { roundTrips(state, servers().helper->socketPath(), true); }
void BM_EchoFreshConnection(benchmark::State& state) { roundTrips(state, servers().echo.path(), true); }

BENCHMARK(BM_EchoOneConnection)->UseRealTime();
BENCHMARK(BM_StatusOneConnection)->UseRealTime();
BENCHMARK(BM_EchoFreshConnection)->UseRealTime();
BENCHMARK(BM_StatusFreshConnection)->UseRealTime();

// A fresh helper answers one 24 MiB line of the given shape; its peak resident
// memory is reported in MiB and, beyond the idle helper's, in copies of the line.
void peakMemoryFor(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    state.PauseTiming();
    TemporaryDirectory folder;
    NexgateProcess helper(folder.path());
    helper.waitForSocket();
    Client warmUp(helper.socketPath());
    warmUp.ask(statusRequest);
    const double before = nexgate::testing::peakResidentMebibytes(helper.pid());
    state.ResumeTiming();
    Client client(helper.socketPath());
    if (!client.ask(line)) state.SkipWithError("no answer to the large line");
    state.PauseTiming();
    const double after = nexgate::testing::peakResidentMebibytes(helper.pid());
    state.counters["idle_peak_MiB"] = before;
    state.counters["peak_MiB"] = after;
    state.counters["line_copies"] = (after - before) / 24.0;
    state.counters["peak_over_line"] = after / 24.0;
    state.ResumeTiming();
  }
}
// The shapes that cost most per byte once parsed, and the largest legal value:
// one string (a configuration text, a caller text that comes back in the detail).
void BM_LargeLinePeakMemory(benchmark::State& state) {
  peakMemoryFor(state, fullRequestLine(R"({"cmd":"start","args":{"mode":"global","config":")", "x", "\"}}"));
}
void BM_EchoedTextPeakMemory(benchmark::State& state) { peakMemoryFor(state, fullRequestLine(R"({"cmd":")", "<", "\"}")); }
void BM_ArrayOfZerosPeakMemory(benchmark::State& state) {
  peakMemoryFor(state, fullRequestLine(R"({"cmd":"status","args":[0)", ",0", "]}"));
}
void BM_EmptyObjectsPeakMemory(benchmark::State& state) {
  peakMemoryFor(state, fullRequestLine(R"({"cmd":"status","args":[{})", ",{}", "]}"));
}
void BM_NestedObjectsPeakMemory(benchmark::State& state) {
  peakMemoryFor(state, fullRequestLine(R"({"cmd":"status","args":)", R"({"a":)", ""));
}
BENCHMARK(BM_LargeLinePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoedTextPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayOfZerosPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyObjectsPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedObjectsPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
