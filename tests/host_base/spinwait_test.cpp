// How long a waiter spins before it sleeps, as its waits teach it.
#include <gtest/gtest.h>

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

}  // namespace
