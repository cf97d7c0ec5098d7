#pragma once

#include "helper/engine/engine_identity.h"
#include "helper/engine/limited_writer.h"
#include "helper/platform/child_process.h"
#include "helper/protocol/wire_records.h"
#include "helper/session/tunnel_parts.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nexgate {

// How the engine is found, run and stopped; defaults are the production values.
struct EngineLaunch {
  std::string engineFolder;                   // empty: the helper's own folder
  std::chrono::milliseconds politeWait{400};  // after the polite stop (SIGINT, console break)
  std::chrono::milliseconds killWait{800};    // after the kill
  std::string workingRoot;                    // where working folders go; empty: the helper's run folder
  std::optional<EngineIdentity> identity;     // empty: the dedicated user, or root with the engine group
  // Runs the watcher on a thread of its own; empty: a detached std::thread.
  // Throws when no thread can be had (tests stand in one that does).
  std::function<void(std::function<void()>)> runDetached;
};

// One engine process in its own process group (see ChildProcess), with its
// private working folder. Created running by startEngine.
class EngineProcess final : public RunningEngine, public std::enable_shared_from_this<EngineProcess> {
 public:
  EngineProcess(std::unique_ptr<ChildProcess> process, std::string folder, const EngineLaunch& launch);
  ~EngineProcess() override;
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  bool alive() const override;
  std::string exitDetail() const override;
  void setExitHandler(std::function<void()> handler) override;
  void stop() override;

  const std::string& folder() const { return folder_; }
  int processId() const { return processId_; }

  // Starts the watcher thread; it keeps the engine alive until the process
  // ends. Throws when the thread cannot be started.
  void watch(const std::function<void(std::function<void()>)>& runDetached = {});

 private:
  void waitProc();

  const std::unique_ptr<ChildProcess> process_;
  const int processId_;
  const std::string folder_;
  const std::chrono::milliseconds politeWait_;
  const std::chrono::milliseconds killWait_;

  mutable std::mutex mutex_;
  bool running_ = true;  // false once stop has taken the process
  bool stopped_ = false;
  std::function<void()> onExit_;
  bool done_ = false;
  std::condition_variable doneSignal_;
  LimitedWriter log_;
};

// Writes the validated configuration (never the text as received: repeated
// members would reach the engine unchecked) and the rule-set files into a
// fresh private folder and starts the engine on them. Every failure removes
// the folder again.
EngineStart startEngine(ValidatedConfig& validated, const std::vector<RuleSetData>& ruleSets,
                        const EngineLaunch& launch = {});

}  // namespace nexgate
