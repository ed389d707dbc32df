// Exceptions: first and last chance, report and context records, the
// program's handlers, dismissing, and a program running without a debugger.
#include "harness.hpp"
#include "../shared/waitfor.hpp"

#include <tarn/except.h>

#include <chrono>
#include <thread>

using namespace mt;

namespace {

class Xcpt : public ::testing::Test {
 protected:
  void SetUp() override {
    sym = symbols("xcpt");
    s = std::make_unique<Session>("xcpt.exe");
    ASSERT_EQ(s->start_rc, TRC_OK);
    s->connect();
  }
  XCPT_REPORT report(const DEBUG32& d) {
    XCPT_REPORT r{};
    EXPECT_TRUE(s->read(d.Buffer, &r, sizeof r));
    return r;
  }
  XCPT_CONTEXT context(const DEBUG32& d) {
    XCPT_CONTEXT c{};
    EXPECT_TRUE(s->read(d.Len, &c, sizeof c));
    return c;
  }
  DEBUG32 pass_on(const DEBUG32& d) { return s->request(TDBG_C_CONTINUE, d.Tid, TDBG_XCPT_PASS_ON); }
  std::map<std::string, uint32_t> sym;
  std::unique_ptr<Session> s;
};

TEST_F(Xcpt, HandledByTheProgramThenLastChanceThenEnd) {
  DEBUG32 d = s->go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Value, TDBG_XCPT_FIRST_CHANCE);
  EXPECT_EQ(d.Addr, sym["main.fault"]);
  EXPECT_EQ(d.EIP, sym["main.fault"]);
  XCPT_REPORT r = report(d);
  EXPECT_EQ(r.number, XCPT_INTEGER_DIVIDE_BY_ZERO);
  EXPECT_EQ(r.address, sym["main.fault"]);
  XCPT_CONTEXT c = context(d);
  EXPECT_EQ(c.eip, sym["main.fault"]);
  EXPECT_EQ(c.eax, 7u);
  EXPECT_EQ(c.ecx, 0u);
  EXPECT_EQ(c.esp, d.ESP);
  EXPECT_EQ(c.ebp, d.EBP);
  EXPECT_EQ(c.flags & 0xF, 0xFu);

  d = pass_on(d);   // the handler skips the division
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Value, TDBG_XCPT_FIRST_CHANCE);
  EXPECT_EQ(report(d).number, 0xE0000001u);
  EXPECT_EQ(d.Addr, sym["main.after"]);

  d = pass_on(d);   // handled too; then the write to address 8
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Value, TDBG_XCPT_FIRST_CHANCE);
  EXPECT_EQ(d.Addr, sym["main.av"]);
  r = report(d);
  EXPECT_EQ(r.number, XCPT_ACCESS_VIOLATION);
  EXPECT_EQ(r.param_count, 2u);
  EXPECT_EQ(r.info[0], 2u);   // a write
  EXPECT_EQ(r.info[1], 8u);
  EXPECT_EQ(s->output(), "caught=2\nr=99\n");

  uint32_t report_at = d.Buffer;
  d = pass_on(d);   // nobody handles it
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Value, TDBG_XCPT_LAST_CHANCE);
  EXPECT_EQ(d.Buffer, report_at);
  EXPECT_EQ(d.Addr, sym["main.av"]);

  d = pass_on(d);
  EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(d.Value, XCPT_ACCESS_VIOLATION);
  EXPECT_EQ(s->termination_element(), 0u);
}

TEST_F(Xcpt, DismissedExceptionHappensAgain) {
  DEBUG32 d = s->go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  DEBUG32 c = s->request(TDBG_C_CONTINUE, d.Tid, TDBG_XCPT_HANDLED);
  EXPECT_EQ(c.Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(c.Addr, sym["main.fault"]);
  DEBUG32 again = s->go();
  ASSERT_EQ(again.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(again.Addr, sym["main.fault"]);
  // With ECX = 1 the division goes through.
  DEBUG32 r = s->regs(1);
  r.Cmd = TDBG_C_WRITE_REGS;
  r.ECX = 1;
  ASSERT_EQ(DosDebug(&r), TRC_OK);
  ASSERT_EQ(s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  DEBUG32 next = s->go();
  ASSERT_EQ(next.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(report(next).number, 0xE0000001u);
}

TEST_F(Xcpt, HandlerRunsInAFrameTheStackWalkRecognises) {
  uint32_t at = sym["handler"];
  uint8_t cc = 0xCC, orig = 0;
  ASSERT_TRUE(s->read(at, &orig, 1));
  DEBUG32 d = s->go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  uint32_t fault_ebp = d.EBP;
  ASSERT_TRUE(s->write(at, &cc, 1));
  DEBUG32 b = pass_on(d);
  ASSERT_EQ(b.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(b.Buffer, XCPT_BREAKPOINT);
  EXPECT_EQ(b.EIP, at);
  // [esp] returns after a call instruction; the arguments follow.
  uint32_t ret = s->read32(b.ESP);
  uint8_t call[2];
  ASSERT_TRUE(s->read(ret - 2, call, 2));
  EXPECT_EQ(call[0], 0xFF);
  EXPECT_EQ(call[1], 0xD0);
  EXPECT_EQ(s->read32(b.ESP + 4), d.Buffer);
  EXPECT_EQ(s->read32(b.ESP + 12), d.Len);
  EXPECT_EQ(s->read32(s->read32(b.ESP + 8) + 4), at);   // registration record
  // EBP: the dispatch frame {faulting EBP, 0}.
  EXPECT_EQ(s->read32(b.EBP), fault_ebp);
  EXPECT_EQ(s->read32(b.EBP + 4), 0u);
  // The thread block's chain names the registration record.
  EXPECT_EQ(s->read32(b.FS.base), s->read32(b.ESP + 8));
  // The breakpoint nests in the dispatch: once past it, the handler's answer
  // still resumes the program, which raises its own exception next.
  ASSERT_EQ(s->request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  ASSERT_TRUE(s->write(at, &orig, 1));
  DEBUG32 next = s->go();
  ASSERT_EQ(next.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(report(next).number, 0xE0000001u);
  EXPECT_EQ(next.Addr, sym["main.after"]);
}

TEST(XcptFree, WithoutADebuggerTheHandlersRunAndTheProgramEnds) {
  TSTARTDATA sd{};
  std::string path = debuggee("xcpt.exe");
  sd.Length = sizeof sd;
  sd.PgmName = reinterpret_cast<uintptr_t>(path.c_str());
  TULONG sid = 0;
  TPID pid = 0;
  ASSERT_EQ(DosStartSession(&sd, &sid, &pid), TRC_OK);
  TULONG result = 0;
  EXPECT_TRUE(testwait::until([&] { return TarnQueryProcessResult(pid, &result) == TRC_OK; }));
  EXPECT_EQ(result, XCPT_ACCESS_VIOLATION);
  char out[64];
  TarnQueryProcessOutput(pid, out, sizeof out);
  EXPECT_STREQ(out, "caught=2\nr=99\n");
  DEBUG32 d{};
  d.Pid = pid;
  d.Cmd = TDBG_C_CONNECT;
  ASSERT_EQ(DosDebug(&d), TRC_OK);
  EXPECT_EQ(d.Cmd, TDBG_N_ERROR);   // not started for debugging
}

}  // namespace

namespace {

TEST(XcptFpu, CoprocessorExceptionKeepsTheFaultingInstruction) {
  auto sym = symbols("fpu");
  Session s("fpu.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Addr, sym["main.wait"]);
  XCPT_REPORT r{};
  ASSERT_TRUE(s.read(d.Buffer, &r, sizeof r));
  EXPECT_EQ(r.number, XCPT_FLOAT_DIVIDE_BY_ZERO);
  XCPT_CONTEXT c{};
  ASSERT_TRUE(s.read(d.Len, &c, sizeof c));
  EXPECT_EQ(c.fpenv[0] & 0xFFFF, 0x037Bu);   // control word
  EXPECT_NE(c.fpenv[1] & 0x4, 0u);           // status: zero divide
  EXPECT_EQ(c.fpenv[3], sym["main.divide"]); // instruction offset: the division
  TDBG_FPU_AREA area{};
  ASSERT_EQ(s.fpu(TDBG_C_READ_FPU, 1, area).Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(area.ip_offset, sym["main.divide"]);
  EXPECT_EQ((area.status >> 11) & 7, (c.fpenv[1] >> 11) & 7);   // the same TOP
}

}  // namespace

// A call through a null function pointer faults at address 0, where the
// call went, as an access violation with 0 as the address it concerns.
TEST(XcptAt, NullCallIsAnAccessViolationAtZero) {
  Session s("nullcall.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Value, TDBG_XCPT_FIRST_CHANCE);
  EXPECT_EQ(d.Addr, 0u);
  EXPECT_EQ(d.EIP, 0u);
  XCPT_REPORT r{};
  ASSERT_TRUE(s.read(d.Buffer, &r, sizeof r));
  EXPECT_EQ(r.number, XCPT_ACCESS_VIOLATION);
  EXPECT_EQ(r.param_count, 2u);
  EXPECT_EQ(r.info[1], 0u);
}

// The program's own int 3 in both encodings, CD 03 and CC, stops at the
// instruction's first byte.
TEST(XcptAt, OwnBreakpointInstructionsStopAtTheirFirstByte) {
  auto sym = symbols("int3");
  Session s("int3.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Buffer, XCPT_BREAKPOINT);
  EXPECT_EQ(d.Addr, sym["main.l4"]);
  EXPECT_EQ(d.EIP, sym["main.l4"]);
  // Going on from behind it, as a debugger does, meets the one-byte form.
  DEBUG32 r = s.regs(d.Tid);
  r.Cmd = TDBG_C_WRITE_REGS;
  r.EIP = sym["main.l4"] + 2;
  ASSERT_EQ(DosDebug(&r), TRC_OK);
  ASSERT_EQ(s.request(TDBG_C_CONTINUE, d.Tid, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Buffer, XCPT_BREAKPOINT);
  EXPECT_EQ(d.Addr, sym["main.l5"]);
  EXPECT_EQ(d.EIP, sym["main.l5"]);
}
