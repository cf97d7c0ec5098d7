#include "client/updates/download_resume.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

namespace orbiq::updates {
namespace {

constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max() - 1;  // marks "no start"

TEST(DownloadResumeTest, ReadsTheStartOfAContentRange) {
  const struct {
    const char* value;
    std::uint64_t start;  // `none` when the value gives none
  } cases[] = {
      {"bytes 1000-1999/2000", 1000},
      {"  bytes 0-9/10 ", 0},
      {"bytes 1000-", 1000},
      {"bytes 1000-*/2000", 1000},
      {"bytes */2000", none},
      {"bytes=1000-", none},
      {"Bytes 1000-1999/2000", none},
      {"bytes  1000-1999/2000", none},
      {"bytes -1000/2000", none},
      {"bytes 1000", none},
      {"bytes 10x0-1999/2000", none},
      {"", none},
      // Too long for 64 bits: it matches, but can never equal a partial file's length.
      {"bytes 99999999999999999999999-1/2", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& item : cases) {
    const std::optional<std::uint64_t> start = contentRangeStart(item.value);
    if (item.start == none) {
      EXPECT_FALSE(start.has_value()) << item.value;
    } else {
      EXPECT_EQ(start, item.start) << item.value;
    }
  }
}

TEST(DownloadResumeTest, KeepsOnlyAPartialFileShorterThanTheInstaller) {
  EXPECT_EQ(resumableLength(std::nullopt, 5000), 0u);
  EXPECT_EQ(resumableLength(0, 5000), 0u);
  EXPECT_EQ(resumableLength(1, 5000), 1u);
  EXPECT_EQ(resumableLength(1000, 5000), 1000u);
  EXPECT_EQ(resumableLength(4999, 5000), 4999u);
  EXPECT_EQ(resumableLength(5000, 5000), 0u);
  EXPECT_EQ(resumableLength(7000, 5000), 0u);
  EXPECT_EQ(rangeFrom(1000), "bytes=1000-");
}

TEST(DownloadResumeTest, ResumesOnlyWhereTheServerAnsweredTheAskedRange) {
  const struct {
    const char* what;
    std::uint64_t existing;  // the partial length a range was asked from; 0: none asked
    int status;
    std::optional<std::uint64_t> rangeStart;
    std::uint64_t offset;
    bool startOver;
  } cases[] = {
      {"honoured range", 1000, 206, 1000, 1000, false},
      {"206 without content-range", 1000, 206, std::nullopt, 1000, false},
      {"whole file instead", 1000, 200, std::nullopt, 0, false},
      {"whole file with a stray range", 1000, 200, 1000, 0, false},
      {"206 from zero", 1000, 206, 0, 0, true},
      {"206 from elsewhere", 1000, 206, 1500, 0, true},
      {"206 start past 64 bits", 1000, 206, std::numeric_limits<std::uint64_t>::max(), 0, true},
      {"nothing asked, 200", 0, 200, std::nullopt, 0, false},
      {"nothing asked, 206 anyway", 0, 206, 0, 0, false},
      {"range at the size", 5000, 206, 5000, 0, true},
  };
  for (const auto& item : cases) {
    const ResumePlan plan = planResume(item.existing, 5000, item.status, item.rangeStart);
    EXPECT_EQ(plan.offset, item.offset) << item.what;
    EXPECT_EQ(plan.startOver, item.startOver) << item.what;
  }
}

// A range of a compressed copy counts compressed bytes: it cannot continue
// the plain bytes on disk. A whole answer is unpacked on the way and is fine.
TEST(DownloadResumeTest, ResumesOnlyFromAnAnswerInPlainBytes) {
  const struct {
    std::optional<std::string_view> encoding;
    int status;
    std::uint64_t offset;
    bool startOver;
  } cases[] = {
      {std::nullopt, 206, 1000, false}, {"identity", 206, 1000, false}, {" Identity ", 206, 1000, false},
      {"", 206, 1000, false},           {"gzip", 206, 0, true},         {"br", 206, 0, true},
      {"gzip", 200, 0, false},
  };
  for (const auto& item : cases) {
    const ResumePlan plan = planResume(1000, 5000, item.status, 1000, item.encoding);
    const std::string what = std::string(item.encoding.value_or("none")) + " " + std::to_string(item.status);
    EXPECT_EQ(plan.offset, item.offset) << what;
    EXPECT_EQ(plan.startOver, item.startOver) << what;
  }
}

}  // namespace
}  // namespace orbiq::updates
