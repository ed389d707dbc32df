// One thread: start, breakpoints, steps, watchpoints, registers, memory and
// the natural end, with loops.exe (prints "sum=30", ends with 30).
#include "harness.hpp"

#include <tarn/except.h>

using namespace mt;

namespace {

class Loops : public ::testing::Test {
 protected:
  void SetUp() override {
    sym = symbols("loops");
    s = std::make_unique<Session>("loops.exe");
    ASSERT_EQ(s->start_rc, TRC_OK);
    mods = s->connect();
  }
  std::map<std::string, uint32_t> sym;
  std::unique_ptr<Session> s;
  std::vector<uint32_t> mods;
};

TEST_F(Loops, StartReportsTheExecutableThenStopsAtTheEntry) {
  ASSERT_EQ(mods.size(), 1u);
  char name[260];
  ASSERT_EQ(DosQueryModuleName(mods[0], sizeof name, name), TRC_OK);
  EXPECT_EQ(std::string(name), debuggee("loops.exe"));
  DEBUG32 r = s->regs(1);
  EXPECT_EQ(r.Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(r.EIP, sym["drt_start"]);
  EXPECT_EQ(r.CS.base, 0u);
  EXPECT_EQ(r.CS.attribute & 0xD0, 0xD0);
  EXPECT_EQ(r.SS.attribute & 0xD0, 0xD0);
  EXPECT_EQ(r.ESP, sym["stack_top"] - 8);   // a return into the exit, and a word
  // The first word of the thread block is the (empty) handler chain.
  EXPECT_EQ(s->read32(r.FS.base), 0xFFFFFFFFu);
  // Objects: code, data, stack at their bases.
  for (uint32_t obj : {1u, 2u, 3u}) {
    DEBUG32 d{};
    d.Pid = s->pid;
    d.Cmd = TDBG_C_NUM_TO_ADDR;
    d.MTE = mods[0];
    d.Value = obj;
    ASSERT_EQ(DosDebug(&d), TRC_OK);
    EXPECT_EQ(d.Cmd, TDBG_N_SUCCESS);
    EXPECT_EQ(d.Addr, 0x10000u * obj);
  }
  // A stop on the idle process answers success and leaves nothing pending.
  DEBUG32 st = s->request(TDBG_C_STOP);
  EXPECT_EQ(st.Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(st.Tid, 1u);
  DEBUG32 end = s->go();
  EXPECT_EQ(end.Cmd, TDBG_N_PROC_TERM);
}

TEST_F(Loops, NaturalEndGivesResultOutputAndTerminationElement) {
  DEBUG32 d = s->go();
  EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(d.Value, 30u);
  EXPECT_EQ(s->output(), "sum=30\n");
  EXPECT_EQ(s->termination_element(), 0u);
  // A dead process answers process ended again, not an error; it has no threads.
  EXPECT_EQ(s->go().Cmd, TDBG_N_PROC_TERM);
  THREAD_STATUS ts{};
  DEBUG32 t = s->thread_stat_request(0, ts);
  ASSERT_EQ(DosDebug(&t), TRC_OK);
  EXPECT_EQ(t.Cmd, TDBG_N_ERROR);
  TULONG result = 0;
  EXPECT_EQ(TarnQueryProcessResult(s->pid, &result), TRC_OK);
  EXPECT_EQ(result, 30u);
}

TEST_F(Loops, BreakpointReportsTheByteAddressAndContinuesAfterRestore) {
  uint32_t at = sym["square"];
  uint8_t orig = 0, cc = 0xCC;
  ASSERT_TRUE(s->read(at, &orig, 1));
  ASSERT_TRUE(s->write(at, &cc, 1));
  uint32_t seen_args[5];
  for (int call = 0; call < 5; ++call) {
    DEBUG32 d = s->go();
    ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION) << call;
    EXPECT_EQ(d.Buffer, XCPT_BREAKPOINT);
    EXPECT_EQ(d.Addr, at);
    EXPECT_EQ(d.EIP, at);
    EXPECT_EQ(d.Tid, 1u);
    EXPECT_NE(d.Value, TDBG_XCPT_LAST_CHANCE);
    DEBUG32 c = s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED);
    EXPECT_EQ(c.Cmd, TDBG_N_SUCCESS);
    EXPECT_EQ(c.Tid, 1u);
    EXPECT_EQ(c.Addr, at);
    seen_args[call] = s->read32(c.ESP + 4);
    // Over the breakpoint: the original byte, one step, the breakpoint again.
    ASSERT_TRUE(s->write(at, &orig, 1));
    DEBUG32 st = s->step(1);
    EXPECT_EQ(st.Cmd, TDBG_N_EXCEPTION);
    EXPECT_EQ(st.Buffer, XCPT_SINGLE_STEP);
    EXPECT_EQ(st.EIP, at + 1);   // push ebp
    EXPECT_EQ(s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    ASSERT_TRUE(s->write(at, &cc, 1));
  }
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(seen_args[i], i);
  ASSERT_TRUE(s->write(at, &orig, 1));
  DEBUG32 end = s->go();
  EXPECT_EQ(end.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(end.Value, 30u);
}

TEST_F(Loops, SingleStepsFollowTheCode) {
  // drt_start: call main -> main: push ebp; mov ebp, esp; sub esp, 8; mov [ebp-8], 0
  uint32_t expect[] = {sym["main"], sym["main"] + 1, sym["main"] + 3, sym["main.prologue"],
                       sym["main.l10"]};
  for (uint32_t e : expect) {
    DEBUG32 d = s->step(1);
    ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
    EXPECT_EQ(d.Buffer, XCPT_SINGLE_STEP);
    EXPECT_EQ(d.EIP, e);
    EXPECT_EQ(d.Addr, e);
    DEBUG32 c = s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED);
    EXPECT_EQ(c.Cmd, TDBG_N_SUCCESS);
    EXPECT_EQ(c.Addr, e);
  }
  DEBUG32 r = s->regs(1);
  EXPECT_EQ(s->read32(r.EBP - 8), 0u);
  EXPECT_EQ(s->step(7).Cmd, TDBG_N_ERROR);   // no such thread
  // A range step leaves [Addr, Addr + Value): through the loop's first call.
  uint32_t lo = sym["main.l11"], hi = sym["main.ret11"];
  DEBUG32 rs = s->request(TDBG_C_RANGE_STEP, 1, hi - lo, lo);
  EXPECT_EQ(rs.Cmd, TDBG_N_RANGE_STEP);
  EXPECT_EQ(rs.EIP, sym["square"]);
}

TEST_F(Loops, WatchpointStopsAfterTheWriteAndIsDisarmed) {
  uint32_t result = sym["result"];
  DEBUG32 w = s->set_watch(result, 4);
  ASSERT_EQ(w.Cmd, TDBG_N_SUCCESS);
  uint32_t k = w.Index;
  DEBUG32 d = s->go();
  ASSERT_EQ(d.Cmd, TDBG_N_WATCHPOINT);
  EXPECT_EQ(d.Tid, 1u);
  EXPECT_EQ(d.Len, 1u);
  EXPECT_EQ(d.Index, k);
  EXPECT_EQ(d.EIP, sym["main.l13"]);   // after "mov [result], eax"
  EXPECT_EQ(s->read32(result), 30u);
  EXPECT_EQ(s->read32(sym["stats"]), 5u);   // written before, unwatched
  EXPECT_EQ(s->read32(sym["stats"] + 4), 30u);
  // Re-armed: a new index; cleared: no more hits.
  DEBUG32 w2 = s->set_watch(result, 4);
  EXPECT_EQ(w2.Cmd, TDBG_N_SUCCESS);
  EXPECT_NE(w2.Index, k);
  DEBUG32 c{};
  c.Pid = s->pid;
  c.Cmd = TDBG_C_CLEAR_WATCH;
  c.Index = w2.Index;
  ASSERT_EQ(DosDebug(&c), TRC_OK);
  EXPECT_EQ(c.Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(s->go().Cmd, TDBG_N_PROC_TERM);
}

TEST_F(Loops, WatchpointLimitsAndArguments) {
  struct Case {
    uint32_t addr, len;
    int32_t cmd;
    uint32_t value;
  };
  uint32_t g = sym["result"];
  Case bad[] = {{g + 1, 4, TDBG_N_ERROR, 0}, {g, 3, TDBG_N_ERROR, 0}, {g, 8, TDBG_N_ERROR, 0},
                {0x5000, 4, TDBG_N_ERROR, 0}};
  for (auto& c : bad) {
    DEBUG32 w = s->set_watch(c.addr, c.len);
    EXPECT_EQ(w.Cmd, TDBG_N_ERROR) << c.addr << " " << c.len;
  }
  Case cases[] = {
      {g, 4, TDBG_N_SUCCESS, 0}, {g, 4, TDBG_N_SUCCESS, 0}, {g, 2, TDBG_N_SUCCESS, 0},
      {g, 1, TDBG_N_SUCCESS, 0}, {g, 4, TDBG_N_ERROR, TDBG_E_NO_RESOURCE},   // fifth
  };
  for (auto& c : cases) {
    DEBUG32 w = s->set_watch(c.addr, c.len);
    EXPECT_EQ(w.Cmd, c.cmd);
    if (c.cmd == TDBG_N_ERROR) {
      EXPECT_EQ(w.Value, c.value);
    }
  }
}

TEST_F(Loops, WrittenRegistersChangeTheRun) {
  // Stop at "mov eax, [ebp-8]" (line 14), skip it with EAX = 77.
  uint32_t at = sym["main.l14"];
  uint8_t orig, cc = 0xCC;
  ASSERT_TRUE(s->read(at, &orig, 1));
  ASSERT_TRUE(s->write(at, &cc, 1));
  ASSERT_EQ(s->go().Cmd, TDBG_N_EXCEPTION);
  ASSERT_EQ(s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  ASSERT_TRUE(s->write(at, &orig, 1));
  DEBUG32 r = s->regs(1);
  r.Cmd = TDBG_C_WRITE_REGS;
  r.EAX = 77;
  r.EIP = sym["main.epilogue"];
  ASSERT_EQ(DosDebug(&r), TRC_OK);
  EXPECT_EQ(r.Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(s->regs(1).EIP, sym["main.epilogue"]);
  DEBUG32 end = s->go();
  EXPECT_EQ(end.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(end.Value, 77u);
}

TEST_F(Loops, MemoryObjectsSelectorsAndThreadRing) {
  // Reads are all or nothing.
  uint8_t buf[16];
  EXPECT_TRUE(s->read(sym["main"], buf, 16));
  EXPECT_FALSE(s->read(0x30000 + 0x2000 - 8, buf, 16));   // past the stack object
  EXPECT_FALSE(s->read(0, buf, 4));
  // Object of an address.
  DEBUG32 o{};
  o.Pid = s->pid;
  o.Cmd = TDBG_C_ADDR_TO_OBJECT;
  o.Addr = sym["main"];
  ASSERT_EQ(DosDebug(&o), TRC_OK);
  EXPECT_EQ(o.Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(o.Buffer, 0x10000u);
  EXPECT_EQ(o.MTE, mods[0]);
  o.Cmd = TDBG_C_ADDR_TO_OBJECT;
  o.Addr = 0x5000;
  ASSERT_EQ(DosDebug(&o), TRC_OK);
  EXPECT_EQ(o.Cmd, TDBG_N_ERROR);
  // Selector conversions.
  struct Sel {
    int32_t cmd;
    uint32_t value, index, addr;
    int32_t answer;
    uint32_t out_value, out_index, out_addr;
  };
  Sel sels[] = {
      {TDBG_C_LIN_TO_SEL, 0, 0, 0x12345, 0, 0x000F, 0x2345, 0},
      {TDBG_C_LIN_TO_SEL, 0, 0, 0x1FFFFFFF, 0, 0xFFFF, 0xFFFF, 0},
      {TDBG_C_LIN_TO_SEL, 0, 0, 0x20000000, -1, 0, 0, 0},
      {TDBG_C_SEL_TO_LIN, 0x000F, 0x2345, 0, 0, 0, 0, 0x12345},
      {TDBG_C_SEL_TO_LIN, TDBG_SEL_CODE32, 0x10020, 0, 0, 0, 0, 0x10020},
      {TDBG_C_SEL_TO_LIN, TDBG_SEL_DATA32, 0x20004, 0, 0, 0, 0, 0x20004},
      {TDBG_C_SEL_TO_LIN, 0x0008, 0, 0, -1, 0, 0, 0},
  };
  for (auto& c : sels) {
    DEBUG32 d{};
    d.Pid = s->pid;
    d.Cmd = c.cmd;
    d.Value = c.value;
    d.Index = c.index;
    d.Addr = c.addr;
    ASSERT_EQ(DosDebug(&d), TRC_OK);
    EXPECT_EQ(d.Cmd, c.answer) << std::hex << c.value << " " << c.addr;
    if (c.answer) continue;
    if (c.cmd == TDBG_C_LIN_TO_SEL) {
      EXPECT_EQ(d.Value, c.out_value);
      EXPECT_EQ(d.Index, c.out_index);
    } else {
      EXPECT_EQ(d.Addr, c.out_addr);
    }
  }
  // Thread ring of one thread: it is its own successor.
  THREAD_STATUS ts{};
  DEBUG32 t = s->thread_stat_request(0, ts);
  ASSERT_EQ(DosDebug(&t), TRC_OK);
  EXPECT_EQ(t.Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(t.Tid, 1u);
  EXPECT_EQ(t.Value, 1u);
  EXPECT_EQ(ts.thread_state, 0);
  EXPECT_EQ(ts.debug_state, 0);
}

TEST(MachineErrors, BadRequestsAndStarts) {
  EXPECT_NE(DosDebug(nullptr), TRC_OK);
  DEBUG32 d{};
  d.Pid = 0x7777777;
  d.Cmd = TDBG_C_GO;
  ASSERT_EQ(DosDebug(&d), TRC_OK);
  EXPECT_EQ(d.Cmd, TDBG_N_ERROR);
  // A program that does not exist: a code, and its name in the object buffer.
  Session missing("nosuch.exe");
  EXPECT_EQ(missing.start_rc, TRC_FILE_NOT_FOUND);
  TULONG flags = 0;
  EXPECT_EQ(DosQueryAppType(debuggee("nosuch.exe").c_str(), &flags), TRC_FILE_NOT_FOUND);
  EXPECT_EQ(DosQueryAppType(debuggee("loops.map").c_str(), &flags), TRC_BAD_EXE_FORMAT);
  ASSERT_EQ(DosQueryAppType(debuggee("loops.exe").c_str(), &flags), TRC_OK);
  EXPECT_NE(flags & 3, 0u);
  EXPECT_EQ(flags & TFAPPTYP_DLL, 0u);
}

TEST(MachineErrors, UnknownCommandAndUnconnectedProcess) {
  Session s("loops.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  EXPECT_EQ(s.go().Cmd, TDBG_N_ERROR);   // not connected yet
  s.connect();
  DEBUG32 d = s.request(99);
  EXPECT_EQ(d.Cmd, TDBG_N_ERROR);
  EXPECT_EQ(d.Value, TDBG_E_INVALID_COMMAND);
}

}  // namespace

namespace {

// The readers' sample program, in every executable form the fixture builder
// writes for 32-bit code: it prints "hello" and ends with 9.
class SampleForms : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleForms, RunsToItsEnd) {
  Session s(GetParam());
  ASSERT_EQ(s.start_rc, TRC_OK);
  ASSERT_EQ(s.connect().size(), 1u);
  DEBUG32 d = s.go();
  EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(d.Value, 9u);
  EXPECT_EQ(s.output(), "hello\n");
}

INSTANTIATE_TEST_SUITE_P(Fixture, SampleForms,
                         ::testing::Values("cprog-hll4.exe", "cprog-hll3.exe", "cprog-cv32.exe",
                                           "cprog-nb00.exe", "cprog-le.exe"));

}  // namespace
