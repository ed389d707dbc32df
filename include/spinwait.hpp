// Waiting for another thread of the debugger: the answer to a request
// usually comes within microseconds, and putting a thread to sleep and
// waking it costs more than that. The waiter first keeps its processor for a
// short spin, counted in pause instructions (it never gives the processor
// away to wait: on a busy machine each such turn may last a whole time slice),
// then sleeps until it is woken. Meanwhile it watches a count of changes
// without the lock and takes the lock only after a change, so the thread that
// answers seldom finds its lock taken by a waiter.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace spin_wait {

// How long a waiter spins before it sleeps: a few tens of microseconds at
// most. Each thread learns its own length from its last waits: an answer
// seen while spinning doubles it, a sleep shortens it by a sixteenth, so
// that on a loaded machine, where the answering thread seldom runs
// meanwhile, a waiter does not burn the processor the answer needs.
constexpr unsigned kSpinTurns = 2000;
constexpr unsigned kSpinLeast = 50;

inline unsigned& spin_turns() {
  static thread_local unsigned turns = kSpinTurns;
  return turns;
}

// Tells how a spin of spin_turns() ended: answered, or about to sleep.
inline void spun(bool answered) {
  unsigned& turns = spin_turns();
  turns = answered ? std::min(kSpinTurns, turns * 2) : std::max(kSpinLeast, turns - turns / 16);
}

// One turn of a spin: tells the processor that this is a busy wait.
inline void pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Counts the changes of what waiters wait for; noted after each change,
// best once its lock is released.
class Changes {
 public:
  void note() { _count.fetch_add(1, std::memory_order_release); }
  unsigned count() const { return _count.load(std::memory_order_acquire); }

 private:
  std::atomic<unsigned> _count{0};
};

// Spins until ready() holds, for spin_turns() at most and not past the
// deadline; answers ready(). The caller then sleeps on its condition. The
// lock is held on entry, on return and whenever ready() is called; ready()
// is looked at again only after changes were noted.
template <class Ready>
bool spin(std::unique_lock<std::mutex>& lock, const Changes& changes, Ready ready,
          std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
  unsigned turn = 0, most = spin_turns();
  for (;;) {
    unsigned seen = changes.count();
    if (ready()) {
      if (turn) spun(true);
      return true;
    }
    if (turn >= most || std::chrono::steady_clock::now() >= deadline) {
      spun(false);
      return false;
    }
    lock.unlock();
    while (changes.count() == seen && ++turn < most) pause();
    lock.lock();
  }
}

}  // namespace spin_wait
