// The large stack that regular-expression searches run on, and the room left
// on it, from which each search's recursion limit is set.
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/compiler.h"
#include "platform/platform.h"
#include "platform/posix/detached_threads.h"

namespace tarnwick::platform {

// --- The large stack ---------------------------------------------------------
//
// The regex engine matches by recursion on the C stack, with a default
// recursion limit (10,000,000) far deeper than a normal stack. The run takes
// place on a thread with a large stack, and every search is told how deep it
// may recurse from the room left on it (StackRoomLeft), so that a deeper
// search ends with the engine's own recursion-limit error instead of running
// off the stack. Stack pages cost memory only when a search actually goes
// that deep. Below the stack lies an inaccessible region, as below any
// thread's stack.
//
// Where the address space is limited (ulimit -v) the largest stack that can be
// mapped is taken instead; where no thread can be started at all (a process
// limit), the caller is told, and the run stays on the calling thread. A
// smaller stack only means a lower recursion limit.

namespace {

constexpr std::size_t kSmallestStackSize = std::size_t{16} << 20;
constexpr std::size_t kGuardSize = std::size_t{1} << 20;

}  // namespace

struct LargeStackThread::State {
  std::function<void()> body;
  void* region = nullptr;  // the stack and the guard below it
  std::size_t regionSize = 0;
  pthread_t thread{};
  bool running = false;  // started and not yet joined

  static void* Run(void* state) {
    static_cast<State*>(state)->body();
    return nullptr;
  }
};

namespace {

// Threads left to end on their own, whose stacks are unmapped once they have
// ended: a thread cannot unmap the stack it runs on.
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
    if (pthread_tryjoin_np(state->thread, nullptr) != 0) return false;
    munmap(state->region, state->regionSize);
    return true;
  });
}

bool posix::DetachedThreadsMayRun() noexcept {
  LargeStackThread::ReclaimDetached();
  DetachedThreads& detached = Detached();
  std::lock_guard lock(detached.mutex);
  return !detached.states.empty();
}

void LargeStackThread::Detach() noexcept {
  if (state_ && state_->running) {
    DetachedThreads& detached = Detached();
    try {
      std::lock_guard lock(detached.mutex);
      detached.states.push_back(std::move(state_));
    } catch (const std::bad_alloc&) {
      // No room to keep it: it is waited for instead.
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
  State& state = *state_;
  for (std::size_t size = stackSize; size >= std::min(stackSize, kSmallestStackSize); size /= 2) {
    void* region = mmap(nullptr, size + kGuardSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (region == MAP_FAILED) continue;  // perhaps a smaller one fits
    pthread_attr_t attributes;
    if (mprotect(region, kGuardSize, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
      state.running = pthread_attr_setstack(&attributes, static_cast<char*>(region) + kGuardSize, size) == 0 &&
                      pthread_create(&state.thread, &attributes, State::Run, &state) == 0;
      pthread_attr_destroy(&attributes);
    }
    if (state.running) {
      state.region = region;
      state.regionSize = size + kGuardSize;
      return true;
    }
    munmap(region, size + kGuardSize);
    break;  // the stack was mapped but no thread runs on it: a smaller one will not help
  }
  state_.reset();
  return false;
}

void LargeStackThread::Join() noexcept {
  if (!state_ || !state_->running) return;
  pthread_join(state_->thread, nullptr);
  state_->running = false;
  munmap(state_->region, state_->regionSize);
}

std::size_t StackRoomLeft() {
  // The lowest address of this thread's stack, asked once per thread: for the
  // first thread it is read from the process's memory map.
  thread_local std::uintptr_t low = 0;
  if (low == 0) {
    pthread_attr_t attributes;
    void* start = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      if (pthread_attr_getstack(&attributes, &start, &size) != 0) start = nullptr;
      pthread_attr_destroy(&attributes);
    }
    // A stack without a known or finite bound counts as the usual 8 MiB.
    low = start != nullptr && size <= kLargeStackSize
              ? reinterpret_cast<std::uintptr_t>(start)
              : reinterpret_cast<std::uintptr_t>(TARNWICK_STACK_ADDRESS()) - (std::size_t{8} << 20);
  }
  const auto at = reinterpret_cast<std::uintptr_t>(TARNWICK_STACK_ADDRESS());
  return at > low ? at - low : 0;
}

}  // namespace tarnwick::platform
