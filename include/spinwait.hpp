// Waiting for another thread of the debugger: the answer to a request
// usually comes within microseconds, and putting a thread to sleep and
// waking it costs more than that. The waiter first keeps its processor for a
// short spin, counted in pause instructions (it never gives the processor
// away to wait: on a busy machine each such turn may last a whole time slice),
// then sleeps until it is woken. Meanwhile it watches a count of changes
// without the lock and takes the lock only after a change, so the thread that
// answers seldom finds its lock taken by a waiter.
#pragma once

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <mutex>

namespace spin_wait {

// How long a waiter spins before it sleeps: a few tens of microseconds at
// most. Each thread learns its own length from its last waits: an answer
// seen while spinning doubles it, a sleep shortens it by a sixteenth, so
// that on a loaded machine, where the answering thread seldom runs
// meanwhile, a waiter does not burn the processor the answer needs. An
// answer that ends a sleep soon after the spin gave up (kSoon, wake-up
// included) doubles it as well: a longer spin would have met it. Without
// that, a spin once shorter than the usual time of an answer would never
// meet one again, and every wait would sleep. But when the answer was
// given on the processor the waiter had spun on, the two threads share it:
// the answering thread could only run once the waiter slept, and a spin
// only delays it; the spin falls to its least at once.
constexpr unsigned kSpinTurns = 2000;
constexpr unsigned kSpinLeast = 50;
constexpr std::chrono::microseconds kSoon(50);

// With a single processor to run on, nobody answers while the waiter
// spins: there it sleeps at once.
inline bool one_processor() {
  static const bool one = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
  }();
  return one;
}

inline unsigned& spin_turns() {
  static thread_local unsigned turns = one_processor() ? 0 : kSpinTurns;
  return turns;
}

// Tells how a spin of spin_turns() ended: answered, or about to sleep.
inline void spun(bool answered) {
  unsigned& turns = spin_turns();
  if (one_processor()) return;
  turns = answered ? std::min(kSpinTurns, turns * 2) : std::max(kSpinLeast, turns - turns / 16);
}

// One turn of a spin: tells the processor that this is a busy wait.
inline void pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Counts the changes of what waiters wait for; noted after each change,
// best once its lock is released. A thread may also sleep until the count
// moves on: sleeping costs one system call and waking it one, and a change
// while nobody sleeps none (the count itself is the futex word).
class Changes {
 public:
  void note(bool everyone = true) {
    _noted_on.store(sched_getcpu(), std::memory_order_relaxed);
    _count.fetch_add(1, std::memory_order_seq_cst);
    if (_sleepers.load(std::memory_order_seq_cst) != 0) wake(everyone ? INT_MAX : 1);
  }
  // The same, but the processor is told only along with a wake-up, which is
  // when a sleeper asks for it (Sleeps): the waiters that find the change
  // while spinning, or just before they would sleep, ask for none, and most
  // changes then cost no look at the processor. Such a waiter may see the
  // processor of an earlier change: it only tunes the length of a spin.
  void note_counted(bool everyone = true) {
    _count.fetch_add(1, std::memory_order_seq_cst);
    if (_sleepers.load(std::memory_order_seq_cst) == 0) return;
    _noted_on.store(sched_getcpu(), std::memory_order_relaxed);
    wake(everyone ? INT_MAX : 1);
  }
  // For a state kept in atomics, whose sleepers look at it once more after
  // they are counted (wait below): a change needs noting only while one
  // sleeps, and otherwise costs neither a locked operation nor a call. The
  // change must be made with a sequentially consistent operation.
  void note_to_sleepers(bool everyone = true) {
    if (_sleepers.load(std::memory_order_seq_cst) != 0) note(everyone);
  }
  unsigned count() const { return _count.load(std::memory_order_acquire); }
  // The processor the last change was noted on (-1 before any).
  int noted_on() const { return _noted_on.load(std::memory_order_relaxed); }

  // Sleeps while the count is still `seen` (read before the sleeper last
  // looked at what it waits for), until the deadline at most; may return
  // early. A change noted after that look ends the sleep, or prevents it.
  void sleep(unsigned seen, std::chrono::steady_clock::time_point deadline) {
    sleep_unless(seen, deadline, [] { return false; });
  }
  // The same, but ready() is looked at once more after this sleeper is
  // counted, and holds the sleep off; answers it. A change noted with
  // note_to_sleepers after that look ends the sleep, or prevents it.
  template <class Ready>
  bool sleep_unless(unsigned seen, std::chrono::steady_clock::time_point deadline, Ready&& ready) {
    using clock = std::chrono::steady_clock;
    timespec rest{}, *limit = nullptr;
    if (deadline != clock::time_point::max()) {
      auto now = clock::now();
      if (now >= deadline) return false;
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
      rest.tv_sec = static_cast<time_t>(ns / 1000000000);
      rest.tv_nsec = static_cast<long>(ns % 1000000000);
      limit = &rest;
    }
    _sleepers.fetch_add(1, std::memory_order_seq_cst);
    bool answered = ready();
    if (!answered) syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0);
    _sleepers.fetch_sub(1, std::memory_order_seq_cst);
    return answered;
  }

 private:
  int* word() { return reinterpret_cast<int*>(&_count); }
  void wake(int how_many) { syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, how_many, nullptr, nullptr, 0); }

  std::atomic<unsigned> _count{0};
  std::atomic<unsigned> _sleepers{0};
  std::atomic<int> _noted_on{-1};
  static_assert(sizeof(std::atomic<unsigned>) == sizeof(int) && std::atomic<unsigned>::is_always_lock_free);
};

// The sleeps of one wait after its spin: begun() before each, woke() after
// each that changes end, answered() once what the wait waited for came.
class Sleeps {
 public:
  void begun() {
    if (_since != std::chrono::steady_clock::time_point()) return;
    _since = std::chrono::steady_clock::now();
    _on = sched_getcpu();
  }
  void woke(const Changes& changes) { _by = changes.noted_on(); }
  void answered() const {
    if (_since == std::chrono::steady_clock::time_point()) return;
    if (_by >= 0 && _by == _on) {
      if (!one_processor()) spin_turns() = kSpinLeast;
    } else if (std::chrono::steady_clock::now() - _since < kSoon) {
      spun(true);
    }
  }

 private:
  std::chrono::steady_clock::time_point _since{};
  int _on = -1;  // the processor the waiter spun on
  int _by = -1;  // the one the change that woke it was noted on
};

using Deadline = std::chrono::steady_clock::time_point;
constexpr Deadline kNever = Deadline::max();

inline bool passed(Deadline deadline) { return deadline != kNever && std::chrono::steady_clock::now() >= deadline; }

// Spins until ready() holds, for spin_turns() at most and not past the
// deadline; answers ready(). The caller then sleeps on its condition. The
// lock is held on entry, on return and whenever ready() is called; ready()
// is looked at again only after changes were noted.
template <class Lock, class Ready>
bool spin(std::unique_lock<Lock>& lock, const Changes& changes, Ready ready, Deadline deadline = kNever) {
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

// Sleeps until ready() holds or the deadline passes; answers ready().
// ready() is looked at after the change count is read, so a change made
// after that look ends the sleep at once; release() runs before each sleep
// and retake() after it. recheck() is looked at once more just before each
// sleep, as Changes::sleep_unless does; its answering true ends the wait.
template <class Ready, class Release, class Retake, class Recheck>
bool sleep_between(Changes& changes, Ready& ready, Deadline deadline, Release release, Retake retake,
                   Recheck&& recheck) {
  Sleeps sleeps;
  for (;;) {
    unsigned seen = changes.count();
    if (ready()) {
      sleeps.answered();
      return true;
    }
    if (passed(deadline)) return false;
    release();
    sleeps.begun();
    bool answered = changes.sleep_unless(seen, deadline, recheck);
    if (!answered) sleeps.woke(changes);
    retake();
    if (answered) {
      sleeps.answered();
      return true;
    }
  }
}

// Sleeps until ready() holds or the deadline passes; answers ready(). The
// lock is held on entry, on return and whenever ready() is called, and is
// given up while asleep. Whoever changes what ready() looks at does so
// under the lock and notes it on changes afterwards.
template <class Lock, class Ready>
bool sleep(std::unique_lock<Lock>& lock, Changes& changes, Ready ready, Deadline deadline = kNever) {
  return sleep_between(
      changes, ready, deadline, [&] { lock.unlock(); }, [&] { lock.lock(); }, [] { return false; });
}

// A short spin, then asleep: spin() and then sleep().
template <class Lock, class Ready>
bool wait(std::unique_lock<Lock>& lock, Changes& changes, Ready ready, Deadline deadline = kNever) {
  return spin(lock, changes, ready, deadline) || sleep(lock, changes, ready, deadline);
}

// The same without a lock, for a state kept in atomics: ready() is looked
// at at every turn of the spin (it may take what it waits for), before each
// sleep once this waiter counts as a sleeper, and after each change noted
// while asleep; so the state's changes may be noted with note_to_sleepers.
template <class Ready>
bool wait(Changes& changes, Ready ready, Deadline deadline = kNever) {
  for (unsigned turn = 0, most = spin_turns(); turn < most; ++turn) {
    pause();
    if (ready()) {
      spun(true);
      return true;
    }
  }
  spun(false);
  return sleep_between(changes, ready, deadline, [] {}, [] {}, ready);
}

}  // namespace spin_wait
