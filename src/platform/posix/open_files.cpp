// How many more files the process may open: the descriptor limit less the
// descriptors open now.
#include <dirent.h>
#include <sys/resource.h>

#include <cstddef>
#include <limits>

#include "platform/platform.h"

namespace tarnwick::platform {

std::size_t FilesThatMayStillBeOpened() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  // The descriptors open now, the listing's own among them.
  std::size_t open = 0;
  if (DIR* descriptors = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(descriptors)) {
      if (entry->d_name[0] != '.') ++open;
    }
    closedir(descriptors);
  } else {
    open = 3;  // the standard streams, at least
  }
  const auto most = static_cast<std::size_t>(limit.rlim_cur);
  return most > open ? most - open : 0;
}

}  // namespace tarnwick::platform
