// Start-up figures of the real Orbiq, each beside a minimal Qt Quick window
// (minimal_quick_window) measured the same way in the same run, both on the
// offscreen platform with the first-frame probe preloaded:
//  - time from making the process to the first presented frame of the
//    sign-in screen (a clean user, no session), beside the minimal window's
//    first frame;
//  - peak resident memory with the signed-in main shell shown (the session
//    stored by signing in through the client's own services beforehand),
//    and with the sign-in screen, beside the minimal window's; then where the
//    shell's resident memory sits, per mapping.
// The development control plane runs in this process on 127.0.0.2-4:443, as
// the development build expects it, inside a network namespace of the
// benchmark's own (root only), so that a window test on those addresses at
// the same time meets neither.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "client/account/brand_constants.h"
#include "client/account/control_plane_api.h"
#include "client/account/sign_in_rules.h"
#include "client/account/testing/dev_surface.h"
#include "client/shell/benchmarks/probed_program.h"
#include "client/shell/benchmarks/process_memory.h"
#include "client/shell/composition.h"
#include "client/testing/run_task.h"
#include "tools/control_plane/control_plane_server.h"

namespace {

using namespace std::chrono_literals;
using orbiq::benchmarks::ProbedProgram;
using orbiq::testing_support::runTask;

constexpr int runs = 5;
constexpr auto frameLimit = 30s;
// Items only the screen in question shows: the sign-in screen's title and
// button, the main shell's sidebar; the minimal window's title.
constexpr const char* signInItem = "登录";
constexpr const char* shellItem = "sidebar";
constexpr const char* minimalItem = "登录";

// Moves this thread, and so every thread and program it starts later, into a
// fresh network namespace with its loopback interface up.
void enterOwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) throw std::runtime_error(std::string("unshare: ") + std::strerror(errno));
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = control >= 0 && ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP), ioctl(control, SIOCSIFFLAGS, &request) == 0);
  if (control >= 0) close(control);
  if (!up) throw std::runtime_error("the loopback interface does not come up");
}

// Two users of the same machine, one never signed in and one signed in, and
// the development control plane both reach.
class Machine {
 public:
  Machine() {
    enterOwnNetwork();
    std::filesystem::create_directory((folder_.path() + "/runtime").toStdString());
    std::filesystem::permissions((folder_.path() + "/runtime").toStdString(), std::filesystem::perms::owner_all);
    const std::string state = (folder_.path() + "/state").toStdString();
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state));
    orbiq::control_plane::ServerOptions options{std::filesystem::path(state) / "orbiq" / "control-plane", {}, {}};
    for (int index = 0; index < 3; ++index) {
      options.addresses.push_back({"127.0.0." + std::to_string(index + 2), 443});
      options.dnsNames.emplace_back(orbiq::account::builtInBrandDomains[static_cast<std::size_t>(index)]);
    }
    server_ = std::make_unique<orbiq::control_plane::ControlPlaneServer>(options);
  }

  std::vector<std::string> environment(const char* user) const {
    const std::string home = (folder_.path() + "/" + user).toStdString();
    const std::string shared = folder_.path().toStdString();
    // Caches and run-time files of their own too: other Qt programs of the
    // machine (other builds of Orbiq among them) never share them.
    return {"QT_QPA_PLATFORM=offscreen",
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_STATE_HOME=" + shared + "/state",
            "XDG_CACHE_HOME=" + shared + "/cache",
            "XDG_RUNTIME_DIR=" + shared + "/runtime"};
  }

  // Signs the "signed-in" user up and in through the client's own services,
  // which keep the session where Orbiq looks for it.
  void signIn() {
    if (signedIn_) return;
    for (const std::string& variable : environment("signed-in")) {
      const std::size_t equals = variable.find('=');
      qputenv(variable.substr(0, equals).c_str(), QByteArray::fromStdString(variable.substr(equals + 1)));
    }
    QCoreApplication::setApplicationName(QStringLiteral("Orbiq"));
    orbiq::shell::Composition client;
    runTask(client.restoreStoredState());
    const auto settings = orbiq::account::testing::devSurfaceCall(
        client.http(), orbiq::account::builtInBrandDomains[0], "POST", "/__dev/settings",
        {{"pow_difficulty", 0}, {"require_email_verify", false}});
    const std::string email = "benchmark@example.cn";
    // At difficulty 0 the nonce "0" always works.
    const auto forRegistration = runTask(client.controlPlane().challenge());
    runTask(client.controlPlane().registerAccount(
        orbiq::account::RegistrationForm{email, "password1", "", settings.value("terms_version", "")},
        orbiq::account::proofMember(forRegistration, "0")));
    const auto forSignIn = runTask(client.controlPlane().challenge());
    runTask(client.controlPlane().login(email, "password1", orbiq::account::proofMember(forSignIn, "0"), "benchmark"));
    client.shutdown();
    signedIn_ = true;
  }

 private:
  QTemporaryDir folder_;
  std::unique_ptr<orbiq::control_plane::ControlPlaneServer> server_;
  bool signedIn_ = false;
};

Machine& machine() {
  static Machine instance;
  return instance;
}

double milliseconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The median time to the first frame over several starts, after one start
// that warms the caches.
double medianFirstFrameMs(const char* program, const char* item, const std::vector<std::string>& environment,
                          benchmark::State& state) {
  std::vector<double> times;
  for (int run = 0; run <= runs; ++run) {
    ProbedProgram started(program, FIRST_FRAME_PROBE, item, environment);
    const auto time = started.waitForFirstFrame(frameLimit);
    if (!time) {
      state.SkipWithError((std::string(program) + " showed no frame with " + item + ": " + started.outcome()).c_str());
      return 0;
    }
    std::printf("%s, start %d%s: %.1f ms\n", std::filesystem::path(program).filename().c_str(), run,
                run == 0 ? " (warming up)" : "", milliseconds(*time));
    if (run > 0) times.push_back(milliseconds(*time));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void BM_TimeToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.counters["orbiq_sign_in_ms"] =
        medianFirstFrameMs(ORBIQ_EXECUTABLE, signInItem, machine().environment("signed-out"), state);
    state.counters["minimal_quick_window_ms"] =
        medianFirstFrameMs(MINIMAL_QUICK_WINDOW, minimalItem, machine().environment("signed-out"), state);
  }
}
BENCHMARK(BM_TimeToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Shown {
  double peakMiB = 0;
  // The malloc heap and the anonymous mappings (other threads' arenas, large
  // blocks, stacks) once settled: what the program itself allocated.
  double heapAndAnonymousMiB = 0;
  orbiq::benchmarks::ResidentSplit split;
  std::vector<orbiq::benchmarks::MappingShare> shares;
};

Shown settledWith(const char* program, const char* item, const std::vector<std::string>& environment,
                  benchmark::State& state) {
  ProbedProgram started(program, FIRST_FRAME_PROBE, item, environment);
  if (!started.waitForFirstFrame(frameLimit)) {
    state.SkipWithError((std::string(program) + " showed no frame with " + item + ": " + started.outcome()).c_str());
    return {};
  }
  Shown shown;
  shown.peakMiB = started.settledPeakMiB();
  shown.split = orbiq::benchmarks::residentSplit(started.pid());
  shown.shares = orbiq::benchmarks::residentByMapping(started.pid());
  for (const auto& share : shown.shares) {
    if (share.name == "[heap]" || share.name == "[anonymous]") shown.heapAndAnonymousMiB += share.residentMiB;
  }
  return shown;
}

void printLargest(const char* title, const Shown& shown) {
  std::printf("%s: peak %.1f MiB; now resident %.1f MiB (anonymous %.1f, file-backed %.1f), proportional %.1f MiB\n",
              title, shown.peakMiB, shown.split.residentMiB, shown.split.anonymousMiB,
              shown.split.residentMiB - shown.split.anonymousMiB, shown.split.proportionalMiB);
  std::printf("resident now by mapping:\n");
  double rest = 0;
  for (std::size_t index = 0; index < shown.shares.size(); ++index) {
    if (index < 16) {
      std::printf("  %7.1f MiB  %s\n", shown.shares[index].residentMiB, shown.shares[index].name.c_str());
    } else {
      rest += shown.shares[index].residentMiB;
    }
  }
  std::printf("  %7.1f MiB  (%zu more mappings)\n", rest, shown.shares.size() > 16 ? shown.shares.size() - 16 : 0);
}

void BM_PeakMemoryWithTheMainShell(benchmark::State& state) {
  for (auto _ : state) {
    machine().signIn();
    const Shown shell = settledWith(ORBIQ_EXECUTABLE, shellItem, machine().environment("signed-in"), state);
    const Shown signIn = settledWith(ORBIQ_EXECUTABLE, signInItem, machine().environment("signed-out"), state);
    const Shown minimal = settledWith(MINIMAL_QUICK_WINDOW, minimalItem, machine().environment("signed-out"), state);
    state.counters["orbiq_shell_MiB"] = shell.peakMiB;
    state.counters["orbiq_sign_in_MiB"] = signIn.peakMiB;
    state.counters["minimal_quick_window_MiB"] = minimal.peakMiB;
    state.counters["shell_ratio"] = minimal.peakMiB > 0 ? shell.peakMiB / minimal.peakMiB : 0;
    // Beside the peak: what stays resident once the shell has settled.
    state.counters["orbiq_shell_settled_MiB"] = shell.split.residentMiB;
    state.counters["orbiq_shell_heap_anonymous_MiB"] = shell.heapAndAnonymousMiB;
    state.counters["minimal_heap_anonymous_MiB"] = minimal.heapAndAnonymousMiB;
    printLargest("Orbiq, main shell", shell);
    printLargest("minimal Qt Quick window", minimal);
  }
}
BENCHMARK(BM_PeakMemoryWithTheMainShell)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
