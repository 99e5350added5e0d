// How a thread is started, as a value that the run is handed, so that a test
// can start threads it waits for, or none at all.
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace tarnwick {

// Starts a thread that runs `body`. Raises std::system_error (or
// std::bad_alloc) where no thread can be started; `body` itself must not
// let an exception out.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

inline std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace tarnwick
