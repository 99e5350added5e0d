// The large stack that regular-expression searches run on, and the guard
// that turns a search running out of it into a failed search instead of the
// end of the process.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace tarnwick::platform {

// --- The large stack ---------------------------------------------------------
//
// The regex engine matches by recursion on the C stack, with a recursion limit
// (10,000,000) far deeper than a normal stack. The run therefore takes place on
// a thread with a large stack, below which lies an inaccessible guard region.
// A search that reaches the guard faults; the fault handler, running on an
// alternate signal stack, jumps back out of the search, which then counts as a
// search that hit the engine's limits. Stack pages cost memory only when a
// search actually goes that deep.
//
// Where the address space is limited (ulimit -v) the largest stack that can be
// mapped is taken instead; where no thread can be started at all (a process
// limit), the run stays on the calling thread, whose own stack is guarded the
// same way at its lower end. A smaller stack only means that fewer lines are
// searched to the engine's full recursion limit; none ends the process.

namespace {

constexpr std::size_t kSmallestStackSize = std::size_t{16} << 20;
constexpr std::size_t kGuardSize = std::size_t{1} << 20;
constexpr std::size_t kSignalStackSize = 256 * 1024;

// The stack that guarded searches run on: a fault in [guardLow, stackLow +
// kGuardSize) during such a search is the stack running out. Null when no
// stack is guarded.
char* guardLow = nullptr;   // start of the guard region
char* stackLow = nullptr;   // first usable byte above the guard

thread_local sigjmp_buf* guardedReturn = nullptr;

// The SIGSEGV action that was in place before ours: the default one, or a
// sanitizer's, which then reports any fault that is not a stack overflow.
struct sigaction previousSegvAction {};

void OnSegmentationFault(int signalNumber, siginfo_t* info, void*) {
  auto* address = static_cast<char*>(info->si_addr);
  // A fault in or just above the guard, inside a guarded search: the stack
  // ran out. Anything else is a real fault: the previous action is put back
  // and the faulting instruction, run again, meets it.
  if (info->si_code > 0 && guardedReturn != nullptr && address >= guardLow &&
      address < stackLow + kGuardSize) {
    siglongjmp(*guardedReturn, 1);
  }
  sigaction(signalNumber, &previousSegvAction, nullptr);
  // A SIGSEGV sent by another process repeats no instruction: it is sent
  // again, now to the previous action.
  if (info->si_code <= 0) raise(signalNumber);
}

// Runs the body with the fault handler in place. The alternate signal stack
// and the handler are the thread's only while the body runs; the ones that
// were in place before are put back after it, so that whoever set them up (a
// sanitizer's thread bookkeeping) finds its own at thread exit.
void RunWithOverflowHandler(const std::function<void()>& body) {
  stack_t alternate{};
  stack_t previousAlternate{};
  alternate.ss_sp = std::malloc(kSignalStackSize);
  alternate.ss_size = kSignalStackSize;
  const bool alternateSet =
      alternate.ss_sp != nullptr && sigaltstack(&alternate, &previousAlternate) == 0;

  struct sigaction action {};
  action.sa_sigaction = OnSegmentationFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previousSegvAction);

  body();

  sigaction(SIGSEGV, &previousSegvAction, nullptr);
  if (alternateSet) sigaltstack(&previousAlternate, nullptr);
  std::free(alternate.ss_sp);
}

void* RunBody(void* body) {
  RunWithOverflowHandler(*static_cast<const std::function<void()>*>(body));
  return nullptr;
}

// Guards the calling thread's own stack: the kernel maps nothing below its
// lowest address, so a search that runs past it faults just below. False
// when the stack's extent cannot be known or has no bound (one reported as
// larger than any stack we would map counts as unbounded).
bool GuardThisThreadsStack() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
  pthread_attr_destroy(&attributes);
  if (!known || low == nullptr || size == 0 || size > kLargeStackSize) return false;
  stackLow = static_cast<char*>(low);
  guardLow = stackLow - kGuardSize;
  return true;
}

}  // namespace

void RunOnLargeStack(const std::function<void()>& body, std::size_t stackSize) {
  for (std::size_t size = stackSize; size >= std::min(stackSize, kSmallestStackSize); size /= 2) {
    void* region = mmap(nullptr, size + kGuardSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (region == MAP_FAILED) continue;  // perhaps a smaller one fits
    pthread_attr_t attributes;
    bool started = false;
    if (mprotect(region, kGuardSize, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
      guardLow = static_cast<char*>(region);
      stackLow = guardLow + kGuardSize;
      pthread_t thread;
      started = pthread_attr_setstack(&attributes, stackLow, size) == 0 &&
                pthread_create(&thread, &attributes, RunBody,
                               const_cast<std::function<void()>*>(&body)) == 0;
      pthread_attr_destroy(&attributes);
      if (started) pthread_join(thread, nullptr);
    }
    guardLow = stackLow = nullptr;
    munmap(region, size + kGuardSize);
    if (started) return;
    break;  // the stack was mapped but no thread runs on it: a smaller one will not help
  }
  // No thread of our own: the run stays on this one, guarded where it can be.
  if (!GuardThisThreadsStack()) {
    body();
    return;
  }
  RunWithOverflowHandler(body);
  guardLow = stackLow = nullptr;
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
              : reinterpret_cast<std::uintptr_t>(&start) - (std::size_t{8} << 20);
  }
  char here;
  const auto at = reinterpret_cast<std::uintptr_t>(&here);
  return at > low ? at - low : 0;
}

bool GuardedStackHasRoom(std::size_t bytes) {
  if (guardedReturn == nullptr) return true;
  char here;
  const auto at = reinterpret_cast<std::uintptr_t>(&here);
  const auto low = reinterpret_cast<std::uintptr_t>(stackLow);
  return at > low && at - low >= bytes;
}

bool RunGuardedAgainstStackOverflow(void (*body)(void*), void* context) {
  if (guardLow == nullptr) {
    body(context);
    return true;
  }
  sigjmp_buf here;
  sigjmp_buf* outer = guardedReturn;
  if (sigsetjmp(here, 0) != 0) {
    guardedReturn = outer;
    // The search filled the stack down to the guard: give those pages back,
    // so that one such line does not keep a gigabyte for the rest of the run.
    char below;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t top = (reinterpret_cast<std::uintptr_t>(&below) - 65536) & ~(pageSize - 1);
    const auto low = reinterpret_cast<std::uintptr_t>(stackLow);
    if (top > low) madvise(stackLow, top - low, MADV_DONTNEED);
    return false;
  }
  guardedReturn = &here;
  body(context);
  guardedReturn = outer;
  return true;
}

}  // namespace tarnwick::platform
