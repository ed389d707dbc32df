// Child processes, the heap report and injected heap check of the runtime,
// and a thread that owns a message queue, with child.exe, heap.exe, msgq.exe;
// what the record of an ended program keeps.
#include "harness.hpp"
#include "../shared/waitfor.hpp"
#include "machine.hpp"

#include <tarn/except.h>
#include <tarn/win.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace mt;

namespace {

// An ended program's record stays for later requests, but none of the
// program's memory does: a debugger that runs a program over and over must
// not grow by a page table and an environment at each run.
TEST(Ended, RecordKeepsNoneOfTheProgramsMemory) {
  for (bool killed : {false, true}) {
    Session s("spin.exe");
    ASSERT_EQ(s.start_rc, TRC_OK);
    s.connect();
    const uint32_t rounds = 10;
    ASSERT_TRUE(s.write(0x20000, &rounds, 4));
    if (killed)
      s.request(TDBG_C_TERMINATE);
    else
      ASSERT_EQ(s.go().Cmd, TDBG_N_PROC_TERM);
    auto p = tmach::Machine::get().find(s.pid);
    ASSERT_TRUE(p) << killed;
    EXPECT_TRUE(p->ended) << killed;
    EXPECT_FALSE(p->gdt) << killed;
    EXPECT_EQ(p->regions.capacity(), 0u) << killed;
    EXPECT_TRUE(p->env.empty()) << killed;
    EXPECT_EQ(s.go().Cmd, TDBG_N_PROC_TERM) << killed;   // later requests still answer
  }
}

TEST(Child, TracedChildIsReportedConnectedAndRunsOnItsOwn) {
  Session s("child.exe", 2);
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_NEW_PROC);
  EXPECT_EQ(d.Tid, 1u);
  TPID child = d.Value;
  EXPECT_NE(child, s.pid);
  std::vector<uint32_t> mods = s.connect(child);
  ASSERT_EQ(mods.size(), 1u);
  char name[260];
  ASSERT_EQ(DosQueryModuleName(mods[0], sizeof name, name), TRC_OK);
  EXPECT_EQ(std::string(name), "loops.exe");
  // The parent waits for the child while the child is driven on another thread.
  DEBUG32 parent_end{};
  std::thread parent([&] { parent_end = s.go(); });
  DEBUG32 c = s.request(TDBG_C_GO, 0, 0, 0, child);
  EXPECT_EQ(c.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(c.Value, 30u);
  parent.join();
  EXPECT_EQ(parent_end.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(parent_end.Value, 31u);
  EXPECT_EQ(s.output(), "child=30\n");
  EXPECT_EQ(s.termination_element(), 0u);   // the parent's session only
  TULONG count = 9;
  EXPECT_EQ(DosQueryQueue(s.termq, &count), TRC_OK);
  EXPECT_EQ(count, 0u);
}

TEST(Child, UntracedChildRunsFree) {
  Session s("child.exe", 1);
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  DEBUG32 d = s.go();
  EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(d.Value, 31u);
}

// The runtime's report area.
struct Area {
  uint32_t words[13];
  struct Entry {
    uint32_t number, inserts;
    char i1[64], i2[260], i3[16], i4[16];
  } entries[6];
};
static_assert(sizeof(Area) == 2236);

class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    sym = symbols("heap");
    s = std::make_unique<Session>("heap.exe");
    ASSERT_EQ(s->start_rc, TRC_OK);
    s->connect();
  }
  void run_to(uint32_t at) {
    uint8_t orig, cc = 0xCC;
    ASSERT_TRUE(s->read(at, &orig, 1));
    ASSERT_TRUE(s->write(at, &cc, 1));
    DEBUG32 d = s->go();
    ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
    ASSERT_EQ(d.EIP, at);
    ASSERT_EQ(s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    ASSERT_TRUE(s->write(at, &orig, 1));
  }
  // The injected check: "call checker; int3" in the six bytes before it.
  Area check() {
    Area a{};
    uint32_t checker = sym["_zelk_heap_check"], at = checker - 6;
    uint8_t saved[6], code[6] = {0xE8, 1, 0, 0, 0, 0xCC};
    EXPECT_TRUE(s->read(at, saved, 6));
    EXPECT_TRUE(s->write(at, code, 6));
    DEBUG32 regs = s->regs(1);
    DEBUG32 w = regs;
    w.Cmd = TDBG_C_WRITE_REGS;
    w.EIP = at;
    EXPECT_EQ(DosDebug(&w), TRC_OK);
    DEBUG32 d = s->go();
    EXPECT_EQ(d.Cmd, TDBG_N_EXCEPTION);
    EXPECT_EQ(d.Buffer, XCPT_BREAKPOINT);
    EXPECT_EQ(d.EIP, at + 5);
    EXPECT_EQ(s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    EXPECT_TRUE(s->read(d.EAX, &a, sizeof a));
    EXPECT_TRUE(s->write(at, saved, 6));
    regs.Cmd = TDBG_C_WRITE_REGS;
    EXPECT_EQ(DosDebug(&regs), TRC_OK);
    return a;
  }
  std::map<std::string, uint32_t> sym;
  std::unique_ptr<Session> s;
};

TEST_F(Heap, InjectedCheckFindsTheHeapSoundThenDamaged) {
  run_to(sym["main.l6"]);
  Area a = check();
  EXPECT_EQ(a.words[0], 0x12344321u);
  EXPECT_NE(a.words[10], 0u);   // sound
  EXPECT_EQ(a.words[12], 0u);
  run_to(sym["main.l7"]);
  a = check();
  EXPECT_EQ(a.words[10], 0u);
  EXPECT_EQ(a.words[11], 0u);   // ran, and found damage
  ASSERT_EQ(a.words[12], 1u);
  EXPECT_EQ(a.entries[0].number, 1u);
  EXPECT_EQ(a.entries[0].inserts, 1u);
  EXPECT_EQ(std::strlen(a.entries[0].i1), 8u);
}

TEST_F(Heap, DamagedBlockRaisesAHeapReport) {
  DEBUG32 d = s->go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Buffer, XCPT_BREAKPOINT);
  EXPECT_EQ(d.EIP, sym["drt_report_bp"]);
  uint8_t bp[3];
  ASSERT_TRUE(s->read(d.EIP, bp, 3));
  EXPECT_EQ(bp[0], 0xCC);
  EXPECT_EQ(bp[1], 0xCC);
  EXPECT_EQ(bp[2], 0xCC);
  EXPECT_EQ(d.EAX, d.ECX);
  EXPECT_EQ(d.EAX, d.EDX);
  Area a{};
  ASSERT_TRUE(s->read(d.EAX, &a, sizeof a));
  EXPECT_EQ(a.words[0], 0x12344321u);
  ASSERT_EQ(a.words[12], 1u);
  EXPECT_EQ(a.entries[0].number, 1u);
  // The insert names the damaged block: the data pointer minus 8.
  char want[9];
  std::snprintf(want, sizeof want, "%08X", s->read32(d.EBP + 8) - 8);   // free(p)
  EXPECT_STREQ(a.entries[0].i1, want);
  // As the engine does: past the three bytes, then on to the end.
  ASSERT_EQ(s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  DEBUG32 r = s->regs(1);
  r.Cmd = TDBG_C_WRITE_REGS;
  r.EIP += 3;
  ASSERT_EQ(DosDebug(&r), TRC_OK);
  DEBUG32 end = s->go();
  EXPECT_EQ(end.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(end.Value, 0u);
  EXPECT_EQ(s->output(), "done=1\n");
}

TEST(MessageQueue, PendingSendIsAnsweredByTheDebugger) {
  Session s("msgq.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_THREAD_CREATE);
  EXPECT_EQ(d.Tid, 2u);
  // Thread 1 now waits for a reply that its queue's owner never gives: the
  // program is stopped once its message waits in thread 2's queue.
  DEBUG32 answer{};
  std::thread t([&] { answer = s.go(); });
  HAB hab = WinInitialize(0);
  EXPECT_TRUE(testwait::until([&] {
    TQMSG pending{};
    HMQ q = WinQueueFromID(hab, s.pid, 2);
    return q && WinQuerySendMsg(hab, 0, q, &pending) != 0;
  }));
  EXPECT_EQ(s.request(TDBG_C_STOP).Cmd, TDBG_N_SUCCESS);
  t.join();
  ASSERT_EQ(answer.Cmd, TDBG_N_ASYNC_STOP);
  HMQ hmq = WinQueueFromID(hab, s.pid, 2);
  ASSERT_NE(hmq, 0u);
  EXPECT_EQ(WinQueueFromID(hab, s.pid, 1), 0u);
  EXPECT_EQ(s.read32(symbols("msgq")["queue"]), hmq);
  TMQINFO info{};
  ASSERT_TRUE(WinQueryQueueInfo(hmq, &info, sizeof info));
  EXPECT_EQ(info.pid, s.pid);
  EXPECT_EQ(info.tid, 2u);
  EXPECT_EQ(info.message_count, 1u);
  TQMSG m{};
  EXPECT_NE(WinQuerySendMsg(hab, 0, hmq, &m), 0u);
  EXPECT_EQ(m.msg, 0x1234u);
  EXPECT_EQ(m.mp1, 1u);
  EXPECT_EQ(m.mp2, 2u);
  EXPECT_TRUE(WinReplyMsg(hab, 0, hmq, 0));
  EXPECT_EQ(WinQuerySendMsg(hab, 0, hmq, &m), 0u);
  EXPECT_FALSE(WinReplyMsg(hab, 0, hmq, 0));
  std::vector<Note> passed;
  DEBUG32 end = s.go_until_stop(&passed);
  EXPECT_EQ(end.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(end.Value, 5u);
  EXPECT_EQ(s.output(), "reply=0\n");
  EXPECT_EQ(WinQueueFromID(hab, s.pid, 2), 0u);   // gone with its thread
}

TEST(WindowManager, HostWindowsQueuesPostsAndInputLockCalls) {
  std::thread([] {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, 0u);
    EXPECT_EQ(WinCreateMsgQueue(hab, 0), 0u);   // one a thread
    HWND w = WinCreateWindow(HWND_DESKTOP, "c", "n", 0, 0, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    ASSERT_NE(w, 0u);
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    bool found = false;
    for (HWND h; (h = WinGetNextWindow(e)) != 0;) found |= h == w;
    EXPECT_TRUE(found);
    EXPECT_EQ(WinQueryWindowULong(w, QWL_HMQ), hmq);
    TMQINFO info{};
    ASSERT_TRUE(WinQueryQueueInfo(hmq, &info, sizeof info));
    TTIB* tib;
    TPIB* pib;
    DosGetInfoBlocks(&tib, &pib);
    EXPECT_EQ(info.pid, pib->pid);
    EXPECT_EQ(info.tid, tib->tib2->tid);
    EXPECT_EQ(WinQueryAnchorBlock(w), hab);
    EXPECT_EQ(WinQueueFromID(hab, pib->pid, tib->tib2->tid), hmq);
    EXPECT_TRUE(WinPostMsg(w, 0x500, 0, 0));
    EXPECT_TRUE(WinPostMsg(w, 0x501, 0, 0));
    EXPECT_FALSE(WinPostMsg(0x7FFFFFF, 0x500, 0, 0));
    TQMSG m{};
    ASSERT_TRUE(WinPeekPostedMsg(hmq, &m));
    EXPECT_EQ(m.msg, 0x500u);
    ASSERT_TRUE(WinPeekPostedMsg(hmq, &m));
    EXPECT_EQ(m.msg, 0x501u);
    EXPECT_FALSE(WinPeekPostedMsg(hmq, &m));
    TULONG before = TarnQueryInputLockCalls(nullptr, 0);
    TULONG args[2] = {hab, hmq};
    EXPECT_EQ(TarnCall16("tarnwin", TWIN16_INPUT_LOCK, 2, args), 0u);
    EXPECT_NE(TarnCall16("tarnwin", 305, 2, args), 0u);
    std::vector<TULONG> pairs(2 * (before + 1));
    ASSERT_EQ(TarnQueryInputLockCalls(pairs.data(), before + 1), before + 1);
    EXPECT_EQ(pairs[2 * before], hab);
    EXPECT_EQ(pairs[2 * before + 1], hmq);
    EXPECT_TRUE(WinDestroyMsgQueue(hmq));
    EXPECT_EQ(WinQueryWindowULong(w, QWL_HMQ), 0u);
  }).join();
}

}  // namespace
