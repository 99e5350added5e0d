// The processors that the process may use: those of its affinity mask, fewer
// where its control group allows less CPU time than they give.
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

// The CPUs of the calling thread's affinity mask; 0 where it cannot be read.
unsigned AffinityCount() {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return static_cast<unsigned>(count);
    if (errno != EINVAL) return 0;  // EINVAL: more CPUs than the set holds
  }
  return 0;
}

std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return line;
}

// CPUs' worth of time that a quota gives: ceil(quota / period).
std::optional<unsigned> QuotaCpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<unsigned>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The lowest quota on the way from the control group at `path` (below
// `mount`) to the root: a group's quota bounds every group below it. `read`
// gives the quota of one group's directory.
template <typename Read>
std::optional<unsigned> LowestQuota(const std::string& mount, std::string path, Read read) {
  std::optional<unsigned> lowest;
  for (;;) {
    if (const std::optional<unsigned> cpus = read(mount + path))
      lowest = std::min(lowest.value_or(*cpus), *cpus);
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return lowest;
}

// cgroup v2: cpu.max holds "QUOTA PERIOD", or "max PERIOD" for none.
std::optional<unsigned> UnifiedQuota(const std::string& directory) {
  const std::optional<std::string> line = FirstLine(directory + "/cpu.max");
  if (!line) return std::nullopt;
  std::istringstream fields(*line);
  std::string quota;
  long long period = 0;
  if (!(fields >> quota >> period) || quota == "max") return std::nullopt;
  try {
    return QuotaCpus(std::stoll(quota), period);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// cgroup v1: cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us.
std::optional<unsigned> CfsQuota(const std::string& directory) {
  const std::optional<std::string> quota = FirstLine(directory + "/cpu.cfs_quota_us");
  const std::optional<std::string> period = FirstLine(directory + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  try {
    return QuotaCpus(std::stoll(*quota), std::stoll(*period));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The CPUs' worth of time that the process's control groups allow; nothing
// where no quota is set or none can be read.
std::optional<unsigned> ControlGroupCpus() {
  std::ifstream groups("/proc/self/cgroup");
  std::optional<unsigned> lowest;
  const auto lower = [&lowest](std::optional<unsigned> cpus) {
    if (cpus) lowest = std::min(lowest.value_or(*cpus), *cpus);
  };
  std::string line;
  while (std::getline(groups, line)) {
    // "ID:CONTROLLERS:PATH"; the unified hierarchy's line is "0::PATH".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      lower(LowestQuota("/sys/fs/cgroup", path, UnifiedQuota));
      lower(LowestQuota("/sys/fs/cgroup/unified", path, UnifiedQuota));
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    bool cpu = false;
    while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
    if (!cpu) continue;
    for (const char* mount :
         {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu"}) {
      lower(LowestQuota(mount, path, CfsQuota));
    }
  }
  return lowest;
}

}  // namespace

unsigned UsableProcessorCount() {
  unsigned count = AffinityCount();
  if (count == 0) count = 1;
  if (const std::optional<unsigned> allowed = ControlGroupCpus()) count = std::min(count, *allowed);
  return std::max(count, 1U);
}

}  // namespace tarnwick::platform
