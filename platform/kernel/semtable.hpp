// Helpers shared by the semaphore, queue and thread services.
#pragma once

#include <tarn/sem.h>
#include <tarn/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "spinwait.hpp"

namespace tarn_sem {

// A name upper-cased, for comparisons without regard to case.
std::string fold_name(const char* name);

// The threads waiting for a state kept in atomics. A waiter looks at the
// state without a lock; whoever changes it calls wake_all or wake_one
// afterwards, which take the lock only when a waiter is asleep.
class Waiters {
 public:
  // Waits until ready() holds or timeout_ms (TSEM_INDEFINITE_WAIT: no
  // limit) passes; answers ready(), which may take what it waits for.
  template <class Ready>
  bool wait(TULONG timeout_ms, Ready ready) {
    if (ready()) return true;
    if (timeout_ms == TSEM_IMMEDIATE_RETURN) return false;
    using clock = std::chrono::steady_clock;
    auto deadline = timeout_ms == TSEM_INDEFINITE_WAIT ? clock::time_point::max()
                                                       : clock::now() + std::chrono::milliseconds(timeout_ms);
    // The other side usually answers within microseconds: the waiter polls
    // for a short spin before it sleeps.
    for (unsigned turn = 0, most = spin_wait::spin_turns(); turn < most; ++turn) {
      spin_wait::pause();
      if (ready()) {
        spin_wait::spun(true);
        return true;
      }
    }
    spin_wait::spun(false);
    std::unique_lock<std::mutex> lk(_m);
    // Counted before ready() is looked at again: a change made after that
    // look sees the sleeper and wakes it.
    _sleepers.fetch_add(1);
    bool done = true;
    if (timeout_ms == TSEM_INDEFINITE_WAIT)
      _cv.wait(lk, ready);
    else
      done = _cv.wait_until(lk, deadline, ready);
    _sleepers.fetch_sub(1);
    return done;
  }

  void wake_all() {
    if (_sleepers.load() == 0) return;
    std::lock_guard<std::mutex> g(_m);
    _cv.notify_all();
  }
  void wake_one() {
    if (_sleepers.load() == 0) return;
    std::lock_guard<std::mutex> g(_m);
    _cv.notify_one();
  }

 private:
  std::mutex _m;
  std::condition_variable _cv;
  std::atomic<unsigned> _sleepers{0};
};

}  // namespace tarn_sem
