/*
 * Tests the Unix socket listener with real sockets in a temporary folder, with clients from the
 * same process or from forked children that first change their user or groups. The fixture points
 * NEXGATE_PIPE_DIR at that folder, so listenPipe and socketPath meet at the same file, and
 * roundTrip proves that a listener really serves. The tests cover how the socket file is created,
 * replaced and removed, what close does to accept and to open connections, and what is learned
 * about a peer.
 */
#include "helper/platform/linux/unix_socket_listener.h"
#include "helper/platform/pipe_transport.h"
#include "helper/tests/platform_test_support.h"
#include "helper/tests/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nexgate {
namespace {

namespace fs = std::filesystem;
using testing::connectUnix;

class PipeListenerTest : public ::testing::Test {
 protected:
  PipeListenerTest() : environment_("NEXGATE_PIPE_DIR", folder_.path().string()) {
    // Other users must be able to reach the socket inside the folder.
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  static std::string socketPath() { return pipeLocation(pipeName); }

  // One client request and answer through the listener: what the client got back.
  static std::string roundTrip(PipeListener& listener) {
    // The kernel completes the connection through the listen queue before accept is called, so
    // client and server can take turns on one thread without a deadlock.
    const int client = connectUnix(socketPath());
    if (client < 0) return "connect failed";
    const auto connection = listener.accept();
    std::string answer;
    if (connection && ::write(client, "ping", 4) == 4) {
      char buffer[16];
      const std::ptrdiff_t received = connection->read(buffer, sizeof buffer);
      if (received > 0 && connection->writeAll(std::string(buffer, static_cast<std::size_t>(received)) + " back")) {
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got > 0) answer.assign(buffer, static_cast<std::size_t>(got));
      }
    }
    ::close(client);
    return answer;
  }

  // Declared before environment_, whose initialiser reads the folder's path; members are built in
  // this order.
  testing::TemporaryDirectory folder_;
  testing::ScopedEnvironment environment_;
};

TEST_F(PipeListenerTest, SocketFileIsOpenToEveryLocalUserWhateverTheUmask) {
  const mode_t before = ::umask(0077);
  const ListenResult result = listenPipe(pipeName);
  // umask returns the mask it replaces, so this call both restores the old one and shows what
  // listenPipe left in place.
  const mode_t during = ::umask(before);
  ASSERT_TRUE(result.listener) << result.error;
  EXPECT_EQ(during, 0077u) << "the process umask must be restored";

  struct stat info {};
  ASSERT_EQ(::lstat(socketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // With the umask at 0077 a plain bind would leave no rights for group and others, so 0666 shows
  // that the mode isn't left to the umask.
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(roundTrip(*result.listener), "ping back");
}

TEST_F(PipeListenerTest, ReplacesWhatAnEarlierRunLeftBehindWithoutFollowingSymlinks) {
  const fs::path victim = folder_ / "victim";
  const fs::path elsewhere = folder_ / "elsewhere.sock";
  struct Leftover {
    const char* name;
    std::function<void(const std::string& path)> plant;
  };
  // Closing a bound socket leaves its file on disk, which is how the first case gets a socket
  // without a listener.
  const Leftover leftovers[] = {
      {"socket nobody listens on", [](const std::string& path) { ::close(testing::boundUnixSocket(path, SOCK_STREAM)); }},
      {"regular file", [](const std::string& path) { testing::writeFile(path, "old"); }},
      {"symlink to a file", [&](const std::string& path) { fs::create_symlink(victim, path); }},
      {"symlink to a live socket", [&](const std::string& path) { fs::create_symlink(elsewhere, path); }},
  };

  testing::writeFile(victim, "keep");
  // Mode 0600 differs from the 0666 given to the socket, so a chmod that followed the symlink
  // would show at the end.
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  // With a live server behind the symlink, a liveness check that followed it would take the path
  // for a running helper and refuse to start.
  const int liveServer = testing::boundUnixSocket(elsewhere.string(), SOCK_STREAM);
  ASSERT_EQ(::listen(liveServer, 4), 0);

  for (const Leftover& leftover : leftovers) {
    SCOPED_TRACE(leftover.name);
    leftover.plant(socketPath());
    const ListenResult result = listenPipe(pipeName);
    ASSERT_TRUE(result.listener) << result.error;
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(socketPath())));
    EXPECT_EQ(roundTrip(*result.listener), "ping back");
    // Close removes the socket file and so frees the path for the next leftover; create_symlink
    // throws when the name exists.
    result.listener->close();
  }
  EXPECT_EQ(testing::readFile(victim), "keep");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_socket(elsewhere));
  ::close(liveServer);
}

TEST_F(PipeListenerTest, RefusesToStartBesideALiveHelper) {
  const ListenResult first = listenPipe(pipeName);
  ASSERT_TRUE(first.listener) << first.error;

  const ListenResult second = listenPipe(pipeName);
  EXPECT_FALSE(second.listener);
  EXPECT_EQ(second.error, "another helper is already listening on " + socketPath());

  // The connect succeeds without an accept because the connection waits in the listen queue.
  const int client = connectUnix(socketPath());
  EXPECT_GE(client, 0) << "the first helper must keep its socket";
  ::close(client);
}

TEST_F(PipeListenerTest, PathTooLongForASocketAddressIsAnError) {
  // The folder alone is 5 + 120 = 125 characters, while a Linux socket address holds 108 bytes of
  // path.
  const testing::ScopedEnvironment longFolder("NEXGATE_PIPE_DIR", "/tmp/" + std::string(120, 'x'));
  const ListenResult result = listenPipe(pipeName);
  EXPECT_FALSE(result.listener);
  EXPECT_THAT(result.error, ::testing::HasSubstr("does not fit"));
}

TEST_F(PipeListenerTest, CloseFromAnotherThreadEndsABlockedAcceptAndRemovesTheSocket) {
  const ListenResult result = listenPipe(pipeName);
  ASSERT_TRUE(result.listener) << result.error;
  PipeListener& listener = *result.listener;

  bool gotNull = false;
  std::thread acceptor([&] { gotNull = listener.accept() == nullptr; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it block first, usually
  // Whether the acceptor already blocks or has yet to call accept, it must get null; the sleep
  // only makes the first case likely.
  listener.close();
  acceptor.join();

  EXPECT_TRUE(gotNull);
  // After close, accept has to return null instead of blocking, and a further close has to be
  // harmless.
  EXPECT_EQ(listener.accept(), nullptr);
  listener.close();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
  EXPECT_EQ(connectUnix(socketPath()), -1);
}

TEST_F(PipeListenerTest, ConnectionAcceptedBeforeCloseStaysUsable) {
  const ListenResult result = listenPipe(pipeName);
  ASSERT_TRUE(result.listener) << result.error;
  const int client = connectUnix(socketPath());
  ASSERT_GE(client, 0);
  const auto connection = result.listener->accept();
  ASSERT_TRUE(connection);
  result.listener->close();

  EXPECT_TRUE(connection->writeAll("still here"));
  char buffer[16];
  EXPECT_EQ(::read(client, buffer, sizeof buffer), 10);
  ::close(client);
  // The client has closed, so reading reports end of stream as 0 rather than an error.
  EXPECT_EQ(connection->read(buffer, sizeof buffer), 0);
  EXPECT_FALSE(connection->writeAll("gone")) << "a vanished peer is an error, not a signal";
}

TEST_F(PipeListenerTest, CloseLeavesAFileThatIsNoLongerOurs) {
  const ListenResult result = listenPipe(pipeName);
  ASSERT_TRUE(result.listener) << result.error;
  fs::remove(socketPath());
  testing::writeFile(socketPath(), "newcomer");

  // The path now names a file the listener didn't create, so removing it by name alone would
  // delete the newcomer's.
  result.listener->close();
  EXPECT_EQ(testing::readFile(socketPath()), "newcomer");
}

TEST_F(PipeListenerTest, RefusedPeerGetsNoAnswerAndAcceptMovesOnToTheNext) {
  std::mutex mutex;
  std::vector<uid_t> asked;
  const ListenResult result = listenUnixSocket(socketPath(), [&](uid_t uid) {
    std::lock_guard lock(mutex);
    asked.push_back(uid);
    return uid == 0;
  });
  ASSERT_TRUE(result.listener) << result.error;

  ::testing::internal::CaptureStderr();
  std::unique_ptr<PipeConnection> accepted;
  std::thread acceptor([&] { accepted = result.listener->accept(); });

  const std::string path = socketPath();
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id has left 0, the process may no longer change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = connectUnix(path);
    if (fd < 0) ::_exit(2);
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 1);  // closed without a word
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child's exit code tells which step failed: 3 the change of user, 2 the connect, 1 an
  // answer or a timeout.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  const int rootClient = connectUnix(path);
  // Accept returns only for the second client; joining here also makes accepted and asked ready to
  // read.
  acceptor.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(accepted) << "a refused peer must not end accepting";
  EXPECT_EQ(asked, (std::vector<uid_t>{65534, 0}));
  EXPECT_THAT(log, ::testing::HasSubstr("pipe: refused peer uid 65534"));
  ::close(rootClient);
}

// Files are read for a peer with the groups it held when it connected: a
// process that dropped a group must not get it back through the helper.
TEST_F(PipeListenerTest, PeerCarriesTheGroupsItConnectedWith) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set a client's groups";
  const ListenResult result = listenUnixSocket(socketPath(), [](uid_t) { return true; });
  ASSERT_TRUE(result.listener) << result.error;
  std::vector<std::uint32_t> many;
  for (std::uint32_t gid = 4601; gid <= 4700; ++gid) many.push_back(gid);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> groups;
  };
  const Case cases[] = {
      {"all groups dropped", {}},
      {"one kept of two", {4601}},
      {"more than a first guess of the count", many},
  };
  const std::string path = socketPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists are built before the fork, so the child need not allocate memory for them.
    const std::vector<gid_t> groups(c.groups.begin(), c.groups.end());
    const std::vector<gid_t> held = {4601, 4602};
    const pid_t child = ::fork();
    if (child == 0) {
      // Raw calls: only system calls after fork.
      if (::syscall(SYS_setgroups, held.size(), held.data()) != 0 ||
          ::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) {
        ::_exit(3);
      }
      const int fd = connectUnix(path);
      if (fd < 0) ::_exit(2);
      char byte = 0;
      ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 1);  // until the helper's side closes
    }
    std::unique_ptr<PipeConnection> connection = result.listener->accept();
    ASSERT_TRUE(connection && connection->peer());
    EXPECT_EQ(connection->peer()->groups, c.groups);
    // The child sits in read until this side closes; without the reset, waitpid would wait for
    // ever.
    connection.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
}

}  // namespace
}  // namespace nexgate
