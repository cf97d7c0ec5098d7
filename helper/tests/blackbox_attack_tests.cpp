// A hostile local user against the real Nexgate, armed with the kill switch,
// under the service unit's own limits (1 GiB of memory and 256 tasks for the
// helper and its engine). Every served user may send oversized, repeated or
// deeply nested requests and never read the answers. After each attack the
// helper must still be alive and connected, its table in place and traffic
// outside the tunnel still refused: a helper the kernel kills for memory takes
// the kill switch with it.
#include "helper/protocol/wire_records.h"
#include "helper/tests/resource_cgroup.h"
#include "helper/tests/tunnel_fixture.h"

#include <fcntl.h>
#include <iostream>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace nexgate {
namespace {

using namespace std::chrono_literals;
using namespace testing;  // the fixture, its addresses and helpers

constexpr std::uint64_t unitMemoryMax = 1ULL << 30;
constexpr std::uint64_t unitTasksMax = 256;
constexpr uid_t unprivilegedUser = 65534;

// In a forked child: drops root for the user, its group of the same number and no other.
bool becomeUser(uid_t user) {
  return user == 0 || (::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0);
}

struct Attack {
  const char* name;
  std::vector<std::string> lines;  // one connection each
};

std::vector<Attack> attacks() {
  const std::string zeros = fullRequestLine(R"({"cmd":"status","args":[0)", ",0", "]}");
  const std::string objects = fullRequestLine(R"({"cmd":"status","args":[{})", ",{}", "]}");
  const std::string nested = fullRequestLine(R"({"cmd":"status","args":)", R"({"a":)", "");
  const std::string echoed = fullRequestLine(R"({"cmd":")", "<", R"("})");
  nlohmann::json start = nlohmann::json::parse(startRequest("global", true, false));
  const std::size_t room = maximumRequestLineBytes - start.dump().size() - 16;
  start["args"]["brand_hosts"].push_back(std::string(room / 6, '<'));  // "<" is six bytes on the wire
  const std::string rejected = start.dump() + "\n";
  return {
      {"array of zeros", {zeros, zeros, zeros}},
      {"array of empty objects", {objects, objects, objects}},
      {"nested objects", {nested, nested, nested}},
      {"caller text echoed in the answer", std::vector<std::string>(6, echoed)},
      {"start rejected for a huge brand host", {rejected, rejected}},
  };
}

// A process of one user with a connection per line, each sending its line and
// never reading. It stays until destroyed, holding its connections open.
class Attacker {
 public:
  Attacker(const std::filesystem::path& socket, uid_t user, const std::vector<std::string>& lines) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (!becomeUser(user)) ::_exit(2);
      sendAll(socket, lines);
      const char done = 1;
      [[maybe_unused]] const ssize_t ignored = ::write(ready[1], &done, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    sent_ = ::poll(&wait, 1, 120'000) == 1;
    ::close(ready[0]);
  }
  ~Attacker() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Attacker(const Attacker&) = delete;
  Attacker& operator=(const Attacker&) = delete;

  bool sent() const { return sent_; }

 private:
  // All connections send at once, so the helper holds them all together.
  static void sendAll(const std::filesystem::path& socket, const std::vector<std::string>& lines) {
    std::vector<pollfd> waits;
    std::vector<int> connections;
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      waits.push_back({fd, POLLOUT, 0});
      connections.push_back(fd);
      offsets.push_back(0);
    }
    for (std::size_t open = lines.size(); open > 0;) {
      if (::poll(waits.data(), waits.size(), 60'000) <= 0) return;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (waits[i].fd < 0 || waits[i].revents == 0) continue;
        const ssize_t sent = ::send(waits[i].fd, lines[i].data() + offsets[i], lines[i].size() - offsets[i],
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) offsets[i] += static_cast<std::size_t>(sent);
        // Done, or turned away by the helper: the connection stays open, unread.
        if (offsets[i] == lines[i].size() || (sent < 0 && errno != EAGAIN)) {
          waits[i].fd = -1;
          --open;
        }
      }
    }
    // Until the helper has dealt with every line: an answer (never read) is
    // waiting, or the connection was closed. Parsing a hostile line takes time.
    for (const int fd : connections) {
      pollfd answered{fd, POLLIN, 0};
      ::poll(&answered, 1, 120'000);
    }
  }

  pid_t pid_ = -1;
  bool sent_ = false;
};

class NexgateUnderAttack : public NexgateTunnel {
 protected:
  void SetUp() override {
    NexgateTunnel::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cgroup_ = std::make_unique<ResourceCgroup>("nexgate-attack-" + std::to_string(::getpid()), unitMemoryMax,
                                               unitTasksMax);
    if (!cgroup_->created()) GTEST_SKIP() << cgroup_->error();
    helperPrefix_ = cgroup_->commandPrefix();
    // Every local user is served where logind does not run; the helper is shown
    // such a machine (a private /run/systemd), so an unprivileged user reaches it.
    helperPrefix_.insert(helperPrefix_.end(), {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                               "mount -t tmpfs tmpfs /run/systemd && exec \"$@\"", "sh"});
    helper_ = &startHelper();
    Client client(helper_->socketPath());
    const auto started = parsed(client.ask(startRequest("global", true, false)));
    ASSERT_EQ(started["result"].value("state", ""), "connected") << started.dump() << "\n" << helper_->log();
    ASSERT_EQ(probe(blockedAddress, otherPort), "refused");
  }

  void TearDown() override {
    NexgateTunnel::TearDown();
    cgroup_.reset();
  }

  void expectStillGuarding() {
    EXPECT_FALSE(helper_->waitForExit(0ms)) << "the helper has ended\n" << helper_->log();
    EXPECT_EQ(cgroup_->outOfMemoryKills(), 0u);
    Client client(helper_->socketPath());
    const auto status = parsed(client.ask("{\"cmd\":\"status\"}\n"))["result"];
    EXPECT_EQ(status.value("state", ""), "connected") << status.dump();
    EXPECT_EQ(status.value("kill_switch", false), true) << status.dump();
    EXPECT_NE(clientTables().find("tun-ks"), std::string::npos);
    EXPECT_EQ(probe(blockedAddress, otherPort), "refused");
    EXPECT_EQ(probe(nodeAddress, nodePort), "ok");
    const auto lastError = helper_->executable().parent_path() / "last-error.txt";
    if (std::filesystem::exists(lastError)) {
      EXPECT_LT(std::filesystem::file_size(lastError), 1024u);
    }
  }

  void withstandEveryAttackAs(uid_t user) {
    for (const Attack& attack : attacks()) {
      SCOPED_TRACE(attack.name);
      {
        const Attacker attacker(helper_->socketPath(), user, attack.lines);
        ASSERT_TRUE(attacker.sent());
        // The helper has read every line by now; give it a moment to build from them.
        std::this_thread::sleep_for(500ms);
        expectStillGuarding();
      }
      expectStillGuarding();
    }
    std::cout << "peak memory of the helper and engine: " << cgroup_->peakMemoryBytes() / (1 << 20) << " MiB"
              << (cgroup_->boundsTasks() ? ", tasks bounded too" : ", tasks not bounded on this machine") << "\n";
  }

  // Whether the helper answers a status request of that user (asked from a child that became it).
  bool answersStatusTo(uid_t user) const {
    const pid_t child = ::fork();
    if (child == 0) {
      if (!becomeUser(user)) ::_exit(2);
      Client client(helper_->socketPath());
      const auto answer = client.ask("{\"cmd\":\"status\"}\n");
      ::_exit(answer && answer->find("\"connected\"") != std::string::npos ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::unique_ptr<ResourceCgroup> cgroup_;
  NexgateProcess* helper_ = nullptr;
};

TEST_F(NexgateUnderAttack, RootCannotBringTheKillSwitchDown) { withstandEveryAttackAs(0); }

TEST_F(NexgateUnderAttack, AServedUserCannotBringTheKillSwitchDown) {
  ASSERT_TRUE(answersStatusTo(unprivilegedUser)) << "the user must be served for the attack to count\n"
                                                  << helper_->log();
  withstandEveryAttackAs(unprivilegedUser);
}

}  // namespace
}  // namespace nexgate
