// Conversions of class objects through their conversion functions: ranks
// in rank-only mode, the ambiguities and the calls of rewriting.
#include "classes.hpp"

#include <vector>

namespace {

// The outer rank tells whether a conversion function serves at all and how well; the inner one
// rates the step from its result to the target. An exact inner step gives C_USER_CONV, a promotion
// or standard conversion only C_WEAK_USER_CONV.
TEST_F(ClassConversions, ConversionFunctionsRankByTheirResult)
{
    ClassType* k = Class("K");
    FuncName* toInt = Conversion(k, B('i'));
    Outcome o = ByFunction(k, B('i'));
    EXPECT_EQ(o.rank, C_USER_CONV);
    EXPECT_EQ(o.inner, C_EXACT_MATCH);
    EXPECT_EQ(o.func, toInt);
    EXPECT_EQ(o.ambiguous, 0);
    // The function still returns int, so a standard conversion to double follows and weakens the
    // rank.
    o = ByFunction(k, B('d'));
    EXPECT_EQ(o.rank, C_WEAK_USER_CONV);
    EXPECT_EQ(o.inner, C_STANDARD_CONV);
    o = ByFunction(k, CreatePtrType(B('c')));
    EXPECT_EQ(o.rank, C_NO_MATCH);
    // ByFunction starts `func` at the address 1, so a null here shows that a failed search clears
    // it.
    EXPECT_EQ(o.func, nullptr);
    // Generic requests: any arithmetic result, nothing for a pointer.
    o = ByFunction(k, nullptr, CV_WantArithmetic);
    EXPECT_EQ(o.rank, C_USER_CONV);
    EXPECT_EQ(o.inner, C_TRIVIAL_CONV);
    EXPECT_EQ(ByFunction(k, nullptr, CV_WantPointer).rank, C_NO_MATCH);
    // A better result wins over an earlier, worse one, an exact one or
    // not.
    Conversion(k, B('d'));
    // The new function returns double exactly and beats the older one, which would need int to
    // double.
    o = ByFunction(k, B('d'));
    EXPECT_EQ(o.rank, C_USER_CONV);
    EXPECT_EQ(o.ambiguous, 0);
    ClassType* m = Class("M");
    Conversion(m, B('d'));
    FuncName* toChar = Conversion(m, B('c'));
    // Both candidates are weak for int: double needs a standard conversion, char a promotion. The
    // inner rank breaks the tie in favour of char, so nothing is ambiguous.
    o = ByFunction(m, B('i'));
    EXPECT_EQ(o.rank, C_WEAK_USER_CONV);
    EXPECT_EQ(o.inner, C_PROMOTION);
    EXPECT_EQ(o.func, toChar);
    EXPECT_EQ(o.ambiguous, 0);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(ClassConversions, ObjectQualifiersChooseTheVariant)
{
    ClassType* k = Class("K");
    VarChain* link = nullptr;
    FuncName* plain = Conversion(k, B('i'), 0, nullptr, &link);
    // Passing `link` puts this function on the chain of the first, making the two variants of one
    // conversion instead of rivals.
    FuncName* constant = Conversion(k, B('i'), FF_Const, link);
    Outcome o = ByFunction(k, B('i'));
    EXPECT_EQ(o.func, plain);
    EXPECT_EQ(o.ambiguous, 0);
    // The class type passed here carries no qualifier, so the flag has to say that the object is
    // const.
    o = ByFunction(k, B('i'), CV_ObjectConst);
    EXPECT_EQ(o.func, constant);
    EXPECT_EQ(o.rank, C_USER_CONV);
    // A const object of a class with only the non-const one: no match.
    ClassType* m = Class("M");
    Conversion(m, B('i'));
    EXPECT_EQ(ByFunction(m, B('i'), CV_ObjectConst).rank, C_NO_MATCH);
    // A const object through the qualified type's own conversion.
    eExprHandle e = Object(CreateQualType(k, T_Const));
    FuncName* f = nullptr;
    int errNo = 0;
    uint8_t ambiguous = 0;
    // No CV_ObjectConst is given: the const of the object's type alone must lead to the const
    // variant.
    EXPECT_EQ(e->type->ConvertFrom(0, e, B('i'), nullptr, 0, f, errNo, ambiguous), C_USER_CONV);
    EXPECT_EQ(f, constant);
}

TEST_F(ClassConversions, AmbiguitiesAreReportedWhenRewriting)
{
    ClassType* k = Class("K");
    FuncName* toInt = Conversion(k, B('i'));
    FuncName* toLong = Conversion(k, B('l'));
    struct {
        const char* what;
        Type* target;
        short flags;
        int rank;
        std::vector<int> messages;
    } cases[] = {
        {"two standard results", B('d'), 0, C_WEAK_USER_CONV, {3270, 3271, 3271}},
        {"two arithmetic results", nullptr, CV_WantArithmetic, C_USER_CONV, {3298, 3271, 3271}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sym::messages.clear();
        sym::texts.clear();
        // A rank-only question tells of the ambiguity through its flag and stays silent; the
        // messages come only with rewriting.
        EXPECT_EQ(ByFunction(k, c.target, c.flags).ambiguous, 1);
        EXPECT_TRUE(sym::messages.empty());
        // Rewriting takes the type away from the node, so each row works on a new object.
        eExprHandle e = Object(k);
        eExpr* node = e.get();
        Outcome o = ByFunction(k, c.target, c.flags, 1, &e);
        EXPECT_EQ(o.rank, c.rank);
        EXPECT_EQ(o.ambiguous, 1);
        EXPECT_EQ(sym::messages, c.messages);
        EXPECT_EQ(e.get(), node);
        // The node stays in place, checked but untyped, although the rank still names a
        // conversion. A caller cannot tell the failure from the rank alone.
        EXPECT_EQ(node->type, nullptr);
        EXPECT_TRUE(node->HasBeenChecked());
    }
    // The candidates are listed newest first.
    ASSERT_EQ(sym::texts.size(), 3u);
    // The texts are cleared for each row, so these belong to the last one. Index 0 is the
    // headline, followed by long, which was added last, and then int.
    EXPECT_NE(sym::texts[1].find(toLong->Print(1, nullptr)), std::string::npos);
    EXPECT_NE(sym::texts[2].find(toInt->Print(1, nullptr)), std::string::npos);
}

TEST_F(ClassConversions, AConversionReachedThroughAnAmbiguousBase)
{
    // These locals hide the fixture's members of the same names, which stay null as Hierarchy is
    // not called.
    ClassType* base = Class("Base");
    ClassType* derived = Class("Derived", 16);
    FuncName* toInt = Conversion(base, B('i'));
    // There is a single function here. The ambiguity comes from the inherited entry, which is
    // marked with the base that cannot be reached in one way.
    auto* inherited = static_cast<MemberVarChain*>(
        AddVar(toInt, nullptr, derived, 0, V_INHERITED));
    inherited->AmbigBase(base);
    EXPECT_EQ(ByFunction(derived, B('i')).ambiguous, 1);
    eExprHandle e = Object(derived);
    // The rank stays C_USER_CONV; the failure shows in the message and in the missing type.
    EXPECT_EQ(ByFunction(derived, B('i'), 0, 1, &e).rank, C_USER_CONV);
    EXPECT_EQ(sym::messages, std::vector<int>{3111});
    EXPECT_EQ(e->type, nullptr);
}

// The object becomes the call of the chosen function on it; the call's
// own check refuses it (calls are never made while evaluating).
TEST_F(ClassConversions, RewritingCallsTheConversionFunction)
{
    ClassType* k = Class("K");
    FuncName* toInt = Conversion(k, B('i'));
    // A second, worse candidate: for int it must lose to the exact one and cause no ambiguity.
    Conversion(k, B('d'));
    eExprHandle e = Object(k);
    eExpr* object = e.get();
    EXPECT_EQ(Rank(B('i'), e, 0, 1), C_USER_CONV);
    ASSERT_EQ(e->WhatAmI(), callExpr);
    eCallExpr* call = static_cast<eCallExpr*>(e.get());
    EXPECT_TRUE(call->args.empty());
    eExpr* member = call->expr.get();
    ASSERT_EQ(member->WhatAmI(), dotExpr);
    // The original node becomes the left side of the member access; it is moved into the call and
    // not copied.
    EXPECT_EQ(member->LhsOperand().get(), object);
    eExpr* callee = member->RhsOperand().get();
    ASSERT_EQ(callee->WhatAmI(), identifierExpr);
    EXPECT_EQ(static_cast<eIdentifier*>(callee)->var, toInt);
    EXPECT_EQ(sym::messages, std::vector<int>{3348});
}

TEST_F(ClassConversions, VoidTargetsCallAConversionToVoid)
{
    ClassType* plain = Class("Plain");
    eExprHandle e = Object(plain);
    // Without a conversion function, any object can be discarded to void, and the rewriting below
    // merely retypes it. A declared conversion to void takes precedence and is called, which
    // raises the question's answer to C_USER_CONV.
    EXPECT_EQ(Rank(B('v'), e), C_STANDARD_CONV);
    EXPECT_EQ(Rank(B('v'), e, 0, 1), C_STANDARD_CONV);
    EXPECT_EQ(e->type, B('v'));
    ClassType* k = Class("K");
    Conversion(k, B('v'));
    e = Object(k);
    EXPECT_EQ(Rank(B('v'), e), C_USER_CONV);
    EXPECT_EQ(Rank(B('v'), e, 0, 1), C_USER_CONV);
    EXPECT_EQ(e->WhatAmI(), callExpr);
}

} // namespace

namespace {

// A reference bound to what a conversion function returns by reference.
TEST_F(ClassConversions, ReferencesBindThroughAReturnedReference)
{
    Type* i = B('i');
    ClassType* byValue = Class("ByValue");
    Conversion(byValue, i);
    ClassType* byRef = Class("ByRef");
    FuncName* toRef = Conversion(byRef, CreateRefType(i));
    // int& needs an object to bind to, which a function returning by value does not supply; const
    // int& accepts the value as well. A function returning int& serves both.
    struct {
        const char* what;
        ClassType* source;
        Type* target;
        int rank;
    } cases[] = {
        {"int& from a value", byValue, CreateRefType(i), C_NO_MATCH},
        {"const int& from a value", byValue, CreateRefType(CreateQualType(i, T_Const)), C_USER_CONV},
        {"int& from a reference", byRef, CreateRefType(i), C_USER_CONV},
        {"const int& from a reference", byRef, CreateRefType(CreateQualType(i, T_Const)),
         C_USER_CONV},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        eExprHandle e = Object(c.source);
        eExpr* node = e.get();
        EXPECT_EQ(Rank(c.target, e, CV_Initialization), c.rank);
        EXPECT_EQ(e.get(), node);
        EXPECT_EQ(node->type, c.source);
    }
    // The list is not cleared between rows, so this one check covers all of them.
    EXPECT_TRUE(sym::messages.empty()) << ::testing::PrintToString(sym::messages);
    // Rewriting: the address of the function's call on the object.
    eExprHandle e = Object(byRef);
    eExpr* object = e.get();
    int errNo = 0;
    FuncName* used = nullptr;
    // ConvertTo is called directly because the test also wants the function that was used.
    EXPECT_EQ(CreateRefType(i)->ConvertTo(CV_Initialization, e, nullptr, 1, errNo, used),
              C_USER_CONV);
    EXPECT_EQ(used, toRef);
    // A bound reference is represented by an address, here that of the object the call refers to.
    ASSERT_EQ(e->WhatAmI(), addressExpr);
    eExpr* call = static_cast<eAddressExpr*>(e.get())->expr.get();
    ASSERT_EQ(call->WhatAmI(), callExpr);
    EXPECT_EQ(static_cast<eCallExpr*>(call)->expr->LhsOperand().get(), object);
    EXPECT_EQ(sym::messages, std::vector<int>{3348});
}

} // namespace
