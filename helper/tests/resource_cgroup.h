#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nexgate::testing {

// Control groups of our own that bound memory and tasks as the service unit
// does (MemoryMax, TasksMax), on cgroup v1 or v2, whichever the machine has.
// Created below the test's own groups, emptied and removed when destroyed.
class ResourceCgroup {
 public:
  ResourceCgroup(const std::string& name, std::uint64_t memoryBytes, std::uint64_t tasks);
  ~ResourceCgroup();
  ResourceCgroup(const ResourceCgroup&) = delete;
  ResourceCgroup& operator=(const ResourceCgroup&) = delete;

  // The memory bound is in force (the task bound is kept where the machine allows).
  bool created() const { return !memoryFolder_.empty(); }
  const std::string& error() const { return error_; }
  bool boundsTasks() const { return !tasksFolder_.empty(); }

  // Put in front of a command: the program it starts runs inside the groups.
  std::vector<std::string> commandPrefix() const;
  // How often the kernel's out-of-memory killer ended a process inside.
  std::uint64_t outOfMemoryKills() const;
  // The highest memory use the kernel saw inside, in bytes; 0 where it keeps none.
  std::uint64_t peakMemoryBytes() const;

 private:
  std::string memoryFolder_;
  std::string tasksFolder_;
  bool version2_ = false;
  std::string error_;
};

}  // namespace nexgate::testing
