// Preparing the installer against the development control plane: reuse,
// resume after a cut, every way a server can answer a range, and the checks
// that keep a wrong or oversized file from being kept.
#include "client/updates/testing/update_stand.h"

#include "client/testing/run_task.h"
#include "client/updates/update_error.h"

#include "common/base64.h"
#include "common/sha256.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace orbiq::updates {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::UpdateStand;
using testing_support::runTask;

constexpr const char* installerPath = "/releases/orbiq-setup.exe";
constexpr std::size_t installerSize = 3 << 20;

std::string readFile(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The UpdateError a preparation ends with; a test failure when it ends otherwise.
UpdateError updateFailure(UpdateService& service, VerifiedRelease release) {
  try {
    runTask(service.prepareInstaller(std::move(release)));
  } catch (const UpdateError& error) {
    return error;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not an UpdateError: " << error.what();
    return UpdateError("none", error.what());
  }
  ADD_FAILURE() << "no UpdateError";
  return UpdateError("none", "");
}

// The value of one header in each installer request ("" for none).
std::vector<std::string> headersAsked(UpdateStand& stand, const char* name) {
  std::vector<std::string> values;
  for (const json& request : stand.requestsFor(installerPath)) {
    std::string value;
    for (const json& header : request["headers"]) {
      if (header[0] == name) value = header[1];
    }
    values.push_back(value);
  }
  return values;
}

// The "Range" each installer request carried ("" for none).
std::vector<std::string> rangesAsked(UpdateStand& stand) { return headersAsked(stand, "Range"); }

class InstallerDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    published_ = stand_.release({{"installer_size", installerSize}});
    release_ = stand_.verifiedRelease();
  }

  fs::path installer() const { return stand_.updatesFolder() / ("update-" + release_.sha256 + ".exe"); }
  fs::path partial() const { return stand_.updatesFolder() / ("update-" + release_.sha256 + ".part"); }
  fs::path prepare() { return runTask(stand_.service().prepareInstaller(release_)); }

  void expectInstalled() {
    EXPECT_EQ(sha256Hex(readFile(installer())), release_.sha256);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(stand_.service().progress().has_value());
  }

  UpdateStand stand_;
  json published_;
  VerifiedRelease release_{stand_.verifiedRelease()};
};

TEST_F(InstallerDownloadTest, DownloadsChecksAndThenReusesTheInstaller) {
  EXPECT_EQ(prepare(), installer());
  expectInstalled();
  // Progress went from 0 upwards to the whole and back to none.
  const auto& seen = stand_.progressSeen();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen[seen.size() - 2], 1.0);
  EXPECT_FALSE(seen.back().has_value());
  for (std::size_t index = 1; index + 1 < seen.size(); ++index) EXPECT_LE(*seen[index - 1], *seen[index]);

  // A valid installer in the folder is taken as it is: no request.
  EXPECT_EQ(prepare(), installer());
  EXPECT_EQ(rangesAsked(stand_).size(), 1u);
}

TEST_F(InstallerDownloadTest, ACutTransferKeepsThePartFileAndTheNextAttemptResumes) {
  stand_.release({{"cut_transfers", 1}});
  const UpdateError cut = updateFailure(stand_.service(), release_);
  EXPECT_EQ(cut.code(), "download_interrupted");
  EXPECT_EQ(cut.text(), "下载中断，再次点击会从断点继续");
  EXPECT_FALSE(stand_.service().progress().has_value());
  EXPECT_FALSE(fs::exists(installer()));
  const std::uint64_t kept = fs::file_size(partial());
  EXPECT_EQ(kept, installerSize / 2);

  EXPECT_EQ(prepare(), installer());
  expectInstalled();
  EXPECT_EQ(rangesAsked(stand_), (std::vector<std::string>{"", "bytes=" + std::to_string(kept) + "-"}));
}

TEST_F(InstallerDownloadTest, EveryAnswerToARangeEndsInTheRightFile) {
  const struct {
    const char* range;  // how the server answers
    std::vector<std::string> asked;
  } cases[] = {
      {"honour", {"bytes=1000-"}},          // appended to the part file
      {"ignore", {"bytes=1000-"}},          // 200 with everything: written from the start
      {"from_zero", {"bytes=1000-", ""}},  // 206 for another range: deleted, asked again without one
  };
  // The true first 1,000 bytes, so that only a correct append or rewrite passes the check.
  const std::string head = readFile(prepare()).substr(0, 1000);
  for (const auto& item : cases) {
    fs::remove(installer());
    std::ofstream(partial(), std::ios::binary) << head;
    stand_.dev("POST", "/__dev/reset");  // clears the log
    stand_.release({{"installer_size", installerSize}, {"range", item.range}});
    EXPECT_EQ(prepare(), installer()) << item.range;
    expectInstalled();
    EXPECT_EQ(rangesAsked(stand_), item.asked) << item.range;
  }
}

// A server with a compressed copy counts ranges in compressed bytes: a resume
// must ask for the plain file, and a compressed answer to it starts over.
TEST_F(InstallerDownloadTest, AResumeFromACompressingServerStillEndsInTheRightFile) {
  const struct {
    const char* encoding;
    std::vector<bool> ranged;  // per installer request
  } cases[] = {
      {"gzip_when_accepted", {false, true}},
      {"gzip_always", {false, true, false}},  // compressed anyway: deleted, asked again without a range
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.encoding);
    fs::remove(installer());
    stand_.dev("POST", "/__dev/reset");
    stand_.release({{"installer_size", installerSize}, {"encoding", item.encoding}, {"cut_transfers", 1}});
    EXPECT_EQ(updateFailure(stand_.service(), release_).code(), "download_interrupted");
    ASSERT_TRUE(fs::exists(partial()));
    EXPECT_EQ(prepare(), installer());
    expectInstalled();
    const std::vector<std::string> ranges = rangesAsked(stand_);
    const std::vector<std::string> encodings = headersAsked(stand_, "Accept-Encoding");
    ASSERT_EQ(ranges.size(), item.ranged.size());
    for (std::size_t index = 0; index < ranges.size(); ++index) {
      EXPECT_EQ(!ranges[index].empty(), item.ranged[index]) << index;
      // Only a ranged request gives up compression.
      EXPECT_EQ(encodings[index] == "identity", item.ranged[index]) << index << ": " << encodings[index];
    }
  }
}

// Whatever is left at the partial file's name that is not a plain file of
// ours is cleared away, not written through.
TEST_F(InstallerDownloadTest, AStaleEntryAtThePartNameIsRemoved) {
  const fs::path outside = stand_.updatesFolder().parent_path() / "outside.bin";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(partial() / "inner"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(partial().c_str(), 0600), 0); }},
      {"a link to a file elsewhere", [&] { fs::create_symlink(outside, partial()); }},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    fs::create_directories(stand_.updatesFolder());
    std::ofstream(outside, std::ios::binary) << std::string(1000, 'o');
    item.make();
    stand_.dev("POST", "/__dev/reset");
    stand_.release({{"installer_size", installerSize}});
    EXPECT_EQ(runTask(stand_.service().prepareInstaller(release_), std::chrono::seconds(20)), installer());
    expectInstalled();
    EXPECT_EQ(rangesAsked(stand_), std::vector<std::string>{""});
    EXPECT_EQ(readFile(outside), std::string(1000, 'o'));
    fs::remove(installer());
  }
}

// A file system of 1 MiB mounted at a folder, seen by this thread and the
// workers it starts (a mount namespace of their own); needs root.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(fs::path at) : at_(std::move(at)) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    fs::create_directories(at_);
    mounted_ = ::mount("orbiq-small", at_.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(InstallerDownloadTest, AFolderThatCannotBeMadeIsAnUpdateError) {
  // The support folder's place is taken by a file.
  std::ofstream(stand_.updatesFolder().parent_path()) << "not a folder";
  const UpdateError failure = updateFailure(stand_.service(), release_);
  EXPECT_EQ(failure.code(), "installer_storage");
  EXPECT_EQ(failure.text(), "无法保存安装包，请检查磁盘空间和权限");
  EXPECT_FALSE(stand_.service().progress().has_value());
}

TEST_F(InstallerDownloadTest, AFullDiskIsAnUpdateErrorAndKeepsWhatWasWritten) {
  const SmallFileSystem disk(stand_.updatesFolder());
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  const UpdateError failure = updateFailure(stand_.service(), release_);
  EXPECT_EQ(failure.code(), "installer_storage");
  EXPECT_EQ(failure.text(), "无法保存安装包，请检查磁盘空间和权限");
  EXPECT_FALSE(stand_.service().progress().has_value());
  EXPECT_FALSE(fs::exists(installer()));
  // What fitted stays for a resume once there is room.
  EXPECT_GT(fs::file_size(partial()), 0u);
  EXPECT_LE(fs::file_size(partial()), 1u << 20);
}

TEST_F(InstallerDownloadTest, APartFileAsLongAsTheInstallerIsStartedOver) {
  for (const std::size_t length : {installerSize, installerSize + 10}) {
    fs::create_directories(stand_.updatesFolder());
    std::ofstream(partial(), std::ios::binary) << std::string(length, 'x');
    stand_.dev("POST", "/__dev/reset");
    stand_.release({{"installer_size", installerSize}});
    EXPECT_EQ(prepare(), installer());
    expectInstalled();
    EXPECT_EQ(rangesAsked(stand_), std::vector<std::string>{""});
    fs::remove(installer());
  }
}

TEST_F(InstallerDownloadTest, AWrongResumedStartFailsTheCheckAndLeavesNothing) {
  fs::create_directories(stand_.updatesFolder());
  std::ofstream(partial(), std::ios::binary) << std::string(1000, 'x');
  const UpdateError mismatch = updateFailure(stand_.service(), release_);
  EXPECT_EQ(mismatch.code(), "installer_mismatch");
  EXPECT_EQ(mismatch.text(), "安装包校验失败，已删除");
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_FALSE(fs::exists(installer()));
}

// One wrong byte anywhere fails the check, whether it came in the last piece
// of the answer or was already in the part file a resume continued.
TEST_F(InstallerDownloadTest, OneWrongByteAtEitherEndIsDeleted) {
  const std::string original = readFile(prepare());
  std::string wrongLast = original;
  wrongLast.back() = static_cast<char>(wrongLast.back() ^ 0x01);
  const struct {
    const char* what;
    const std::string& served;
    bool resumed;
    bool flipKeptFirstByte;
  } cases[] = {
      {"the server's last byte", wrongLast, false, false},
      {"the server's last byte after a resume", wrongLast, true, false},
      {"the kept part's first byte", original, true, true},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    fs::remove(installer());
    stand_.dev("POST", "/__dev/reset");
    // The manifest keeps the true installer's size and digest.
    stand_.release({{"installer_base64", base64Encode(item.served)},
                    {"published_sha256", release_.sha256},
                    {"cut_transfers", item.resumed ? 1 : 0}});
    if (item.resumed) {
      EXPECT_EQ(updateFailure(stand_.service(), release_).code(), "download_interrupted");
      ASSERT_TRUE(fs::exists(partial()));
    }
    if (item.flipKeptFirstByte) {
      std::fstream kept(partial(), std::ios::binary | std::ios::in | std::ios::out);
      const char first = static_cast<char>(kept.get());
      kept.seekp(0);
      kept.put(static_cast<char>(first ^ 0x01));
    }
    const UpdateError mismatch = updateFailure(stand_.service(), release_);
    EXPECT_EQ(mismatch.code(), "installer_mismatch");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(installer()));
    EXPECT_EQ(rangesAsked(stand_).size(), item.resumed ? 2u : 1u);
    EXPECT_EQ(rangesAsked(stand_).back().empty(), !item.resumed);
  }
}

TEST_F(InstallerDownloadTest, ADigestOtherThanTheManifestsIsDeleted) {
  stand_.release({{"published_sha256", std::string(64, 'e')}});
  release_ = stand_.verifiedRelease();
  const UpdateError mismatch = updateFailure(stand_.service(), release_);
  EXPECT_EQ(mismatch.code(), "installer_mismatch");
  EXPECT_TRUE(fs::is_empty(stand_.updatesFolder()));
  EXPECT_FALSE(stand_.service().progress().has_value());
}

TEST_F(InstallerDownloadTest, MoreBytesThanAnnouncedAreNeverKept) {
  stand_.release({{"published_size", installerSize / 3}});
  release_ = stand_.verifiedRelease();
  const UpdateError tooLarge = updateFailure(stand_.service(), release_);
  EXPECT_EQ(tooLarge.code(), "installer_too_large");
  EXPECT_EQ(tooLarge.text(), "安装包大小不符，已取消");
  EXPECT_TRUE(fs::is_empty(stand_.updatesFolder()));
  // Progress never claimed more than the whole.
  for (const std::optional<double>& value : stand_.progressSeen()) EXPECT_LE(value.value_or(0.0), 1.0);
}

TEST_F(InstallerDownloadTest, FewerBytesThanAnnouncedAreAnInterruption) {
  stand_.release({{"published_size", installerSize + 1}});
  release_ = stand_.verifiedRelease();
  EXPECT_EQ(updateFailure(stand_.service(), release_).code(), "download_interrupted");
  EXPECT_EQ(fs::file_size(partial()), installerSize);
  EXPECT_FALSE(fs::exists(installer()));
}

TEST_F(InstallerDownloadTest, AFailedRequestCarriesTheApiMessage) {
  stand_.dev("POST", "/__dev/scenarios", {{"path", installerPath}, {"status", 404}, {"times", 1}});
  const UpdateError missing = updateFailure(stand_.service(), release_);
  EXPECT_EQ(missing.code(), "bad_response");
  EXPECT_EQ(missing.text(), "下载失败（404）");
  EXPECT_FALSE(stand_.service().progress().has_value());
}

TEST_F(InstallerDownloadTest, AServerThatStallsIsAnInterruption) {
  // A fresh service with a short wait for each piece; the server pauses 3 s between its pieces.
  UpdateStand stand;
  stand.release({{"installer_size", installerSize}});
  UpdateService& service = stand.service(nullptr, {}, std::chrono::milliseconds(300));
  const VerifiedRelease release = stand.verifiedRelease();
  stand.dev("POST", "/__dev/scenarios",
            {{"path", installerPath}, {"times", 1}, {"filler_bytes", installerSize}, {"chunk_delay_ms", 3000}});
  EXPECT_EQ(updateFailure(service, release).code(), "download_interrupted");
  EXPECT_TRUE(fs::exists(stand.updatesFolder() / ("update-" + release.sha256 + ".part")));
}

}  // namespace
}  // namespace orbiq::updates
