#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orbiq::benchmarks {

// The peak resident memory of a running process (VmHWM), in MiB; 0 when unreadable.
double peakResidentMiB(pid_t pid);

struct ResidentSplit {
  double residentMiB = 0;
  double proportionalMiB = 0;  // Pss: shared pages divided among the processes that map them
  double anonymousMiB = 0;     // heap, stacks and the pages of libraries written to (relocations)
};

// The process's resident memory now (smaps_rollup).
ResidentSplit residentSplit(pid_t pid);

struct MappingShare {
  std::string name;  // the mapped file, or "[heap]", "[anonymous]", ...
  double residentMiB = 0;
};

// Open descriptors (entries of /proc/<pid>/fd) and threads (/proc/<pid>/task)
// of a running process; -1 when unreadable.
int openDescriptors(pid_t pid);
int threadCount(pid_t pid);

// Where a process's resident memory sits now, summed per mapped file or kind
// of mapping, largest first.
std::vector<MappingShare> residentByMapping(pid_t pid);

}  // namespace orbiq::benchmarks
