// Conversions to pointer types: qualification at one and several levels,
// class pointers up and down a hierarchy, void pointers, null pointer
// constants and explicit casts.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "sema/conv.hpp"
#include "values.hpp"

#include <string>

namespace {

class PointerConversions : public SymTest {
protected:
    Type* B(char letter) { return CreateBaseType(letter, 0); }
    Type* P(Type* t) { return CreatePtrType(t); }
    Type* C(Type* t) { return CreateQualType(t, T_Const); }
    ClassType* Import(const char* name) { return ImportedClass(name); }
    // Derived has Base at offset 8, VDerived has the virtual base VBase,
    // Other stands alone.
    void Hierarchy()
    {
        ScopeRecord* base = sym::cls(sym::file, "Base", 4);
        ScopeRecord* derived = sym::cls(sym::file, "Derived", 16);
        ScopeRecord* vbase = sym::cls(sym::file, "VBase", 4);
        ScopeRecord* vderived = sym::cls(sym::file, "VDerived", 16);
        sym::cls(sym::file, "Other", 4);
        sym::base(*derived, *base, 8);
        sym::base(*vderived, *vbase, 0, true);
    }
    eExprHandle Value(Type* t, uint32_t extra = 0) { return CheckedValue(t, extra); }
    int Rank(Type* target, eExprHandle& e, short flags = 0, uint8_t doIt = 0, int* err = nullptr)
    {
        return ConvertRank(target, e, flags, doIt, err);
    }
};

TEST_F(PointerConversions, RanksInRankOnlyMode)
{
    Hierarchy();
    Type* b = Import("Base");
    Type* d = Import("Derived");
    Type* vb = Import("VBase");
    Type* vd = Import("VDerived");
    Type* o = Import("Other");
    Type* i = B('i');
    struct Case {
        Type* source;
        Type* target;
        short flags;
        int rank;
    } cases[] = {
        {P(i), P(i), 0, C_EXACT_MATCH},
        {P(i), P(C(i)), 0, C_EXACT_MATCH - 1},
        {P(C(i)), P(i), 0, C_NO_MATCH},
        {P(C(i)), P(i), CV_Explicit, C_EXACT_MATCH},   // a cast that only drops qualifiers
        {CreateArrayType(i, 4), P(i), 0, C_EXACT_MATCH},
        {P(i), CreatePtrType(i, nullptr, true), 0, C_EXACT_MATCH - 1},
        {CreatePtrType(i, nullptr, true), P(i), 0, C_EXACT_MATCH},
        {P(P(i)), P(C(P(C(i)))), 0, C_EXACT_MATCH - 1},
        {P(P(i)), P(P(C(i))), 0, C_NO_MATCH},      // the level above must be const
        {P(C(P(i))), P(C(P(i))), 0, C_EXACT_MATCH},
        // A qualifier added above the innermost level still counts.
        {P(P(P(C(i)))), P(C(P(C(P(C(i)))))), 0, C_EXACT_MATCH - 1},
        {P(d), P(b), 0, C_CLASS_CONV},
        {P(d), P(b), CV_Explicit, C_TRIVIAL_CONV},
        {P(b), P(d), 0, C_NO_MATCH},
        {P(b), P(d), CV_Explicit, C_TRIVIAL_CONV},
        {P(vd), P(vb), 0, C_CLASS_CONV},
        {P(vb), P(vd), CV_Explicit, C_NO_MATCH},
        {P(b), P(o), 0, C_NO_MATCH},
        {P(b), P(o), CV_Explicit, C_TRIVIAL_CONV},
        {P(i), P(B('v')), 0, C_STANDARD_CONV},
        {P(C(i)), P(B('v')), 0, C_NO_MATCH},
        {P(C(i)), P(C(B('v'))), 0, C_STANDARD_CONV},
        {P(i), P(B('c')), 0, C_NO_MATCH},
        {P(i), P(B('c')), CV_Explicit, C_TRIVIAL_CONV},
        {i, P(i), 0, C_NO_MATCH},
        {i, P(i), CV_Explicit, C_TRIVIAL_CONV},
        {CreateFuncType(i), P(CreateFuncType(i)), 0, C_EXACT_MATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Type::Print(c.source, "", nullptr) << " -> "
                                        << Type::Print(c.target, "", nullptr));
        eExprHandle v = Value(c.source);
        eExpr* node = v.get();
        EXPECT_EQ(Rank(c.target, v, c.flags), c.rank);
        EXPECT_EQ(v.get(), node);
        EXPECT_EQ(node->type, c.source);
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(PointerConversions, NullPointerConstants)
{
    Type* pi = P(B('i'));
    // A constant zero becomes a zero of the pointer type.
    eExprHandle e = Value(B('i'), EF_IsArithmeticConst | EF_IsZeroConst);
    EXPECT_EQ(Rank(pi, e, 0, 1), C_STANDARD_CONV);
    ASSERT_EQ(e->WhatAmI(), integerExpr);
    EXPECT_EQ(static_cast<eInteger*>(e.get())->value, 0);
    EXPECT_EQ(e->type, pi);
    EXPECT_TRUE(e->TestFlag(EF_IsAddressConst | EF_NotConstantExpr));
    // A zero that is not a constant expression is still evaluated.
    e = Value(B('i'), EF_IsZeroConst);
    eExpr* node = e.get();
    EXPECT_EQ(Rank(pi, e, 0, 1), C_STANDARD_CONV);
    ASSERT_EQ(e->WhatAmI(), commaExpr);
    EXPECT_EQ(static_cast<eCommaExpr*>(e.get())->lhs.get(), node);
    // A flat zero made first, then converted to a _Seg16 pointer.
    Type* seg = CreatePtrType(B('i'), nullptr, true);
    e = Value(B('i'), EF_IsArithmeticConst | EF_IsZeroConst);
    Rank(seg, e, 0, 1);
    ASSERT_EQ(e->WhatAmI(), genConvExpr);
    EXPECT_EQ(e->type, seg);
    EXPECT_EQ(static_cast<eGenConv*>(e.get())->expr->type, P(B('v')));
    // Zero that is not constant-folded is no null pointer constant.
    e = Value(B('i'), EF_IsArithmeticConst | EF_IsZeroConst | EF_NotConstantExpr);
    EXPECT_EQ(Rank(pi, e), C_NO_MATCH);
}

TEST_F(PointerConversions, ClassPointersAreRewritten)
{
    Hierarchy();
    Type* b = Import("Base");
    Type* d = Import("Derived");
    eExprHandle e = Value(P(d), EF_IsAddressConst);
    eExpr* node = e.get();
    EXPECT_EQ(Rank(P(b), e, 0, 1), C_CLASS_CONV);
    ASSERT_EQ(e->WhatAmI(), ptrDtoBExpr);
    EXPECT_EQ(static_cast<ePtrDtoB*>(e.get())->expr.get(), node);
    EXPECT_EQ(e->type, P(b));
    EXPECT_TRUE(e->TestFlag(EF_IsAddressConst));
    e = Value(P(b));
    EXPECT_EQ(Rank(P(d), e, CV_Explicit, 1), C_TRIVIAL_CONV);
    ASSERT_EQ(e->WhatAmI(), ptrBtoDExpr);
    EXPECT_EQ(e->type, P(d));
    // Down through a virtual base: no match, with the message to report.
    int err = 0;
    e = Value(P(Import("VBase")));
    EXPECT_EQ(Rank(P(Import("VDerived")), e, CV_Explicit, 1, &err), C_NO_MATCH);
    EXPECT_EQ(err, 3273);
    // Through a virtual base upward: the step is marked.
    e = Value(P(Import("VDerived")));
    Rank(P(Import("VBase")), e, 0, 1);
    ASSERT_EQ(e->WhatAmI(), ptrDtoBExpr);
    EXPECT_TRUE(e->TestFlag(0x8000));
    // An array becomes a pointer through one conversion node.
    e = Value(CreateArrayType(B('i'), 3));
    EXPECT_EQ(Rank(P(B('i')), e, 0, 1), C_EXACT_MATCH);
    EXPECT_EQ(e->WhatAmI(), genConvExpr);
}

} // namespace
