// Bit fields of a test program stopped on the emulated machine: the readers'
// bit-string records, the evaluator's extraction, formatting and value update,
// and what the program computes from the fields afterwards.
#include "debuggee.hpp"

namespace {

using namespace evaltest;

// evalprog stopped in tally(), whose line 27 computes
// bias = state.delta * state.count + state.level from
// struct flags { unsigned ready:1; int delta:5; unsigned count:6; int level:4; }
// state = { 1, -3, 40, -2 }.
class BitFields : public Debuggee {
protected:
    void SetUp() override { open("evalprog.exe"); }
    void run_to_line(u32 n) {
        u32 a = line(main_unit, n);
        ASSERT_NE(a, 0u);
        run_to(a);
    }
    void with(const std::function<void(C_Eval_Commands &, u32 ctx)> &fn) { Debuggee::with(main_unit, 0, fn); }
};

TEST_F(BitFields, FieldsAreExtractedSignedAndUnsigned) {
    run_to_line(27);
    with([](C_Eval_Commands &cmd, u32 ctx) {
        const struct {
            const char *expr;
            char format;
            const char *shown;
        } cases[] = {
            {"state", 0, "{ready = 1, delta = -3, count = 40, level = -2}"},
            {"state.ready", 0, "1"},
            {"state.delta", 0, "-3"},          // signed, within the first byte
            {"state.count", 0, "40"},          // unsigned, bits 6 to 11 across the byte boundary
            {"state.level", 0, "-2"},          // signed, in the second byte
            {"state.count", 'x', "0x28"},
            {"(long)state.delta * (long)state.count + (long)state.level", 0, "-122"},
            {"(unsigned char)state.level", 'd', "254"},
            {"(long)state.delta < (long)state.level", 0, "1"},
            // Operators take primitive and pointer operands only: a bit field is cast first.
            {"state.delta + 1", 0, "error: the C evaluator does not take + with these operands"},
            {"*(unsigned long *)&state", 'x', "0xea3b"},
        };
        for (const auto &c : cases) EXPECT_EQ(cmd.print(c.expr, ctx, c.format), c.shown) << c.expr;
    });
}

TEST_F(BitFields, UpdatesAreRangeCheckedAndChangeWhatTheProgramComputes) {
    run_to_line(27);
    with([](C_Eval_Commands &cmd, u32 ctx) {
        const struct {
            const char *assignment;
            bool accepted;
        } cases[] = {
            {"state.delta = 16", false},   // 5-bit signed: -16 to 15
            {"state.delta = -17", false},
            {"state.level = 8", false},    // 4-bit signed: -8 to 7
            {"state.level = -9", false},
            {"state.delta = -16", true},
            {"state.count = 64", false},   // 6-bit unsigned: below 64
            {"state.count = -1", false},
            {"state.ready = 2", false},
            {"state.delta = 4", true},
            {"state.count = 63", true},
            {"state.count = 7", true},
        };
        for (const auto &c : cases) {
            std::string out = cmd.set_var(c.assignment, ctx);
            if (c.accepted)
                EXPECT_EQ(out, "") << c.assignment;
            else
                EXPECT_EQ(out.rfind("error:", 0), 0u) << c.assignment << ": " << out;
        }
        // The refused values left the neighbouring bits alone.
        EXPECT_EQ(cmd.print("state", ctx), "{ready = 1, delta = 4, count = 7, level = -2}");
        EXPECT_EQ(cmd.print("*(unsigned long *)&state", ctx, 'x'), "0xe1c9");
    });
    run_to_line(28);
    with([](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("bias", ctx), "26");   // 4 * 7 - 2
        EXPECT_EQ(cmd.set_var("state.level = -8", ctx), "");
        EXPECT_EQ(cmd.print("state.level", ctx), "-8");
        EXPECT_EQ(cmd.print("state.count", ctx), "7");
    });
}

// struct pack { unsigned tag:7; unsigned long span:32; } pack = { 5, 0x89ABCDEF }:
// span's top bits are in the fifth byte.
TEST_F(BitFields, FieldReachingIntoTheFifthByte) {
    run_to_line(27);
    with([](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("pack", ctx), "{tag = 5, span = 2309737967}");
        EXPECT_EQ(cmd.print("pack.span", ctx, 'x'), "0x89abcdef");
        EXPECT_EQ(cmd.set_var("pack.span = 0x12345678", ctx), "");
        EXPECT_EQ(cmd.print("*(unsigned long *)&pack", ctx, 'x'), "0x1a2b3c05");
        EXPECT_EQ(cmd.print("*((unsigned char *)&pack + 4)", ctx, 'd'), "9");
        // A 32-bit unsigned field takes any value.
        EXPECT_EQ(cmd.set_var("pack.span = 0xFFFFFFFF", ctx), "");
        EXPECT_EQ(cmd.print("*((unsigned char *)&pack + 4)", ctx, 'd'), "127");
        EXPECT_EQ(cmd.print("*((unsigned char *)&pack + 5)", ctx, 'd'), "0");
        EXPECT_EQ(cmd.print("pack", ctx), "{tag = 5, span = 4294967295}");
    });
}

}  // namespace
