// Checks of the binary operators on hand-built operands: result types by
// the usual arithmetic conversions, conversions inserted on the operands,
// pointer arithmetic, the constant and zero marks, and folding during the
// check.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "values.hpp"

#include <climits>
#include <memory>
#include <vector>

namespace {

class BinaryChecks : public SymTest {
protected:
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    Type* P(Type* t) { return CreatePtrType(t); }
    // An operand already checked, of type t, that is no constant.
    eExpr* Value(Type* t)
    {
        eExpr* n = new eGenConv(nullptr, 0, 5, 0);
        n->type = t;
        n->SetFlag(EF_HasBeenChecked);
        return n;
    }
    eExpr* Int(int32_t v, Type* t = nullptr) { return CheckedInteger(v, t); }
    eExpr* Real(long double v) { return CheckedReal(v); }
    template <class N>
    eExprHandle Bin(eExpr* l, eExpr* r)
    {
        N* n = new N(nullptr, 0, 9, 0);
        n->lhs = l;
        n->rhs = r;
        return eExprHandle(n);
    }
    // Checks the tree as a root.
    eExprHandle Check(eExprHandle h)
    {
        h->Semantic(0, h);
        return h;
    }
    EnumType* Enum(bool isSigned)
    {
        enums_.emplace_back(new EnumType);
        EnumType* e = enums_.back().get();
        e->letter = 'i';
        e->flags |= EF_EnumDefined;
        if (isSigned)
            e->kind |= T_Signed;
        return e;
    }
    // The enumerations the fixture made, freed after the expression.
    std::vector<std::unique_ptr<EnumType>> enums_;
};

TEST_F(BinaryChecks, UsualArithmeticConversions)
{
    Type* ui = B('i', KWunsigned);
    Type* ul = B('l', KWunsigned);
    EnumType* signedEnum = Enum(true);
    EnumType* unsignedEnum = Enum(false);
    struct Case {
        const char* what;
        eExprHandle tree;
        Type* result;
        Type* leftAfter;
        Type* rightAfter;
    } cases[] = {
        {"float*float", Bin<eMultExpr>(Value(B('f')), Value(B('f'))), B('f'), B('f'), B('f')},
        {"char+char", Bin<eAddExpr>(Value(B('c')), Value(B('c'))), B('i'), B('i'), B('i')},
        {"long-unsigned", Bin<eSubExpr>(Value(B('l')), Value(ui)), ul, ul, ul},
        {"int/double", Bin<eDivExpr>(Value(B('i')), Value(B('d'))), B('d'), B('d'), B('d')},
        {"short<<long", Bin<eLShiftExpr>(Value(B('s')), Value(B('l'))), B('i'), B('i'), B('l')},
        {"int&unsigned", Bin<eBitwiseAndExpr>(Value(B('i')), Value(ui)), ui, ui, ui},
        {"enum%enum", Bin<eModExpr>(Value(signedEnum), Value(unsignedEnum)), ui, ui, ui},
        {"int<unsigned", Bin<eLTRelationalExpr>(Value(B('i')), Value(ui)), B('i'), ui, ui},
        {"char==double", Bin<eEQEqualityExpr>(Value(B('c')), Value(B('d'))), B('i'), B('d'),
         B('d')},
        {"double&&ptr", Bin<eLogicalAndExpr>(Value(B('d')), Value(P(B('c')))), B('i'), B('d'),
         P(B('c'))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        eExprHandle h = Check(c.tree);
        ASSERT_EQ(h.get(), c.tree.get());
        EXPECT_EQ(h->type, c.result);
        EXPECT_EQ(h->LhsOperand().get()->type, c.leftAfter);
        EXPECT_EQ(h->RhsOperand().get()->type, c.rightAfter);
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(BinaryChecks, RefusedOperandTypes)
{
    Type* pc = P(B('c'));
    eExprHandle cases[] = {
        Bin<eAddExpr>(Value(pc), Value(pc)),
        Bin<eAddExpr>(Value(pc), Value(B('d'))),
        Bin<eBitwiseOrExpr>(Value(B('d')), Value(B('i'))),
        Bin<eModExpr>(Value(B('f')), Value(B('i'))),
        Bin<eLShiftExpr>(Value(B('i')), Value(B('d'))),
        Bin<eSubExpr>(Value(pc), Value(P(B('i')))),
        Bin<eMultExpr>(Value(pc), Value(B('i'))),
        Bin<eLogicalOrExpr>(Value(B('i')), Value(B('v'))),
    };
    for (eExprHandle& tree : cases) {
        SCOPED_TRACE(tree->WhatAmI());
        sym::messages.clear();
        eExprHandle h = Check(tree);
        EXPECT_EQ(h->type, nullptr);
        EXPECT_EQ(sym::messages, std::vector<int>{3054});
    }
}

TEST_F(BinaryChecks, PointerArithmeticIsScaled)
{
    Type* pi = P(B('i'));
    // An integer plus a pointer: the pointer moves to the left, the count
    // is multiplied by the element size.
    eExpr* count = Value(B('i'));
    eExpr* pointer = Value(pi);
    eExprHandle sum = Check(Bin<eAddExpr>(count, pointer));
    EXPECT_EQ(sum->type, pi);
    EXPECT_EQ(sum->LhsOperand().get(), pointer);
    eExpr* scaled = sum->RhsOperand().get();
    ASSERT_EQ(scaled->WhatAmI(), multExpr);
    // The count meets the unsigned size in unsigned arithmetic.
    EXPECT_EQ(scaled->type, B('i', KWunsigned));
    eExpr* converted = scaled->LhsOperand().get();
    ASSERT_EQ(converted->WhatAmI(), genConvExpr);
    EXPECT_EQ(converted->ExprOperand().get(), count);
    eExpr* size = scaled->RhsOperand().get();
    // The size of the element, checked into its constant.
    ASSERT_EQ(size->WhatAmI(), integerExpr);
    EXPECT_EQ(size->EvalLong(), 4);
    // A pointer minus an integer is scaled the same way.
    eExprHandle back = Check(Bin<eSubExpr>(Value(pi), Value(B('s'))));
    EXPECT_EQ(back->type, pi);
    EXPECT_EQ(back->RhsOperand().get()->WhatAmI(), multExpr);
    // An offset that already counts bytes is not.
    eExprHandle bytes = Bin<eAddExpr>(Value(pi), Value(B('i')));
    bytes->SetFlag(0x1000000);
    Check(bytes);
    EXPECT_EQ(bytes->type, pi);
    EXPECT_NE(bytes->RhsOperand().get()->WhatAmI(), multExpr);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(BinaryChecks, PointerDifferenceDividesByTheElementSize)
{
    Type* pci = P(CreateQualType(B('i'), T_Const));
    eExprHandle tree = Bin<eSubExpr>(Value(pci), Value(P(B('i'))));
    eExpr* sub = tree.get();
    eExprHandle h = Check(tree);
    // (ptrdiff_t)((p - q) / (int)sizeof(int)): the casts leave their
    // operands converted in their place.
    eExpr* division = h.get();
    ASSERT_EQ(division->WhatAmI(), divExpr);
    EXPECT_EQ(h->type, B('i'));
    EXPECT_EQ(division->LhsOperand().get(), sub);
    EXPECT_EQ(sub->type, B('i'));
    // The size literal itself, rewritten to int.
    eExpr* divisor = division->RhsOperand().get();
    ASSERT_EQ(divisor->WhatAmI(), integerExpr);
    EXPECT_EQ(divisor->type, B('i'));
    EXPECT_EQ(divisor->EvalLong(), 4);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(BinaryChecks, PointerAgainstNullConstant)
{
    Type* pc = P(B('c'));
    for (bool zeroLeft : {false, true}) {
        eExprHandle tree = zeroLeft ? Bin<eEQEqualityExpr>(Int(0), Value(pc))
                                    : Bin<eNEEqualityExpr>(Value(pc), Int(0));
        eExprHandle h = Check(tree);
        EXPECT_EQ(h->type, B('i'));
        EXPECT_EQ(h->LhsOperand().get()->type, pc);
        EXPECT_EQ(h->RhsOperand().get()->type, pc);
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(BinaryChecks, ConstantsFoldDuringTheCheck)
{
    Type* ui = B('i', KWunsigned);
    struct Case {
        const char* what;
        eExprHandle tree;
        long value;
        bool zero;
    } cases[] = {
        {"wrap", Bin<eAddExpr>(Int(INT_MAX), Int(1)), INT_MIN, false},
        {"unsigned compare", Bin<eLTRelationalExpr>(Int(-1, ui), Int(1)), 0, true},
        {"signed compare", Bin<eLTRelationalExpr>(Int(-1), Int(1)), 1, false},
        {"min/-1", Bin<eDivExpr>(Int(INT_MIN), Int(-1)), INT_MIN, false},
        {"min%-1", Bin<eModExpr>(Int(INT_MIN), Int(-1)), 0, true},
        {"wide shift", Bin<eLShiftExpr>(Int(1), Int(32)), 0, true},
        {"unsigned half", Bin<eDivExpr>(Int(-1, ui), Int(2)), 0x7FFFFFFF, false},
        {"0 && 1/0", Bin<eLogicalAndExpr>(Int(0), Bin<eDivExpr>(Int(1), Int(0)).get()), 0, true},
        {"1 || 1/0", Bin<eLogicalOrExpr>(Int(1), Bin<eDivExpr>(Int(1), Int(0)).get()), 1, false},
        {"real compare", Bin<eGTRelationalExpr>(Real(2.5L), Real(1.5L)), 1, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        eExprHandle h = Check(c.tree);
        ASSERT_NE(h->type, nullptr);
        EXPECT_TRUE(h->TestFlag(EF_IsArithmeticConst));
        EXPECT_EQ(h->TestFlag(EF_IsZeroConst), c.zero);
        EXPECT_EQ(h->EvalLong(), c.value);
    }
    EXPECT_TRUE(sym::messages.empty());
    // Floating operands make a constant that is no constant expression.
    eExprHandle real = Check(Bin<eLTRelationalExpr>(Real(1.0L), Int(2)));
    EXPECT_TRUE(real->TestFlag(EF_IsArithmeticConst));
    EXPECT_TRUE(real->TestFlag(EF_NotConstantExpr));
    eExprHandle ints = Check(Bin<eMultExpr>(Int(6), Int(7)));
    EXPECT_FALSE(ints->TestFlag(EF_NotConstantExpr));
    EXPECT_EQ(ints->EvalLong(), 42);
}

TEST_F(BinaryChecks, DivisionByConstantZero)
{
    // A constant divided by zero: 3157 from the zero test, and no type.
    for (eExprHandle tree : {Bin<eDivExpr>(Int(1), Int(0)), Bin<eModExpr>(Int(5), Int(0)),
                             Bin<eDivExpr>(Real(1.0L), Real(0.0L))}) {
        sym::messages.clear();
        eExprHandle h = Check(tree);
        EXPECT_EQ(h->type, nullptr);
        EXPECT_EQ(sym::messages, std::vector<int>{3157});
    }
    // A variable divided by zero is no constant: accepted and typed.
    sym::messages.clear();
    eExprHandle variable = Check(Bin<eDivExpr>(Value(B('i')), Int(0)));
    EXPECT_EQ(variable->type, B('i'));
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(BinaryChecks, Comma)
{
    eExpr* first = Int(1);
    eExprHandle plain = Check(Bin<eCommaExpr>(first, Int(2)));
    EXPECT_EQ(plain->type, B('i'));
    EXPECT_TRUE(plain->TestFlag(EF_NotConstantExpr));
    EXPECT_TRUE(first->TestFlag(0x80000));   // its value is discarded
    EXPECT_EQ(plain->EvalLong(), 2);
    // A generated comma takes the right operand's constant marks.
    eExprHandle generated = Bin<eCommaExpr>(Value(B('d')), Int(0));
    generated->SetFlag(EF_IsGenerated);
    Check(generated);
    EXPECT_TRUE(generated->TestFlag(EF_IsArithmeticConst));
    EXPECT_TRUE(generated->TestFlag(EF_IsZeroConst));
    EXPECT_FALSE(generated->TestFlag(EF_NotConstantExpr));
    // An lvalue on the right makes the comma one.
    eExpr* object = Value(B('i'));
    object->SetFlag(EF_IsLvalue | EF_IsModifiable);
    eExprHandle lvalue = Check(Bin<eCommaExpr>(Value(B('d')), object));
    EXPECT_TRUE(lvalue->TestFlag(EF_IsLvalue));
    EXPECT_TRUE(lvalue->TestFlag(EF_IsModifiable));
}

// A long left-deep chain is checked without one nested check per
// operator.
TEST_F(BinaryChecks, LongChainsOfOperators)
{
    eExprHandle chain(Value(B('s')));
    for (int k = 0; k < 30000; ++k) {
        eExprHandle next = k % 2 ? Bin<eAddExpr>(chain.get(), Value(B('i')))
                                 : Bin<eCommaExpr>(chain.get(), Value(B('c')));
        chain = next;
    }
    eExprHandle top = Check(Bin<eMultExpr>(chain.get(), Value(B('d'))));
    EXPECT_EQ(top->type, B('d'));
    EXPECT_EQ(top->LhsOperand()->WhatAmI(), genConvExpr);
    EXPECT_TRUE(sym::messages.empty());
}

} // namespace
