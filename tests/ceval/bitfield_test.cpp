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
            {"(unsigned char)state.level", 'u', "254"},
            {"(long)state.delta < (long)state.level", 0, "1"},
            // Operators take primitive and pointer operands only: a bit field is cast first.
            {"state.delta + 1", 0,
             "error: the C evaluator takes a bit field into an operation only through a cast to an integer, as "
             "(long)s.field"},
            {"-state.delta", 0,
             "error: the C evaluator takes a bit field into an operation only through a cast to an integer, as "
             "(long)s.field"},
            {"*(unsigned long *)&state", 'x', "0xea3b"},
        };
        for (const auto &c : cases) EXPECT_EQ(cmd.print(c.expr, ctx, c.format), c.shown) << c.expr;
    });
}

TEST_F(BitFields, UpdatesKeepTheLowBitsAndChangeWhatTheProgramComputes) {
    run_to_line(27);
    with([](C_Eval_Commands &cmd, u32 ctx) {
        // A value fits as the field's declared integer within its width (a
        // negative one as the width's negative number); else its low bits
        // are kept with a warning.
        const struct {
            const char *assignment, *field, *shown;
            int warned_width;   // 0: no warning
        } cases[] = {
            {"state.delta = 16", "state.delta", "-16", 0},   // 5-bit signed: the bits of 16 read as -16
            {"state.delta = -17", "state.delta", "15", 5},
            {"state.level = 8", "state.level", "-8", 0},     // 4-bit signed
            {"state.level = -9", "state.level", "7", 4},
            {"state.delta = -16", "state.delta", "-16", 0},
            {"state.count = 64", "state.count", "0", 6},      // 6-bit unsigned
            {"state.count = -1", "state.count", "63", 6},     // an unsigned field takes -1 as 0xffffffff
            {"state.ready = 2", "state.ready", "0", 1},
            {"state.delta = 4", "state.delta", "4", 0},
            {"state.count = 63", "state.count", "63", 0},
            {"state.count = 7", "state.count", "7", 0},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(cmd.set_var(c.assignment, ctx), "") << c.assignment;
            EXPECT_EQ(cmd.print(c.field, ctx), c.shown) << c.assignment;
            std::string warning =
                c.warned_width ? "warning: Value does not fit in " + std::to_string(c.warned_width) + " bits." : "";
            EXPECT_EQ(cmd.warning, warning) << c.assignment;
        }
        // Each value went into its own field's bits alone.
        EXPECT_EQ(cmd.print("state", ctx), "{ready = 0, delta = 4, count = 7, level = 7}");
        EXPECT_EQ(cmd.print("*(unsigned long *)&state", ctx, 'x'), "0x71c8");
    });
    run_to_line(28);
    with([](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("bias", ctx), "35");   // 4 * 7 + 7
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
