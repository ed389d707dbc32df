// Waiting for another thread of the host: the answer to a request usually
// comes within microseconds, and putting a thread to sleep and waking it
// costs more than that, so the waiter first gives its processor away for a
// short while (keeping it when nobody else needs it), then waits on the
// condition.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace host_wait {

constexpr std::chrono::microseconds kSpin(1000);

// Gives the processor away until ready() holds, for a short while at most
// and not past the deadline; answers ready().
template <class Ready>
bool spin(std::unique_lock<std::mutex>& lock, Ready ready,
          std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  auto spin_end = std::min(deadline, std::chrono::steady_clock::now() + kSpin);
  while (!ready() && std::chrono::steady_clock::now() < spin_end) {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  return ready();
}

}  // namespace host_wait
