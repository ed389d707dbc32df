// Breakpoints planted and taken out over and over in a long run: the
// translated code over them is dropped each time and the run keeps hitting
// them, however often it happens.
#include "harness.hpp"

#include <tarn/except.h>

using namespace mt;

namespace {

TEST(CodeWrites, BreakpointTakenOutAndPlantedFiftyThousandTimesHitsEachRound) {
  // spin.exe: "dec ecx; jnz" at 0x10006, the round count at 0x20000.
  const uint32_t loop = 0x10006, rounds_at = 0x20000;
  const uint32_t rounds = 50000;
  Session s("spin.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  ASSERT_TRUE(s.write(rounds_at, &rounds, 4));
  uint8_t orig = 0, cc = 0xCC;
  ASSERT_TRUE(s.read(loop, &orig, 1));
  ASSERT_TRUE(s.write(loop, &cc, 1));
  uint32_t hits = 0;
  for (;;) {
    DEBUG32 d = s.go();
    if (d.Cmd != TDBG_N_EXCEPTION) {
      EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
      EXPECT_EQ(d.Value, 0u);
      break;
    }
    ASSERT_EQ(d.Buffer, XCPT_BREAKPOINT) << hits;
    ASSERT_EQ(d.Addr, loop) << hits;
    ++hits;
    ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    ASSERT_TRUE(s.write(loop, &orig, 1));
    ASSERT_EQ(s.step(1).EIP, loop + 1) << hits;
    ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    ASSERT_TRUE(s.write(loop, &cc, 1));
  }
  EXPECT_EQ(hits, rounds);
}

}  // namespace
