// Waiting for another thread of the debugger: the answer to a request
// usually comes within microseconds, and putting a thread to sleep and
// waking it costs more than that. The waiter first gives its processor away
// for a short while (keeping it when nobody else needs it), then waits on the
// condition. Meanwhile it watches a count of changes without the lock and
// takes the lock only when the lock is free, so the thread that answers never
// finds its lock taken by a waiter and never has to wake one sleeping on it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace spin_wait {

constexpr std::chrono::microseconds kSpin(1000);

// Counts the changes of what waiters wait for; noted after each change,
// best once its lock is released.
class Changes {
 public:
  void note() { _count.fetch_add(1, std::memory_order_release); }
  unsigned count() const { return _count.load(std::memory_order_acquire); }

 private:
  std::atomic<unsigned> _count{0};
};

// Waits without sleeping until ready() holds, for a short while at most and
// not past the deadline; answers ready(). The lock is held on entry, on
// return and whenever ready() is called; ready() is looked at again only
// after changes were noted.
template <class Ready>
bool spin(std::unique_lock<std::mutex>& lock, const Changes& changes, Ready ready,
          std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  auto spin_end = std::min(deadline, std::chrono::steady_clock::now() + kSpin);
  for (;;) {
    unsigned seen = changes.count();
    if (ready()) return true;
    lock.unlock();
    for (;;) {
      if (std::chrono::steady_clock::now() >= spin_end) {
        lock.lock();
        return ready();
      }
      if (changes.count() != seen) break;
      std::this_thread::yield();
    }
    while (!lock.try_lock()) std::this_thread::yield();
  }
}

}  // namespace spin_wait
