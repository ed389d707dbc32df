// Breakpoints planted and taken out over and over in a long run, as the
// debugger's one-byte trap writes and as code written over (two bytes, a
// breakpoint instruction in the program's code): the run keeps hitting them,
// however often it happens, and the translated code of written code never
// outlives the write.
#include "harness.hpp"

#include <tarn/except.h>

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

}  // namespace
