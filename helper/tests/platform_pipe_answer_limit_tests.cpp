#include "helper/platform/linux/unix_socket_listener.h"
#include "helper/platform/pipe_transport.h"
#include "helper/tests/platform_test_support.h"
#include "helper/tests/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace nexgate {
namespace {

using namespace std::chrono_literals;

// A client that sends requests and never reads fills the socket's buffers;
// the helper's write must then give up instead of holding the connection,
// its thread and its buffers for ever.
TEST(PipeAnswerLimit, AClientThatNeverReadsIsGivenUpAfterTheTimeLimit) {
  testing::TemporaryDirectory folder;
  const std::string path = (folder.path() / "answer-limit.sock").string();
  const ListenResult result = listenUnixSocket(path, [](uid_t) { return true; }, 300ms);
  ASSERT_TRUE(result.listener) << result.error;
  const int client = testing::connectUnix(path);
  ASSERT_GE(client, 0);
  const auto connection = result.listener->accept();
  ASSERT_TRUE(connection);

  // Far more than the socket buffers hold.
  const std::string answer(16 << 20, 'a');
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection->writeAll(answer));
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 300ms) << "gave up before the client had its time";
  EXPECT_LT(took, 30s);

  // A client that reads gets everything, however long it is.
  const int reader = testing::connectUnix(path);
  ASSERT_GE(reader, 0);
  const auto served = result.listener->accept();
  ASSERT_TRUE(served);
  std::size_t received = 0;
  std::thread drain([&] {
    char buffer[65536];
    for (ssize_t got; received < answer.size() && (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
      received += static_cast<std::size_t>(got);
    }
  });
  EXPECT_TRUE(served->writeAll(answer));
  drain.join();
  EXPECT_EQ(received, answer.size());
  ::close(reader);
  ::close(client);
}

}  // namespace
}  // namespace nexgate
