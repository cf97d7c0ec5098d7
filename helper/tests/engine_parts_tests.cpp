/*
 * Checks three small helpers of the engine code: a writer that keeps the newest bytes of a stream,
 * the search for the engine program in a folder, and the lookup of network interfaces with the
 * wait for one to vanish. The tests share no state. The program search runs a table of cases, each
 * in a fresh temporary folder, and the interface tests count on the machine's loopback interface
 * lo.
 */
#include "helper/engine/engine_binary.h"
#include "helper/engine/limited_writer.h"
#include "helper/engine/tun_interface.h"
#include "helper/tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace nexgate {
namespace {

using testing::TemporaryDirectory;

TEST(LimitedWriter, KeepsTheLastBytesAndReportsFullCounts) {
  LimitedWriter writer;
  EXPECT_EQ(writer.text(), "");
  EXPECT_EQ(writer.write("abc"), 3u);
  EXPECT_EQ(writer.write(""), 0u);
  EXPECT_EQ(writer.text(), "abc");

  // Crossing the limit across writes keeps the newest bytes, in order.
  std::string block(LimitedWriter::capacity - 2, 'x');
  // The buffer already holds abc, so this makes capacity + 1 bytes: the a falls out at the front
  // and bc stays ahead of the block.
  EXPECT_EQ(writer.write(block), block.size());
  EXPECT_EQ(writer.text(), "bc" + block);

  // One write larger than the whole buffer.
  std::string big;
  // Each round adds 9 bytes, 9000 in all; the substr below needs a capacity no larger than that.
  for (int i = 0; i < 1000; ++i) big += std::to_string(i % 10) + "abcdefgh";
  EXPECT_EQ(writer.write(big), big.size());
  EXPECT_EQ(writer.text(), big.substr(big.size() - LimitedWriter::capacity));
}

TEST(EngineBinary, PrefersEngineAndSkipsFolders) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    const char* expected;  // nullptr: missing
  };
  const std::vector<Case> cases = {
      {"both present", {"engine", "sing-box"}, {}, "engine"},
      {"only sing-box", {"sing-box"}, {}, "sing-box"},
      {"folder named engine", {"sing-box"}, {"engine"}, "sing-box"},
      {"nothing", {}, {}, nullptr},
      {"only folders", {}, {"engine", "sing-box"}, nullptr},
      {"Windows names do not count here", {"engine.exe", "sing-box.exe"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory folder;
    for (const auto& file : c.files) testing::writeFile(folder / file, "#!/bin/sh\n");
    for (const auto& sub : c.folders) std::filesystem::create_directory(folder / sub);
    const EngineBinary found = engineBinary(folder.path().string());
    if (c.expected == nullptr) {
      // Ends the test here if there is no error, since the next line reads through it.
      ASSERT_TRUE(found.error);
      EXPECT_EQ(found.error->message(), "engine_failed: engine binary missing");
    } else {
      EXPECT_FALSE(found.error);
      EXPECT_EQ(found.path, (folder / c.expected).string());
    }
  }
}

TEST(TunInterface, LooksUpByNameAndReportsMissingOnes) {
  EXPECT_FALSE(tunIndex(""));
  EXPECT_FALSE(tunIndex("nx-no-such-if"));
  const auto loopback = tunIndex("lo");
  ASSERT_TRUE(loopback);
  // Index 0 means no interface to the system, so a found one has to be above it.
  EXPECT_GT(*loopback, 0u);

}

TEST(TunInterface, WaitTunGoneReturnsForMissingAndEmptyNames) {
  waitTunGone("", std::chrono::seconds(5));
  waitTunGone("nx-no-such-if", std::chrono::seconds(5));
  // An interface that stays only holds the caller until the limit.
  const auto begin = std::chrono::steady_clock::now();
  waitTunGone("lo", std::chrono::milliseconds(200));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace nexgate
