/*
 * Tests two ways to run a service handler: runServiceDispatcher, which reports to a service
 * manager over a notification socket, and runConsole, which ends the process itself. Small
 * handlers take the place of real work; they can read controls from a ControlSource and return a
 * ServiceExit. Where signals are raised, prepareProcessSignals has to run first, so that they wait
 * for the runner instead of killing the process. NotifyEndpoint plays the manager, while the
 * console cases run in child processes and are judged by exit code and log.
 */
#include "helper/log.h"
#include "helper/platform/service_control.h"
#include "helper/tests/platform_test_support.h"
#include "helper/tests/test_support.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

TEST(ServiceEnvironment, StartedByTheServiceManagerOnlyWithANotifySocket) {
  struct Case {
    const char* notifySocket;  // nullptr: unset
    bool started;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"/run/systemd/notify", true}, {"@abstract", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notifySocket ? c.notifySocket : "(unset)");
    const testing::ScopedEnvironment environment("NOTIFY_SOCKET", c.notifySocket ? c.notifySocket : "");
    if (!c.notifySocket) ::unsetenv("NOTIFY_SOCKET");
    const ServiceEnvironment detected = detectServiceEnvironment();
    EXPECT_EQ(detected.startedByServiceManager, c.started);
    EXPECT_TRUE(detected.error.empty());
  }
}

// Reports each state, answers any other control by reporting running again,
// and stops on a stop request.
class ReportingHandler final : public ServiceHandler {
 public:
  ServiceExit execute(ServiceStatusReporter& status, ControlSource& controls) override {
    executed = true;
    status.startPending();
    status.running();
    for (;;) {
      const ServiceControl control = controls.next();
      received.push_back(control);
      if (control == ServiceControl::stop) break;
      status.running();
    }
    status.stopPending();
    // 7 differs from 0 and 1, so the dispatcher test can tell that the handler's own code came
    // through.
    return ServiceExit{false, 7};
  }
  void finalStop() override {}

  bool executed = false;
  std::vector<ServiceControl> received;
};

// Reads the service manager's side of the notification socket.
class NotifyEndpoint {
 public:
  NotifyEndpoint() : fd_(testing::boundUnixSocket((folder_ / "notify").string(), SOCK_DGRAM)) {
    // With a 10 second limit, a message that never comes yields "(nothing)" and a failed
    // comparison instead of a test that hangs.
    const timeval patience{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  ~NotifyEndpoint() { ::close(fd_); }
  NotifyEndpoint(const NotifyEndpoint&) = delete;
  NotifyEndpoint& operator=(const NotifyEndpoint&) = delete;

  std::string path() const { return (folder_ / "notify").string(); }
  // The socket is of the datagram kind, so each recv takes one whole notification and two can't
  // run together.
  std::string nextMessage() const {
    char buffer[256];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    return got < 0 ? "(nothing)" : std::string(buffer, static_cast<std::size_t>(got));
  }

 private:
  // Comes before fd_, whose initialiser binds a socket inside this folder.
  testing::TemporaryDirectory folder_;
  int fd_;
};

TEST(ServiceDispatcher, ReportsStatesToTheServiceManagerAndStopsOnSigterm) {
  NotifyEndpoint manager;
  const testing::ScopedEnvironment environment("NOTIFY_SOCKET", manager.path());
  ReportingHandler handler;

  std::promise<int> exitStatus;
  std::thread service([&] {
    prepareProcessSignals();  // blocks the control signals in this thread, as main does
    exitStatus.set_value(runServiceDispatcher("tujjxhic3y7l2s4", handler));
  });

  EXPECT_EQ(manager.nextMessage(), "STATUS=start pending");
  EXPECT_EQ(manager.nextMessage(), "READY=1\nSTATUS=running");
  // The service thread has the signals blocked by now: they wait for its control source.
  pthread_kill(service.native_handle(), SIGHUP);
  // SIGHUP reaches the handler as ServiceControl::other, which makes it report running again;
  // waiting for that report before sending SIGTERM keeps the two controls in a known order.
  EXPECT_EQ(manager.nextMessage(), "READY=1\nSTATUS=running");
  pthread_kill(service.native_handle(), SIGTERM);
  EXPECT_EQ(manager.nextMessage(), "STOPPING=1\nSTATUS=stop pending");
  // handler.received is filled on the service thread, so it may be read only after the join.
  service.join();

  EXPECT_EQ(exitStatus.get_future().get(), 7);
  EXPECT_EQ(handler.received, (std::vector<ServiceControl>{ServiceControl::other, ServiceControl::stop}));
}

TEST(ServiceDispatcher, FailsWithoutTheServiceManager) {
  const testing::ScopedEnvironment environment("NOTIFY_SOCKET", "");
  ReportingHandler handler;
  EXPECT_EQ(runServiceDispatcher("tujjxhic3y7l2s4", handler), 1);
  // The 1 comes from the dispatcher itself, since the handler never ran.
  EXPECT_FALSE(handler.executed);
}

// Raises the first signal, waits for the stop request, then raises the second
// one, either while still stopping or shortly after returning.
class SignallingHandler final : public ServiceHandler {
 public:
  SignallingHandler(int first, int second, bool returnAfterStop)
      : first_(first), second_(second), returnAfterStop_(returnAfterStop) {}

  ServiceExit execute(ServiceStatusReporter&, ControlSource& controls) override {
    ::kill(::getpid(), first_);
    while (controls.next() != ServiceControl::stop) {
    }
    logLine("test handler: stop received");
    // In this case execute never returns, so only the runner's reaction to the second signal can
    // end the process.
    if (!returnAfterStop_) {
      ::kill(::getpid(), second_);
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // The wait of 100 ms gives execute time to return first. The thread copies second_ so that it
    // doesn't depend on the handler's lifetime.
    std::thread([second = second_] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(::getpid(), second);
    }).detach();
    return ServiceExit{};
  }

  void finalStop() override { logLine("test handler: final stop"); }

 private:
  int first_;
  int second_;
  bool returnAfterStop_;
};

class FailingHandler final : public ServiceHandler {
 public:
  ServiceExit execute(ServiceStatusReporter&, ControlSource&) override {
    logLine("test handler: endpoint held by another helper");
    return ServiceExit{true, 1};
  }
  void finalStop() override {}
};

// The console runner ends the process, so each case runs in a death-test child.
TEST(ConsoleRunner, FirstSignalStopsTheHandlerAndTheNextEndsTheProcess) {
  // The threadsafe style starts the test program anew for each child instead of going on from a
  // fork, which matters here because the code under test works with threads and signals.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int first;
    int second;
    bool returnAfterStop;
    const char* log;
  };
  const Case cases[] = {
      {SIGINT, SIGTERM, true,
       "console: SIGINT, stopping.*stop received.*console: SIGTERM, exiting.*test handler: final stop"},
      {SIGHUP, SIGINT, true, "console: SIGHUP, stopping.*stop received.*console: SIGINT, exiting.*final stop"},
      {SIGTERM, SIGHUP, false, "console: SIGTERM, stopping.*stop received.*console: SIGHUP, exiting.*final stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    // The exit code follows the second signal: SIGINT then SIGTERM gives 128 + 15 = 143. The
    // pattern also fixes the order of the log lines, so an exit before the stop request would
    // fail.
    EXPECT_EXIT(
        {
          prepareProcessSignals();
          SignallingHandler handler(c.first, c.second, c.returnAfterStop);
          runConsole(handler);
        },
        ::testing::ExitedWithCode(128 + c.second), c.log);
  }
}

TEST(ConsoleRunner, AHandlerThatCannotServeEndsTheProcessWithItsCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No signal is raised here: the return of execute with ServiceExit{true, 1} is what ends the
  // process.
  EXPECT_EXIT(
      {
        prepareProcessSignals();
        FailingHandler handler;
        runConsole(handler);
      },
      ::testing::ExitedWithCode(1), "endpoint held by another helper.*handler failed with exit code 1, exiting");
}

}  // namespace
}  // namespace nexgate
