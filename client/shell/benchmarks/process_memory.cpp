#include "client/shell/benchmarks/process_memory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace orbiq::benchmarks {
namespace {

std::string procFile(pid_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

// The value in kB of a "Name:   1234 kB" line.
double kibibytes(const std::string& line) {
  std::istringstream fields(line.substr(line.find(':') + 1));
  double value = 0;
  fields >> value;
  return value;
}

}  // namespace

double peakResidentMiB(pid_t pid) {
  std::ifstream status(procFile(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return kibibytes(line) / 1024;
  }
  return 0;
}

ResidentSplit residentSplit(pid_t pid) {
  ResidentSplit split;
  std::ifstream rollup(procFile(pid, "smaps_rollup"));
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Rss:")) split.residentMiB = kibibytes(line) / 1024;
    if (line.starts_with("Pss:")) split.proportionalMiB = kibibytes(line) / 1024;
    if (line.starts_with("Anonymous:")) split.anonymousMiB = kibibytes(line) / 1024;
  }
  return split;
}

namespace {

int entriesOf(const std::string& folder) {
  std::error_code failed;
  std::filesystem::directory_iterator entries(folder, failed);
  if (failed) return -1;
  int count = 0;
  for (const auto& entry : entries) {
    static_cast<void>(entry);
    ++count;
  }
  return count;
}

}  // namespace

int openDescriptors(pid_t pid) { return entriesOf(procFile(pid, "fd")); }

int threadCount(pid_t pid) { return entriesOf(procFile(pid, "task")); }

std::vector<MappingShare> residentByMapping(pid_t pid) {
  std::map<std::string, double> totals;
  std::ifstream smaps(procFile(pid, "smaps"));
  std::string current;
  for (std::string line; std::getline(smaps, line);) {
    if (line.starts_with("Rss:")) {
      totals[current] += kibibytes(line) / 1024;
      continue;
    }
    // A mapping's header: "<range> <perms> <offset> <device> <inode> [<name>]".
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode;
    if (!(fields >> range >> perms >> offset >> device >> inode) || range.find('-') == std::string::npos) continue;
    std::string name;
    std::getline(fields >> std::ws, name);
    current = name.empty() ? "[anonymous]" : name;
  }
  std::vector<MappingShare> shares;
  for (const auto& [name, mebibytes] : totals) shares.push_back({name, mebibytes});
  std::sort(shares.begin(), shares.end(),
            [](const MappingShare& left, const MappingShare& right) { return left.residentMiB > right.residentMiB; });
  return shares;
}

}  // namespace orbiq::benchmarks
