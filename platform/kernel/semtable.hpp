// Helpers shared by the semaphore, queue and thread services.
#pragma once

#include <tarn/sem.h>
#include <tarn/types.h>

#include <atomic>
#include <chrono>
#include <string>

#include "spinwait.hpp"

namespace tarn_sem {

// A name upper-cased, for comparisons without regard to case.
std::string fold_name(const char* name);

// The threads waiting for a state kept in atomics. A waiter looks at the
// state without a lock; whoever changes it (with a sequentially consistent
// operation) calls wake_all or wake_one afterwards, which cost a load alone
// unless a waiter is asleep.
class Waiters {
 public:
  // Waits until ready() holds or timeout_ms (TSEM_INDEFINITE_WAIT: no
  // limit) passes; answers ready(), which may take what it waits for.
  template <class Ready>
  bool wait(TULONG timeout_ms, Ready ready) {
    if (ready()) return true;
    if (timeout_ms == TSEM_IMMEDIATE_RETURN) return false;
    using clock = std::chrono::steady_clock;
    auto deadline = timeout_ms == TSEM_INDEFINITE_WAIT ? spin_wait::kNever
                                                       : clock::now() + std::chrono::milliseconds(timeout_ms);
    // The other side usually answers within microseconds: the waiter polls
    // for a short spin before it sleeps.
    return spin_wait::wait(_changes, ready, deadline);
  }

  // Called after the state changed.
  void wake_all() { _changes.note_to_sleepers(); }
  void wake_one() { _changes.note_to_sleepers(false); }

 private:
  spin_wait::Changes _changes;
};

}  // namespace tarn_sem
