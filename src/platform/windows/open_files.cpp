// How many more files the process may open: Windows sets no limit of the
// kind that descriptors have elsewhere (handles run into the millions).
#include <cstddef>
#include <limits>

#include "platform/platform.h"

namespace tarnwick::platform {

std::size_t FilesThatMayStillBeOpened() { return std::numeric_limits<std::size_t>::max(); }

}  // namespace tarnwick::platform
