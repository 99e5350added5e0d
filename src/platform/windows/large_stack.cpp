// The large stack that regular-expression searches run on, the room left on
// it, and the address space left for the plan of a run's stacks.
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/address_space.h"
#include "platform/compiler.h"
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

namespace tarnwick::platform {

// --- The large stack ---------------------------------------------------------
//
// The regex engine matches by recursion on the stack. The run takes place on
// threads whose stacks we reserve ourselves, of one planned size (pages are
// committed only as a search goes deep), and every search is told how deep it
// may recurse from that size (RunStackSize). A deeper search ends with the
// engine's own recursion-limit error. Nothing else can be relied on here: a
// stack overflow on a thread cannot be recovered from.

namespace {

// What Windows keeps for itself at the low end of a thread's stack: the guard
// page and the room that a stack-overflow exception is handled in.
constexpr std::size_t kSystemReserve = 256 * 1024;

}  // namespace

struct LargeStackThread::State {
  // Who frees the state: its owner, until it is detached; then whichever of
  // the thread's end and the detaching comes last.
  enum Phase { Owned, Detached, Ended };

  std::function<void()> body;
  HANDLE thread = nullptr;  // started and not yet joined
  std::atomic<int> phase{Owned};

  static DWORD WINAPI Run(void* argument) {
    auto* state = static_cast<State*>(argument);
    state->body();
    if (state->phase.exchange(Ended) == Detached) {
      delete state;
      running.fetch_sub(1);
    }
    return 0;
  }
  // Detached threads that have not ended.
  static inline std::atomic<int> running{0};
};

LargeStackThread::LargeStackThread() = default;
LargeStackThread::LargeStackThread(LargeStackThread&& other) noexcept = default;
LargeStackThread::~LargeStackThread() { Join(); }

bool LargeStackThread::Start(std::function<void()> body, std::size_t stackSize) noexcept {
  if (state_) return false;
  try {
    state_ = std::make_unique<State>();
    state_->body = std::move(body);
  } catch (const std::bad_alloc&) {
    state_.reset();
    return false;
  }
  state_->thread = ::CreateThread(nullptr, stackSize, State::Run, state_.get(),
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (state_->thread != nullptr) return true;
  state_.reset();
  return false;
}

void LargeStackThread::Join() noexcept {
  if (!state_ || state_->thread == nullptr) return;
  ::WaitForSingleObject(state_->thread, INFINITE);
  ::CloseHandle(state_->thread);
  state_->thread = nullptr;
}

void LargeStackThread::Detach() noexcept {
  if (!state_ || state_->thread == nullptr) return;
  ::CloseHandle(state_->thread);
  state_->thread = nullptr;
  State* state = state_.release();
  State::running.fetch_add(1);
  if (state->phase.exchange(State::Detached) == State::Ended) {
    delete state;
    State::running.fetch_sub(1);
  }
}

bool LargeStackThread::DetachedThreadsMayRun() noexcept { return State::running.load() > 0; }

std::size_t StackRoomLeft() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  const auto at = reinterpret_cast<std::uintptr_t>(TARNWICK_STACK_ADDRESS());
  if (at <= low + kSystemReserve) return 0;
  return at - low - kSystemReserve;
}

// A 64-bit process has no limit on its address space that a stack could
// take from the heap.
std::optional<std::size_t> AddressSpaceLeft() { return std::nullopt; }

}  // namespace tarnwick::platform
