// Indirection, address-of and subscripts typed by the user: the rewrites
// *&x, &*p and i[a], the types and lvalue marks they leave, and the
// refusals with their messages.
#include "harness.hpp"
#include "cxxtype.hpp"

namespace {

class Addresses : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        sym::var(sym::file, "x", "i");
        sym::var(sym::file, "p", "Pi");
        sym::var(sym::file, "cp", "PCi");
        sym::var(sym::file, "pv", "Pv");
        sym::var(sym::file, "a", "A4_i");
        sym::var(sym::file, "m", "A2_A3_i");
    }
};

TEST_F(Addresses, RewritesLeaveTheOperandItself)
{
    struct Case {
        const char* text;
        int kind;
        const char* type;
    } cases[] = {
        {"*&x", identifierExpr, "i"},
        {"&*p", identifierExpr, "Pi"},
        {"**&p", indirectExpr, "i"},
        {"&x", addressExpr, "Pi"},
        {"*p", indirectExpr, "i"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        EXPECT_EQ(Root()->WhatAmI(), c.kind) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_TRUE(Messages().empty()) << c.text;
    }
}

TEST_F(Addresses, SubscriptPutsThePointerOnTheLeft)
{
    for (const char* text : {"a[3]", "3[a]", "p[x]", "x[p]"}) {
        ASSERT_TRUE(Build(text)) << text;
        eExpr* r = Root();
        ASSERT_EQ(r->WhatAmI(), indexExpr) << text;
        EXPECT_EQ(Left(r)->WhatAmI(), identifierExpr) << text;
        EXPECT_TRUE(Left(r)->type->IsPtrType()) << text;
        EXPECT_TRUE(Right(r)->type->IsIntegral()) << text;
        EXPECT_EQ(type, "i") << text;
        EXPECT_EQ(r->flags & 0x4E0u, 0x4E0u) << text;
    }
}

TEST_F(Addresses, WritableMarksOfElements)
{
    struct Case {
        const char* text;
        bool writable;
    } cases[] = {{"*cp", false}, {"cp[1]", false}, {"m[1]", false}, {"m[1][2]", true}, {"a[0]", true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        EXPECT_EQ(Root()->TestFlag(0x20), c.writable) << c.text;
        EXPECT_TRUE(Root()->TestFlag(0x40)) << c.text;
    }
}

TEST_F(Addresses, Refusals)
{
    struct Case {
        const char* text;
        std::vector<int> numbers;
    } cases[] = {
        {"*x", {3087}},
        {"x[x]", {3084, 3381}},
        {"p[p]", {3084, 3381}},
        {"&3", {3058}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(c.text)) << c.text;
        EXPECT_EQ(Messages(), c.numbers) << c.text;
    }
    Build("*x");
    EXPECT_NE(TextOf(3087).find(" *|int"), std::string::npos) << TextOf(3087);
    Build("x[p[0]]");
    EXPECT_EQ(TextOf(3381), "3381:int|int|");
    Build("&3");
    EXPECT_EQ(TextOf(3058), "3058:&||");
}

TEST_F(Addresses, SubscriptOfVoidPointerReportsAndKeepsItsType)
{
    Build("pv[1]");
    EXPECT_EQ(Messages(), std::vector<int>{3106});
    EXPECT_EQ(TextOf(3106), "3106:void||");
}

} // namespace
