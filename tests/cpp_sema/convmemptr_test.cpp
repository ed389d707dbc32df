// Conversions to member-pointer types and of overloaded function names:
// ranks, and the values and variants rewriting leaves.
#include "classes.hpp"

#include <vector>

namespace {

// Adds to the class hierarchy a class Other that is related to neither base nor derived, for the
// rows that must fail even with a cast.
class MemberPointerConversions : public ClassConversions {
protected:
    void SetUp() override
    {
        ClassConversions::SetUp();
        Hierarchy();
        other = Class("Other");
    }
    MemPtrType* M(Type* member, ClassType* c) { return CreateMemPtrType(member, c); }
    ClassType* other = nullptr;
};

// Member pointers convert implicitly from base to derived, the reverse of object pointers, because
// every member of a base is also a member of the derived class. The opposite direction needs
// CV_Explicit.
TEST_F(MemberPointerConversions, RanksAlongTheHierarchy)
{
    Type* i = B('i');
    Type* ci = CreateQualType(i, T_Const);
    struct {
        const char* what;
        Type* source;
        Type* target;
        short flags;
        int rank;
    } cases[] = {
        {"the same type", M(i, base), M(i, base), 0, C_EXACT_MATCH},
        {"adding const", M(i, base), M(ci, base), 0, C_EXACT_MATCH - 1},
        {"dropping const", M(ci, base), M(i, base), 0, C_NO_MATCH},
        {"base to derived", M(i, base), M(i, derived), 0, C_CLASS_CONV},
        {"base to derived adding const", M(i, base), M(ci, derived), 0, C_CLASS_CONV},
        {"derived to base", M(i, derived), M(i, base), 0, C_NO_MATCH},
        {"derived to base by a cast", M(i, derived), M(i, base), CV_Explicit, C_TRIVIAL_CONV},
        {"another member type", M(i, base), M(B('d'), derived), 0, C_NO_MATCH},
        {"another member type by a cast", M(i, base), M(B('d'), base), CV_Explicit,
         C_TRIVIAL_CONV},
        {"an unrelated class", M(i, base), M(i, other), 0, C_NO_MATCH},
        {"an unrelated class by a cast", M(i, base), M(i, other), CV_Explicit, C_NO_MATCH},
        {"an integer", i, M(i, base), 0, C_NO_MATCH},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        eExprHandle e = Object(c.source);
        eExpr* node = e.get();
        EXPECT_EQ(Rank(c.target, e, c.flags), c.rank);
        EXPECT_EQ(e.get(), node);
        EXPECT_EQ(node->type, c.source);
    }
    // The literal 0 is the null member pointer.
    eExprHandle zero(CheckedInteger(0));
    EXPECT_EQ(Rank(M(i, derived), zero), C_STANDARD_CONV);
    eExprHandle one(CheckedInteger(1));
    // Only the constant 0 converts; any other integer constant is refused like an ordinary int.
    EXPECT_EQ(Rank(M(i, derived), one), C_NO_MATCH);
    // A non-static member function's name: a pointer to it.
    FuncType* method = Method(base, i);
    eExprHandle name = CheckedValue(method);
    EXPECT_EQ(Rank(M(method, base), name), C_EXACT_MATCH);
    EXPECT_EQ(Rank(M(method, derived), name), C_NO_MATCH);
    EXPECT_TRUE(sym::messages.empty()) << ::testing::PrintToString(sym::messages);
}

// Covers three rewrites: a class conversion makes a new node, the null constant takes on the
// target's type, and a cast to the same type keeps its exact rank but still alters the expression.
TEST_F(MemberPointerConversions, RewritingRebuildsTheValue)
{
    Type* i = B('i');
    MemPtrType* target = M(i, derived);
    eExprHandle e = Object(M(i, base));
    eExpr* node = e.get();
    EXPECT_EQ(Rank(target, e, 0, 1), C_CLASS_CONV);
    EXPECT_NE(e.get(), node);
    EXPECT_EQ(e->type, target);
    // The null constant becomes the null value of the target.
    eExprHandle zero(CheckedInteger(0));
    EXPECT_EQ(Rank(target, zero, 0, 1), C_STANDARD_CONV);
    // Unlike a null object pointer, the result can't remain an integer node. It keeps
    // EF_IsZeroConst, so it can still be recognised as null.
    EXPECT_NE(zero->WhatAmI(), integerExpr);
    EXPECT_EQ(zero->type, target);
    EXPECT_TRUE(zero->TestFlag(EF_IsZeroConst));
    // A cast drops the lvalue.
    eExprHandle same = Object(target);
    EXPECT_EQ(Rank(target, same, CV_Explicit, 1), C_EXACT_MATCH);
    EXPECT_FALSE(same->TestFlag(EF_IsLvalue));
    EXPECT_TRUE(sym::messages.empty()) << ::testing::PrintToString(sym::messages);
}

class OverloadedNames : public ClassConversions {
protected:
    void TearDown() override
    {
        // The identifier in this handle points at first, so the handle is released before first is
        // deleted.
        name = eExprHandle();
        delete first;
        ClassConversions::TearDown();
    }
    FuncType* F(Type* param)
    {
        FuncType* ft = CreateFuncType(B('i'));
        ft->AddArg(param);
        return ft;
    }
    // f(int) and f(double) at file scope, and a name standing for both.
    void Declare()
    {
        first = new NonVirtualFuncName(N("f"), nullptr);
        first->type = F(B('i'));
        second = new NonVirtualFuncName(N("f"), nullptr);
        second->type = F(B('d'));
        // Links the two declarations into one overload set; a search starts at first and reaches
        // f(double) through this link.
        first->nextVariant = second;
        // The 5 is the source line, which the test later expects on the rewritten identifier.
        eIdentifier* id = new eIdentifier(nullptr, 0, 5, 2);
        id->name = first->name;
        id->var = first;
        // The name gets the overloaded type and not f(int)'s, so a conversion has to search the
        // variants instead of taking the first.
        id->type = CreateOverloadedFuncType();
        id->SetFlag(EF_HasBeenChecked);
        name = id;
    }
    FuncName* first = nullptr;
    FuncName* second = nullptr;
    eExprHandle name;
};

// The target picks the variant: f(double) is second in the chain, so code that simply took the
// head would fail here.
TEST_F(OverloadedNames, TheVariantOfTheTargetsTypeIsChosen)
{
    Declare();
    ASSERT_EQ(first->NextVariant(), second);
    eExpr* node = name.get();
    Type* toDouble = CreatePtrType(F(B('d')));
    EXPECT_EQ(Rank(toDouble, name), C_EXACT_MATCH);
    EXPECT_EQ(name.get(), node);
    // The variant's type must match as a whole. A char argument could convert to int, but a
    // pointer to f(char) accepts neither f(int) nor f(double).
    EXPECT_EQ(Rank(CreatePtrType(F(B('c'))), name), C_NO_MATCH);
    // With CV_CommonType the name doesn't match even though a fitting variant exists.
    EXPECT_EQ(Rank(toDouble, name, CV_CommonType), C_NO_MATCH);
    FuncName* none = nullptr;
    int errNo = 0;
    // Starts at 1 so that the 0 expected below proves that ConvertFrom clears it.
    uint8_t ambiguous = 1;
    EXPECT_EQ(name->type->ConvertFrom(0, name, nullptr, nullptr, 0, none, errNo, ambiguous),
              C_NO_MATCH);
    EXPECT_EQ(ambiguous, 0);
    // Rewriting: the address of the chosen variant replaces the name.
    EXPECT_EQ(Rank(toDouble, name, 0, 1), C_EXACT_MATCH);
    ASSERT_EQ(name->WhatAmI(), addressExpr);
    eExpr* id = static_cast<eAddressExpr*>(name.get())->expr.get();
    ASSERT_EQ(id->WhatAmI(), identifierExpr);
    // The new identifier refers to the chosen variant, while the one built in Declare referred to
    // first.
    EXPECT_EQ(static_cast<eIdentifier*>(id)->var, second);
    EXPECT_EQ(id->line, 5);
    EXPECT_EQ(name->type, toDouble);
    EXPECT_TRUE(sym::messages.empty()) << ::testing::PrintToString(sym::messages);
}

} // namespace
