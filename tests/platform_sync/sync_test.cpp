// Event and mutex semaphores, named queues, and the debugger's own threads.
#include <tarn/process.h>
#include <tarn/queue.h>
#include <tarn/sem.h>
#include <tarn/thread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../shared/waitfor.hpp"

namespace {

using namespace std::chrono;

TEST(EventSem, PostCountsResetAndAlreadyPosted) {
  HEV h = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, 0), TRC_OK);
  TULONG n = 9;
  ASSERT_EQ(DosQueryEventSem(h, &n), TRC_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DosResetEventSem(h, &n), TRC_ALREADY_RESET);
  EXPECT_EQ(DosPostEventSem(h), TRC_OK);
  EXPECT_EQ(DosPostEventSem(h), TRC_ALREADY_POSTED);   // counted all the same
  ASSERT_EQ(DosQueryEventSem(h, &n), TRC_OK);
  EXPECT_EQ(n, 2u);
  // Manual reset: waits succeed until it is reset.
  EXPECT_EQ(DosWaitEventSem(h, 0), TRC_OK);
  EXPECT_EQ(DosWaitEventSem(h, TSEM_INDEFINITE_WAIT), TRC_OK);
  EXPECT_EQ(DosResetEventSem(h, &n), TRC_OK);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(DosQueryEventSem(h, &n), TRC_OK);
  EXPECT_EQ(n, 0u);
  auto t0 = steady_clock::now();
  EXPECT_EQ(DosWaitEventSem(h, 100), TRC_TIMEOUT);
  EXPECT_GE(steady_clock::now() - t0, milliseconds(90));
  EXPECT_EQ(DosCloseEventSem(h), TRC_OK);
  EXPECT_EQ(DosPostEventSem(h), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosCreateEventSem(nullptr, &h, 0, 1), TRC_OK);
  EXPECT_EQ(DosWaitEventSem(h, 0), TRC_OK);   // created posted
}

TEST(EventSem, NamesAreUniqueCaseBlindAndShared) {
  HEV a = 0, b = 0, c = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\SyncTest\\One", &a, 0, 0), TRC_OK);
  EXPECT_EQ(DosCreateEventSem("\\sem32\\synctest\\one", &b, 0, 0), TRC_DUPLICATE_NAME);
  ASSERT_EQ(DosOpenEventSem("\\SEM32\\SYNCTEST\\ONE", &c), TRC_OK);
  EXPECT_NE(c, a);
  EXPECT_EQ(DosPostEventSem(c), TRC_OK);
  EXPECT_EQ(DosWaitEventSem(a, 0), TRC_OK);
  HEV d = 0;
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\SYNCTEST\\NONE", &d), TRC_SEM_NOT_FOUND);
  // The name lives while a handle does.
  EXPECT_EQ(DosCloseEventSem(a), TRC_OK);
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\SyncTest\\One", &b, 0, 0), TRC_DUPLICATE_NAME);
  EXPECT_EQ(DosCloseEventSem(c), TRC_OK);
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\SyncTest\\One", &b, 0, 0), TRC_OK);
  EXPECT_EQ(DosCloseEventSem(b), TRC_OK);
}

TEST(EventSem, PostFromAnotherThreadWakesAWaiter) {
  HEV h = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, 0), TRC_OK);
  std::thread t([h] {
    std::this_thread::sleep_for(milliseconds(20));
    DosPostEventSem(h);
  });
  EXPECT_EQ(DosWaitEventSem(h, TSEM_INDEFINITE_WAIT), TRC_OK);
  t.join();
  DosCloseEventSem(h);
}

TEST(EventSem, ClosingAHandleWhileAnotherThreadWaitsOnIt) {
  // A waiter keeps the semaphore it waits on: posts through another handle
  // of the same name still reach it, and a limited wait still times out.
  HEV a = 0, b = 0, lone = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\SyncTest\\Closing", &a, 0, 0), TRC_OK);
  ASSERT_EQ(DosOpenEventSem("\\SEM32\\SyncTest\\Closing", &b), TRC_OK);
  ASSERT_EQ(DosCreateEventSem(nullptr, &lone, 0, 0), TRC_OK);
  std::atomic<int> named{-1}, limited{-1};
  std::atomic<pid_t> t1{0}, t2{0};
  std::thread w1([&] {
    t1 = testwait::own_tid();
    named = static_cast<int>(DosWaitEventSem(a, TSEM_INDEFINITE_WAIT));
  });
  std::thread w2([&] {
    t2 = testwait::own_tid();
    limited = static_cast<int>(DosWaitEventSem(lone, 1000));
  });
  // Both handles are closed while their waiters are asleep in the wait.
  EXPECT_TRUE(testwait::until_asleep(t2, milliseconds(1000)));
  EXPECT_TRUE(testwait::until_asleep(t1));
  EXPECT_EQ(limited.load(), -1);
  EXPECT_EQ(DosCloseEventSem(a), TRC_OK);
  EXPECT_EQ(DosCloseEventSem(lone), TRC_OK);
  EXPECT_EQ(DosWaitEventSem(a, 0), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(a), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosPostEventSem(b), TRC_OK);
  w1.join();
  w2.join();
  EXPECT_EQ(named.load(), static_cast<int>(TRC_OK));
  EXPECT_EQ(limited.load(), static_cast<int>(TRC_TIMEOUT));
  EXPECT_EQ(DosCloseEventSem(b), TRC_OK);
}

TEST(EventSem, HandlesOfOneKindAreNotTheOther) {
  HEV e = 0;
  HMTX m = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\SyncTest\\Kinds", &e, 0, 0), TRC_OK);
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\SyncTest\\KINDS", &m, 0, 0), TRC_DUPLICATE_NAME);
  EXPECT_EQ(DosOpenMutexSem("\\SEM32\\SyncTest\\Kinds", &m), TRC_SEM_NOT_FOUND);
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, 0), TRC_OK);
  EXPECT_EQ(DosRequestMutexSem(e, 0), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosPostEventSem(m), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(e), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(m), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosPostEventSem(0), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosPostEventSem(0xFFFFFFF0u), TRC_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(e), TRC_OK);
  EXPECT_EQ(DosCloseMutexSem(m), TRC_OK);
}

TEST(EventSem, PostsRacingACloseEndInOkOrABadHandle) {
  for (int round = 0; round < 50; ++round) {
    HEV h = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, 0), TRC_OK);
    std::atomic<bool> bad{false};
    std::thread posters[3];
    for (auto& t : posters)
      t = std::thread([&] {
        for (int i = 0; i < 200; ++i) {
          TRC rc = DosPostEventSem(h);
          if (rc == TRC_INVALID_HANDLE) return;
          if (rc != TRC_OK && rc != TRC_ALREADY_POSTED) bad = true;
          TULONG n;
          rc = DosResetEventSem(h, &n);
          if (rc != TRC_OK && rc != TRC_ALREADY_RESET && rc != TRC_INVALID_HANDLE) bad = true;
        }
      });
    EXPECT_EQ(DosCloseEventSem(h), TRC_OK);
    for (auto& t : posters) t.join();
    EXPECT_FALSE(bad.load());
    EXPECT_EQ(DosPostEventSem(h), TRC_INVALID_HANDLE);
  }
}

TEST(MutexSem, RecursiveOwnedAndExclusive) {
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, 0), TRC_OK);
  EXPECT_EQ(DosReleaseMutexSem(m), TRC_NOT_OWNER);
  ASSERT_EQ(DosRequestMutexSem(m, TSEM_INDEFINITE_WAIT), TRC_OK);
  ASSERT_EQ(DosRequestMutexSem(m, 0), TRC_OK);   // again, by its owner
  std::atomic<int> other{-1};
  std::thread t([&] { other = static_cast<int>(DosRequestMutexSem(m, 50)); });
  t.join();
  EXPECT_EQ(other.load(), static_cast<int>(TRC_TIMEOUT));
  EXPECT_EQ(DosReleaseMutexSem(m), TRC_OK);
  std::thread t2([&] { other = static_cast<int>(DosRequestMutexSem(m, 0)); });
  t2.join();
  EXPECT_EQ(other.load(), static_cast<int>(TRC_TIMEOUT));   // still held once
  EXPECT_EQ(DosReleaseMutexSem(m), TRC_OK);
  std::thread t3([&] {
    other = static_cast<int>(DosRequestMutexSem(m, 0));
    DosReleaseMutexSem(m);
  });
  t3.join();
  EXPECT_EQ(other.load(), static_cast<int>(TRC_OK));
  EXPECT_EQ(DosCloseMutexSem(m), TRC_OK);
}

TEST(MutexSem, ExcludesWhetherTheWaitersSpinOrSleep) {
  // Holding it for a few milliseconds sends the other requesters to sleep;
  // holding it briefly lets them take it while they poll.
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, 0), TRC_OK);
  for (auto hold : {microseconds(2500), microseconds(0)}) {
    int counter = 0;
    std::atomic<bool> bad{false};
    const int rounds = hold.count() ? 15 : 3000;
    std::thread users[3];
    for (auto& t : users)
      t = std::thread([&] {
        for (int i = 0; i < rounds; ++i) {
          if (DosRequestMutexSem(m, TSEM_INDEFINITE_WAIT) != TRC_OK) bad = true;
          int seen = counter;
          if (hold.count()) std::this_thread::sleep_for(hold);
          counter = seen + 1;
          if (DosReleaseMutexSem(m) != TRC_OK) bad = true;
        }
      });
    for (auto& t : users) t.join();
    EXPECT_FALSE(bad.load());
    EXPECT_EQ(counter, 3 * rounds);
  }
  EXPECT_EQ(DosCloseMutexSem(m), TRC_OK);
}

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    name = "\\QUEUES\\SYNCTEST\\" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(DosCreateQueue(&q, TQUE_FIFO, name.c_str()), TRC_OK);
  }
  void TearDown() override { DosCloseQueue(q); }
  TRC read(TULONG& code, void*& data, TBYTE wait, HEV sem = 0) {
    TREQUESTDATA r{};
    TULONG len = 0;
    TBYTE prio = 0;
    TRC rc = DosReadQueue(q, &r, &len, &data, 0, wait, &prio, sem);
    code = r.code;
    return rc;
  }
  std::string name;
  HQUEUE q = 0;
};

TEST_F(Queue, FifoWithTheWritersAddresses) {
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(DosWriteQueue(q, 10, 4, &a, 0), TRC_OK);
  EXPECT_EQ(DosWriteQueue(q, 11, 4, &b, 5), TRC_OK);
  EXPECT_EQ(DosWriteQueue(q, 12, 4, &c, 0), TRC_OK);
  TULONG n = 0;
  EXPECT_EQ(DosQueryQueue(q, &n), TRC_OK);
  EXPECT_EQ(n, 3u);
  int* want[] = {&a, &b, &c};
  for (TULONG i = 0; i < 3; ++i) {
    TULONG code;
    void* data;
    ASSERT_EQ(read(code, data, TDCWW_NOWAIT), TRC_OK);
    EXPECT_EQ(code, 10 + i);
    EXPECT_EQ(data, want[i]);
  }
  TULONG code;
  void* data;
  EXPECT_EQ(read(code, data, TDCWW_NOWAIT), TRC_QUE_EMPTY);
  HQUEUE dup = 0;
  EXPECT_EQ(DosCreateQueue(&dup, TQUE_FIFO, name.c_str()), TRC_QUE_DUPLICATE);
}

TEST_F(Queue, AttachedSemaphoreIsPostedAndResetLosesNothing) {
  HEV sem = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, 0), TRC_OK);
  TULONG code;
  void* data;
  EXPECT_EQ(read(code, data, TDCWW_NOWAIT, sem), TRC_QUE_EMPTY);   // attaches it
  EXPECT_EQ(DosWaitEventSem(sem, 0), TRC_TIMEOUT);
  // Another handle, as a writer in another thread would open it.
  HQUEUE w = 0;
  TPID owner = 0;
  ASSERT_EQ(DosOpenQueue(&owner, &w, name.c_str()), TRC_OK);
  TTIB* tib;
  TPIB* pib;
  DosGetInfoBlocks(&tib, &pib);
  EXPECT_EQ(owner, pib->pid);
  int x = 0;
  DosWriteQueue(w, 1, 4, &x, 0);
  DosWriteQueue(w, 2, 4, &x, 0);
  EXPECT_EQ(DosWaitEventSem(sem, 0), TRC_OK);
  TULONG posts = 0;
  DosResetEventSem(sem, &posts);
  EXPECT_EQ(posts, 2u);
  ASSERT_EQ(read(code, data, TDCWW_NOWAIT, sem), TRC_OK);
  EXPECT_EQ(code, 1u);
  ASSERT_EQ(read(code, data, TDCWW_NOWAIT, sem), TRC_OK);
  EXPECT_EQ(code, 2u);
  DosCloseQueue(w);
  DosCloseEventSem(sem);
}

TEST_F(Queue, WaitingReadWakesOnWriteAndOnClose) {
  int x = 7;
  std::thread t([&] {
    std::this_thread::sleep_for(milliseconds(20));
    DosWriteQueue(q, 5, 4, &x, 0);
  });
  TULONG code;
  void* data;
  EXPECT_EQ(read(code, data, TDCWW_WAIT), TRC_OK);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(data, &x);
  t.join();
  HQUEUE other = 0;
  ASSERT_EQ(DosCreateQueue(&other, TQUE_FIFO, "\\QUEUES\\SYNCTEST\\CLOSING"), TRC_OK);
  std::thread c([&] {
    std::this_thread::sleep_for(milliseconds(20));
    DosCloseQueue(other);
  });
  TREQUESTDATA r{};
  TULONG len;
  TBYTE prio;
  EXPECT_EQ(DosReadQueue(other, &r, &len, &data, 0, TDCWW_WAIT, &prio, 0), TRC_INVALID_HANDLE);
  c.join();
}

void bump(void* arg) {
  std::this_thread::sleep_for(milliseconds(10));
  ++*static_cast<std::atomic<int>*>(arg);
}

TEST(Threads, BeginthreadIThreadAndWaitThread) {
  std::atomic<int> n{0};
  int tid = _beginthread(bump, nullptr, 64000, &n);
  ASSERT_GT(tid, 1);
  TTID t = static_cast<TTID>(tid);
  EXPECT_EQ(DosWaitThread(&t, TDCWW_THREAD_WAIT), TRC_OK);
  EXPECT_EQ(n.load(), 1);
  EXPECT_EQ(DosWaitThread(&t, TDCWW_THREAD_WAIT), TRC_INVALID_THREADID);   // already waited for
  IThread it;
  TTID seen = 0;
  it.start([&] { seen = TarnCurrentThreadId(); });
  ASSERT_TRUE(it.isStarted());
  TTID id = it.id();
  EXPECT_EQ(DosWaitThread(&id, TDCWW_THREAD_WAIT), TRC_OK);
  EXPECT_EQ(seen, it.id());
  EXPECT_NE(it.id(), static_cast<TTID>(tid));
  // Not ended yet: NOWAIT says so.
  HEV gate = 0;
  DosCreateEventSem(nullptr, &gate, 0, 0);
  IThread slow;
  slow.start([gate] { DosWaitEventSem(gate, TSEM_INDEFINITE_WAIT); });
  TTID sid = slow.id();
  EXPECT_EQ(DosWaitThread(&sid, TDCWW_THREAD_NOWAIT), TRC_THREAD_NOT_TERMINATED);
  DosPostEventSem(gate);
  EXPECT_EQ(DosWaitThread(&sid, TDCWW_THREAD_WAIT), TRC_OK);
  EXPECT_EQ(TarnCurrentThreadId(), 1u);   // the test's main thread
}

}  // namespace
