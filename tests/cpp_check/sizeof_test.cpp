// sizeof, offsetof and va_start typed by the user: constants of type
// size_t, operands never evaluated, and the refusals.
#include "harness.hpp"
#include "cxxtype.hpp"

namespace {

class Sizes : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        sym::var(sym::file, "x", "i");
        sym::var(sym::file, "a", "A4_i");
        sym::var(sym::file, "d", "d");
        sym::cls(sym::file, "S", 12);
    }
};

TEST_F(Sizes, ConstantsOfTypeSizeT)
{
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"sizeof(int)", 4},  {"sizeof x", 4},         {"sizeof(a)", 16},
        {"sizeof(d)", 8},    {"sizeof \"abc\"", 4},   {"sizeof(S)", 12},
        {"sizeof(a[1])", 4}, {"sizeof(long double)", 16}, {"sizeof(char)", 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        EXPECT_EQ(Root()->WhatAmI(), integerExpr) << c.text;
        EXPECT_EQ(type, "Ui") << c.text;
        EXPECT_EQ(static_cast<int32_t>(Root()->EvalLong()), c.value) << c.text;
        EXPECT_TRUE(Root()->TestFlag(0x1)) << c.text;
        EXPECT_FALSE(Root()->TestFlag(0x1000)) << c.text;
    }
}

TEST_F(Sizes, Refusals)
{
    struct Case {
        const char* text;
        std::vector<int> numbers;
    } cases[] = {
        {"sizeof(void)", {3106}},
        {"sizeof(++x)", {3347}},
        {"__offsetof(int, x)", {3087}},
        {"__vastart(x)", {3474}},
        {"__vastart(1)", {3474}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(c.text)) << c.text;
        EXPECT_EQ(Messages(), c.numbers) << c.text;
    }
    Build("__offsetof(int, x)");
    EXPECT_EQ(TextOf(3087), "3087:offsetof|int|");
    Build("sizeof(void)");
    EXPECT_EQ(TextOf(3106), "3106:void||");
}

} // namespace
