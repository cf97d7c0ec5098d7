// The whole road: the development control plane's release (the stand-in
// installer) is checked, downloaded, confirmed by a private Nexgate's
// "verify-installer" and started as a detached process that leaves a marker.
#include "client/updates/testing/update_stand.h"

#include "client/connection/helper_pipe_client.h"
#include "client/connection/helper_records.h"
#include "client/platform/linux/unix_socket_pipe.h"
#include "client/testing/run_task.h"
#include "helper/tests/nexgate_process.h"
#include "helper/tests/test_support.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace orbiq::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nexgate::testing::NexgateProcess;
using nexgate::testing::TemporaryDirectory;
using testing::UpdateStand;
using testing_support::runTask;
using testing_support::waitUntil;

std::string readFile(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The TunnelException a launch ends with; a test failure when it ends otherwise.
connection::TunnelException launchFailure(UpdateService& service, fs::path installer, VerifiedRelease release) {
  try {
    runTask(service.launchInstaller(std::move(installer), std::move(release)), 90s);
  } catch (const connection::TunnelException& error) {
    return error;
  }
  ADD_FAILURE() << "no TunnelException";
  return connection::TunnelException("none");
}

class InstallerLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nexgate_.waitForSocket()) << nexgate_.log(); }

  static fs::path markerOf(const fs::path& installer) { return fs::path(installer.string() + ".ran"); }

  TemporaryDirectory folder_;
  NexgateProcess nexgate_{folder_.path()};
  connection::HelperPipeClient helper_{platform::unixSocketPipeEndpoint(nexgate_.socketPath().string(), 2s)};
  HelperInstallerVerifier verifier_{helper_};
  UpdateStand stand_;
  UpdateService& service_ = stand_.service(&verifier_);
};

TEST_F(InstallerLaunchTest, TheHelperConfirmsAndTheInstallerRunsOnItsOwn) {
  const VerifiedRelease release = stand_.verifiedRelease();
  const fs::path installer = runTask(service_.prepareInstaller(release));
  runTask(service_.launchInstaller(installer, release), 90s);
  EXPECT_FALSE(service_.progress().has_value());
  // Progress showed 1.0 while the helper checked and the installer started.
  const auto& seen = stand_.progressSeen();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], 1.0);

  ASSERT_TRUE(waitUntil([&] { return fs::exists(markerOf(installer)); }, 10s)) << "the installer did not run";
  std::istringstream marker(readFile(markerOf(installer)));
  std::string word;
  long pid = 0;
  long session = 0;
  int arguments = -1;
  marker >> word >> pid >> word >> session >> word >> arguments;
  EXPECT_EQ(arguments, 0);
  // A session of its own, not led by it (so it cannot take a terminal).
  EXPECT_NE(session, static_cast<long>(::getsid(0)));
  EXPECT_NE(session, pid);
}

TEST_F(InstallerLaunchTest, AFileChangedAfterItsCheckIsNeverStarted) {
  const VerifiedRelease release = stand_.verifiedRelease();
  const fs::path installer = runTask(service_.prepareInstaller(release));
  std::string bytes = readFile(installer);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
  std::ofstream(installer, std::ios::binary | std::ios::trunc) << bytes;

  EXPECT_EQ(launchFailure(service_, installer, release).code(), "binary_mismatch");
  EXPECT_FALSE(service_.progress().has_value());
  testing_support::spinEventLoop(300ms);
  EXPECT_FALSE(fs::exists(markerOf(installer)));
}

// Lets the real helper check the installer, then, before the start, moves the
// checked file aside and puts another program at its path, as a process
// racing the launch would.
class SwappingVerifier : public InstallerVerifier {
 public:
  explicit SwappingVerifier(InstallerVerifier& helper) : helper_(helper) {}

  QCoro::Task<void> verifyInstaller(std::string path, std::string sha256) override {
    co_await helper_.verifyInstaller(std::move(path), std::move(sha256));
    fs::rename(installer, aside());
    std::ofstream(installer) << "#!/bin/sh\n: > '" << swappedMarker().string() << "'\n";
    fs::permissions(installer, fs::perms::owner_all);
  }

  fs::path aside() const { return installer.parent_path() / "checked.exe"; }
  fs::path swappedMarker() const { return installer.parent_path() / "swapped.ran"; }

  fs::path installer;  // set once it is prepared

 private:
  InstallerVerifier& helper_;
};

TEST(InstallerLaunchSwapTest, TheFileStartedIsTheFileTheHelperChecked) {
  TemporaryDirectory folder;
  NexgateProcess nexgate{folder.path()};
  ASSERT_TRUE(nexgate.waitForSocket()) << nexgate.log();
  connection::HelperPipeClient helper{platform::unixSocketPipeEndpoint(nexgate.socketPath().string(), 2s)};
  HelperInstallerVerifier helperVerifier{helper};
  SwappingVerifier swapping{helperVerifier};
  UpdateStand stand;
  UpdateService& service = stand.service(&swapping);
  const VerifiedRelease release = stand.verifiedRelease();
  swapping.installer = runTask(service.prepareInstaller(release));
  runTask(service.launchInstaller(swapping.installer, release), 90s);

  // The stand-in installer leaves its marker beside its own file, now aside.
  EXPECT_TRUE(waitUntil([&] { return fs::exists(fs::path(swapping.aside().string() + ".ran")); }, 10s))
      << "the checked installer did not run";
  testing_support::spinEventLoop(300ms);
  EXPECT_FALSE(fs::exists(swapping.swappedMarker())) << "the file swapped in after the check ran";
}

TEST(InstallerLaunchWithoutHelperTest, NoHelperMeansNoStart) {
  TemporaryDirectory folder;
  connection::HelperPipeClient helper{platform::unixSocketPipeEndpoint((folder / "absent.sock").string(), 200ms)};
  HelperInstallerVerifier verifier{helper};
  UpdateStand stand;
  UpdateService& service = stand.service(&verifier);
  const VerifiedRelease release = stand.verifiedRelease();
  const fs::path installer = runTask(service.prepareInstaller(release));
  EXPECT_EQ(launchFailure(service, installer, release).code(), "helper_unavailable");
  testing_support::spinEventLoop(300ms);
  EXPECT_FALSE(fs::exists(fs::path(installer.string() + ".ran")));
}

TEST(InstallerLaunchStartTest, AFileThatCannotRunFailsWithTheSystemsReason) {
  UpdateStand stand;
  stand.release({{"installer_base64", "bm90IGEgcHJvZ3JhbQo="}});  // "not a program"
  UpdateService& service = stand.service();
  const VerifiedRelease release = stand.verifiedRelease();
  const fs::path installer = runTask(service.prepareInstaller(release));
  try {
    runTask(service.launchInstaller(installer, release));
    ADD_FAILURE() << "started";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOEXEC);
  }
  EXPECT_FALSE(service.progress().has_value());
  ASSERT_EQ(stand.acceptingVerifier().calls.size(), 1u);
  // The helper is pointed at the open file itself, which is the installer.
  EXPECT_NE(stand.acceptingVerifier().calls[0].path, installer.string());
  EXPECT_EQ(stand.acceptingVerifier().calls[0].file, testing::fileIdentity(installer.string()));
  EXPECT_TRUE(stand.acceptingVerifier().calls[0].file.has_value());
  EXPECT_EQ(stand.acceptingVerifier().calls[0].sha256, release.sha256);
}

}  // namespace
}  // namespace orbiq::updates
