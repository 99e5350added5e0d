// The whole run on a thread of its own with a large stack, the same on every
// backend.
#include "platform/platform.h"

namespace tarnwick::platform {

void RunOnLargeStack(const std::function<void()>& body, std::size_t stackSize) {
  LargeStackThread thread;
  if (thread.Start(body, stackSize)) {
    thread.Join();
    return;
  }
  // No thread of our own: the run stays on this one, and the recursion limit
  // follows its smaller stack.
  body();
}

}  // namespace tarnwick::platform
