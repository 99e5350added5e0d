// The large stack that regular-expression searches run on, the room left on
// it, and the address space left for the plan of a run's stacks.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <new>
#include <utility>

#include "platform/address_space.h"
#include "platform/compiler.h"
#include "platform/platform.h"

namespace tarnwick::platform {

// --- The large stack ---------------------------------------------------------
//
// The regex engine matches by recursion on the C stack, with a default
// recursion limit (10,000,000) far deeper than a normal stack. The run takes
// place on threads with large stacks of one planned size (PlanLargeStacks),
// and every search is told how deep it may recurse from that size
// (RunStackSize), so that a deeper search ends with the engine's own
// recursion-limit error instead of running off the stack. Stack pages cost
// memory only when a search actually goes that deep. Below the stack lies an
// inaccessible region, as below any thread's stack.
//
// Where no thread can be started (a process limit, no address space) the
// caller is told, and the run stays on the calling thread.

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
  // Waits for the thread and frees its stack.
  void Join() {
    if (!running) return;
    pthread_join(thread, nullptr);
    running = false;
    munmap(region, regionSize);
  }
  // Frees the stack of a thread that has ended; false while it runs.
  bool Reclaim() {
    if (pthread_tryjoin_np(thread, nullptr) != 0) return false;
    running = false;
    munmap(region, regionSize);
    return true;
  }

  // Detached threads, kept until they have ended: a thread cannot unmap the
  // stack it runs on, nor may its body go while it runs. Those that have
  // ended are reclaimed at the next start or detach.
  struct Detached {
    std::mutex mutex;
    std::list<std::unique_ptr<State>> states;

    void ReclaimLocked() {
      states.remove_if([](const std::unique_ptr<State>& state) { return state->Reclaim(); });
    }
    void Reclaim() {
      std::lock_guard lock(mutex);
      ReclaimLocked();
    }
    bool AnyRunning() {
      std::lock_guard lock(mutex);
      ReclaimLocked();
      return !states.empty();
    }
    void Keep(std::unique_ptr<State> state) {
      std::lock_guard lock(mutex);
      ReclaimLocked();
      try {
        states.push_back(std::move(state));
      } catch (const std::bad_alloc&) {
        // No room to keep it: the thread, its stack and its body stay for
        // the rest of the process.
        static_cast<void>(state.release());
      }
    }
  };
  static Detached& DetachedThreads() {
    static Detached* const detached = new Detached;  // outlives every thread
    return *detached;
  }
};

LargeStackThread::LargeStackThread() = default;
LargeStackThread::LargeStackThread(LargeStackThread&& other) noexcept = default;
LargeStackThread::~LargeStackThread() { Join(); }

bool LargeStackThread::Start(std::function<void()> body, std::size_t stackSize) noexcept {
  if (state_) return false;
  State::DetachedThreads().Reclaim();
  try {
    state_ = std::make_unique<State>();
    state_->body = std::move(body);
  } catch (const std::bad_alloc&) {
    state_.reset();
    return false;
  }
  State& state = *state_;
  void* region = mmap(nullptr, stackSize + kStackGuardSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (region != MAP_FAILED) {
    pthread_attr_t attributes;
    if (mprotect(region, kStackGuardSize, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
      state.running =
          pthread_attr_setstack(&attributes, static_cast<char*>(region) + kStackGuardSize, stackSize) == 0 &&
          pthread_create(&state.thread, &attributes, State::Run, &state) == 0;
      pthread_attr_destroy(&attributes);
    }
    if (state.running) {
      state.region = region;
      state.regionSize = stackSize + kStackGuardSize;
      return true;
    }
    munmap(region, stackSize + kStackGuardSize);
  }
  state_.reset();
  return false;
}

void LargeStackThread::Join() noexcept {
  if (state_) state_->Join();
}

void LargeStackThread::Detach() noexcept {
  if (!state_ || !state_->running) {
    State::DetachedThreads().Reclaim();
    return;
  }
  State::DetachedThreads().Keep(std::move(state_));
}

bool LargeStackThread::DetachedThreadsMayRun() noexcept { return State::DetachedThreads().AnyRunning(); }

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

std::optional<std::size_t> AddressSpaceLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // The first field of statm: the pages mapped now, of every kind.
  std::size_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const std::size_t mapped = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > mapped ? static_cast<std::size_t>(limit.rlim_cur) - mapped : 0;
}

}  // namespace tarnwick::platform
