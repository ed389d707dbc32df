// The conditional operator and the condition test on hand-built operands:
// folding of constant conditions, the result type of the arms, lvalues,
// constants, and the refusals.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "values.hpp"
#include "sema/cond.hpp"

namespace {

class Conditionals : public SymTest {
protected:
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    eExpr* Value(Type* t, uint32_t extra = 0)
    {
        eExpr* n = new eGenConv(nullptr, 0, 5, 0);
        n->type = t;
        n->SetFlag(EF_HasBeenChecked | extra);
        return n;
    }
    eExpr* Int(int32_t v, Type* t = nullptr) { return CheckedInteger(v, t); }
    eExpr* Real(long double v) { return CheckedReal(v); }
    eExprHandle Cond(eExpr* c, eExpr* t, eExpr* f)
    {
        eConditionalExpr* n = new eConditionalExpr(nullptr, 0, 9, 0);
        n->condition = c;
        n->trueExpr = t;
        n->falseExpr = f;
        eExprHandle h(n);
        h->Semantic(0, h);
        return h;
    }
};

TEST_F(Conditionals, ConstantConditionSelectsAnArm)
{
    eExpr* two = Int(2);
    eExprHandle h = Cond(Int(1), two, Value(CreateArrayType(B('c'), 3)));
    EXPECT_EQ(h.get(), two);
    eExpr* other = Value(B('d'));
    h = Cond(Int(0), Value(B('i')), other);
    EXPECT_EQ(h.get(), other);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Conditionals, FloatingConstantConditionIsNotFolded)
{
    eExprHandle h = Cond(Real(0.0L), Int(1), Int(2));
    ASSERT_EQ(h->WhatAmI(), conditionalExpr);
    EXPECT_EQ(h->type, B('i'));
    EXPECT_TRUE(h->TestFlag(EF_IsArithmeticConst));
    EXPECT_TRUE(h->TestFlag(EF_NotConstantExpr));
    EXPECT_EQ(h->EvalLong(), 2);
    // A variable condition makes no constant of constant arms.
    eExprHandle v = Cond(Value(B('i')), Int(0), Int(0));
    EXPECT_FALSE(v->TestFlag(EF_IsArithmeticConst));
    EXPECT_FALSE(v->TestFlag(EF_IsZeroConst));
}

TEST_F(Conditionals, ResultTypeFromTheArms)
{
    Type* pc = CreatePtrType(B('c'));
    Type* array = CreateArrayType(B('c'), 4);
    struct Case {
        const char* what;
        eExpr* ifTrue;
        eExpr* ifFalse;
        Type* result;
    } cases[] = {
        {"char and double", Value(B('c')), Value(B('d')), B('d')},
        {"unsigned and int", Value(B('i', KWunsigned)), Value(B('i')), B('i', KWunsigned)},
        {"pointer and zero", Value(pc), Int(0), pc},
        {"zero and pointer", Int(0), Value(pc), pc},
        {"array and zero", Value(array), Int(0), pc},
        {"two voids", Value(B('v')), Value(B('v')), B('v')},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        eExprHandle h = Cond(Value(B('i')), c.ifTrue, c.ifFalse);
        ASSERT_EQ(h->WhatAmI(), conditionalExpr);
        eConditionalExpr* n = static_cast<eConditionalExpr*>(h.get());
        EXPECT_EQ(n->type, c.result);
        if (!c.result->IsArray() && c.result != B('v')) {
            EXPECT_EQ(n->trueExpr->type, c.result);
            EXPECT_EQ(n->falseExpr->type, c.result);
        }
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Conditionals, LvaluesWhenBothArmsAreObjects)
{
    uint32_t object = EF_IsLvalue | EF_HasStorage | EF_IsModifiable;
    eExprHandle both = Cond(Value(B('i')), Value(B('i'), object), Value(B('i'), object));
    EXPECT_TRUE(both->TestFlag(EF_IsLvalue));
    EXPECT_TRUE(both->TestFlag(EF_HasStorage));
    EXPECT_TRUE(both->TestFlag(EF_IsModifiable));
    eExprHandle one = Cond(Value(B('i')), Value(B('i'), object), Int(3));
    EXPECT_FALSE(one->TestFlag(EF_IsLvalue));
    EXPECT_FALSE(one->TestFlag(EF_HasStorage));
}

TEST_F(Conditionals, Refusals)
{
    // A defined class without conversion functions.
    ClassType* box = DeclaredClass("Box");
    box->classFlags |= CF_Defined;
    struct Case {
        const char* what;
        eExpr* condition;
        eExpr* ifTrue;
        eExpr* ifFalse;
        int message;
    } cases[] = {
        {"void and int", Value(B('i')), Value(B('v')), Value(B('i')), 3054},
        {"pointer and double", Value(B('i')), Value(CreatePtrType(B('c'))), Value(B('d')), 3054},
        {"void condition", Value(B('v')), Value(B('i')), Value(B('i')), 3055},
        {"class condition", Value(box), Int(1), Int(2), 3055},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        sym::messages.clear();
        eExprHandle h = Cond(c.condition, c.ifTrue, c.ifFalse);
        EXPECT_EQ(h->type, nullptr);
        EXPECT_EQ(sym::messages, std::vector<int>{c.message});
    }
    // An untyped condition was reported already.
    sym::messages.clear();
    eExprHandle untyped(Value(nullptr));
    CheckLogicalExpr(untyped);
    EXPECT_TRUE(sym::messages.empty());
}

} // namespace
