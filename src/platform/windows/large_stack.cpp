// The large stack that regular-expression searches run on, and the room left
// on it, from which each search's recursion limit is set.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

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

}  // namespace

struct LargeStackThread::State {
  std::function<void()> body;
  HANDLE thread = nullptr;  // started and not yet joined

  static DWORD WINAPI Run(void* state) {
    static_cast<State*>(state)->body();
    return 0;
  }
};

namespace {

// Threads left to end on their own, whose state (the body they run) is freed
// once they have ended.
struct DetachedThreads {
  std::mutex mutex;
  std::vector<std::unique_ptr<LargeStackThread::State>> states;
};

DetachedThreads& Detached() {
  static DetachedThreads* detached = new DetachedThreads;  // lives to the process's end
  return *detached;
}

}  // namespace

void LargeStackThread::ReclaimDetached() noexcept {
  DetachedThreads& detached = Detached();
  std::lock_guard lock(detached.mutex);
  std::erase_if(detached.states, [](const std::unique_ptr<State>& state) {
    if (::WaitForSingleObject(state->thread, 0) != WAIT_OBJECT_0) return false;
    ::CloseHandle(state->thread);
    return true;
  });
}

void LargeStackThread::Detach() noexcept {
  if (state_ && state_->thread != nullptr) {
    DetachedThreads& detached = Detached();
    try {
      std::lock_guard lock(detached.mutex);
      detached.states.push_back(std::move(state_));
    } catch (const std::bad_alloc&) {
      Join();
    }
  }
  state_.reset();
  ReclaimDetached();
}

LargeStackThread::LargeStackThread() = default;
LargeStackThread::LargeStackThread(LargeStackThread&& other) noexcept = default;
LargeStackThread::~LargeStackThread() { Join(); }

bool LargeStackThread::Start(std::function<void()> body, std::size_t stackSize) noexcept {
  if (state_) return false;
  ReclaimDetached();
  try {
    state_ = std::make_unique<State>();
    state_->body = std::move(body);
  } catch (const std::bad_alloc&) {
    state_.reset();
    return false;
  }
  for (std::size_t size = stackSize; size >= std::min(stackSize, kSmallestStackSize); size /= 2) {
    state_->thread =
        ::CreateThread(nullptr, size, State::Run, state_.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (state_->thread != nullptr) return true;
    // perhaps a smaller reservation fits
  }
  state_.reset();
  return false;
}

void LargeStackThread::Join() noexcept {
  if (!state_ || state_->thread == nullptr) return;
  ::WaitForSingleObject(state_->thread, INFINITE);
  ::CloseHandle(state_->thread);
  state_->thread = nullptr;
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
