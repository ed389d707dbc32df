// C expressions in a test program stopped on the emulated machine: the host's
// evaluator services over the debug services and the readers, the parser and
// the evaluator runtime, driven through the host's expression commands.
#include <gtest/gtest.h>

#include "debuggee.hpp"

namespace {

using namespace evaltest;

// Two source files: main (locals, a block, globals, a structure) and square.
class Program : public Debuggee {
protected:
    void SetUp() override {
        open("cprog-hll4.exe");
        ASSERT_TRUE(util_unit);
    }
};

// Arrays, structures linked by pointers, an enumeration, a string pointer
// and a loop over an array parameter.
class Sums : public Debuggee {
protected:
    void SetUp() override { open("evalprog.exe"); }
};

TEST_F(Program, LocalsGlobalsStructuresAndRegisters) {
    run_to(line(main_unit, 8));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("n", ctx), "3");
        EXPECT_EQ(cmd.print("r", ctx), "9");
        EXPECT_EQ(cmd.print("n * r + 1", ctx), "28");
        EXPECT_EQ(cmd.print("total", ctx), "0");
        EXPECT_EQ(cmd.print("origin", ctx), "{x = 1, y = 2}");
        EXPECT_EQ(cmd.print("origin.y", ctx, 'x'), "0x2");
        EXPECT_EQ(cmd.print("&origin.y == &origin.x + 1", ctx), "1");
        EXPECT_EQ(cmd.print("eax", ctx, 'd'), "9");
        EXPECT_EQ(cmd.ptype("origin", ctx).rfind("struct point {\n", 0), 0u);
        EXPECT_EQ(cmd.print("i", ctx), "error: No symbol \"i\" in current context.");   // the block's local is not in scope here
        EXPECT_EQ(cmd.print("total = 5", ctx), "error: print does not change the program: = is refused (set var changes a variable)");
        EXPECT_EQ(cmd.print("total", ctx), "0");
    });
}

TEST_F(Program, UpdatesChangeWhatTheProgramComputes) {
    run_to(line(main_unit, 8));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        // Line 8 stores the call's result from the register; line 11 returns r.
        EXPECT_EQ(cmd.set_var("eax = 100", ctx), "");
        EXPECT_EQ(cmd.set_var("r = 50", ctx), "");
        EXPECT_EQ(cmd.set_var("origin.y = 5", ctx), "");
        EXPECT_EQ(cmd.print("r", ctx), "50");
        EXPECT_EQ(cmd.print("eax", ctx, 'd'), "100");
    });
    // total = eax; then total += origin.y - 2
    run_to(line(main_unit, 10));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("total", ctx), "103");
        EXPECT_EQ(cmd.print("r", ctx), "50");
    });
}

TEST_F(Program, GlobalsOfTheOtherUnitAreFound) {
    run_to(line(util_unit, 6));
    with(util_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("total", ctx), "0");
        EXPECT_EQ(cmd.print("origin.y", ctx), "2");
    });
}

TEST_F(Program, FramesFurtherUpTheStack) {
    run_to(line(util_unit, 6));
    with(util_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("x", ctx), "3");
        EXPECT_EQ(cmd.print("calls", ctx), "1");
        EXPECT_EQ(cmd.print("x * x", ctx), "9");
    });
    // The caller's locals, from its frame.
    with(main_unit, 1, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("n", ctx), "3");
        EXPECT_EQ(cmd.print("origin.x", ctx), "1");
    });
}

TEST_F(Sums, ArraysPointersStructuresAndEnumerations) {
    run_to(line(main_unit, 14));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("n", ctx), "5");
        EXPECT_EQ(cmd.print("i", ctx), "0");
        EXPECT_EQ(cmd.print("p", ctx), "0x20000");
        EXPECT_EQ(cmd.print("p[4]", ctx), "5");
        EXPECT_EQ(cmd.print("*p + p[1]", ctx), "3");
        EXPECT_EQ(cmd.print("&p[3] - p", ctx), "3");
        EXPECT_EQ(cmd.print("table", ctx), "{1, 2, 3, 4, 5}");
        EXPECT_EQ(cmd.print("table", ctx, 'x'), "{0x1, 0x2, 0x3, 0x4, 0x5}");
        EXPECT_EQ(cmd.print("head->next->id", ctx), "2");
        EXPECT_EQ(cmd.print("head->name", ctx), "\"one\\000\\000\\000\\000\"");
        EXPECT_EQ(cmd.print("(*head).next->name[1]", ctx), "119 'w'");
        EXPECT_EQ(cmd.print("first", ctx), "{id = 1, name = \"one\\000\\000\\000\\000\", next = 0x20014}");
        EXPECT_EQ(cmd.print("head->next->next", ctx), "0x0");
        EXPECT_EQ(cmd.print("paint", ctx), "blue");
        EXPECT_EQ(cmd.print("msg", ctx), "\"hello\"");
        EXPECT_EQ(cmd.print("*msg", ctx), "104 'h'");
        EXPECT_EQ(cmd.print("msg[1]", ctx, 'x'), "0x65");
        EXPECT_EQ(cmd.whatis("head", ctx), "struct rec *");
        EXPECT_EQ(cmd.ptype("head", ctx), "struct rec {\n    long id;\n    char name[8];\n    struct rec *next;\n} *");
        EXPECT_EQ(cmd.print("head->next->next->id", ctx).rfind("error:", 0), 0u);   // a null pointer
    });
}

// What a user of the evaluator expects of C: an array plus a number is a
// pointer, a character array's string ends with the array, the address of a
// structure points at it, enumerators name their values, and a null pointer
// on the way says so.
TEST_F(Sums, ExpressionsAsCHasThem) {
    run_to(line(main_unit, 14));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        const std::pair<const char *, const char *> cases[] = {
            {"table + 1", "0x20004"},
            {"*(table + 2)", "3"},
            {"(table + 1)[1]", "3"},
            {"(&first)->id", "1"},
            {"(&second)->name", "\"two\\000\\000\\000\\000\""},
            {"blue", "blue"},
            {"1.5", "1.5"},
            {"1.0 / 3", "0.33333333333333331"},
            {"paint == blue", "1"},
            {"paint == 2", "1"},
            {"paint != green", "1"},
            {"purple", "error: No symbol \"purple\" in current context."},
            {"head->next->next->id", "error: cannot read memory there (a null or invalid pointer)"},
        };
        for (const auto &c : cases) EXPECT_EQ(cmd.print(c.first, ctx), c.second) << c.first;
        EXPECT_EQ(cmd.set_var("paint = green", ctx), "");
        EXPECT_EQ(cmd.print("paint", ctx), "green");
        // Eight characters and no terminator: the string stops with the array.
        for (int i = 3; i < 8; ++i) {
            std::string set = "first.name[" + std::to_string(i) + "] = " + (i == 3 ? "'x'" : "'y'");
            EXPECT_EQ(cmd.set_var(set.c_str(), ctx), "") << set;
        }
        EXPECT_EQ(cmd.print("first.name", ctx), "\"onexyyyy\"");
        EXPECT_EQ(cmd.print("head->name", ctx), "\"onexyyyy\"");
    });
}

TEST_F(Sums, UpdatesChangeTheSum) {
    run_to(line(main_unit, 14));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.set_var("n = 3", ctx), "");
        EXPECT_EQ(cmd.set_var("table[2] = 10", ctx), "");
        EXPECT_EQ(cmd.set_var("head->name = \"uno\"", ctx), "");
        EXPECT_EQ(cmd.set_var("head->name = \"far too long\"", ctx), "error: not a valid value");
        EXPECT_EQ(cmd.set_var("msg = \"HELLO\"", ctx), "");
        EXPECT_EQ(cmd.set_var("paint = 1", ctx), "");
    });
    run_to(line(main_unit, 20));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("result", ctx), "13");   // 1 + 2 + 10: three elements
        EXPECT_EQ(cmd.print("first.name", ctx), "\"uno\\000\\000\\000\\000\"");
        EXPECT_EQ(cmd.print("msg", ctx), "\"HELLO\"");
        EXPECT_EQ(cmd.print("paint", ctx), "green");
    });
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
