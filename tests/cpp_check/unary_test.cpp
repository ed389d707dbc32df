// Unary operators typed by the user and the values that constant
// operators fold to in the three domains.
#include "harness.hpp"
#include "cxxcurs.hpp"
#include "cxxtype.hpp"
#include "check/check.hpp"
#include "base/options.hpp"

#include <cmath>

namespace {

// Checks unary operators, the folding of constants and selections through member pointers. Tests
// on CheckText fixtures give Build a text and inspect the root node, its encoded type, its flags
// and the messages. Those on SymTest fixtures make nodes by hand, either to run Semantic with
// chosen flags or to call Evaluate with plain values. The argument type of Evaluate picks the
// domain: long for signed, unsigned long for unsigned, long double for floating.
class Unary : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        sym::var(sym::file, "x", "i");
        sym::var(sym::file, "c", "Uc");
        sym::var(sym::file, "p", "Pi");
        sym::var(sym::file, "d", "d");
    }
};

TEST_F(Unary, TypesAndRewrites)
{
    // Unary plus on a pointer vanishes and leaves the identifier, while on an unsigned char it
    // stays as a node, because the operand is promoted to int. Logical not gives int whatever its
    // operand is.
    struct Case {
        const char* text;
        int kind;
        const char* type;
    } cases[] = {
        {"+p", identifierExpr, "Pi"},
        {"+c", unaryPlusExpr, "i"},
        {"-c", unaryMinusExpr, "i"},
        {"~c", onesCompExpr, "i"},
        {"!p", logNotExpr, "i"},
        {"!d", logNotExpr, "i"},
        {"-d", unaryMinusExpr, "d"},
        {"-2147483647", unaryMinusExpr, "i"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        EXPECT_EQ(Root()->WhatAmI(), c.kind) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_TRUE(Messages().empty()) << c.text;
    }
}

TEST_F(Unary, NegatedLimitIsTheIntLiteralItself)
{
    // 2147483648 does not fit in an int, so the minus must be joined to the literal; otherwise the
    // type would not be int. The root is therefore an integer node, whereas -2147483647 keeps its
    // minus node.
    ASSERT_TRUE(Build("-2147483648"));
    EXPECT_EQ(Root()->WhatAmI(), integerExpr);
    EXPECT_EQ(type, "i");
    EXPECT_EQ(static_cast<int32_t>(Root()->EvalLong()), INT32_MIN);
}

// Written in hex or with an unsigned suffix, the limit is an unsigned value
// and its negation stays unsigned.
TEST_F(Unary, NegatedUnsignedLimitStaysUnsigned)
{
    // In 32 bits, negating 0x80000000 gives 2^32 - 2^31 = 2^31, the same bits again, so the value
    // alone cannot tell signed from unsigned here. The type column does: Ui, or Ul with the UL
    // suffix.
    struct Case {
        const char* text;
        const char* type;
    } cases[] = {
        {"-2147483648u", "Ui"},
        {"-0x80000000", "Ui"},
        {"-0x80000000u", "Ui"},
        {"-0x80000000UL", "Ul"},
        {"-020000000000", "Ui"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(static_cast<uint32_t>(Root()->EvalLong()), 0x80000000u) << c.text;
    }
    // The comparison shows the signedness at work: 2^31 > 0 is 1, but read as an int the same bits
    // would be negative and give 0.
    ASSERT_TRUE(Build("-0x80000000u > 0"));
    EXPECT_EQ(Root()->EvalLong(), 1);
}

TEST_F(Unary, ConstantAndZeroMarks)
{
    // The `zero` column is about the folded result, not the operand: !2.5 is marked as zero
    // because it folds to 0, and ~-1 because inverting all one bits leaves none.
    struct Case {
        const char* text;
        bool zero;
        int32_t value;
    } cases[] = {
        {"!2.5", true, 0}, {"!0.0", false, 1}, {"-0", true, 0}, {"~0", false, -1},
        {"!0.5", true, 0}, {"-(-5)", false, 5}, {"~-1", true, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        EXPECT_TRUE(Root()->TestFlag(0x1)) << c.text;
        EXPECT_EQ(Root()->TestFlag(0x8), c.zero) << c.text;
        EXPECT_EQ(static_cast<int32_t>(Root()->EvalLong()), c.value) << c.text;
    }
    ASSERT_TRUE(Build("!2.5"));
    EXPECT_TRUE(Root()->TestFlag(0x2));
    // The counterpart to the table: an operand that is a variable leaves the result without the
    // constant mark.
    ASSERT_TRUE(Build("-x"));
    EXPECT_FALSE(Root()->TestFlag(0x1));
}

TEST_F(Unary, Refusals)
{
    // The bars in the inserts make the match exact for one place of the message: "|int*|" is found
    // only if the second insert is the whole type name.
    struct Case {
        const char* text;
        int number;
        const char* insert;
    } cases[] = {
        {"~1.0", 3087, "|double|"},
        {"~d", 3087, "|double|"},
        {"-p", 3087, "|int*|"},
        {"++x", 3347, "++"},
        {"x--", 3347, "--"},
        {"--x", 3347, "--"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(c.text)) << c.text;
        // This has to be an assertion, because TextOf below looks up the number that is expected
        // here.
        ASSERT_EQ(Messages(), std::vector<int>{c.number}) << c.text;
        EXPECT_NE(TextOf(c.number).find(c.insert), std::string::npos) << c.text << ": " << TextOf(c.number);
    }
}

TEST_F(Unary, NegatedConstantsInformWhenAsked)
{
    // A group of -1 leaves the options alone and shows that nothing is reported by default. Groups
    // 3 and 7 each bring out 3131 on their own and group 5 does not; !x stays silent even with
    // group 3 on, since its operand is no constant.
    struct Case {
        const char* text;
        int group;
        std::vector<int> numbers;
    } cases[] = {
        {"!1", -1, {}},
        {"!1", 3, {3131}},
        {"!1", 7, {3131}},
        {"!1", 5, {}},
        {"!x", 3, {}},
    };
    for (const Case& c : cases) {
        if (c.group >= 0)
            Options.optInfo->category[c.group] = 1;
        EXPECT_TRUE(Build(c.text)) << c.text;
        EXPECT_EQ(type, "i") << c.text;
        EXPECT_EQ(Messages(), c.numbers) << c.text << " " << c.group;
        // The options are global, so the group is switched off again; otherwise the next case
        // would run with two groups on.
        if (c.group >= 0)
            Options.optInfo->category[c.group] = 0;
    }
}

// Hand-built trees: the zero mark is not computed in an unevaluated operand.
class UnaryNodes : public SymTest {};

TEST_F(UnaryNodes, NotOptimisationNeedsItsOperand)
{
    eExprHandle lit(CreateInteger(nullptr, 0, 1, 0, CreateBaseType('i', 0), 0));
    eExprHandle full(CreateLogNotExpr(nullptr, 0, 1, lit.get(), 0));
    // The handle is passed along with the node it holds, so the call can replace the node in
    // place.
    EXPECT_NO_THROW(static_cast<eLogNotExpr*>(full.get())->OptimizeNotExprs(full));
    // This node is built without an operand, and the call must throw rather than go on with an
    // empty handle.
    eExprHandle empty(new eLogNotExpr(nullptr, 0, 1, 0));
    EXPECT_ANY_THROW(static_cast<eLogNotExpr*>(empty.get())->OptimizeNotExprs(empty));
}

TEST_F(UnaryNodes, NoZeroMarkInAnUnevaluatedOperand)
{
    // 0x800 is the flag for an operand that is not evaluated. In both rounds -0 is marked as a
    // constant; the zero mark 0x8 appears only in the round with no flags.
    for (long flags : {0L, 0x800L}) {
        eExprHandle lit(CreateInteger(nullptr, 0, 1, 0, CreateBaseType('i', 0), 0));
        eExprHandle neg(CreateUnaryMinusExpr(nullptr, 0, 1, lit.get(), 0));
        neg->Semantic(flags, neg);
        ASSERT_TRUE(neg->type);
        EXPECT_TRUE(neg->TestFlag(0x1));
        EXPECT_EQ(neg->TestFlag(0x8), flags == 0) << flags;
    }
}

// A literal of the type, without the all-operands mark unless `marked`.
eExpr* markedLiteral(Type* t, bool marked)
{
    eExpr* e = CreateInteger(nullptr, 0, 1, 4, t, 0);
    // A new literal must carry the mark to begin with, or clearing it for the unmarked case would
    // prove nothing.
    EXPECT_TRUE(e->TestFlag(EF_AllOperandsMark));
    if (!marked)
        e->ClearFlag(EF_AllOperandsMark);
    return e;
}

// Every node carries the all-operands mark from its construction; a check
// keeps it only while each operand it reads carries it too.
TEST_F(UnaryNodes, AllOperandsMarkLastsWhileEveryOperandCarriesIt)
{
    Type* i = CreateBaseType('i', 0);
    Type* p = CreatePtrType(i);
    struct Case {
        const char* what;
        eExpr* (*make)(Type* i, Type* p, bool m);
    } cases[] = {
        {"-i", [](Type* i, Type*, bool m) -> eExpr* { return CreateUnaryMinusExpr(nullptr, 0, 1, markedLiteral(i, m), 0); }},
        {"!i", [](Type* i, Type*, bool m) -> eExpr* { return CreateLogNotExpr(nullptr, 0, 1, markedLiteral(i, m), 0); }},
        {"*p", [](Type*, Type* p, bool m) -> eExpr* { return CreateIndirectExpr(nullptr, 0, 1, markedLiteral(p, m), 0); }},
        {"p[i] of p", [](Type* i, Type* p, bool m) -> eExpr* {
             // Indexing appears twice so that the mark is cleared on one operand at a time; a
             // check that looked at only the pointer or only the index would fail one of the two
             // cases.
             return CreateIndexExpr(nullptr, 0, 1, markedLiteral(p, m), markedLiteral(i, true), 0);
         }},
        {"p[i] of i", [](Type* i, Type* p, bool m) -> eExpr* {
             return CreateIndexExpr(nullptr, 0, 1, markedLiteral(p, true), markedLiteral(i, m), 0);
         }},
        {"&p[i]", [](Type* i, Type* p, bool m) -> eExpr* {
             // Here the unmarked literal lies two levels down, so losing the mark must carry from
             // the index node up to the address node.
             return CreateAddressExpr(nullptr, 0, 1,
                                      CreateIndexExpr(nullptr, 0, 1, markedLiteral(p, m), markedLiteral(i, true), 0), 0);
         }},
    };
    for (const Case& c : cases) {
        for (bool marked : {true, false}) {
            // The tree is made anew in each round, because Semantic clears marks and may replace
            // nodes.
            eExprHandle n(c.make(i, p, marked));
            EXPECT_TRUE(n->TestFlag(EF_AllOperandsMark)) << c.what;
            n->Semantic(0, n);
            ASSERT_TRUE(n->type) << c.what;
            // The mark was still set on the new node just above, so when it is gone here it was
            // the check that removed it.
            EXPECT_EQ(n->TestFlag(EF_AllOperandsMark), marked) << c.what << " " << marked;
        }
    }
}

class Folding : public SymTest {
protected:
    eExprHandle a, b;
    void SetUp() override
    {
        SymTest::SetUp();
        a = CreateInteger(nullptr, 0, 1, 0, CreateBaseType('i', 0), 0);
        b = CreateInteger(nullptr, 0, 1, 0, CreateBaseType('i', 0), 0);
    }
    template <class N>
    eExprHandle Bin()
    {
        // The node gets no operands: Evaluate takes both values as arguments and the tests call
        // nothing else on it.
        return eExprHandle(new N(nullptr, 0, 1, 0));
    }
};

TEST_F(Folding, BinaryDomainsByClass)
{
    // Shift counts of 32 and 40 push every bit out instead of wrapping to 0 and 8, yet a count of
    // -1 or 0xFFFFFFFF acts as 31, so 1 becomes 0x80000000. Signed right shifts fill with the
    // sign, giving -8 >> 40 = -1. Signed division truncates toward zero: -7 / 2 is -3 with
    // remainder -1, while the same bits unsigned are 4294967289 / 2 = 0x7FFFFFFC. INT32_MIN / -1
    // wraps back to INT32_MIN.
    struct Case {
        eExprHandle node;
        long l, r, signedResult;
        unsigned long ul, ur, unsignedResult;
    } cases[] = {
        {Bin<eLShiftExpr>(), 1, 32, 0, 1, 32, 0},
        {Bin<eLShiftExpr>(), 1, 40, 0, 1, 40, 0},
        {Bin<eLShiftExpr>(), 1, -1, INT32_MIN, 1, 0xFFFFFFFF, 0x80000000u},
        {Bin<eRShiftExpr>(), -8, 40, -1, 0x80000000u, 40, 0},
        {Bin<eRShiftExpr>(), -8, 1, -4, 0xFFFFFFF8u, 1, 0x7FFFFFFCu},
        {Bin<eDivExpr>(), -7, 2, -3, 0xFFFFFFF9u, 2, 0x7FFFFFFCu},
        {Bin<eModExpr>(), -7, 2, -1, 7, 2, 1},
        {Bin<eGTRelationalExpr>(), -1, 1, 0, 0xFFFFFFFFu, 1, 1},
        {Bin<eLTRelationalExpr>(), -1, 1, 1, 0xFFFFFFFFu, 1, 0},
        {Bin<eDivExpr>(), INT32_MIN, -1, INT32_MIN, 0x80000000u, 0xFFFFFFFFu, 0},
    };
    for (Case& c : cases) {
        auto* n = static_cast<eBinExpr*>(c.node.get());
        SCOPED_TRACE(testing::Message() << n->WhatAmI() << " " << c.l << " " << c.r);
        // The long fields choose the signed overload and the unsigned long fields on the next line
        // the unsigned one, so changing a field's type would change what is tested.
        EXPECT_EQ(n->Evaluate(c.l, c.r), c.signedResult);
        EXPECT_EQ(n->Evaluate(c.ul, c.ur), c.unsignedResult);
    }
    // Results are cut to 32 bits whatever the width of long: 0x7FFFFFFF + 1 becomes INT32_MIN, and
    // 65536 * 65536 = 2^32 becomes 0.
    EXPECT_EQ(static_cast<eBinExpr*>(Bin<eAddExpr>().get())->Evaluate(0x7FFFFFFFL, 1L), INT32_MIN);
    EXPECT_EQ(static_cast<eBinExpr*>(Bin<eMultExpr>().get())->Evaluate(65536L, 65536L), 0);
}

TEST_F(Folding, FloatingComparisonsAreOrdered)
{
    // Comparing with a NaN is false for every operator except !=, even when both sides are the
    // same NaN. The results come back as long double, hence 0.0L and 1.0L.
    long double nan = std::nanl("");
    EXPECT_EQ(static_cast<eBinExpr*>(Bin<eEQEqualityExpr>().get())->Evaluate(nan, nan), 0.0L);
    EXPECT_EQ(static_cast<eBinExpr*>(Bin<eNEEqualityExpr>().get())->Evaluate(nan, nan), 1.0L);
    EXPECT_EQ(static_cast<eBinExpr*>(Bin<eLTRelationalExpr>().get())->Evaluate(nan, 1.0L), 0.0L);
    EXPECT_EQ(static_cast<eBinExpr*>(Bin<eGERelationalExpr>().get())->Evaluate(nan, 1.0L), 0.0L);
    EXPECT_EQ(static_cast<eBinExpr*>(Bin<eDivExpr>().get())->Evaluate(7.0L, 2.0L), 3.5L);
}

TEST_F(Folding, DomainsAClassDoesNotHaveAreInternalErrors)
{
    // The literal suffixes select the domain: UL asks for unsigned, which addition and bitwise and
    // do not have, and L on a real asks for floating, which modulo and shifts do not have.
    EXPECT_TRUE(Abandons([&] { static_cast<eBinExpr*>(Bin<eAddExpr>().get())->Evaluate(1UL, 2UL); }));
    EXPECT_TRUE(Abandons([&] { static_cast<eBinExpr*>(Bin<eBitwiseAndExpr>().get())->Evaluate(1UL, 2UL); }));
    EXPECT_TRUE(Abandons([&] { static_cast<eBinExpr*>(Bin<eModExpr>().get())->Evaluate(1.0L, 2.0L); }));
    EXPECT_TRUE(Abandons([&] { static_cast<eBinExpr*>(Bin<eLShiftExpr>().get())->Evaluate(1.0L, 2.0L); }));
    // The counterpart: modulo does have an unsigned domain, so the failure above comes from the
    // domain and not from the operator or its missing operands.
    EXPECT_FALSE(Abandons([&] { static_cast<eBinExpr*>(Bin<eModExpr>().get())->Evaluate(7UL, 2UL); }));
}

TEST_F(Folding, UnaryValues)
{
    // Complement in the floating domain goes through an integer: 2.9 is cut to 2, and ~2 is -3.
    // Not treats 0.5 as nonzero and gives 0, so the value is not truncated first. Negating
    // INT32_MIN wraps to itself.
    struct Case {
        eExprHandle node;
        long value, result;
        long double real, realResult;
    } cases[] = {
        {eExprHandle(new eUnaryMinusExpr(nullptr, 0, 1, 0)), INT32_MIN, INT32_MIN, 2.5L, -2.5L},
        {eExprHandle(new eLogNotExpr(nullptr, 0, 1, 0)), 0, 1, 0.5L, 0.0L},
        {eExprHandle(new eOnesCompExpr(nullptr, 0, 1, 0)), 0, -1, 2.9L, -3.0L},
        {eExprHandle(new eUnaryPlusExpr(nullptr, 0, 1, 0)), 7, 7, -0.5L, -0.5L},
    };
    for (Case& c : cases) {
        auto* n = static_cast<eUnaryExpr*>(c.node.get());
        SCOPED_TRACE(n->WhatAmI());
        EXPECT_EQ(n->Evaluate(c.value), c.result);
        EXPECT_EQ(n->Evaluate(c.real), c.realResult);
    }
    long double nan = std::nanl("");
    // Index 1 is the logical not, so this line depends on the order of the table. A NaN counts as
    // nonzero, and its negation is 0.
    EXPECT_EQ(static_cast<eUnaryExpr*>(cases[1].node.get())->Evaluate(nan), 0.0L);
}

} // namespace

namespace {

class MemberPointers : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        // S and T are unrelated classes, so mq, which points to a member of T, can never select
        // from an S object.
        sym::var(*sym::cls(sym::file, "S", 8), "m", "i", 4);
        sym::cls(sym::file, "T", 4);
        sym::var(sym::file, "x", "i");
        sym::var(sym::file, "px", "Pi");
        sym::var(sym::file, "s", "1S");
        sym::var(sym::file, "ps", "P1S");
        sym::var(sym::file, "mp", "M1Si");
        sym::var(sym::file, "mq", "M1Ti");
    }
};

TEST_F(MemberPointers, Refusals)
{
    // Each case breaks one requirement: x is no pointer for ->*, px points to an int and not to a
    // class, x is no class object for .*, and the x to the right of ->* is no member pointer. In
    // the last case both operands have a fitting form but their classes do not match.
    struct Case {
        const char* text;
        int number;
        const char* text1;
    } cases[] = {
        {"x->*mp", 3056, "3056:->*||"},
        {"px->*mp", 3060, "3060:int*|->*|"},
        {"x.*mp", 3060, "3060:int|.*|"},
        {"ps->*x", 3074, "3074:->*|int|"},
        {"s.*mq", 3055, ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(c.text)) << c.text;
        ASSERT_EQ(Messages(), std::vector<int>{c.number}) << c.text;
        // An empty text1 means that only the number is compared.
        if (*c.text1) {
            EXPECT_EQ(TextOf(c.number), c.text1) << c.text;
        }
    }
}

TEST_F(MemberPointers, SelectionIsAnLvalueOfTheMember)
{
    for (const char* text : {"ps->*mp", "s.*mp"}) {
        ASSERT_TRUE(Build(text)) << text << " " << ::testing::PrintToString(Messages());
        // The result has the type of the member, int, and not the member-pointer type of the right
        // operand.
        EXPECT_EQ(type, "i") << text;
        EXPECT_TRUE(Root()->TestFlag(0x40)) << text;
        EXPECT_TRUE(Root()->TestFlag(0x400)) << text;
        EXPECT_TRUE(Messages().empty()) << text;
    }
}

} // namespace

namespace {

// Member pointers of a base class used with objects of a derived class
// (the base at offset 4), and member pointers compared.
class BaseMemberPointers : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        // A takes the first 4 bytes of D and so pushes B to offset 4. With B at 0, a member
        // pointer of B would fit D unchanged and a forgotten adjustment would go unnoticed; here m
        // is at 4 in B but at 4 + 4 = 8 in D.
        ScopeRecord* first = sym::cls(sym::file, "A", 4);
        ScopeRecord* base = sym::cls(sym::file, "B", 8);
        sym::var(*base, "m", "i", 4);
        ScopeRecord* derived = sym::cls(sym::file, "D", 12);
        sym::base(*derived, *first, 0);
        sym::base(*derived, *base, 4);
        sym::var(sym::file, "d", "1D");
        sym::var(sym::file, "pd", "P1D");
        sym::var(sym::file, "b", "1B");
        sym::var(sym::file, "mb", "M1Bi");
        sym::var(sym::file, "md", "M1Di");
        sym::var(sym::file, "mb2", "M1Bi");
    }
};

TEST_F(BaseMemberPointers, SelectionThroughABaseMemberPointer)
{
    // The member pointer belongs to B and the object to D; both spellings must be accepted without
    // a message because D derives from B.
    for (const char* text : {"pd->*mb", "d.*mb"}) {
        ASSERT_TRUE(Build(text)) << text << " " << ::testing::PrintToString(Messages());
        EXPECT_EQ(type, "i") << text;
        EXPECT_TRUE(Root()->TestFlag(0x40)) << text;
        EXPECT_TRUE(Messages().empty()) << text;
    }
    // A member of the derived class does not select from a base object.
    EXPECT_FALSE(Build("b.*md"));
    // The conversion works in one direction only: a D member pointer may refer to something a
    // plain B object does not contain.
    EXPECT_EQ(Messages(), std::vector<int>{3055});
}

TEST_F(BaseMemberPointers, EqualityComparesMemberByMember)
{
    for (const char* text : {"mb == mb2", "mb != mb2"}) {
        ASSERT_TRUE(Build(text)) << text << " " << ::testing::PrintToString(Messages());
        EXPECT_EQ(type, "i") << text;
        // No comparison of two member-pointer operands is left.
        eExpr* root = Root();
        // The root must be known to be a comparison before its two sides are read. Either kind is
        // accepted for either text.
        ASSERT_TRUE(root->WhatAmI() == equalExpr || root->WhatAmI() == notEqualExpr) << text;
        // Qualifiers are stripped first, so that a qualified member-pointer type would still be
        // recognised and fail the test.
        EXPECT_FALSE(Left(root)->type->Unqualify()->IsMemPtrType()) << text;
        EXPECT_FALSE(Right(root)->type->Unqualify()->IsMemPtrType()) << text;
    }
}

} // namespace
