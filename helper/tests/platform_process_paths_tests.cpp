/*
 * Checks that executablePath gives the absolute path of an existing regular file with the test
 * program's name, so renaming that program means changing the expected name here.
 */
#include "helper/platform/process_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nexgate {
namespace {

TEST(ExecutablePath, NamesThisTestProgramByItsAbsolutePath) {
  const std::optional<std::string> path = executablePath();
  ASSERT_TRUE(path);
  const std::filesystem::path program(*path);
  EXPECT_TRUE(program.is_absolute());
  EXPECT_EQ(program.filename(), "helper_platform_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(program));
}

}  // namespace
}  // namespace nexgate
