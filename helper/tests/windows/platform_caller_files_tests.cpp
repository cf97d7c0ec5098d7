// The Windows file opening on a caller's behalf against the pipes it must
// never reach, however the path spells the device namespace.
#include "helper/platform/caller_files.h"
#include "helper/platform/windows/device_paths.h"
#include "helper/tests/windows/pipe_test_client.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

namespace nexgate {
namespace {

// A pipe server of this test that notices any client reaching it.
class WatchedPipe {
 public:
  explicit WatchedPipe(const std::string& name)
      : pipe_(::CreateNamedPipeA(("\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr)),
        event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_;
    if (!::ConnectNamedPipe(pipe_, &overlapped_) && ::GetLastError() == ERROR_PIPE_CONNECTED) ::SetEvent(event_);
  }
  ~WatchedPipe() {
    ::CancelIoEx(pipe_, &overlapped_);
    DWORD ignored = 0;
    ::GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
    ::CloseHandle(pipe_);
    ::CloseHandle(event_);
  }
  WatchedPipe(const WatchedPipe&) = delete;
  WatchedPipe& operator=(const WatchedPipe&) = delete;

  bool valid() const { return pipe_ != INVALID_HANDLE_VALUE && event_ != nullptr; }
  bool reached() const { return ::WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE pipe_;
  HANDLE event_;
  OVERLAPPED overlapped_{};
};

// Wine answers no attributes for a pipe, which hides a spelling the check
// misses; Windows answers them, so the spelling itself must be refused.
TEST(CallerFiles, DevicePathsAreToldApartFromFilePaths) {
  struct Case {
    const char* path;
    bool device;
  };
  const Case cases[] = {
      {R"(C:\Users\a\setup.exe)", false},
      {R"(\\?\C:\Users\a\setup.exe)", false},
      {R"(//?/c:/setup.exe)", false},
      {R"(\\?\UNC\server\share\setup.exe)", false},
      {R"(\\server\share\setup.exe)", false},
      {R"(relative\setup.exe)", false},
      {R"(\\.\pipe\x)", true},
      {R"(//./pipe/x)", true},
      {R"(\\./COM1)", true},
      {R"(/\.\pipe\x)", true},
      {R"(\\?\pipe\x)", true},
      {R"(//?/pipe/x)", true},
      {R"(\\?\GLOBALROOT\Device\NamedPipe\x)", true},
      {R"(\\?\Volume{0b1c}\setup.exe)", true},
      {R"(\??\pipe\x)", true},
      {R"(\??\C:\setup.exe)", true},
      {R"(\\.\C:\setup.exe)", true},
  };
  for (const Case& c : cases) EXPECT_EQ(namesTheDeviceNamespace(c.path), c.device) << c.path;
}

TEST(CallerFiles, APipeIsNeverOpenedHoweverItsPathIsSpelt) {
  const std::string name = "nexgate-test-" + std::to_string(::GetCurrentProcessId()) + "-caller-file";
  const WatchedPipe server(name);
  ASSERT_TRUE(server.valid());
  {
    // The check itself: a plain client reaches it.
    testing::PipeClient client("\\\\.\\pipe\\" + name);
    ASSERT_TRUE(client.connected()) << client.openError();
  }
  ASSERT_TRUE(server.reached());
}

TEST(CallerFiles, TheDeviceNamespaceIsRefusedInEverySpelling) {
  const std::string name = "nexgate-test-" + std::to_string(::GetCurrentProcessId()) + "-device";
  for (const std::string& path : {"\\\\.\\pipe\\" + name, "//./pipe/" + name, "\\\\./pipe\\" + name,
                                  "/\\.\\pipe\\" + name, "\\\\?\\pipe\\" + name, "//?/pipe/" + name,
                                  "\\??\\pipe\\" + name, "\\\\?\\GLOBALROOT\\Device\\NamedPipe\\" + name}) {
    SCOPED_TRACE(path);
    const WatchedPipe server(name);
    ASSERT_TRUE(server.valid());
    EXPECT_FALSE(openCallerFile(path).isOpen());
    EXPECT_FALSE(server.reached()) << "the helper connected to the pipe";
  }
}

TEST(CallerFiles, ARegularFileOpensAndReads) {
  const testing::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "setup.exe";
  std::ofstream(file, std::ios::binary) << "abc";
  for (const std::string& path : {file.string(), "\\\\?\\" + file.string()}) {
    SCOPED_TRACE(path);
    const CallerFile opened = openCallerFile(path);
    ASSERT_TRUE(opened.isOpen());
    char buffer[8];
    std::string error;
    EXPECT_EQ(opened.read(buffer, sizeof buffer, error), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
  }
  EXPECT_FALSE(openCallerFile(folder.path().string()).isOpen()) << "a folder";
  EXPECT_FALSE(openCallerFile((folder.path() / "missing").string()).isOpen());
}

}  // namespace
}  // namespace nexgate
