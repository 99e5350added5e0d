// The large stack that regular-expression searches run on, and the room left
// on it, from which each search's recursion limit is set.
#include <algorithm>
#include <cstdint>

#include "platform/compiler.h"
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

namespace tarnwick::platform {

// --- The large stack ---------------------------------------------------------
//
// The regex engine matches by recursion on the stack. The run takes place on a
// thread whose stack we reserve ourselves (1 GiB of address space; pages are
// committed only as a search goes deep), and every search is told how deep it
// may recurse from the room left on that stack (StackRoomLeft). A deeper
// search ends with the engine's own recursion-limit error. Nothing else can
// be relied on here: a stack overflow on a thread cannot be recovered from.

namespace {

constexpr std::size_t kSmallestStackSize = std::size_t{16} << 20;
// What Windows keeps for itself at the low end of a thread's stack: the guard
// page and the room that a stack-overflow exception is handled in.
constexpr std::size_t kSystemReserve = 256 * 1024;

DWORD WINAPI RunBody(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return 0;
}

}  // namespace

void RunOnLargeStack(const std::function<void()>& body, std::size_t stackSize) {
  for (std::size_t size = stackSize; size >= std::min(stackSize, kSmallestStackSize); size /= 2) {
    const HANDLE thread =
        ::CreateThread(nullptr, size, RunBody, const_cast<std::function<void()>*>(&body),
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) continue;  // perhaps a smaller reservation fits
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return;
  }
  // No thread of our own: the run stays on this one, and the recursion limit
  // follows its smaller stack.
  body();
}

std::size_t StackRoomLeft() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  const auto at = reinterpret_cast<std::uintptr_t>(TARNWICK_STACK_ADDRESS());
  if (at <= low + kSystemReserve) return 0;
  return at - low - kSystemReserve;
}

}  // namespace tarnwick::platform
