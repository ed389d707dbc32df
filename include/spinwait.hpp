// Waiting for another thread of the debugger: the answer to a request
// usually comes within microseconds, and putting a thread to sleep and
// waking it costs more than that. The waiter first gives its processor away
// for a short while (keeping it when nobody else needs it), then waits on the
// condition. While it gives the processor away it takes the lock only when
// the lock is free, so it never sleeps on the lock and the thread that will
// answer never has to wake it from there.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace spin_wait {

constexpr std::chrono::microseconds kSpin(1000);

// Gives the processor away until ready() holds, for a short while at most
// and not past the deadline; answers ready(). The lock is held on entry, on
// return and whenever ready() is called.
template <class Ready>
bool spin(std::unique_lock<std::mutex>& lock, Ready ready,
          std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  auto spin_end = std::min(deadline, std::chrono::steady_clock::now() + kSpin);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= spin_end) return false;
    lock.unlock();
    do std::this_thread::yield();
    while (!lock.try_lock() && std::chrono::steady_clock::now() < spin_end);
    if (!lock.owns_lock()) lock.lock();
  }
  return true;
}

}  // namespace spin_wait
