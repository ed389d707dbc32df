// How long a waiter spins before it sleeps, as its waits teach it.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "spinwait.hpp"

namespace {

using namespace spin_wait;

// Run on a thread of its own: the spin's length is the thread's.
template <class Body>
void on_new_thread(Body body) {
  std::thread t(body);
  t.join();
}

TEST(SpinWait, TheSpinShrinksWithSleepsAndGrowsWithAnswersThatCameSoon) {
  on_new_thread([] {
    if (one_processor()) {
      // Nobody answers while it spins: it never does.
      spun(true);
      Sleeps sleeps;
      sleeps.begun();
      sleeps.answered();
      EXPECT_EQ(spin_turns(), 0u);
      return;
    }
    EXPECT_EQ(spin_turns(), kSpinTurns);
    spun(true);
    EXPECT_EQ(spin_turns(), kSpinTurns);  // never longer
    for (int i = 0; i < 1000; ++i) spun(false);
    EXPECT_EQ(spin_turns(), kSpinLeast);  // never shorter
    spun(true);
    EXPECT_EQ(spin_turns(), 2 * kSpinLeast);

    // A wait that slept: answered soon after, the spin grows again; a spin
    // that only shrank would never meet an answer again once shorter than
    // the usual time of one.
    Sleeps soon;
    soon.answered();  // no sleep yet: nothing learnt
    EXPECT_EQ(spin_turns(), 2 * kSpinLeast);
    soon.begun();
    soon.answered();
    EXPECT_EQ(spin_turns(), 4 * kSpinLeast);

    Sleeps late;
    late.begun();
    std::this_thread::sleep_for(kSoon * 4);
    late.begun();  // a later sleep of the same wait counts from the first
    late.answered();
    EXPECT_EQ(spin_turns(), 4 * kSpinLeast);
  });
}

// Keeps the calling thread to one processor.
void pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

TEST(SpinWait, AnAnswerGivenOnTheWaitersOwnProcessorEndsItsSpinning) {
  if (one_processor()) GTEST_SKIP() << "one processor: no thread spins";
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int mine = -1, other = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && other < 0; ++cpu)
    if (CPU_ISSET(cpu, &all)) (mine < 0 ? mine : other) = cpu;
  on_new_thread([&] {
    pin_to(mine);
    Changes changes;
    // Noted on another processor: the spin keeps its length, or grows when
    // the answer came soon enough.
    spun(false);
    unsigned before = spin_turns();
    Sleeps elsewhere;
    elsewhere.begun();
    on_new_thread([&] {
      pin_to(other);
      changes.note();
    });
    elsewhere.woke(changes);
    elsewhere.answered();
    EXPECT_EQ(changes.noted_on(), other);
    EXPECT_GE(spin_turns(), before);

    // Noted on the processor the waiter spun on: it spins no more than least.
    Sleeps here;
    here.begun();
    changes.note();
    here.woke(changes);
    here.answered();
    EXPECT_EQ(changes.noted_on(), mine);
    EXPECT_EQ(spin_turns(), kSpinLeast);
  });
}

TEST(SpinWait, AChangeCountedForWaitersTellsItsProcessorOnlyToASleeperItWakes) {
  Changes changes;
  unsigned seen = changes.count();
  changes.note_counted();  // nobody asleep: counted, no processor asked
  EXPECT_EQ(changes.count(), seen + 1);
  EXPECT_EQ(changes.noted_on(), -1);
  std::atomic<bool> woken{false};
  std::thread noter([&] {
    while (!woken) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      changes.note_counted();
    }
  });
  // Each change ends a sleep; one made while this thread sleeps tells it
  // where it was made.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (changes.noted_on() < 0 && std::chrono::steady_clock::now() < deadline)
    changes.sleep(changes.count(), deadline);
  woken = true;
  noter.join();
  EXPECT_GE(changes.noted_on(), 0);
}

TEST(SpinWait, AChangeNotedOnlyToSleepersBetweenTheLastLookAndTheSleepEndsTheWait) {
  // The state changes just after the waiter's last look before its sleep,
  // while nobody counts as asleep: the change is not noted, and the waiter
  // must find it when it looks once more as a sleeper, not sleep on.
  on_new_thread([] {
    Changes changes;
    std::atomic<bool> state{false};
    int looks = 0;
    auto ready = [&] {
      if (state.load()) return true;
      if (++looks == 1) {
        state.store(true);
        changes.note_to_sleepers();
      }
      return false;
    };
    spin_turns() = 0;  // straight to the sleep
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait(changes, ready, start + std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  });
}

}  // namespace
