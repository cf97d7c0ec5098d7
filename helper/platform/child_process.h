#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nexgate {

// Whom a child runs as. Linux: that user and group, and with ownUser only the
// network capabilities of root. Windows: the helper's own account; the ids
// are not used there.
struct ChildAccount {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool ownUser = false;
};

struct ChildLaunch {
  std::string program;
  std::vector<std::string> arguments;  // after the program's own name
  std::string workingFolder;
  ChildAccount account;
};

// A program started hidden, in a process group of its own (Linux: its own
// session; Windows: its own hidden console, in a job that ends with the
// helper). Standard input and output lead nowhere, standard error into a pipe
// the owner reads; nothing else of the helper is inherited.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int id() const = 0;
  // Hands on the error output until it is closed: the child and whatever it
  // started with it have ended. One reader.
  virtual void collectErrorOutput(const std::function<void(std::string_view)>& sink) = 0;
  // Blocks until the process has exited; its id stays its own until release.
  virtual void waitExit() = 0;
  // After waitExit: lets the process go; interrupt and kill do nothing afterwards.
  virtual void release() = 0;
  // The polite stop to the child's group (SIGINT; a console break on Windows).
  // False when it could not be delivered.
  virtual bool interrupt() = 0;
  // Ends the child's group at once.
  virtual void kill() = 0;
};

struct ChildStart {
  std::unique_ptr<ChildProcess> process;
  std::string error;  // set when process is null
};

ChildStart startChildProcess(const ChildLaunch& launch);

}  // namespace nexgate
