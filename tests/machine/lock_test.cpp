// The lock of a process: exclusive and recursive; a holder that keeps it
// for a long run lets each waiter in between its turns (hand_over), whether
// the waiter still spins for the lock or has fallen asleep on it.
#include <gtest/gtest.h>

#include "machine.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Keeps the processor for about `us` microseconds.
void busy(int us) {
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST(ProcessLock, ALongHolderHandsItOverToWaitersThatSpinOrSleep) {
  tmach::ProcessMutex m;
  std::atomic<bool> inside{false};
  std::atomic<int> entries{0}, overlaps{0}, handed{0};
  const int waiters = 3, rounds = 40;
  m.lock();
  std::vector<std::thread> others;
  for (int w = 0; w < waiters; ++w)
    others.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        m.lock();
        if (inside.exchange(true)) ++overlaps;
        ++entries;
        inside = false;
        m.unlock();
      }
    });
  // The holder never lets go but between its turns; some turns are longer
  // than a waiter spins, so that waiters sleep as well.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int turn = 0; entries < waiters * rounds && std::chrono::steady_clock::now() < deadline; ++turn) {
    m.lock();   // held twice: no hand-over at this depth
    m.hand_over();
    m.unlock();
    if (inside.exchange(true)) ++overlaps;
    busy(turn % 4 == 0 ? 300 : 5);
    inside = false;
    if (m.wanted()) ++handed;
    m.hand_over();
  }
  m.unlock();
  for (std::thread& t : others) t.join();
  EXPECT_EQ(entries.load(), waiters * rounds);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(handed.load(), 0);
}

}  // namespace
