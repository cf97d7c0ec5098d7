/*
 * Writes a validated configuration and its rule sets into a fresh private folder, starts the
 * engine on them and follows the process to its end. startEngine returns an engine only when a
 * watcher was started for it; that watcher collects the error output, waits for the exit, records
 * it under the mutex and wakes stop. The watcher holds a shared pointer, so the object outlives
 * its process even when the caller lets go. Exit handlers run on threads of their own, outside the
 * mutex.
 */
#include "helper/engine/engine_process.h"

#include "common/base64.h"
#include "common/text.h"
#include "helper/engine/engine_binary.h"
#include "helper/engine/engine_identity.h"
#include "helper/log.h"
#include "helper/platform/private_files.h"
#include "helper/platform/run_folder.h"
#include "helper/session/rule_set_check.h"
#include "helper/validator/config_validator.h"

#include <filesystem>
#include <map>
#include <thread>
#include <utility>

namespace nexgate {
namespace {

// In bytes, kept from the end, which lies closest to the exit: of 1000 trimmed bytes the detail
// holds bytes 700 to 999.
constexpr std::size_t detailLimit = 300;

// May run twice for one folder, for example in stop and again in the destructor; remove_all on a
// missing path does nothing. Errors are swallowed because destructors call this.
void removeFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Removes the working folder unless the engine took it over.
class FolderGuard {
 public:
  explicit FolderGuard(std::string folder) : folder_(std::move(folder)) {}
  ~FolderGuard() { removeFolder(folder_); }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  // With the name empty, the destructor's removal does nothing.
  void release() { folder_.clear(); }

 private:
  std::string folder_;
};

ChildAccount accountOf(const EngineIdentity& identity) {
  return ChildAccount{identity.uid, identity.gid, identity.dedicatedUser};
}

}  // namespace

EngineProcess::EngineProcess(std::unique_ptr<ChildProcess> process, std::string folder, const EngineLaunch& launch)
    : process_(std::move(process)),
      processId_(process_->id()),
      folder_(std::move(folder)),
      politeWait_(launch.politeWait),
      killWait_(launch.killWait) {}

EngineProcess::~EngineProcess() {
  // Only reached after the process has ended; the folder must not outlive the engine.
  removeFolder(folder_);
}

// A shared_ptr must already own this object, or shared_from_this throws; hence the call from
// startEngine and not from the constructor.
void EngineProcess::watch(const std::function<void(std::function<void()>)>& runDetached) {
  std::function<void()> watcher = [self = shared_from_this()] { self->waitProc(); };
  if (runDetached) {
    runDetached(std::move(watcher));
  } else {
    std::thread(std::move(watcher)).detach();
  }
}

void EngineProcess::waitProc() {
  process_->collectErrorOutput([this](std::string_view bytes) { log_.write(bytes); });
  process_->waitExit();
  std::function<void()> handler;
  {
    // The end is recorded and the process released under one lock, so stop, which checks stopped_
    // under the same lock, never signals a released process.
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    process_->release();
    // Taken out under the lock, so a stored handler starts at most once: either stop clears it
    // first or it is moved out here.
    handler = std::move(onExit_);
    onExit_ = nullptr;
    done_ = true;
  }
  doneSignal_.notify_all();
  // On a new thread and without the lock, so the handler may call stop and cannot hold up the
  // watcher.
  if (handler) std::thread(std::move(handler)).detach();
}

bool EngineProcess::alive() const {
  const std::lock_guard lock(mutex_);
  return !stopped_;
}

// Blank output gives a fixed text, so the detail is never empty. trimmed points into text, hence
// the copies on return.
std::string EngineProcess::exitDetail() const {
  const std::string text = log_.text();
  const std::string_view trimmed = orbiq::trimSpace(text);
  if (trimmed.empty()) return "engine exited";
  if (trimmed.size() > detailLimit) return std::string(trimmed.substr(trimmed.size() - detailLimit));
  return std::string(trimmed);
}

void EngineProcess::setExitHandler(std::function<void()> handler) {
  {
    const std::lock_guard lock(mutex_);
    // Whoever gets the lock first decides. Before the end the handler is stored, replacing an
    // earlier one; after it waitProc has already taken its handler, so this one is started below
    // instead of being lost.
    if (!stopped_) {
      onExit_ = std::move(handler);
      return;
    }
  }
  if (handler) std::thread(std::move(handler)).detach();
}

// Asks politely, then kills: with the default waits of 400 ms and 800 ms the two waits add up to
// about 1.2 s at most.
void EngineProcess::stop() {
  std::unique_lock lock(mutex_);
  // Cleared before any signal, so an exit that stop brings about does not start the handler.
  onExit_ = nullptr;
  // Only the first call signals and waits.
  if (std::exchange(running_, false)) {
    if (!stopped_ && !process_->interrupt()) process_->kill();
    // wait_for gives up the mutex while it waits; waitProc needs it to set done_.
    if (!doneSignal_.wait_for(lock, politeWait_, [this] { return done_; })) {
      if (!stopped_) process_->kill();
      doneSignal_.wait_for(lock, killWait_, [this] { return done_; });
    }
  }
  lock.unlock();
  removeFolder(folder_);
}

EngineStart startEngine(ValidatedConfig& validated, const std::vector<RuleSetData>& ruleSets,
                        const EngineLaunch& launch) {
  // Checked before anything is created, so a refusal leaves nothing to remove.
  if (auto failure = checkRuleSets(ruleSets)) return {nullptr, std::move(failure)};
  const EngineBinary binary =
      launch.engineFolder.empty() ? engineBinary() : engineBinary(launch.engineFolder);
  if (binary.error) return {nullptr, Failure(*binary.error)};
  EngineIdentity identity;
  if (launch.identity) {
    identity = *launch.identity;
  } else {
    EngineIdentityChoice choice = engineIdentity();
    if (choice.refusal) return {nullptr, Failure(*choice.refusal)};
    identity = *choice.identity;
    if (!identity.dedicatedUser && identity.gid == engineGroupId) {
      logLine("engine: no user " + std::string(engineUserName) + ", the engine runs as root with group " +
              std::to_string(engineGroupId));
    }
  }
  const ChildAccount account = accountOf(identity);

  const std::string root = launch.workingRoot.empty() ? engineRunFolder() : launch.workingRoot;
  // Only the helper's own run folder is prepared; a root given by the caller is used as it stands.
  if (launch.workingRoot.empty()) {
    if (auto failure = prepareRunFolder(root)) return {nullptr, std::move(failure)};
  }
  // removeEngineLeftovers looks for this same prefix when it clears up after a helper that died.
  const PrivateFolder created = createPrivateFolder(root, "tun-", account);
  if (!created.error.empty()) return {nullptr, Failure::plain(created.error)};
  const std::string& folder = created.path;
  // From here on every early return also removes the folder and what was written into it.
  FolderGuard guard(folder);

  std::map<std::string, std::string, std::less<>> pathsByTag;
  for (const RuleSetData& ruleSet : ruleSets) {
    const auto bytes = orbiq::base64Decode(ruleSet.data);
    if (!bytes) return {nullptr, Failure(CodedError(error_code::configRejected, "rule set data"))};
    std::string path = (std::filesystem::path(folder) / (ruleSet.tag + ".srs")).string();
    if (auto error = writePrivateFile(path, *bytes, account); !error.empty()) {
      return {nullptr, Failure::plain(std::move(error))};
    }
    pathsByTag[ruleSet.tag] = std::move(path);
  }
  // Without rule sets the map is empty, so any declared rule set is refused as not supplied.
  if (auto rejection = validated.rewriteRuleSetPaths(pathsByTag)) return {nullptr, Failure(*rejection)};
  // Serialised only after the rewrite above, so the file names the rule sets by their paths in
  // this folder.
  const std::string configPath = (std::filesystem::path(folder) / "config.json").string();
  if (auto error = writePrivateFile(configPath, validated.marshal(), account); !error.empty()) {
    return {nullptr, Failure::plain(std::move(error))};
  }

  ChildStart child = startChildProcess(ChildLaunch{binary.path, {"run", "-c", configPath, "-D", folder}, folder, account});
  if (!child.process) return {nullptr, Failure::plain(std::move(child.error))};
  // Owned by the child start or by the engine, whichever holds it when something throws.
  ChildProcess& process = *child.process;
  std::shared_ptr<EngineProcess> engine;
  try {
    engine = std::make_shared<EngineProcess>(std::move(child.process), folder, launch);
    engine->watch(launch.runDetached);
  } catch (const std::exception& error) {
    // Without its watcher nobody would ever stop, reap or report this engine.
    process.kill();
    // Waits here in the watcher's place, before the process is released.
    process.waitExit();
    process.release();
    return {nullptr, Failure::plain(std::string("start engine: ") + error.what())};
  }
  // The engine now owns the folder: its stop or its destructor removes it.
  guard.release();
  return {engine, std::nullopt};
}

}  // namespace nexgate
