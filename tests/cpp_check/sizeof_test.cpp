// sizeof, offsetof and va_start typed by the user: constants of type
// size_t, operands never evaluated, and the refusals.
#include "harness.hpp"
#include "cxxtype.hpp"

namespace {

// Checks what sizeof, __offsetof and __vastart turn into when they are typed as expressions. The
// fixtures declare variables and classes with chosen sizes and offsets; Build then parses and
// checks one text, after which Root() gives the resulting node, `type` its encoded type and
// Messages() the numbers reported for that text. The last test has no text to build: it puts a
// function, block, parameter and node together by hand between NextExpression and EndExpression,
// then runs Semantic itself.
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
    // The sizes follow from the declarations: `a` is four ints, so 4 * 4 = 16, and "abc" is three
    // characters plus the terminator, so 4.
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
    // The loop ends on a __vastart message, so each expression is built again before its text is
    // looked up.
    Build("__offsetof(int, x)");
    EXPECT_EQ(TextOf(3087), "3087:offsetof|int|");
    Build("sizeof(void)");
    EXPECT_EQ(TextOf(3106), "3106:void||");
}

} // namespace

namespace {

class Offsets : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        // Offsets add up through bases: m is at 4 in B and B is at 8 in D, so __offsetof(D, m) is
        // 8 + 4 = 12. In the same way arr[2] in E is 4 + 2 * 4 = 12.
        ScopeRecord* b = sym::cls(sym::file, "B", 8);
        sym::var(*b, "m", "i", 4);
        ScopeRecord* d = sym::cls(sym::file, "D", 16);
        sym::base(*d, *b, 8);
        sym::var(*d, "n", "i", 0);
        sym::var(*d, "s", "i", 0, true);
        ScopeRecord* e = sym::cls(sym::file, "E", 16);
        sym::var(*e, "arr", "A3_i", 4);
    }
};

TEST_F(Offsets, MembersOfTheClassAndItsBases)
{
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"__offsetof(D, n)", 0},
        {"__offsetof(B, m)", 4},
        {"__offsetof(D, m)", 12},
        {"__offsetof(E, arr[2])", 12},
        {"__offsetof(E, arr)", 4},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text << " " << ::testing::PrintToString(Messages());
        EXPECT_EQ(Root()->WhatAmI(), integerExpr) << c.text;
        EXPECT_EQ(type, "Ui") << c.text;
        EXPECT_EQ(static_cast<int32_t>(Root()->EvalLong()), c.value) << c.text;
    }
}

TEST_F(Offsets, DesignatorsOfNoDataMember)
{
    // Plain arithmetic would put arr[-1] at 4 - 4 = 0, still inside E, yet the negative index is
    // refused. The name s differs from n only in the last argument of its declaration.
    for (const char* text : {"__offsetof(D, s)", "__offsetof(E, arr[-1])"}) {
        EXPECT_FALSE(Build(text)) << text;
        EXPECT_EQ(Messages(), std::vector<int>{3396}) << text;
    }
}

// va_start on a parameter declared by the front end: the address just
// past the parameter, rounded up to a multiple of 4.
TEST_F(Sizes, VaStartOfAParameter)
{
    NextExpression();
    CompoundStatement* block = Block(nullptr);
    // The parameter belongs to a function, whose block it is.
    FuncName* f = kept(new NonVirtualFuncName(N("f"), nullptr));
    f->type = CreateFuncType(CreateBaseType('v', 0));
    block->function = f;
    ParameterName* p = new ParameterName(N("c"), block);
    p->type = CreateBaseType('c', 0);
    AddVar(p, block);
    eExprHandle node(new eVaStartExpr(block, 0, 2, 0));
    // The operand carries just a name and its block, so the parameter must already be in the block
    // through AddVar when Semantic runs.
    static_cast<eVaStartExpr*>(node.get())->expr = new eIdentifier(block, 0, 2, 0);
    static_cast<eIdentifier*>(static_cast<eVaStartExpr*>(node.get())->expr.get())->name = N("c");
    node->Semantic(0, node);
    ASSERT_TRUE(node->type) << ::testing::PrintToString(sym::messages);
    EXPECT_EQ(node->WhatAmI(), addExpr);
    EXPECT_TRUE(node->type->IsPtrType());
    eExpr* step = Right(node.get());
    ASSERT_TRUE(step->TestFlag(0x1));
    // A char takes one byte, and 1 rounded up to a multiple of 4 gives a step of 4.
    EXPECT_EQ(step->EvalLong(), 4);
    // The cast of the parameter's address leaves the address in its place.
    EXPECT_EQ(Left(node.get())->WhatAmI(), addressExpr);
    EXPECT_TRUE(Left(node.get())->type->IsPtrType());
    // The end of the block marks its function: a parameter's address was taken.
    node.clear();
    EndExpression();
    EXPECT_TRUE(f->funcFlags2 & 0x8);
}

} // namespace
