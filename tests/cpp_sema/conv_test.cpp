// Implicit and explicit conversions to arithmetic, void, enumeration and
// qualified types: ranks in rank-only mode, and the trees rewriting builds.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/target.hpp"
#include "parse/enodes.hpp"
#include "sema/conv.hpp"
#include "values.hpp"

#include <memory>
#include <vector>

namespace {

class Conversions : public SymTest {
protected:
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    // A value of the type that is no literal.
    eExprHandle Value(Type* t, uint32_t extra = 0) { return CheckedValue(t, extra); }
    eExprHandle Int(int32_t v, Type* t)
    {
        eInteger* n = new eInteger(nullptr, 0, 5, 0);
        n->value = v;
        n->type = t;
        n->SetFlag(EF_IsArithmeticConst);
        return eExprHandle(n);
    }
    eExprHandle Real(long double v)
    {
        eReal* n = new eReal(nullptr, 0, 5, 0);
        n->value = v;
        n->type = B('d');
        n->SetFlag(EF_IsArithmeticConst);
        return eExprHandle(n);
    }
    int Rank(Type* target, eExprHandle& e, short flags = 0, int* err = nullptr,
             uint8_t doIt = 0)
    {
        int errNo = 0;
        FuncName* f = nullptr;
        int r = target->ConvertTo(flags, e, nullptr, doIt, errNo, f);
        if (err)
            *err = errNo;
        return r;
    }
    EnumType* Enum(char letter, bool isSigned)
    {
        enums_.emplace_back(new EnumType);
        EnumType* e = enums_.back().get();
        e->letter = letter;
        if (isSigned)
            e->kind |= T_Signed;
        return e;
    }
    // The enumerations the fixture made, freed after the expression.
    std::vector<std::unique_ptr<EnumType>> enums_;
};

TEST_F(Conversions, RanksOfArithmeticEnumerationAndQualifiedTargets)
{
    EnumType* e = Enum('i', true);
    std::unique_ptr<EnumeratorType> ownedRed(new EnumeratorType);
    EnumeratorType* red = ownedRed.get();
    red->enumeration = e;
    Type* cint = CreateQualType(B('i'), T_Const);
    Type* pint = CreatePtrType(B('i'));
    struct Case {
        Type* source;
        Type* target;
        short flags;
        int rank;
        int errNo;
    } cases[] = {
        {B('i'), B('i'), 0, C_EXACT_MATCH, 0},
        {B('c'), B('i'), 0, C_PROMOTION, 0},
        {B('s'), B('i'), 0, C_PROMOTION, 0},
        {B('i'), B('l'), 0, C_STANDARD_CONV, 0},
        {B('i'), B('c'), 0, C_STANDARD_CONV, 0},
        {B('d'), B('f'), 0, C_STANDARD_CONV, 0},
        {B('f'), B('d'), 0, C_PROMOTION, 0},
        {B('r'), B('d'), 0, C_STANDARD_CONV, 0},
        {B('i'), B('d'), 0, C_STANDARD_CONV, 0},
        {B('w'), BaseTypeForWcharT(), 0, C_PROMOTION, 0},
        {e, B('i'), 0, C_PROMOTION, 0},
        {e, B('i', KWunsigned), 0, C_STANDARD_CONV, 0},
        {B('i'), e, 0, C_NO_MATCH, 0},
        {B('i'), e, CV_Explicit, C_TRIVIAL_CONV, 0},
        {B('d'), e, CV_Explicit, C_TRIVIAL_CONV, 0},
        {red, e, 0, C_EXACT_MATCH, 0},
        {e, e, 0, C_EXACT_MATCH, 0},
        {pint, B('s'), CV_Explicit, C_NO_MATCH, 3225},
        {pint, Enum('c', false), CV_Explicit, C_NO_MATCH, 3225},
        {pint, B('l'), CV_Explicit, C_STANDARD_CONV, 0},
        {pint, e, CV_Explicit, C_STANDARD_CONV, 0},
        {pint, B('l'), 0, C_NO_MATCH, 0},
        {CreateFuncType(B('i')), B('l'), CV_Explicit, C_STANDARD_CONV, 0},
        {B('i'), B('v'), 0, C_STANDARD_CONV, 0},
        {pint, B('v'), 0, C_STANDARD_CONV, 0},
        {cint, B('i'), 0, C_EXACT_MATCH, 0},
        {cint, B('l'), 0, C_STANDARD_CONV, 0},
        {B('c'), cint, 0, C_PROMOTION, 0},
        {cint, cint, 0, C_EXACT_MATCH, 0},
        {CreateQualType(B('i'), T_Volatile), cint, 0, C_EXACT_MATCH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Type::Print(c.source, "", nullptr) << " -> "
                                        << Type::Print(c.target, "", nullptr));
        eExprHandle v = Value(c.source, EF_IsLvalue | EF_IsModifiable);
        eExpr* node = v.get();
        int errNo = 0;
        EXPECT_EQ(Rank(c.target, v, c.flags, &errNo), c.rank);
        EXPECT_EQ(errNo, c.errNo);
        // Rank-only questions leave the tree as it was.
        EXPECT_EQ(v.get(), node);
        EXPECT_EQ(node->type, c.source);
        EXPECT_TRUE(node->TestFlag(EF_IsLvalue | EF_IsModifiable));
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Conversions, LiteralsAreRewrittenInPlaceOrReplaced)
{
    // 300 to char changes the literal itself.
    eExprHandle e = Int(300, B('i'));
    eExpr* literal = e.get();
    EXPECT_EQ(Rank(B('c'), e, 0, nullptr, 1), C_STANDARD_CONV);
    ASSERT_EQ(e.get(), literal);
    EXPECT_EQ(static_cast<eInteger*>(literal)->value, 300 & 0xFF);
    EXPECT_EQ(literal->type, B('c'));

    // 1 to double becomes a floating literal.
    e = Int(1, B('i'));
    EXPECT_EQ(Rank(B('d'), e, 0, nullptr, 1), C_STANDARD_CONV);
    ASSERT_EQ(e->WhatAmI(), realExpr);
    EXPECT_EQ(static_cast<eReal*>(e.get())->value, 1.0L);
    EXPECT_EQ(e->type, B('d'));
    EXPECT_TRUE(e->TestFlag(EF_NotConstantExpr));

    // 200 to signed char, then to double: -56.0.
    e = Int(200, B('i'));
    Rank(B('c', KWsigned), e, 0, nullptr, 1);
    Rank(B('d'), e, 0, nullptr, 1);
    ASSERT_EQ(e->WhatAmI(), realExpr);
    EXPECT_EQ(static_cast<eReal*>(e.get())->value, -56.0L);

    // 2.9 to int becomes the integer literal 2; a huge value truncates
    // without a trap.
    e = Real(2.9L);
    EXPECT_EQ(Rank(B('i'), e, 0, nullptr, 1), C_STANDARD_CONV);
    ASSERT_EQ(e->WhatAmI(), integerExpr);
    EXPECT_EQ(static_cast<eInteger*>(e.get())->value, 2);
    EXPECT_EQ(e->type, B('i'));
    e = Real(1e300L);
    Rank(B('s'), e, 0, nullptr, 1);
    ASSERT_EQ(e->WhatAmI(), integerExpr);
    EXPECT_EQ(static_cast<eInteger*>(e.get())->value, 0);

    // A floating literal to float stays, rounded.
    e = Real(0.1L);
    literal = e.get();
    Rank(B('f'), e, 0, nullptr, 1);
    ASSERT_EQ(e.get(), literal);
    EXPECT_EQ(static_cast<eReal*>(literal)->value, static_cast<long double>(0.1f));
}

TEST_F(Conversions, OtherNodesAreWrappedAndRetyped)
{
    // The same type: no new node, only the print name changes.
    std::unique_ptr<TypeName> ownedAlias(new TypeName(N("myint"), nullptr));
    TypeName* alias = ownedAlias.get();
    eExprHandle e = Value(B('i'));
    eExpr* node = e.get();
    int errNo = 0;
    FuncName* f = nullptr;
    EXPECT_EQ(B('i')->ConvertTo(0, e, alias, 1, errNo, f), C_EXACT_MATCH);
    EXPECT_EQ(e.get(), node);
    EXPECT_EQ(e->typeName, alias);

    // A constant of another arithmetic type gets one conversion node.
    e = Value(B('s'), EF_IsArithmeticConst | EF_IsZeroConst);
    node = e.get();
    EXPECT_EQ(Rank(B('i'), e, 0, nullptr, 1), C_PROMOTION);
    ASSERT_EQ(e->WhatAmI(), genConvExpr);
    EXPECT_EQ(static_cast<eGenConv*>(e.get())->expr.get(), node);
    EXPECT_EQ(e->type, B('i'));
    EXPECT_TRUE(e->TestFlag(EF_IsArithmeticConst | EF_IsZeroConst | EF_IsGenerated));
    EXPECT_FALSE(e->TestFlag(EF_NotConstantExpr));
    e = Value(B('i'), EF_IsArithmeticConst);
    Rank(B('d'), e, 0, nullptr, 1);
    EXPECT_TRUE(e->TestFlag(EF_NotConstantExpr));

    // An explicit pointer cast to long: one node that keeps the address
    // constant mark, and no lvalue.
    e = Value(CreatePtrType(B('c')), EF_IsAddressConst | EF_IsLvalue);
    EXPECT_EQ(Rank(B('l'), e, CV_Explicit | CV_UserWrittenCast, nullptr, 1), C_STANDARD_CONV);
    ASSERT_EQ(e->WhatAmI(), genConvExpr);
    EXPECT_TRUE(e->TestFlag(EF_IsAddressConst));
    EXPECT_FALSE(e->TestFlag(EF_IsGenerated | EF_IsLvalue));
    int err = 0;
    e = Value(CreatePtrType(B('c')));
    node = e.get();
    EXPECT_EQ(Rank(B('c'), e, CV_Explicit, &err, 1), C_NO_MATCH);
    EXPECT_EQ(err, 3225);
    EXPECT_EQ(e.get(), node);

    // Anything to void: nothing built, the node becomes void.
    e = Value(B('d'));
    node = e.get();
    EXPECT_EQ(Rank(B('v'), e, 0, nullptr, 1), C_STANDARD_CONV);
    EXPECT_EQ(e.get(), node);
    EXPECT_EQ(e->type, B('v'));
}

TEST_F(Conversions, QualifiedTargetsAndSources)
{
    Type* cint = CreateQualType(B('i'), T_Const);
    // An lvalue converted to const int stays an lvalue, no longer modifiable.
    eExprHandle e = Value(B('i'), EF_IsLvalue | EF_IsModifiable);
    EXPECT_EQ(Rank(cint, e, 0, nullptr, 1), C_EXACT_MATCH);
    EXPECT_EQ(e->type, cint);
    EXPECT_TRUE(e->TestFlag(EF_IsLvalue));
    EXPECT_FALSE(e->TestFlag(EF_IsModifiable));
    // An explicit cast to const int leaves no lvalue.
    e = Value(B('i'), EF_IsLvalue | EF_IsModifiable);
    Rank(cint, e, CV_Explicit, nullptr, 1);
    EXPECT_EQ(e->type, cint);
    EXPECT_FALSE(e->TestFlag(EF_IsLvalue));
    // A const int source converts as int and ends as the target.
    e = Value(cint, EF_IsLvalue);
    EXPECT_EQ(Rank(B('l'), e, 0, nullptr, 1), C_STANDARD_CONV);
    EXPECT_EQ(e->type, B('l'));
    // A failed conversion restores the node's type.
    e = Value(CreateQualType(CreatePtrType(B('i')), T_Const));
    Type* before = e->type;
    EXPECT_EQ(Rank(B('i'), e, 0, nullptr, 1), C_NO_MATCH);
    EXPECT_EQ(e->type, before);
}

} // namespace
