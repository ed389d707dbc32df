// The emulator's translated code against what the debugger does to the
// program: breakpoints planted and taken out over and over in a long run, as
// the debugger's one-byte trap writes and as code written over (two bytes, a
// breakpoint instruction in the program's code), keep hitting however often
// it happens, and a watch set after the code writing its word ran stops
// that code.
#include "harness.hpp"

#include <tarn/except.h>

#include <cstring>

using namespace mt;

namespace {

TEST(CodeWrites, BreakpointTakenOutAndPlantedFiftyThousandTimesHitsEachRound) {
  // spin.exe: "dec ecx; jnz" at 0x10006, the round count at 0x20000.
  const uint32_t loop = 0x10006, rounds_at = 0x20000;
  const uint32_t rounds = 50000;
  for (uint32_t width : {1u, 2u}) {
    Session s("spin.exe");
    ASSERT_EQ(s.start_rc, TRC_OK);
    s.connect();
    ASSERT_TRUE(s.write(rounds_at, &rounds, 4));
    uint8_t orig[2] = {}, trap[2] = {};
    ASSERT_TRUE(s.read(loop, orig, 2));
    trap[0] = 0xCC;
    trap[1] = orig[1];
    ASSERT_TRUE(s.write(loop, trap, width));
    uint32_t hits = 0;
    for (;;) {
      DEBUG32 d = s.go();
      if (d.Cmd != TDBG_N_EXCEPTION) {
        EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM) << width;
        EXPECT_EQ(d.Value, 0u) << width;
        break;
      }
      ASSERT_EQ(d.Buffer, XCPT_BREAKPOINT) << width << " " << hits;
      ASSERT_EQ(d.Addr, loop) << width << " " << hits;
      ++hits;
      ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
      ASSERT_TRUE(s.write(loop, orig, width));
      ASSERT_EQ(s.step(1).EIP, loop + 1) << width << " " << hits;
      ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
      ASSERT_TRUE(s.write(loop, trap, width));
    }
    EXPECT_EQ(hits, rounds) << width;
  }
}

// A word read back shows the trap where one is planted, also as one byte of
// a longer read, the program's own byte again once the trap is out, and the
// program's own bytes on a page without traps.
TEST(CodeWrites, ReadsShowPlantedTrapsAndNothingElse) {
  const uint32_t loop = 0x10006, rounds_at = 0x20000;
  Session s("spin.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  const uint32_t rounds = 0x11223344;
  ASSERT_TRUE(s.write(rounds_at, &rounds, 4));
  uint8_t orig[5] = {}, cc = 0xCC;
  ASSERT_TRUE(s.read(loop - 1, orig, 5));
  ASSERT_TRUE(s.write(loop, &cc, 1));
  for (uint32_t len : {1u, 2u, 4u}) {
    uint8_t got[4] = {};
    ASSERT_TRUE(s.read(loop - (len > 1), got, len)) << len;
    EXPECT_EQ(got[len > 1], 0xCC) << len;
    if (len > 1) {
      EXPECT_EQ(got[0], orig[0]) << len;
    }
  }
  ASSERT_TRUE(s.write(loop, &orig[1], 1));
  for (uint32_t len : {1u, 2u, 4u}) {
    uint8_t got[4] = {};
    ASSERT_TRUE(s.read(loop, got, len)) << len;
    EXPECT_EQ(0, std::memcmp(got, orig + 1, len)) << len;
  }
  EXPECT_EQ(s.read32(rounds_at), rounds);
}

// The first watch of a process comes after the code that writes the watched
// word has run (and was translated) once: its next write still stops.
TEST(CodeWrites, WatchSetAfterTheWritingCodeRanFiresOnItsNextWrite) {
  auto sym = symbols("loops");
  Session s("loops.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  const uint32_t at = sym["square"];
  uint8_t orig = 0, cc = 0xCC;
  ASSERT_TRUE(s.read(at, &orig, 1));
  ASSERT_TRUE(s.write(at, &cc, 1));
  // Rounds 0 and 1 of main's loop: "inc dword [ebp-4]" has run once.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(s.go().Cmd, TDBG_N_EXCEPTION) << round;
    ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    ASSERT_TRUE(s.write(at, &orig, 1));
    if (round == 0) {
      ASSERT_EQ(s.step(1).Cmd, TDBG_N_EXCEPTION);
      ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
      ASSERT_TRUE(s.write(at, &cc, 1));
    }
  }
  const uint32_t i_at = s.regs(1).EBP - 4;   // main's i; square has not pushed its frame
  EXPECT_EQ(s.read32(i_at), 1u);
  DEBUG32 w = s.set_watch(i_at, 4);
  ASSERT_EQ(w.Cmd, TDBG_N_SUCCESS);
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_WATCHPOINT);
  EXPECT_EQ(d.Index, w.Index);
  EXPECT_EQ(d.EIP, sym["main.l10b"] + 3);   // after "inc dword [ebp-4]"
  EXPECT_EQ(s.read32(i_at), 2u);
}

}  // namespace
