// Constant folding: the word arithmetic with its traps, and the values of
// hand-built constant operator trees.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "sema/fold.hpp"

#include <cfenv>
#include <climits>
#include <cmath>

namespace {

// Checks constant folding at two levels. The FoldWords tests call the 32-bit, floating and
// truncation primitives directly, with an operator code and operands. The FoldTrees tests build
// small operator trees by hand, setting type and the constant flag themselves because no semantic
// pass runs, and then evaluate them with EvalLong or EvalLongDouble. Tree tests also read
// sym::messages, since evaluating a tree can report an error and strip its type, which the bare
// word functions have no node to do.
TEST(FoldWords, SignedAndUnsignedTable)
{
    // Each row feeds the same bits to both functions, so the two results show where signedness
    // matters. For -7 / 2 the signed result is -3, while the unsigned one divides 4294967289 by 2
    // and gives 0x7FFFFFFC. A zero divisor must yield 0, and INT_MIN / -1 must yield INT_MIN
    // instead of trapping.
    struct Case {
        int op;
        // Shift counts of 32, 33 and 40 push every bit out, leaving 0 or copies of the sign. A
        // negative count gives what its low five bits would: -31 shifts by 1, so -8 becomes -4,
        // and -1 shifts by 31.
        int32_t a, b, signedResult;
        uint32_t unsignedResult;
    } cases[] = {
        {OPplus, INT_MAX, 1, INT_MIN, 0x80000000u},
        {OPmul, 65535, 65537, -1, 0xFFFFFFFFu},
        {OPminus, INT_MIN, 1, INT_MAX, 0x7FFFFFFFu},
        {OPdiv, -7, 2, -3, 0x7FFFFFFCu},
        {OPmod, -7, 2, -1, 1u},
        {OPdiv, INT_MIN, -1, INT_MIN, 0u},
        {OPmod, INT_MIN, -1, 0, 0x80000000u},
        {OPdiv, 5, 0, 0, 0u},
        {OPmod, 5, 0, 0, 0u},
        {OPshl, 1, 32, 0, 0u},
        {OPshl, 1, 33, 0, 0u},
        {OPshl, 1, -1, INT_MIN, 0x80000000u},   // unsigned count 0xFFFFFFFF reads as -1
        {OPshr, -8, 40, -1, 0u},
        {OPshr, -8, 1, -4, 0x7FFFFFFCu},
        {OPshr, -8, -31, -4, 0x7FFFFFFCu},
        {OPshr, INT_MIN, 31, -1, 1u},
        {OPlt, -1, 1, 1, 0u},
        {OPge, -1, 1, 0, 1u},
        {OPeq, -1, -1, 1, 1u},
        {OPand, INT_MIN, -1, INT_MIN, 0x80000000u},
        {OPxor, -1, 1, -2, 0xFFFFFFFEu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.a << " " << c.b);
        EXPECT_EQ(fold::Signed(c.op, c.a, c.b), c.signedResult);
        EXPECT_EQ(fold::Unsigned(c.op, static_cast<uint32_t>(c.a), static_cast<uint32_t>(c.b)),
                  c.unsignedResult);
    }
}

TEST(FoldWords, FloatingComparisonsWithNaN)
{
    long double nan = std::nanl("");
    // A comparison yields 0 or 1 as a long double. NaN is unequal even to itself, and every
    // ordering against it is false, so negating one comparison cannot stand in for its opposite.
    EXPECT_EQ(fold::Floating(OPeq, nan, nan), 0.0L);
    EXPECT_EQ(fold::Floating(OPne, nan, 1.0L), 1.0L);
    for (int op : {OPlt, OPle, OPgt, OPge})
        EXPECT_EQ(fold::Floating(op, nan, 1.0L), 0.0L) << op;
    EXPECT_EQ(fold::Floating(OPdiv, 7.0L, 2.0L), 3.5L);
    EXPECT_EQ(fold::Floating(OPlt, 2.5L, 1.5L), 0.0L);
}

TEST(FoldWords, MaskedTruncation)
{
    // A value that int64_t cannot hold, NaN and infinity included, gives INT64_MIN. The 32-bit
    // result is the low word of the 64-bit one: 4294967301 is 2^32 + 5 and gives 5, and INT64_MIN
    // gives 0.
    struct Case {
        long double v;
        int64_t r64;
        int32_t r32;
    } cases[] = {
        {2.9L, 2, 2},
        {-2.9L, -2, -2},
        {4294967296.0L + 5, 4294967301LL, 5},
        {1e30L, INT64_MIN, 0},
        {-1e30L, INT64_MIN, 0},
        {std::nanl(""), INT64_MIN, 0},
        {HUGE_VALL, INT64_MIN, 0},
    };
    // Flags left by earlier arithmetic would make the final FE_INVALID check fail for the wrong
    // reason.
    std::feclearexcept(FE_ALL_EXCEPT);
    for (const Case& c : cases) {
        EXPECT_EQ(fold::Truncate64(c.v), c.r64);
        EXPECT_EQ(fold::Truncate32(c.v), c.r32);
    }
    // No exception leaks out of the masked truncation.
    EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
}

// Trees of constant nodes.
class FoldTrees : public SymTest {
protected:
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    // Without an explicit type the node is a plain int. An unsigned operand is passed as its
    // signed bit pattern, so Int(-1, u) means 0xFFFFFFFF.
    eExpr* Int(int32_t v, Type* t = nullptr)
    {
        eInteger* n = new eInteger(nullptr, 0, 7, 0);
        n->value = v;
        n->type = t ? t : B('i');
        n->SetFlag(EF_IsArithmeticConst);
        return n;
    }
    eExpr* Real(long double v)
    {
        eReal* n = new eReal(nullptr, 0, 7, 0);
        n->value = v;
        n->type = B('d');
        n->SetFlag(EF_IsArithmeticConst);
        return n;
    }
    // The type given is that of the result and is not derived from the operands, so a comparison
    // of unsigned operands still takes int here.
    template <class N>
    eExprHandle Bin(eExpr* l, eExpr* r, Type* t)
    {
        N* n = new N(nullptr, 0, 9, 0);
        n->lhs = l;
        n->rhs = r;
        n->type = t;
        n->SetFlag(EF_IsArithmeticConst);
        return eExprHandle(n);
    }
};

TEST_F(FoldTrees, IntegerValues)
{
    Type* u = B('i', KWunsigned);
    Type* i = B('i');
    // Signedness of a comparison comes from the operands: -1 < 1 is 0 when both are unsigned
    // although the result type is int. The result is then narrowed to the node's type, so 200 +
    // 100 as signed char is 300 - 256 = 44. A floating condition is tested against zero without
    // truncation, which is why 0.5 && 3 is 1.
    struct Case {
        eExprHandle tree;
        long value;
    } cases[] = {
        {Bin<eAddExpr>(Int(INT_MAX), Int(1), i), INT_MIN},
        {Bin<eMultExpr>(Int(65535), Int(65537), i), -1},
        {Bin<eLTRelationalExpr>(Int(-1, u), Int(1, u), i), 0},
        {Bin<eLTRelationalExpr>(Int(-1), Int(1), i), 1},
        {Bin<eDivExpr>(Int(-1, u), Int(2, u), u), 0x7FFFFFFF},
        {Bin<eDivExpr>(Int(-7), Int(2), i), -3},
        {Bin<eModExpr>(Int(-7), Int(2), i), -1},
        {Bin<eDivExpr>(Int(INT_MIN), Int(-1), i), INT_MIN},
        {Bin<eModExpr>(Int(INT_MIN), Int(-1), i), 0},
        {Bin<eLShiftExpr>(Int(1), Int(32), i), 0},
        {Bin<eRShiftExpr>(Int(-8), Int(40), i), -1},
        // An unsigned count with its top bit set makes the shift unsigned.
        {Bin<eRShiftExpr>(Int(-8), Int(-1, u), i), 1},
        {Bin<eRShiftExpr>(Int(-8), Int(-1), i), -1},
        {Bin<eAddExpr>(Int(200), Int(100), B('c', KWsigned)), 44},
        {Bin<eEQEqualityExpr>(Real(1.5L), Real(1.5L), i), 1},
        {Bin<eLTRelationalExpr>(Real(2.5L), Real(1.5L), i), 0},
        {Bin<eNEEqualityExpr>(Real(std::nanl("")), Real(std::nanl("")), i), 1},
        {Bin<eLogicalAndExpr>(Int(0), Bin<eDivExpr>(Int(1), Int(0), i).get(), i), 0},
        {Bin<eLogicalOrExpr>(Int(1), Bin<eDivExpr>(Int(1), Int(0), i).get(), i), 1},
        {Bin<eLogicalAndExpr>(Real(0.5L), Int(3), i), 1},
        {Bin<eCommaExpr>(Int(5), Int(6), i), 6},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.tree->WhatAmI());
        EXPECT_EQ(fold::EvalLong(c.tree.get()), c.value);
    }
    // Also proves the short circuit: evaluating the 1 / 0 on the right of && or || would have
    // reported 3157.
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(FoldTrees, ZeroDivisorsReportAndLoseTheType)
{
    Type* i = B('i');
    eExprHandle cases[] = {
        Bin<eDivExpr>(Int(1), Int(0), i),
        Bin<eModExpr>(Int(INT_MIN), Int(0), i),
    };
    for (eExprHandle& tree : cases) {
        // The whole list is compared below, so the message of the previous tree must go first.
        sym::messages.clear();
        EXPECT_EQ(fold::EvalLong(tree.get()), 0);
        EXPECT_EQ(tree->type, nullptr);
        EXPECT_EQ(sym::messages, std::vector<int>{3157});
    }
    sym::messages.clear();
    eExprHandle real = Bin<eDivExpr>(Real(1.0L), Real(0.0L), B('d'));
    EXPECT_EQ(fold::EvalLongDouble(real.get()), 0.0L);
    EXPECT_EQ(real->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3157});
}

TEST_F(FoldTrees, FloatingValues)
{
    Type* u = B('i', KWunsigned);
    eExprHandle half = Bin<eDivExpr>(Real(7.0L), Real(2.0L), B('d'));
    EXPECT_EQ(fold::EvalLongDouble(half.get()), 3.5L);
    // The float result type rounds the quotient to float precision, so the expected value is
    // computed in float and then widened.
    eExprHandle third = Bin<eDivExpr>(Real(1.0L), Real(3.0L), B('f'));
    EXPECT_EQ(fold::EvalLongDouble(third.get()), static_cast<long double>(1.0f / 3.0f));
    // An unsigned bitwise result keeps its magnitude as a floating value.
    eExprHandle bits = Bin<eBitwiseAndExpr>(Int(static_cast<int32_t>(0x80000000u), u),
                                            Int(-1, u), u);
    EXPECT_EQ(fold::EvalLongDouble(bits.get()), 2147483648.0L);
    eExprHandle signedBits = Bin<eBitwiseOrExpr>(Int(INT_MIN), Int(0), B('i'));
    EXPECT_EQ(fold::EvalLongDouble(signedBits.get()), -2147483648.0L);
    eExprHandle cmp = Bin<eGTRelationalExpr>(Real(2.5L), Real(1.5L), B('i'));
    EXPECT_EQ(fold::EvalLongDouble(cmp.get()), 1.0L);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(FoldTrees, WrongNodeKindsAbandon)
{
    eExprHandle notConst = Bin<eAddExpr>(Int(1), Int(2), B('i'));
    notConst->ClearFlag(EF_IsArithmeticConst);
    EXPECT_TRUE(Abandons([&] { fold::EvalLong(notConst.get()); }));
    // A floating sum has no integral value to give, whereas the comparisons of floating operands
    // above evaluate because their own type is int.
    eExprHandle floating = Bin<eAddExpr>(Real(1), Real(2), B('d'));
    EXPECT_TRUE(Abandons([&] { fold::EvalLong(floating.get()); }));
}

} // namespace
