// Threads started for a run in the test's own process, each waited for
// before this goes: a reading thread that a failed run left inside a read of
// a scripted stream must be done with it before the stream is destroyed.
#pragma once

#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/thread_start.h"

namespace tarnwick::testing {

class WaitedThreads {
 public:
  WaitedThreads() = default;
  ~WaitedThreads() {
    for (std::future<void>& finished : finished_) finished.wait();
  }
  WaitedThreads(const WaitedThreads&) = delete;
  WaitedThreads& operator=(const WaitedThreads&) = delete;

  // Call from one thread at a time.
  ThreadStart Start() {
    return [this](std::function<void()> body) {
      std::packaged_task<void()> task(std::move(body));
      std::future<void> finished = task.get_future();
      std::thread thread(std::move(task));
      finished_.push_back(std::move(finished));
      return thread;
    };
  }

 private:
  std::vector<std::future<void>> finished_;
};

// A start that fails as std::thread does where no thread can be had.
inline std::thread FailToStart(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace tarnwick::testing
