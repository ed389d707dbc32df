// Casts in both notations, and the reference bindings they and
// initialisations reach: what replaces the cast node, the bits of the
// result, and the refusals with their messages.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "parse/enodes.hpp"
#include "sema/conv.hpp"
#include "values.hpp"

namespace {

// Casts are built in either notation, checked through Semantic and judged by the node left in the
// handle, while Bind skips the cast node and calls ConvertTo on a type directly. A cast that
// succeeds is replaced by its converted operand; one that fails stays in the handle with a null
// type. ConvertTo works in two modes: with doIt 0 it returns a rank and leaves the expression
// alone, with doIt 1 it also rewrites the expression behind the handle. The messages gather in
// sym::messages over a whole test, so a test clears them where it starts a new count.
class Casts : public SymTest {
protected:
    void SetUp() override
    {
        SymTest::SetUp();
        globStruct.generateCode = 1;
    }
    Type* B(char letter) { return CreateBaseType(letter, 0); }
    Type* P(Type* t) { return CreatePtrType(t); }
    Type* C(Type* t) { return CreateQualType(t, T_Const); }
    eExprHandle Real(long double v)
    {
        eReal* n = new eReal(nullptr, 0, 5, 0);
        n->value = v;
        n->type = B('d');
        return eExprHandle(n);
    }
    eExprHandle Int(int32_t v)
    {
        eInteger* n = new eInteger(nullptr, 0, 5, 0);
        n->value = v;
        n->type = B('i');
        // As the literal's check leaves it.
        n->SetFlag(EF_HasBeenChecked | EF_IsArithmeticConst | (v == 0 ? uint32_t(EF_IsZeroConst) : 0u));
        return eExprHandle(n);
    }
    eExprHandle Var(Type* t, uint32_t extra = EF_IsLvalue | EF_IsModifiable | EF_HasStorage)
    {
        return CheckedValue(t, extra);
    }
    eExprHandle Cast(Type* target, eExprHandle operand, long flags = 0)
    {
        eCastExpr* c = new eCastExpr(nullptr, 0, 6, 3);
        c->cast = target;
        c->expr = operand;
        eExprHandle h(c);
        // The check replaces the cast through h, so the caller must use the returned handle and
        // not the node c.
        h->Semantic(flags, h);
        return h;
    }
    // The arguments are plain pointers, so the caller's handles must live through the call. A
    // temporary such as Real(2.5L) does, because it lasts to the end of the full expression.
    eExprHandle Functional(Type* target, std::initializer_list<eExpr*> args)
    {
        eTypeCastExpr* c = new eTypeCastExpr(nullptr, 0, 6, 3);
        c->cast = target;
        for (eExpr* a : args)
            c->args.append(a);
        eExprHandle h(c);
        h->Semantic(0, h);
        return h;
    }
    // Returns the rank of the match. The error number and the conversion function are dropped; e
    // is a reference, so a rewrite with doIt 1 reaches the caller's handle.
    int Bind(Type* ref, eExprHandle& e, short flags, uint8_t doIt)
    {
        int errNo = 0;
        FuncName* f = nullptr;
        return ref->ConvertTo(flags, e, nullptr, doIt, errNo, f);
    }
};

TEST_F(Casts, ACastLeavesOnlyItsConvertedOperand)
{
    eExprHandle h = Cast(B('i'), Real(3.7L));
    ASSERT_EQ(h->WhatAmI(), integerExpr);
    // The cast is folded during the check: 3.7 loses its fraction and a new integer literal 3
    // stands where the cast was.
    EXPECT_EQ(static_cast<eInteger*>(h.get())->value, 3);
    // A variable is wrapped in a conversion and is no lvalue any more.
    eExprHandle x = Var(B('s'));
    h = Cast(B('l'), x);
    ASSERT_EQ(h->WhatAmI(), genConvExpr);
    EXPECT_EQ(h->type, B('l'));
    EXPECT_FALSE(h->TestFlag(EF_IsLvalue | EF_IsModifiable));
    // The same type: the operand itself, retyped and no lvalue.
    x = Var(B('l'));
    h = Cast(B('l'), x);
    EXPECT_EQ(h.get(), x.get());
    // h and x are one node here, so the lvalue bits have been taken off the operand itself and not
    // off a copy.
    EXPECT_FALSE(h->TestFlag(EF_IsLvalue | EF_IsModifiable));
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Casts, ReferenceTargetsKeepTheObject)
{
    // Either reference keeps the result an lvalue. The const one merely takes away the right to
    // modify it.
    struct Case {
        Type* target;
        bool modifiable;
    } cases[] = {
        {CreateRefType(B('l')), true},
        {CreateRefType(C(B('l'))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Type::Print(c.target, "", nullptr));
        eExprHandle x = Var(B('l'));
        eExprHandle h = Cast(c.target, x);
        ASSERT_NE(h->type, nullptr);
        EXPECT_TRUE(h->TestFlag(EF_IsLvalue));
        EXPECT_EQ(h->TestFlag(EF_IsModifiable), c.modifiable);
        // The result has the type of the object and not the reference type. Unqualify removes the
        // const of the second case, so one comparison serves both.
        EXPECT_EQ(h->type->Unqualify(), B('l'));
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Casts, NullPointerConstantsAndCommas)
{
    eExprHandle h = Cast(P(B('c')), Int(0));
    // The zero mark lets the literal be retyped to char* in place, with no conversion node around
    // it.
    ASSERT_EQ(h->WhatAmI(), integerExpr);
    EXPECT_EQ(h->type, P(B('c')));
    // A comma whose value is 0 is no null pointer constant.
    eCommaExpr* comma = new eCommaExpr(nullptr, 0, 5, 0);
    // The comma is not marked EF_IsGenerated, the case in which a comma takes over the constant
    // marks of its right operand. It is therefore converted like an ordinary int.
    comma->lhs = Var(B('i'));
    comma->rhs = Int(0);
    h = Cast(P(B('c')), eExprHandle(comma));
    EXPECT_EQ(h->WhatAmI(), genConvExpr);
    EXPECT_EQ(h->type, P(B('c')));
}

TEST_F(Casts, FailuresKeepTheUntypedCast)
{
    ScopeRecord* s = sym::cls(sym::file, "S", 8);
    (void)s;
    ClassType* cls = ImportedClass("S");
    eExprHandle h = Cast(P(B('i')), Var(cls));
    ASSERT_EQ(h->WhatAmI(), castExpr);
    // The null type is the sign of failure. An enclosing check that sees it can stay silent, as
    // the next case shows with an operand of no type.
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3055});
    // An operand that failed gives no further message.
    sym::messages.clear();
    h = Cast(B('i'), Var(nullptr));
    EXPECT_EQ(h->WhatAmI(), castExpr);
    EXPECT_TRUE(sym::messages.empty());
    // Pointer to a narrow integer.
    h = Cast(B('s'), Var(P(B('i'))));
    EXPECT_EQ(h->type, nullptr);
    // A pointer to int cast to short has a number of its own, apart from the 3055 given for a
    // class operand.
    EXPECT_EQ(sym::messages, std::vector<int>{3225});
}

TEST_F(Casts, AbstractClassesAreRefusedEveryTime)
{
    sym::cls(sym::file, "A", 8);
    ClassType* a = ImportedClass("A");
    a->flagBytes[0] |= 0x1;
    for (int i = 0; i < 2; ++i) {
        eExprHandle h = Cast(a, Var(a));
        EXPECT_EQ(h->type, nullptr);
    }
    // Two casts must give two messages, so the refusal is not remembered in the class after the
    // first. Counting 3175 leaves room for other messages beside it.
    EXPECT_EQ(std::count(sym::messages.begin(), sym::messages.end(), 3175), 2);
}

TEST_F(Casts, FunctionalNotation)
{
    // One argument: as the cast notation.
    eExprHandle h = Functional(B('i'), {Real(2.5L).get()});
    // One argument gives the same folding as a cast: 2.5 becomes the literal 2.
    ASSERT_EQ(h->WhatAmI(), integerExpr);
    EXPECT_EQ(static_cast<eInteger*>(h.get())->value, 2);
    // Two arguments need a class with constructors.
    eExprHandle a = Int(1), b = Int(2);
    h = Functional(B('i'), {a.get(), b.get()});
    EXPECT_EQ(h->WhatAmI(), typeCastExpr);
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3080});
    // No argument, a class without constructors: a temporary of it whose
    // expression is the temporary it constructs.
    sym::messages.clear();
    sym::cls(sym::file, "Plain", 4);
    ClassType* plain = ImportedClass("Plain");
    // Both bits are cleared so that the class needs neither a constructor call nor a destructor
    // call for the temporary.
    plain->classFlags &= ~(CF_HasConstructors | CF_HasDestructor);
    h = Functional(plain, {});
    ASSERT_EQ(h->WhatAmI(), tempExpr);
    eTemp* t = static_cast<eTemp*>(h.get());
    ASSERT_NE(t->expr.get(), nullptr);
    EXPECT_EQ(t->expr->WhatAmI(), tempExpr);
    EXPECT_EQ(t->ConstructedTemp(), t->expr.get());
    // The outer node is a wrapper: both accessors lead to the inner temporary, the one that is
    // constructed.
    EXPECT_EQ(t->ResultTempNode(), t->expr.get());
    // With a destructor: a comma of that temporary and a third one.
    plain->classFlags |= CF_HasDestructor;
    h = Functional(plain, {});
    ASSERT_EQ(h->WhatAmI(), commaExpr);
    EXPECT_EQ(static_cast<eCommaExpr*>(h.get())->lhs->WhatAmI(), tempExpr);
    EXPECT_EQ(static_cast<eCommaExpr*>(h.get())->rhs->WhatAmI(), tempExpr);
    ASSERT_NE(h->ResultTempNode(), nullptr);
    // The result temporary is the left operand, although the value of a comma is its right one.
    // Code that needs the constructed object must ask ResultTempNode and not take the right side.
    EXPECT_EQ(h->ResultTempNode(), static_cast<eCommaExpr*>(h.get())->lhs.get());
}

TEST_F(Casts, ReferenceBindingRanks)
{
    Type* i = B('i');
    Type* ri = CreateRefType(i);
    Type* rci = CreateRefType(C(i));
    Type* rcd = CreateRefType(C(B('d')));
    auto lvalue = [&] { return Var(i); };
    auto literal = [&] { return Int(1); };
    // Binding int to const int& ranks one below the exact match of int&, so the two can be told
    // apart. For const double& the int must first be converted, which gives the standard
    // conversion rank.
    struct {
        const char* what;
        Type* ref;
        bool isLvalue;
        short flags;
        int rank;
    } cases[] = {
        {"int& to an lvalue", ri, true, CV_Initialization, C_EXACT_MATCH},
        {"const int& to an lvalue", rci, true, CV_Initialization, C_EXACT_MATCH - 1},
        {"const int& to 1", rci, false, CV_Initialization, C_EXACT_MATCH - 1},
        {"const double& to an int", rcd, true, CV_Initialization, C_STANDARD_CONV},
        // A temporary never binds a reference that may modify it.
        {"int& to 1", ri, false, CV_Initialization, C_NO_MATCH},
        // Neither a cast nor an initialisation binds.
        {"int& without context", ri, true, 0, C_NO_MATCH},
        {"int& cast of 1", ri, false, CV_Explicit, C_TRIVIAL_CONV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh operand for each case, so no case can see what an earlier one did to its node.
        eExprHandle e = c.isLvalue ? lvalue() : literal();
        eExpr* node = e.get();
        Type* before = node->type;
        // With doIt 0 this is a question alone, and the two lines after it hold it to that: same
        // node, same type.
        EXPECT_EQ(Bind(c.ref, e, c.flags, 0), c.rank);
        EXPECT_EQ(e.get(), node);
        EXPECT_EQ(node->type, before);
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Casts, ReferenceBindingRewrites)
{
    Type* i = B('i');
    // An lvalue: the address of the object, as a pointer to the referred type.
    eExprHandle x = Var(i);
    eExpr* node = x.get();
    EXPECT_EQ(Bind(CreateRefType(i), x, CV_Initialization, 1), C_EXACT_MATCH);
    ASSERT_NE(x->type, nullptr);
    // A bound reference is represented by a pointer: the result has type int* and is the address
    // of the original node, which stays beneath it.
    EXPECT_EQ(x->type, P(i));
    EXPECT_EQ(x->WhatAmI(), addressExpr);
    EXPECT_EQ(static_cast<eAddressExpr*>(x.get())->expr.get(), node);
    // A non-const reference to a temporary is refused, and built.
    eExprHandle one = Int(1);
    // With doIt 1 the refused binding still returns C_EXACT_MATCH, where the rank query for the
    // same operand gives C_NO_MATCH. A caller cannot read the failure from the rank; it shows in
    // message 3224.
    EXPECT_EQ(Bind(CreateRefType(i), one, CV_Initialization, 1), C_EXACT_MATCH);
    EXPECT_EQ(sym::messages.front(), 3224);
}

TEST_F(Casts, ExpressionsOfReferenceType)
{
    Type* ri = CreateRefType(B('i'));
    eExprHandle e = Var(ri);
    eExpr* node = e.get();
    int errNo = 0;
    FuncName* f = nullptr;
    // The rank is asked first on the same handle, since the performing call below changes the tree
    // for good.
    EXPECT_EQ(B('l')->ConvertTo(0, e, nullptr, 0, errNo, f), C_STANDARD_CONV);
    EXPECT_EQ(e.get(), node);
    EXPECT_EQ(node->type, ri);
    EXPECT_EQ(B('l')->ConvertTo(0, e, nullptr, 1, errNo, f), C_STANDARD_CONV);
    EXPECT_EQ(e->type, B('l'));
    ASSERT_EQ(e->WhatAmI(), genConvExpr);
    eExpr* inner = static_cast<eGenConv*>(e.get())->expr.get();
    ASSERT_EQ(inner->WhatAmI(), indirectExpr);
    EXPECT_EQ(static_cast<eIndirectExpr*>(inner)->expr.get(), node);
    // The variable's own type has changed from int& to int*, which the indirection above it turns
    // back into an int before the conversion to long.
    EXPECT_EQ(node->type, P(B('i')));
}

} // namespace
