#include "helper/platform/windows/named_pipe_listener.h"

#include "helper/log.h"
#include "helper/rate_limited_log.h"
#include "helper/platform/windows/caller_identity.h"
#include "helper/platform/windows/owned_handle.h"
#include "helper/platform/windows/windows_text.h"

#include <windows.h>
#include <sddl.h>

#include <climits>
#include <mutex>
#include <utility>

namespace nexgate {
namespace {

// Waits for an overlapped operation on the handle to finish, at most the limit
// (INFINITE for no limit). An operation still running then is cancelled and
// waited for, so its buffer is never written after we return. The byte count,
// or the error.
struct Completion {
  DWORD bytes = 0;
  DWORD error = ERROR_SUCCESS;
};

Completion finish(HANDLE handle, OVERLAPPED& overlapped, DWORD limit) {
  Completion done;
  if (::WaitForSingleObject(overlapped.hEvent, limit) != WAIT_OBJECT_0) {
    ::CancelIoEx(handle, &overlapped);
    ::GetOverlappedResult(handle, &overlapped, &done.bytes, TRUE);
    done.error = WAIT_TIMEOUT;
    return done;
  }
  if (!::GetOverlappedResult(handle, &overlapped, &done.bytes, FALSE)) done.error = ::GetLastError();
  return done;
}

class NamedPipeConnection final : public PipeConnection {
 public:
  NamedPipeConnection(OwnedHandle pipe, PeerCredentials peer, std::chrono::milliseconds writeLimit)
      : pipe_(std::move(pipe)),
        peer_(std::move(peer)),
        writeLimit_(writeLimit),
        readEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        writeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  // Only the handle is closed: what the client has not read yet stays
  // readable before it sees the end (a disconnect would throw it away, a flush
  // would wait for a client that may never read).
  ~NamedPipeConnection() override = default;
  NamedPipeConnection(const NamedPipeConnection&) = delete;
  NamedPipeConnection& operator=(const NamedPipeConnection&) = delete;

  bool usable() const { return readEvent_.valid() && writeEvent_.valid(); }

  std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
    const DWORD wanted = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    // A zero-byte write of the client is no end of stream: read again.
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = readEvent_.get();
      DWORD bytes = 0;
      if (!::ReadFile(pipe_.get(), buffer, wanted, &bytes, &overlapped)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return 0;
        if (error != ERROR_IO_PENDING) return -1;
        // A connection may stay idle for as long as its client likes.
        const Completion done = finish(pipe_.get(), overlapped, INFINITE);
        if (done.error == ERROR_BROKEN_PIPE || done.error == ERROR_PIPE_NOT_CONNECTED) return 0;
        if (done.error != ERROR_SUCCESS) return -1;
        bytes = done.bytes;
      } else if (!::GetOverlappedResult(pipe_.get(), &overlapped, &bytes, FALSE)) {
        return -1;
      }
      if (bytes > 0) return static_cast<std::ptrdiff_t>(bytes);
    }
  }

  bool writeAll(std::string_view bytes) override {
    const auto deadline = std::chrono::steady_clock::now() + writeLimit_;
    while (!bytes.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      OVERLAPPED overlapped{};
      overlapped.hEvent = writeEvent_.get();
      const DWORD chunk = bytes.size() > pipeBufferBytes ? pipeBufferBytes : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!::WriteFile(pipe_.get(), bytes.data(), chunk, &written, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING) return false;
        // The client is not reading: wait for it, but not past the deadline.
        const Completion done = finish(pipe_.get(), overlapped, static_cast<DWORD>(left.count()));
        if (done.error != ERROR_SUCCESS) return false;
        written = done.bytes;
      } else if (!::GetOverlappedResult(pipe_.get(), &overlapped, &written, FALSE)) {
        return false;
      }
      if (written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }

  std::optional<PeerCredentials> peer() const override { return peer_; }

 private:
  OwnedHandle pipe_;
  PeerCredentials peer_;
  std::chrono::milliseconds writeLimit_;
  OwnedHandle readEvent_;
  OwnedHandle writeEvent_;
};

class SecurityAttributes {
 public:
  SecurityAttributes() {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(pipeSecurityDescriptor, SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
      attributes_.lpSecurityDescriptor = descriptor_;
    } else {
      error_ = ::GetLastError();
    }
  }
  ~SecurityAttributes() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  SecurityAttributes(const SecurityAttributes&) = delete;
  SecurityAttributes& operator=(const SecurityAttributes&) = delete;

  DWORD error() const { return error_; }
  SECURITY_ATTRIBUTES* get() { return &attributes_; }

 private:
  SECURITY_ATTRIBUTES attributes_{};
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

// One listening instance. Remote clients are refused by the pipe itself.
HANDLE createInstance(const std::wstring& path, SECURITY_ATTRIBUTES* security, bool first) {
  DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  return ::CreateNamedPipeW(path.c_str(), openMode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                                        PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, pipeBufferBytes, pipeBufferBytes, 0, security);
}

class NamedPipeListener final : public PipeListener {
 public:
  NamedPipeListener(std::string path, OwnedHandle firstInstance, OwnedHandle stopEvent, OwnedHandle connectEvent,
                    std::chrono::milliseconds answerTimeLimit)
      : path_(std::move(path)),
        widePath_(wideText(path_)),
        pending_(std::move(firstInstance)),
        stopEvent_(std::move(stopEvent)),
        connectEvent_(std::move(connectEvent)),
        answerTimeLimit_(answerTimeLimit) {}

  ~NamedPipeListener() override { close(); }
  NamedPipeListener(const NamedPipeListener&) = delete;
  NamedPipeListener& operator=(const NamedPipeListener&) = delete;

  std::unique_ptr<PipeConnection> accept() override {
    // One accept at a time: it owns the listening instance while it waits.
    const std::lock_guard accepting(acceptMutex_);
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        if (closed_ || !pending_.valid()) return nullptr;
      }
      OwnedHandle connected = nextConnectedInstance();
      if (!connected.valid()) return nullptr;
      auto connection = servedConnection(std::move(connected));
      if (connection) return connection;
    }
  }

  void close() override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    ::SetEvent(stopEvent_.get());
  }

 private:
  // Waits for a client on the listening instance and puts a fresh instance in
  // its place before handing the connected one out, so the name never goes
  // unclaimed while the helper runs. Empty once closed or on a lasting failure.
  OwnedHandle nextConnectedInstance() {
    for (;;) {
      OVERLAPPED overlapped{};
      ::ResetEvent(connectEvent_.get());
      overlapped.hEvent = connectEvent_.get();
      bool connected = ::ConnectNamedPipe(pending_.get(), &overlapped) != FALSE;
      DWORD error = connected ? ERROR_SUCCESS : ::GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;  // the client came before we asked
      } else if (error == ERROR_IO_PENDING) {
        HANDLE waits[2] = {connectEvent_.get(), stopEvent_.get()};
        const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0) {
          ::CancelIoEx(pending_.get(), &overlapped);
          DWORD ignored = 0;
          ::GetOverlappedResult(pending_.get(), &overlapped, &ignored, TRUE);
          dropPending();
          return {};
        }
        DWORD ignored = 0;
        connected = ::GetOverlappedResult(pending_.get(), &overlapped, &ignored, FALSE) != FALSE;
        error = connected ? ERROR_SUCCESS : ::GetLastError();
      } else if (!connected) {
        if (error == ERROR_NO_DATA) {
          // The client came and went before we asked: make the instance listen again.
          ::DisconnectNamedPipe(pending_.get());
          continue;
        }
      }
      if (!connected) {
        logLine("pipe: connect: " + windowsErrorText(error));
        ::DisconnectNamedPipe(pending_.get());
        if (::WaitForSingleObject(stopEvent_.get(), 100) == WAIT_OBJECT_0) {
          dropPending();
          return {};
        }
        continue;
      }
      OwnedHandle next(createInstance(widePath_, security_.get(), false));
      if (!next.valid()) {
        logLine("pipe: create the next instance of " + path_ + ": " + windowsErrorText(::GetLastError()));
        // The connected client is still served; afterwards nothing listens.
        OwnedHandle current(pending_.release());
        return current;
      }
      OwnedHandle current(pending_.release());
      pending_ = std::move(next);
      return current;
    }
  }

  std::unique_ptr<PipeConnection> servedConnection(OwnedHandle pipe) {
    const std::optional<PipeCaller> caller = pipeCaller(pipe.get());
    if (!caller) {
      refusals_.write("pipe: refused a client whose identity the system would not tell: " +
                      windowsErrorText(::GetLastError()));
      ::DisconnectNamedPipe(pipe.get());
      return nullptr;  // closed without an answer
    }
    PeerCredentials peer;
    peer.uid = userNumberOfSid(caller->userSid);
    peer.pid = static_cast<std::int32_t>(caller->pid);
    auto connection = std::make_unique<NamedPipeConnection>(std::move(pipe), peer, answerTimeLimit_);
    if (!connection->usable()) {
      logLine("pipe: no events for a connection: " + windowsErrorText(::GetLastError()));
      return nullptr;
    }
    return connection;
  }

  void dropPending() {
    const std::lock_guard lock(mutex_);
    pending_.reset();
  }

  const std::string path_;
  const std::wstring widePath_;
  SecurityAttributes security_;
  std::mutex acceptMutex_;
  std::mutex mutex_;
  bool closed_ = false;
  OwnedHandle pending_;  // the listening instance
  OwnedHandle stopEvent_;
  OwnedHandle connectEvent_;
  const std::chrono::milliseconds answerTimeLimit_;
  RateLimitedLog refusals_;  // a refused client can provoke them as fast as it connects
};

ListenResult failure(std::string error) { return ListenResult{nullptr, std::move(error)}; }

// The claim: a named mutex in the global namespace, where only services and
// administrators may create objects, so no user can take the name first.
class MutexClaim final : public EndpointClaim {
 public:
  explicit MutexClaim(OwnedHandle mutex) : mutex_(std::move(mutex)) {}

 private:
  OwnedHandle mutex_;
};

}  // namespace

ListenResult listenNamedPipe(const std::string& path, std::chrono::milliseconds answerTimeLimit) {
  SecurityAttributes security;
  if (security.error() != ERROR_SUCCESS) return failure("security descriptor: " + windowsErrorText(security.error()));
  OwnedHandle first(createInstance(wideText(path), security.get(), true));
  if (!first.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
      return failure("create " + path + ": the pipe exists already (" + windowsErrorText(error) + ")");
    }
    return failure("create " + path + ": " + windowsErrorText(error));
  }
  OwnedHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OwnedHandle connect(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop.valid() || !connect.valid()) return failure("events for " + path + ": " + windowsErrorText(::GetLastError()));
  return ListenResult{std::make_unique<NamedPipeListener>(path, std::move(first), std::move(stop), std::move(connect),
                                                          answerTimeLimit),
                      {}};
}

ListenResult listenPipe(std::string_view name) { return listenNamedPipe(pipeLocation(name)); }

ClaimResult claimEndpoint(std::string_view name) {
  const std::wstring mutexName = L"Global\\" + wideText(name) + L".claim";
  OwnedHandle mutex(::CreateMutexW(nullptr, FALSE, mutexName.c_str()));
  const DWORD error = ::GetLastError();
  if (!mutex.valid()) return {nullptr, "claim " + std::string(name) + ": " + windowsErrorText(error)};
  if (error == ERROR_ALREADY_EXISTS) {
    return {nullptr, "another helper is already running (" + utf8Text(mutexName) + " is held)"};
  }
  return {std::make_unique<MutexClaim>(std::move(mutex)), {}};
}

}  // namespace nexgate
