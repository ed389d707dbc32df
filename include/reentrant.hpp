// Locks for short holds, without the calls of the system's mutexes.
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

// A lock for short holds: taking it while free costs one compare-and-swap
// and giving it back one exchange; a thread that finds it taken sleeps on it
// until it is given back. Not recursive.
class Light_Mutex {
 public:
  Light_Mutex() = default;
  Light_Mutex(const Light_Mutex&) = delete;
  Light_Mutex& operator=(const Light_Mutex&) = delete;

  bool try_lock() {
    int free = 0;
    return _state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void lock() {
    if (!try_lock()) wait();
  }
  void unlock() {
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
  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
};

// The same, recursive: the thread holding it takes it again with a count
// alone.
class Reentrant_Mutex {
 public:
  void lock() {
    uintptr_t self = calling_thread();
    if (_owner.load(std::memory_order_relaxed) == self) {
      ++_depth;
      return;
    }
    _lock.lock();
    _owner.store(self, std::memory_order_relaxed);
    _depth = 1;
  }
  void unlock() {
    if (--_depth) return;
    _owner.store(0, std::memory_order_relaxed);
    _lock.unlock();
  }

 private:
  Light_Mutex _lock;
  std::atomic<uintptr_t> _owner{0};  // the holding thread, 0 when free
  unsigned _depth = 0;               // the holder's nested locks
};
