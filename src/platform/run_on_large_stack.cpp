// The plan of a run's stacks and the whole run on a thread of its own with a
// large stack, the same on every backend.
#include <algorithm>
#include <atomic>

#include "platform/address_space.h"
#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;
// A main thread's usual stack, for runs whose stack nobody set.
constexpr std::size_t kMainThreadStack = std::size_t{8} << 20;

std::atomic<std::size_t> runStackSize{kMainThreadStack};

}  // namespace

StackPlan PlanLargeStacks(unsigned threads) {
  const std::optional<std::size_t> left = AddressSpaceLeft();
  if (!left) return {threads, kLargeStackSize};
  // Three quarters of what is free stay for the heap, which every search
  // needs, whatever its stack; the run's own thread has a stack wherever the
  // smallest takes at most half.
  const std::size_t smallest = kSmallestStackSize + kStackGuardSize;
  if (threads == 0 || smallest > *left / 2) return {};
  const std::size_t share = *left / 4;
  const std::size_t each = share / threads;
  if (each >= smallest) {
    const std::size_t size = std::min(kLargeStackSize, (each - kStackGuardSize) / kMebibyte * kMebibyte);
    return {threads, std::max(size, kSmallestStackSize)};
  }
  const auto fitting = static_cast<unsigned>(std::max<std::size_t>(share / smallest, 1));
  return {std::min(threads, fitting), kSmallestStackSize};
}

void RunOnLargeStack(const std::function<void()>& body, std::size_t stackSize) {
  LargeStackThread thread;
  runStackSize = stackSize;  // before the body reads it
  if (stackSize > 0 && thread.Start(body, stackSize)) {
    thread.Join();
    return;
  }
  // No thread of our own: the run stays on this one, and the recursion limit
  // follows its smaller stack.
  runStackSize = StackRoomLeft();
  body();
}

std::size_t RunStackSize() { return runStackSize; }

}  // namespace tarnwick::platform
