// What each backend tells of the address space, for the plan of a run's
// stacks (run_on_large_stack.cpp).
#pragma once

#include <cstddef>
#include <optional>

namespace tarnwick::platform {

// The bytes of address space that the process may still map: its limit
// (RLIMIT_AS) less what is mapped now; nothing where it has no such limit.
std::optional<std::size_t> AddressSpaceLeft();

// The address space that a large stack takes beside its own size: the
// inaccessible region below it.
inline constexpr std::size_t kStackGuardSize = std::size_t{1} << 20;

}  // namespace tarnwick::platform
