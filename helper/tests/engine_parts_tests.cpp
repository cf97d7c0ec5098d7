/*
 * Checks the buffer that keeps the newest output bytes, and the search for the engine program in a
 * folder. The buffer gets writes that fit, that cross its limit and that exceed it in one go, and
 * must report each as taken in full. The search runs on a fresh temporary folder per case, filled
 * with the files and folders the case lists.
 */
#include "helper/engine/engine_binary.h"
#include "helper/engine/limited_writer.h"
#include "helper/platform/program_file.h"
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
  // With "abc" held, capacity - 2 more bytes make capacity + 1, so exactly one byte, the 'a',
  // falls out.
  EXPECT_EQ(writer.write(block), block.size());
  EXPECT_EQ(writer.text(), "bc" + block);

  // One write larger than the whole buffer.
  std::string big;
  // Nine bytes a round make 9,000, which has to exceed the capacity because the subtraction below
  // is unsigned. The changing digit exposes a tail taken from the wrong place.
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
  // The names of this system, and the other system's, which never count.
  const std::vector<std::string> names = engineProgramNames();
  ASSERT_EQ(names.size(), 2u);
  const std::string engine = names[0];
  const std::string singBox = names[1];
#ifdef _WIN32
  const std::vector<std::string> foreignNames{"engine", "sing-box"};
#else
  const std::vector<std::string> foreignNames{"engine.exe", "sing-box.exe"};
#endif
  // The expected pointers borrow from engine and singBox, which must outlive this table.
  const std::vector<Case> cases = {
      {"both present", {engine, singBox}, {}, engine.c_str()},
      {"only sing-box", {singBox}, {}, singBox.c_str()},
      {"folder named engine", {singBox}, {engine}, singBox.c_str()},
      {"nothing", {}, {}, nullptr},
      {"only folders", {}, {engine, singBox}, nullptr},
      {"the other system's names do not count here", foreignNames, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory folder;
    for (const auto& file : c.files) testing::writeFile(folder / file, "#!/bin/sh\n");
    for (const auto& sub : c.folders) std::filesystem::create_directory(folder / sub);
    const EngineBinary found = engineBinary(folder.path().string());
    if (c.expected == nullptr) {
      ASSERT_TRUE(found.error);
      EXPECT_EQ(found.error->message(), "engine_failed: engine binary missing");
    } else {
      EXPECT_FALSE(found.error);
      EXPECT_EQ(found.path, (folder / c.expected).string());
    }
  }
}

}  // namespace
}  // namespace nexgate
