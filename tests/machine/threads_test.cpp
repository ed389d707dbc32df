// Several threads: creation and end notices, the thread ring, freeze and
// resume, determinism, asynchronous stop and kill, with threads.exe.
#include "harness.hpp"
#include "../shared/waitfor.hpp"

#include <tarn/except.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace mt;

namespace {

struct Trace {
  std::vector<Note> notes;
  std::vector<uint32_t> eips;
};

// Goes until the end, recording every answer.
Trace run_to_end(Session& s) {
  Trace r;
  for (int i = 0; i < 100; ++i) {
    DEBUG32 d = s.go();
    r.notes.push_back(s.note(d));
    r.eips.push_back(d.EIP);
    if (d.Cmd == TDBG_N_PROC_TERM || d.Cmd == TDBG_N_ERROR) break;
  }
  return r;
}

std::vector<std::pair<uint32_t, uint32_t>> ring(Session& s) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t tid = 0;
  for (int i = 0; i < 10; ++i) {
    THREAD_STATUS ts{};
    DEBUG32 d = s.thread_stat_request(tid, ts);
    EXPECT_EQ(DosDebug(&d), TRC_OK);
    if (d.Cmd != TDBG_N_SUCCESS) break;
    out.push_back({d.Tid, d.Value});
    if (d.Value == out.front().first) break;
    tid = d.Value;
  }
  return out;
}

TEST(Threads, CreatedAndEndedThenTheProcessEnds) {
  Session s("threads.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  Trace r = run_to_end(s);
  ASSERT_GE(r.notes.size(), 5u);
  EXPECT_EQ(r.notes[0].cmd, TDBG_N_THREAD_CREATE);
  EXPECT_EQ(r.notes[0].tid, 2u);
  EXPECT_EQ(r.notes[1].cmd, TDBG_N_THREAD_CREATE);
  EXPECT_EQ(r.notes[1].tid, 3u);
  std::vector<uint32_t> ended;
  for (size_t i = 2; i + 1 < r.notes.size(); ++i) {
    EXPECT_EQ(r.notes[i].cmd, TDBG_N_THREAD_TERM);
    ended.push_back(r.notes[i].tid);
  }
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(r.notes.back().cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(r.notes.back().value, 30u);
  EXPECT_EQ(s.output(), "total=30\n");
  EXPECT_EQ(s.termination_element(), 0u);
}

TEST(Threads, RunsAreDeterministicAlsoSideBySide) {
  Session a("threads.exe"), b("threads.exe");
  ASSERT_EQ(a.start_rc, TRC_OK);
  ASSERT_EQ(b.start_rc, TRC_OK);
  a.connect();
  b.connect();
  Trace ra, rb;
  std::thread ta([&] { ra = run_to_end(a); });
  std::thread tb([&] { rb = run_to_end(b); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra.notes, rb.notes);
  EXPECT_EQ(ra.eips, rb.eips);
  EXPECT_EQ(ra.notes.back().cmd, TDBG_N_PROC_TERM);
}

TEST(Threads, RingFreezeResumeAndEndedThreadKeptUntilResumed) {
  Session s("threads.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  EXPECT_EQ(ring(s), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
  ASSERT_EQ(s.go().Cmd, TDBG_N_THREAD_CREATE);
  DEBUG32 c3 = s.go(2);
  ASSERT_EQ(c3.Cmd, TDBG_N_THREAD_CREATE);
  EXPECT_EQ(c3.Tid, 3u);
  EXPECT_EQ(ring(s), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 3}, {3, 1}}));
  EXPECT_EQ(s.request(TDBG_C_FREEZE, 2).Cmd, TDBG_N_SUCCESS);
  THREAD_STATUS ts{};
  DEBUG32 st = s.thread_stat_request(2, ts);
  ASSERT_EQ(DosDebug(&st), TRC_OK);
  EXPECT_EQ(ts.debug_state, 1);
  uint32_t total = symbols("threads")["total"];
  DEBUG32 d = s.go(3);
  ASSERT_EQ(d.Cmd, TDBG_N_THREAD_TERM);
  EXPECT_EQ(d.Tid, 3u);
  EXPECT_EQ(s.read32(total), 20u);   // thread 2 did not run
  // The ending thread is still reported until the process resumes.
  EXPECT_EQ(ring(s).size(), 3u);
  EXPECT_EQ(s.request(TDBG_C_RESUME, 0).Cmd, TDBG_N_SUCCESS);
  d = s.go(3);
  ASSERT_EQ(d.Cmd, TDBG_N_THREAD_TERM);
  EXPECT_EQ(d.Tid, 2u);
  EXPECT_EQ(ring(s), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 1}}));
  d = s.go(2);
  EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(d.Value, 30u);
  // Thread 1 waited for threads that had ended and gone from the ring.
  EXPECT_EQ(s.output(), "total=30\n");
}

class Spinning : public ::testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<Session>("threads.exe");
    ASSERT_EQ(s->start_rc, TRC_OK);
    s->connect();
    uint32_t zero = 0;
    ASSERT_TRUE(s->write(symbols("threads")["quit"], &zero, 4));
  }
  std::unique_ptr<Session> s;
};

TEST_F(Spinning, AsyncStopInterruptsARunningGo) {
  DEBUG32 answer{};
  std::atomic<bool> answered{false};
  std::thread t([&] {
    answer = s->go_until_stop();
    answered = true;
  });
  // Stops until the go answers: a stop that comes before the go is under way
  // finds the process idle, and is a success that leaves nothing pending.
  EXPECT_TRUE(testwait::until([&] {
    DEBUG32 stop = s->request(TDBG_C_STOP);   // a buffer of its own
    EXPECT_EQ(stop.Cmd, TDBG_N_SUCCESS);
    return answered.load();
  }));
  t.join();
  EXPECT_EQ(answer.Cmd, TDBG_N_ASYNC_STOP);
  EXPECT_NE(answer.Tid, 0u);
  EXPECT_NE(answer.EIP, 0u);
  // Nothing pending afterwards: the next stop on the idle process is a success.
  EXPECT_EQ(s->request(TDBG_C_STOP).Cmd, TDBG_N_SUCCESS);
  uint32_t one = 1;
  ASSERT_TRUE(s->write(symbols("threads")["quit"], &one, 4));
  DEBUG32 end = s->go_until_stop();
  EXPECT_EQ(end.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(end.Value, 30u);
}

// The end with two threads running gives -10, -10, -6. A stop between them
// is answered at once and takes none of them away from the next go.
TEST(AsyncStop, StopOfAnIdleProcessLeavesItsNotificationsToTheGo) {
  Session s("threads.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  ASSERT_EQ(s.go().Cmd, TDBG_N_THREAD_CREATE);
  ASSERT_EQ(s.go().Cmd, TDBG_N_THREAD_CREATE);
  // Thread 1 goes to the program's end with result 7.
  DEBUG32 r = s.regs(1);
  r.Pid = s.pid;
  r.Tid = 1;
  r.Cmd = TDBG_C_WRITE_REGS;
  r.EIP = 0x7FFE0822;   // the system page's return from the entry point
  r.EAX = 7;
  ASSERT_EQ(DosDebug(&r), TRC_OK);
  ASSERT_EQ(r.Cmd, TDBG_N_SUCCESS);
  std::vector<Note> seen;
  for (int i = 0; i < 50 && (seen.empty() || seen.back().cmd != TDBG_N_PROC_TERM); ++i) {
    DEBUG32 d = s.go(1);
    if (d.Cmd != TDBG_N_THREAD_TERM && d.Cmd != TDBG_N_PROC_TERM) continue;   // sleeps
    seen.push_back(s.note(d));
    DEBUG32 stop = s.request(TDBG_C_STOP);
    EXPECT_EQ(stop.Cmd, TDBG_N_SUCCESS);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].cmd, TDBG_N_THREAD_TERM);
  EXPECT_EQ(seen[1].cmd, TDBG_N_THREAD_TERM);
  EXPECT_EQ(seen[0].tid + seen[1].tid, 5u);
  EXPECT_EQ(seen[2].cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(seen[2].value, 7u);
}

// Stops that land while a go is already ending with a breakpoint are
// answered by that breakpoint: once the stops are over, no go answers -11.
TEST(AsyncStop, NoStopIsLeftOverForTheNextGo) {
  Session s("spin.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  uint32_t at = symbols("spin")["main.loop"];
  uint8_t cc = 0xCC;
  ASSERT_TRUE(s.write(at, &cc, 1));
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      while (!done) s.request(TDBG_C_STOP);
    });
    for (int i = 0; i < 20; ++i) {
      int32_t n = s.go().Cmd;
      EXPECT_TRUE(n == TDBG_N_EXCEPTION || n == TDBG_N_ASYNC_STOP) << n;
    }
    done = true;
    stopper.join();
    DEBUG32 d = s.go();
    EXPECT_EQ(d.Cmd, TDBG_N_EXCEPTION) << "round " << round;
    EXPECT_EQ(d.Addr, at);
  }
}

TEST_F(Spinning, KillEndsARunningGoAndWritesTheTerminationQueue) {
  DEBUG32 answer{};
  std::atomic<bool> going{false};
  std::thread t([&] {
    going = true;
    answer = s->go_until_stop();
  });
  // Killed as the go starts or while it runs the program: either way the
  // kill ends the process and the go answers its end.
  EXPECT_TRUE(testwait::until([&] { return going.load(); }));
  EXPECT_EQ(DosKillProcess(TDKP_PROCESS, s->pid), TRC_OK);
  // Ended when the kill returns, with the termination's result.
  TULONG result = 0;
  EXPECT_EQ(TarnQueryProcessResult(s->pid, &result), TRC_OK);
  EXPECT_EQ(result, XCPT_PROCESS_TERMINATE);
  t.join();
  EXPECT_EQ(answer.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(s->termination_element(), 0u);
  EXPECT_EQ(DosKillProcess(TDKP_PROCESS, s->pid), TRC_INVALID_PROCID);
  EXPECT_EQ(s->go().Cmd, TDBG_N_PROC_TERM);
}

TEST_F(Spinning, StopSessionEndsTheProgram) {
  EXPECT_EQ(DosStopSession(1, s->sid), TRC_OK);
  EXPECT_EQ(s->termination_element(), 0u);
  EXPECT_EQ(s->go().Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(DosStopSession(1, 0xFFFF), TRC_SMG_INVALID_SESSION_ID);
}

}  // namespace
