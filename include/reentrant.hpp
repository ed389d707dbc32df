// A recursive lock for short holds: taking it while free costs one
// compare-and-swap and giving it back one exchange; the thread holding it
// takes it again with a count alone. A thread that finds it taken sleeps on
// it until it is given back.
#pragma once

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

// The calling thread's id, as pthread_self answers it, read without a call
// where the compiler gives the thread pointer.
inline uintptr_t calling_thread() {
#if defined(__GNUC__) && !defined(__clang__)
  return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
  return static_cast<uintptr_t>(pthread_self());
#endif
}

class Reentrant_Mutex {
 public:
  Reentrant_Mutex() = default;
  Reentrant_Mutex(const Reentrant_Mutex&) = delete;
  Reentrant_Mutex& operator=(const Reentrant_Mutex&) = delete;

  void lock() {
    uintptr_t self = calling_thread();
    if (_owner.load(std::memory_order_relaxed) == self) {
      ++_depth;
      return;
    }
    int free = 0;
    if (!_state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) wait();
    _owner.store(self, std::memory_order_relaxed);
    _depth = 1;
  }
  void unlock() {
    if (--_depth) return;
    _owner.store(0, std::memory_order_relaxed);
    if (_state.exchange(0, std::memory_order_release) == 2)
      syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

 private:
  // Marks the lock as waited for and sleeps until it is free, then has it.
  void wait() {
    while (_state.exchange(2, std::memory_order_acquire) != 0)
      syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
  }
  int* word() { return reinterpret_cast<int*>(&_state); }

  std::atomic<int> _state{0};  // 0 free, 1 taken, 2 taken and a thread may sleep on it
  std::atomic<uintptr_t> _owner{0};  // the holding thread, 0 when free
  unsigned _depth = 0;               // the holder's nested locks
  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
};
