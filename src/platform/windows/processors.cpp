// The processors that the process may use: those of its affinity mask.
#include <bit>

#include "platform/platform.h"
#include "platform/windows/windows_api.h"

namespace tarnwick::platform {

unsigned UsableProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  unsigned count = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    count = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  // A process whose threads span several processor groups has no one mask.
  if (count == 0) count = static_cast<unsigned>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  return count > 0 ? count : 1;
}

}  // namespace tarnwick::platform
