// Helpers shared by the semaphore, queue and thread services.
#pragma once

#include <tarn/sem.h>
#include <tarn/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "spinwait.hpp"

namespace tarn_sem {

// A name upper-cased, for comparisons without regard to case.
std::string fold_name(const char* name);

// Waits on cv until ready() holds or timeout_ms (TSEM_INDEFINITE_WAIT: no
// limit) passes; answers ready(). Whoever makes ready() hold notes it in
// changes, and notifies cv when sleepers (counted under the lock) is not 0.
template <class Ready>
bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const spin_wait::Changes& changes,
                unsigned& sleepers, TULONG timeout_ms, Ready ready) {
  if (ready()) return true;
  if (timeout_ms == TSEM_IMMEDIATE_RETURN) return false;
  // The other side usually answers within microseconds: the waiter polls
  // and gives its processor away for a short while before it sleeps.
  if (timeout_ms == TSEM_INDEFINITE_WAIT) {
    if (!spin_wait::spin(lk, changes, ready)) {
      ++sleepers;
      cv.wait(lk, ready);
      --sleepers;
    }
    return true;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (spin_wait::spin(lk, changes, ready, deadline)) return true;
  ++sleepers;
  bool done = cv.wait_until(lk, deadline, ready);
  --sleepers;
  return done;
}

}  // namespace tarn_sem
