/*
 * Runs LineReader over connections held in memory and checks how it splits bytes into lines, where
 * it stops and what it charges to a budget. Tests about framing, limits and read errors collect
 * their results through readAll. Those about unread input and shared memory call readLine
 * themselves, since they look at the state between calls.
 */
#include "helper/protocol/line_reader.h"
#include "helper/tests/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace nexgate {
namespace {

using Status = LineReader::Status;
using testing::MemoryConnection;

struct Read {
  Status status;
  std::string line;
};

// Reads until the first status other than line and keeps that one as well, so three lines give
// four entries.
std::vector<Read> readAll(MemoryConnection& connection, std::size_t bufferBytes, std::size_t maximum) {
  LineReader reader(connection, bufferBytes);
  std::vector<Read> reads;
  for (;;) {
    Read read{};
    read.status = reader.readLine(read.line, maximum);
    reads.push_back(read);
    if (read.status != Status::line) return reads;
  }
}

// All carriage returns directly before a line feed are dropped, so bc\r\r\n gives bc. The last
// piece has no line feed and keeps its carriage return.
TEST(LineReader, FramesLinesWhateverTheChunkAndBufferSizes) {
  const std::string stream = "a\r\n\r\n  \nbc\r\r\n\ndef\r";
  const std::vector<std::string> expected = {"a", "", "  ", "bc", "", "def\r"};
  for (std::size_t bufferBytes : {1u, 2u, 3u, 7u, 64u}) {
    for (std::size_t chunkBytes : {1u, 4u, 100u}) {
      MemoryConnection connection;
      for (std::size_t i = 0; i < stream.size(); i += chunkBytes) connection.chunks.push_back(stream.substr(i, chunkBytes));
      const auto reads = readAll(connection, bufferBytes, 100);
      // A wrong count must stop the test here, because the loop below indexes reads by the
      // expected size.
      ASSERT_EQ(reads.size(), expected.size() + 1) << bufferBytes << "/" << chunkBytes;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reads[i].status, Status::line);
        EXPECT_EQ(reads[i].line, expected[i]);
      }
      EXPECT_EQ(reads.back().status, Status::endOfStream);
    }
  }
}

// abcd passes without a line feed but fails with one, which is the fifth byte. readAll stops at
// tooLong, so the final ab of the last case is not read.
TEST(LineReader, LengthLimitCountsTheLineFeed) {
  struct Case {
    std::string input;
    std::vector<Status> statuses;
  };
  // Maximum 4 bytes, line feed included; an unterminated last line counts its bytes only.
  const std::vector<Case> cases = {
      {"abc\n", {Status::line, Status::endOfStream}},
      {"abcd\n", {Status::tooLong}},
      {"abcd", {Status::line, Status::endOfStream}},
      {"abcde", {Status::tooLong}},
      {"ab\nabcdefgh\nab\n", {Status::line, Status::tooLong}},
  };
  for (const Case& c : cases) {
    for (std::size_t bufferBytes : {2u, 16u}) {
      MemoryConnection connection(c.input);
      const auto reads = readAll(connection, bufferBytes, 4);
      std::vector<Status> statuses;
      for (const auto& read : reads) statuses.push_back(read.status);
      EXPECT_EQ(statuses, c.statuses) << c.input << " buffer " << bufferBytes;
    }
  }
}

TEST(LineReader, StopsReadingOnceTheLineIsTooLong) {
  MemoryConnection connection;
  connection.chunks = {"aaaa", "aaaa", "never read"};
  LineReader reader(connection, 4);
  std::string line;
  // After the first chunk 4 bytes are known and the limit of 6 still holds; the second makes 8, so
  // the third must remain queued.
  EXPECT_EQ(reader.readLine(line, 6), Status::tooLong);
  EXPECT_EQ(connection.chunks.back(), "never read");
}

// At a normal end of stream the text partial would be handed over as a last line; after a read
// error it is not.
TEST(LineReader, ReadErrorDropsAPartialLine) {
  MemoryConnection connection("ok\npartial");
  connection.failAtEnd = true;
  const auto reads = readAll(connection, 64, 100);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].line, "ok");
  EXPECT_EQ(reads[1].status, Status::readError);
}

TEST(LineReader, LinesBeyondTheBufferArePaidFromTheSharedBudget) {
  // Room for one line of the largest size (4096) and a little more.
  MemoryBudget budget(6000);
  MemoryConnection first(std::string(600, 'a') + "\n" + "short\n");
  MemoryConnection second(std::string(600, 'b') + "\n");
  LineReader firstReader(first, 16, &budget);
  LineReader secondReader(second, 16, &budget);
  std::string firstLine;
  std::string secondLine;
  // The line of 600 bytes outgrows the buffer of 16 and is charged 4096, which leaves 1904 of
  // 6000, too little for the second reader's 4096.
  ASSERT_EQ(firstReader.readLine(firstLine, 4096), Status::line);
  EXPECT_EQ(firstLine.size(), 600u);
  EXPECT_EQ(budget.left(), 6000u - 4096u) << "a line beyond the buffer holds room for the largest line";
  // Two such lines at once do not fit: the second connection is refused, not the service.
  EXPECT_EQ(secondReader.readLine(secondLine, 4096), Status::overBudget);
  firstReader.freeLine(firstLine);
  firstReader.settle();
  EXPECT_EQ(budget.left(), 6000u) << "an answered line gives its memory back";
  ASSERT_EQ(firstReader.readLine(firstLine, 4096), Status::line);
  EXPECT_EQ(firstLine, "short") << "short lines live in the read buffer's share for free";
  EXPECT_EQ(budget.left(), 6000u);

  MemoryConnection third(std::string(600, 'c') + "\n");
  {
    // Neither freeLine nor settle is called here: the refund comes when the reader goes out of
    // scope.
    LineReader thirdReader(third, 16, &budget);
    std::string thirdLine;
    ASSERT_EQ(thirdReader.readLine(thirdLine, 4096), Status::line) << "alone, the largest line still passes";
  }
  EXPECT_EQ(budget.left(), 6000u) << "a closed connection gives back what it held";
}

}  // namespace
}  // namespace nexgate
