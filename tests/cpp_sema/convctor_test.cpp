// Conversions to class types: copies of the same class, converting
// constructors against conversion functions, and the base part of a
// derived object.
#include "classes.hpp"

#include <vector>

namespace {

using ToClass = ClassConversions;

// Each row is only ranked, so the expression must come out untouched. The error number changes
// only where the target has a constructor that doesn't fit: Counted(int) gives 3208 for a pointer
// and 3228 for a class, while Plain, which has no constructor, leaves 3055 in place.
TEST_F(ToClass, RanksOfClassTargets)
{
    // The base and derived used in the table come from this call, so it has to run before the
    // table is built.
    Hierarchy();
    ClassType* plain = Class("Plain");
    ClassType* counted = Class("Counted");
    Constructor(counted, B('i'));
    ClassType* unrelated = Class("Unrelated");
    // A class whose conversion function makes a Plain.
    ClassType* maker = Class("Maker");
    Conversion(maker, plain);
    struct {
        const char* what;
        Type* source;
        ClassType* target;
        int rank;
        int errNo;
    } cases[] = {
        {"the same class", plain, plain, C_EXACT_MATCH,3055},
        {"a const object of it", CreateQualType(plain, T_Const), plain, C_EXACT_MATCH,3055},
        {"short by the int constructor", B('s'), counted, C_USER_CONV,3055},
        {"double by the int constructor", B('d'), counted, C_USER_CONV,3055},
        {"a pointer fits no constructor", CreatePtrType(B('i')), counted, C_NO_MATCH, 3208},
        {"an int without constructors", B('i'), plain, C_NO_MATCH, 3055},
        {"a class fitting no constructor", unrelated, counted, C_NO_MATCH, 3228},
        {"an unrelated class", unrelated, plain, C_NO_MATCH, 3055},
        {"by a conversion function", maker, plain, C_USER_CONV,3055},
        {"derived to base", derived, base, C_CLASS_CONV,3055},
        {"base to derived", base, derived, C_NO_MATCH, 3055},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        eExprHandle e = Object(c.source);
        eExpr* node = e.get();
        // Seeded with the number that most rows expect back, so a row that changes it without
        // reason fails.
        int errNo = 3055;
        FuncName* f = nullptr;
        EXPECT_EQ(c.target->ConvertTo(0, e, nullptr, 0, errNo, f), c.rank);
        EXPECT_EQ(errNo, c.errNo);
        // A rank-only question may be asked for many candidates on one expression, so neither the
        // node nor its type may change, not even for the const source that ranks as exact.
        EXPECT_EQ(e.get(), node);
        EXPECT_EQ(node->type, c.source);
    }
    EXPECT_TRUE(sym::messages.empty()) << ::testing::PrintToString(sym::messages);
}

// Rewriting derived to base goes through the address: the object d becomes *(base pointer from &d,
// offset 4), so the result is again an object of the base type and not a pointer.
TEST_F(ToClass, ADerivedObjectCopiesItsBasePart)
{
    Hierarchy();
    eExprHandle e = Object(derived);
    eExpr* object = e.get();
    // The last argument 1 asks for the rewrite; calls without it only return the rank.
    EXPECT_EQ(Rank(base, e, 0, 1), C_CLASS_CONV);
    ASSERT_EQ(e->WhatAmI(), indirectExpr);
    EXPECT_EQ(e->type, base);
    eExpr* step = static_cast<eIndirectExpr*>(e.get())->expr.get();
    ASSERT_EQ(step->WhatAmI(), ptrDtoBExpr);
    EXPECT_EQ(static_cast<ePtrDtoB*>(step)->offset, 4);
    eExpr* address = static_cast<ePtrDtoB*>(step)->expr.get();
    ASSERT_EQ(address->WhatAmI(), addressExpr);
    // The original node is reused as the operand of the address, neither cloned nor evaluated into
    // a temporary first.
    EXPECT_EQ(static_cast<eAddressExpr*>(address)->expr.get(), object);
    EXPECT_TRUE(sym::messages.empty()) << ::testing::PrintToString(sym::messages);
}

// A user-written copy constructor changes how the base part is copied, not how the conversion
// ranks: both calls give C_CLASS_CONV, though the rewritten tree now holds a call.
TEST_F(ToClass, ABaseWithACopyConstructorRanksAsAClassConversion)
{
    Hierarchy();
    Constructor(base, CreateRefType(CreateQualType(base, T_Const)));
    eExprHandle e = Object(derived);
    // Asked before the rewrite, while e is still the derived object; afterwards e has been
    // replaced.
    EXPECT_EQ(Rank(base, e), C_CLASS_CONV);
    // Its copy constructor copies the base class object out.
    EXPECT_EQ(Rank(base, e, 0, 1), C_CLASS_CONV);
    ASSERT_EQ(e->WhatAmI(), indirectExpr);
    EXPECT_EQ(static_cast<eIndirectExpr*>(e.get())->expr->WhatAmI(), callExpr);
}

// The expected tree is *(temp.ctor(value)): the call yields an address, and the indirection turns
// it back into an object of class Counted.
TEST_F(ToClass, AConvertingConstructorIsCalledOnATemporary)
{
    ClassType* counted = Class("Counted");
    FuncName* ctor = Constructor(counted, B('i'));
    eExprHandle e = Object(B('s'));
    eExpr* value = e.get();
    EXPECT_EQ(Rank(counted, e, 0, 1), C_USER_CONV);
    ASSERT_EQ(e->WhatAmI(), indirectExpr);
    eExpr* call = static_cast<eIndirectExpr*>(e.get())->expr.get();
    ASSERT_EQ(call->WhatAmI(), callExpr);
    eCallExpr* c = static_cast<eCallExpr*>(call);
    // The object under construction is reached through the dot expression, so only the short value
    // counts as an argument.
    ASSERT_EQ(c->args.count(), 1);
    EXPECT_EQ(c->args.head->expr.get(), value);
    eExpr* member = c->expr.get();
    ASSERT_EQ(member->WhatAmI(), dotExpr);
    eExpr* temp = member->LhsOperand().get();
    ASSERT_EQ(temp->WhatAmI(), tempExpr);
    EXPECT_EQ(temp->type, counted);
    // ResultTempNode finds the temporary through both the indirection and the call, so code
    // holding just the result can still get at the object that was built.
    EXPECT_EQ(e->ResultTempNode(), temp);
    eExpr* callee = member->RhsOperand().get();
    ASSERT_EQ(callee->WhatAmI(), identifierExpr);
    EXPECT_EQ(static_cast<eIdentifier*>(callee)->var, ctor);
    // The call itself is refused while evaluating.
    EXPECT_EQ(sym::messages, std::vector<int>{3348});
}

// The same pair of classes is resolved twice. With an ordinary constructor, that constructor wins
// and 3112 is reported; once it is marked SK_Generated, the conversion function wins and 3112 no
// longer appears.
TEST_F(ToClass, ConstructorAgainstConversionFunction)
{
    ClassType* target = Class("Target");
    ClassType* source = Class("Source");
    Conversion(source, target);
    Type* fromSource = CreateRefType(CreateQualType(source, T_Const));
    // The class's own constructor is used, and the rivalry reported.
    FuncName* ctor = Constructor(target, fromSource);
    eExprHandle e = Object(source);
    EXPECT_EQ(Rank(target, e), C_USER_CONV);
    // Ranking alone stays silent about the rivalry; the message comes only with the rewrite.
    EXPECT_TRUE(sym::messages.empty());
    EXPECT_EQ(Rank(target, e, 0, 1), C_USER_CONV);
    ASSERT_FALSE(sym::messages.empty());
    // Only the first message is compared, and the ASSERT above keeps the index valid.
    EXPECT_EQ(sym::messages[0], 3112);
    ASSERT_EQ(e->WhatAmI(), indirectExpr);
    eExpr* member = static_cast<eCallExpr*>(static_cast<eIndirectExpr*>(e.get())->expr.get())
                        ->expr.get();
    EXPECT_EQ(static_cast<eIdentifier*>(member->RhsOperand().get())->var, ctor);
    // A constructor the front end supplied gives way to the function.
    sym::messages.clear();
    // The flag is set on the constructor already declared, so nothing else differs between the two
    // halves.
    ctor->kind |= SK_Generated;
    // A new source object is needed because the first rewrite replaced the old one.
    e = Object(source);
    EXPECT_EQ(Rank(target, e, 0, 1), C_USER_CONV);
    EXPECT_EQ(sym::messages, std::vector<int>{3348});
    // The conversion function's call is itself the result, without the indirection that wraps a
    // constructor's call.
    ASSERT_EQ(e->WhatAmI(), callExpr);
    eExpr* callee = static_cast<eCallExpr*>(e.get())->expr->RhsOperand().get();
    EXPECT_EQ(static_cast<eIdentifier*>(callee)->var->name, OpName(165, target));
}

TEST_F(ToClass, CopiesOfObjectsThatMayNotPassAsBytes)
{
    // A destructor, no constructors: a copy into a temporary.
    ClassType* held = Class("Held");
    // The destructor is what rules out a plain byte copy, so each class in this test gets the flag
    // before its object is made.
    held->classFlags |= CF_HasDestructor;
    eExprHandle e = Object(held);
    eExpr* object = e.get();
    EXPECT_EQ(Rank(held, e), C_EXACT_MATCH);
    EXPECT_EQ(e.get(), object);
    EXPECT_EQ(Rank(held, e, 0, 1), C_EXACT_MATCH);
    // The rank stays C_EXACT_MATCH, yet the node is replaced, so a caller can't take an exact
    // match to mean that rewriting changes nothing.
    ASSERT_NE(e.get(), object);
    eExpr* first = e->ResultTempNode();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->WhatAmI(), tempExpr);
    EXPECT_EQ(e->type, held);
    // Only the copy constructor the front end supplies: the bytes of the
    // object, read through its address (which leaves the object itself),
    // and no call.
    sym::messages.clear();
    ClassType* kept = Class("Kept");
    kept->classFlags |= CF_HasDestructor;
    // The final true marks this constructor as supplied by the front end; the one for Own below
    // omits it and is therefore called.
    Constructor(kept, CreateRefType(CreateQualType(kept, T_Const)), true);
    e = Object(kept);
    object = e.get();
    EXPECT_EQ(Rank(kept, e, 0, 1), C_EXACT_MATCH);
    EXPECT_EQ(e.get(), object);
    EXPECT_EQ(e->type, kept);
    EXPECT_TRUE(sym::messages.empty()) << ::testing::PrintToString(sym::messages);
    // A copy constructor of the source's own is called.
    ClassType* own = Class("Own");
    // CF_CopyCtor is set without CF_GeneratedCopyCtor, the combination that stands for a copy
    // constructor written by the user.
    own->classFlags |= CF_HasDestructor | CF_CopyCtor;
    Constructor(own, CreateRefType(CreateQualType(own, T_Const)));
    e = Object(own);
    EXPECT_EQ(Rank(own, e, 0, 1), C_EXACT_MATCH);
    ASSERT_EQ(e->WhatAmI(), indirectExpr);
    EXPECT_EQ(static_cast<eIndirectExpr*>(e.get())->expr->WhatAmI(), callExpr);
}

TEST_F(ToClass, AnAmbiguousBaseIsNoMatchWhenRewriting)
{
    // Base reached through two parents.
    ScopeRecord* base = sym::cls(sym::file, "Base", 4);
    ScopeRecord* left = sym::cls(sym::file, "Left", 4);
    ScopeRecord* right = sym::cls(sym::file, "Right", 4);
    ScopeRecord* both = sym::cls(sym::file, "Both", 8);
    sym::base(*left, *base, 0);
    sym::base(*right, *base, 0);
    sym::base(*both, *left, 0);
    sym::base(*both, *right, 4);
    ClassType* b = ImportedClass("Base");
    eExprHandle e = Object(ImportedClass("Both"));
    int errNo = 3055;
    // Ranking alone doesn't detect the ambiguity; only the rewrite, which must settle on one Base
    // part, fails and sets the error number. A good rank is thus no promise that the rewrite
    // succeeds.
    EXPECT_EQ(Rank(b, e, 0, 0, &errNo), C_CLASS_CONV);
    EXPECT_EQ(Rank(b, e, 0, 1, &errNo), C_NO_MATCH);
    EXPECT_EQ(errNo, 3117);
}

} // namespace

namespace {

using ConstructorsInResolution = ClassConversions;

// A call whose first argument converts by a constructor: the constructor's
// own resolution leaves the call's candidates and argument count alone,
// so its second argument still decides.
TEST_F(ConstructorsInResolution, TheOuterResolutionKeepsItsArguments)
{
    ClassType* counted = Class("Counted");
    Constructor(counted, B('i'));
    // Builds an overload f(Counted, second). The overloads differ only in their second parameter,
    // so the first argument can't decide between them.
    auto function = [&](Type* second) {
        FuncType* ft = CreateFuncType(B('i'));
        ft->AddArg(counted);
        ft->AddArg(second);
        FuncName* f = new NonVirtualFuncName(N("f"), counted);
        f->type = ft;
        AddVar(f, counted);
        return f;
    };
    FuncName* withInt = function(B('i'));
    FuncName* withDouble = function(B('d'));
    ExprList args;
    // The short needs Counted's int constructor, which starts a resolution inside the outer one.
    // The int that follows fits f(Counted, int) exactly and f(Counted, double) only by a standard
    // conversion, so withInt must win.
    args.append(CheckedValue(B('s')).get());
    args.append(CheckedValue(B('i')).get());
    // Candidates gather in the shared candidateList before CallOverload reads it, which is why a
    // nested resolution could disturb them.
    BldOverloadCandidates(withInt, 0, 2);
    BldOverloadCandidates(withDouble, 0, 2);
    int count = 0;
    FuncName* chosen = CallOverload(args, OV_ReportAmbiguity, 0, nullptr, 0, nullptr, 0, 3,
                                    nullptr, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(chosen, withInt);
    // CallOverload leaves the shared list empty, so the next resolution doesn't inherit these
    // candidates.
    EXPECT_EQ(candidateList, nullptr);
    EXPECT_TRUE(sym::messages.empty()) << ::testing::PrintToString(sym::messages);
}

// A constructor taking its own class by value asks for the same copy
// again; the question ends.
TEST_F(ConstructorsInResolution, AConstructorOfItsOwnClassByValueEnds)
{
    ClassType* odd = Class("Odd");
    odd->classFlags |= CF_HasDestructor;
    // The parameter is Odd itself, so fitting an Odd argument to it raises the very question being
    // answered. Without a stop, the ranking below would recurse and never return.
    Constructor(odd, odd);
    eExprHandle e = Object(odd);
    EXPECT_EQ(Rank(odd, e), C_EXACT_MATCH);
}

} // namespace
