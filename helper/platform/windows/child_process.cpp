#include "helper/platform/child_process.h"

#include "helper/platform/command_line.h"
#include "helper/platform/windows/owned_handle.h"
#include "helper/platform/windows/windows_text.h"

#include <windows.h>

#include <array>
#include <utility>

namespace nexgate {
namespace {

std::string windowsError(const std::string& what, DWORD error) { return what + ": " + windowsErrorText(error); }

// A handle on the null device that the child may inherit.
OwnedHandle inheritableNullDevice(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return OwnedHandle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The polite stop: a console break to the child's process group, delivered
// from inside its own hidden console. The helper ignores breaks meanwhile. In
// console mode the helper has a console already and cannot attach; the caller
// then kills.
bool signalBreak(DWORD processId) {
  if (!::SetConsoleCtrlHandler(nullptr, TRUE)) return false;
  if (!::AttachConsole(processId)) {
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    return false;
  }
  const bool sent = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId) != 0;
  ::FreeConsole();
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  return sent;
}

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(OwnedHandle process, DWORD processId, OwnedHandle job, OwnedHandle errorRead)
      : process_(std::move(process)), processId_(processId), job_(std::move(job)), errorRead_(std::move(errorRead)) {}

  int id() const override { return static_cast<int>(processId_); }

  void collectErrorOutput(const std::function<void(std::string_view)>& sink) override {
    std::array<char, 4096> buffer{};
    for (;;) {
      DWORD count = 0;
      // Ends with ERROR_BROKEN_PIPE once every holder of the write end is gone.
      if (!::ReadFile(errorRead_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) break;
      if (count > 0) sink(std::string_view(buffer.data(), count));
    }
    errorRead_.reset();
  }

  void waitExit() override { ::WaitForSingleObject(process_.get(), INFINITE); }

  void release() override {
    // Whatever the engine left running in its job goes with it.
    job_.reset();
    released_ = true;
  }

  bool interrupt() override { return !released_ && signalBreak(processId_); }

  void kill() override {
    if (released_) return;
    ::TerminateJobObject(job_.get(), 1);
  }

 private:
  // Held open until destruction, so the process id is never another's meanwhile.
  OwnedHandle process_;
  const DWORD processId_;
  OwnedHandle job_;
  OwnedHandle errorRead_;
  bool released_ = false;
};

// A job that ends every process in it when its last handle closes: when the
// helper ends, however it ends, the engine ends too.
OwnedHandle killOnCloseJob() {
  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    job.reset();
  }
  return job;
}

// Attributes that allow the child to inherit exactly these handles.
class HandleList {
 public:
  explicit HandleList(std::array<HANDLE, 3> handles) : handles_(handles) {}
  ~HandleList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return nullptr;
    list_ = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     sizeof(HANDLE) * handles_.size(), nullptr, nullptr)) {
      return nullptr;
    }
    return list;
  }

 private:
  std::array<HANDLE, 3> handles_;
  std::string storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ChildStart startChildProcess(const ChildLaunch& launch) {
  std::vector<std::string> arguments{launch.program};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::wstring commandLine = wideText(windowsCommandLine(arguments));
  const std::wstring program = wideText(launch.program);
  const std::wstring folder = wideText(launch.workingFolder);

  OwnedHandle input = inheritableNullDevice(GENERIC_READ);
  OwnedHandle output = inheritableNullDevice(GENERIC_WRITE);
  if (!input.valid() || !output.valid()) return {nullptr, windowsError("open NUL", ::GetLastError())};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {nullptr, windowsError("pipe", ::GetLastError())};
  OwnedHandle errorRead(readEnd);
  OwnedHandle errorWrite(writeEnd);
  // The helper's end stays its own.
  ::SetHandleInformation(errorRead.get(), HANDLE_FLAG_INHERIT, 0);

  OwnedHandle job = killOnCloseJob();
  if (!job.valid()) return {nullptr, windowsError("job object", ::GetLastError())};

  // Inherited are these three and nothing else of the helper, whatever other
  // handle happens to be inheritable at this moment.
  HandleList inherited({input.get(), output.get(), errorWrite.get()});
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = errorWrite.get();
  startup.lpAttributeList = inherited.get();
  if (startup.lpAttributeList == nullptr) return {nullptr, windowsError("handle list", ::GetLastError())};

  // Its own hidden console and process group (the group's id is its process
  // id), suspended until it is inside the job, so nothing it starts escapes.
  const DWORD flags = CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                      EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, folder.c_str(),
                        &startup.StartupInfo, &started)) {
    return {nullptr, windowsError("start engine " + launch.program, ::GetLastError())};
  }
  OwnedHandle process(started.hProcess);
  const OwnedHandle thread(started.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    return {nullptr, windowsError("start engine " + launch.program + ": job", error)};
  }
  ::ResumeThread(thread.get());
  // Only the child holds the write end now: the pipe ends when the child does.
  errorWrite.reset();
  return {std::make_unique<WindowsChild>(std::move(process), started.dwProcessId, std::move(job), std::move(errorRead)),
          {}};
}

}  // namespace nexgate
