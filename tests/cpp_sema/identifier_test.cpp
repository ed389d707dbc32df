// Identifier resolution over the scripted engine bridge: locals, names
// that are both a variable and a type, members through `this` and as
// designators, bases, functions and their addresses, enumerators,
// references, unknown names and destructor names, functions known from a
// block, and constants standing for their value expression.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "base/msgtext.hpp"
#include "parse/enodes.hpp"
#include "sema/identifier.hpp"

#include <memory>

namespace {

// Resolves names against symbols from two sources: those scripted through sym, which the bridge
// supplies on lookup, and those entered directly with Declare or AddVar. Id builds an unchecked
// identifier for a scope, and Check runs Semantic and returns whatever node then stands in the
// handle: the identifier, an arrow, an address, an indirection or a literal. The flags given to
// Check describe the context of use and decide between these forms. Errors leave the node without
// a type and a number in sym::messages, repeated ones being held back until NextExpression.
class Names : public SymTest {
protected:
    eExprHandle Id(const char* text, PgmObject* scope, uint32_t extra = 0)
    {
        eIdentifier* id = new eIdentifier(scope, 0, 7, 3);
        id->name = N(text);
        id->SetFlag(extra);
        return eExprHandle(id);
    }
    eExprHandle Check(eExprHandle h, long flags = 0)
    {
        h->Semantic(flags, h);
        return h;
    }
    // Uses EXPECT because the fatal ASSERT macros need a function returning void. After a mismatch
    // the cast still goes ahead, so that failure should be looked at first.
    eIdentifier* AsId(const eExprHandle& h)
    {
        EXPECT_EQ(h->WhatAmI(), identifierExpr);
        return static_cast<eIdentifier*>(h.get());
    }
    // Enters a variable without the scripted engine. A null scope stands for file scope, and
    // SK_Set marks the variable as already having a value.
    VarName* Declare(const char* text, Type* t, PgmObject* scope)
    {
        VarName* v = new VarName(N(text), scope);
        v->type = t;
        v->kind |= SK_Set;
        AddVar(v, scope);
        return v;
    }
    // A class X of 12 bytes with a data member m at 4, and a block of one
    // of its member functions whose `this` points to X.
    ClassType* MemberFunction(CompoundStatement*& body)
    {
        ScopeRecord* x = sym::cls(sym::file, "X", 12);
        sym::var(*x, "m", "i", 4);
        ScopeRecord* rec = sym::block(*x);
        sym::var(*rec, "this", "P1X");
        ClassType* cls = static_cast<ClassType*>(DemangleType("1X", nullptr));
        body = Block(rec, cls);
        body->memberFuncBlock = body;
        return cls;
    }
};

TEST_F(Names, LocalsOfTheCurrentFunction)
{
    ScopeRecord* rec = sym::block(sym::file);
    sym::var(*rec, "k", "i");
    CompoundStatement* outer = Block(rec);
    CompoundStatement* inner = Block(sym::block(*rec), outer);
    // Ties the nested block to its function, so that k, found in the outer block, counts as a
    // local of the function being compiled.
    inner->funcBlock = outer;
    Declare("c", CreateQualType(CreateBaseType('i', 0), T_Const), outer);
    eExprHandle k = Check(Id("k", inner));
    eIdentifier* id = AsId(k);
    ASSERT_NE(id->type, nullptr);
    EXPECT_TRUE(id->IsLvalue());
    EXPECT_TRUE(id->HasStorage());
    EXPECT_TRUE(id->IsModifiable());
    EXPECT_TRUE(id->TestFlag(EF_IsLocalOfCurrentFunction));
    // The found scope becomes the node's exact scope.
    EXPECT_TRUE(id->TestFlag(EF_ExactScopeLookup));
    // The search began in the inner block, but the node records the block where the name was
    // found.
    EXPECT_EQ(id->idScope.get(), outer);
    eExprHandle c = Check(Id("c", inner));
    EXPECT_TRUE(c->IsLvalue());
    EXPECT_FALSE(c->IsModifiable());
    // The address of a local marks it.
    eExprHandle taken = Check(Id("k", inner), CX_AddressOfOperand);
    EXPECT_TRUE(taken->TestFlag(EF_AddressTaken));
    // The mark goes on the variable as well as on the node, so it outlasts this one use.
    EXPECT_TRUE(AsId(taken)->var->kind & SK_AddressTaken);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Names, VariablesComeBeforeTypesAndATypeIsNoValue)
{
    sym::var(sym::file, "both", "i");
    sym::typedefName(sym::file, "both", "c");
    sym::typedefName(sym::file, "onlyType", "c");
    eExprHandle both = Check(Id("both", nullptr));
    ASSERT_NE(both->type, nullptr);
    // The variable is int and the typedef char, so the type shows which of the two was chosen.
    EXPECT_EQ(both->type, CreateBaseType('i', 0));
    eExprHandle type = Check(Id("onlyType", nullptr));
    EXPECT_EQ(type->type, nullptr);
    EXPECT_EQ(sym::messages, (std::vector<int>{3046}));
}

TEST_F(Names, UnknownNamesAreReportedOncePerExpression)
{
    eExprHandle a = Check(Id("nowhere", nullptr));
    eExprHandle b = Check(Id("nowhere", nullptr));
    EXPECT_EQ(a->type, nullptr);
    EXPECT_EQ(b->type, nullptr);
    EXPECT_EQ(sym::messages, (std::vector<int>{3013}));
    // Starts a new expression, after which the same unknown name is reported again.
    NextExpression();
    eExprHandle c = Check(Id("nowhere", nullptr));
    EXPECT_EQ(sym::messages, (std::vector<int>{3013, 3013}));
}

TEST_F(Names, MembersThroughThisAndAsDesignators)
{
    CompoundStatement* body = nullptr;
    ClassType* cls = MemberFunction(body);
    eExprHandle m = Check(Id("m", body));
    ASSERT_EQ(m->WhatAmI(), arrowExpr);
    ASSERT_NE(m->type, nullptr);
    EXPECT_EQ(m->type->Unqualify(), CreateBaseType('i', 0));
    auto* arrow = static_cast<ePtrQualExpr*>(m.get());
    // A bare m is rewritten as this->m, with the identifier kept as the right operand.
    EXPECT_EQ(arrow->lhs->WhatAmI(), thisPtrExpr);
    EXPECT_EQ(AsId(arrow->rhs)->var->name, N("m"));
    // X::m under address-of or sizeof stays a member designator.
    eExprHandle q = Id("m", cls, EF_ExactScopeLookup | EF_IsExplicitlyQualified);
    // The scope of a qualified name is the class, which does not say where the name is used, so
    // the enclosing block has to be given separately.
    q->owner = body;
    q = Check(q, CX_NoValueLoad | CX_AddressOfOperand);
    ASSERT_EQ(q->WhatAmI(), identifierExpr);
    // Comparing against the mask itself demands all three bits; a plain test for nonzero would
    // pass with just one of them.
    EXPECT_EQ(q->flags & 0x40000c0u, 0x40000c0u);
    // Outside a member function the member has no object.
    NextExpression();
    sym::var(*sym::block(sym::file), "unused", "i");
    ClassType* again = static_cast<ClassType*>(DemangleType("1X", nullptr));
    CompoundStatement* plain = Block(sym::block(sym::file));
    eExprHandle outside = Id("m", again, EF_ExactScopeLookup | EF_IsExplicitlyQualified);
    // This block belongs to no member function, so there is no `this` to supply the object, and
    // without a designator context the use is an error.
    outside->owner = plain;
    Check(outside);
    EXPECT_EQ(sym::messages, (std::vector<int>{3078}));
}

TEST_F(Names, MembersOfBases)
{
    ScopeRecord* v = sym::cls(sym::file, "V", 4);
    sym::var(*v, "vm", "i", 0);
    ScopeRecord* b = sym::cls(sym::file, "B", 4);
    sym::var(*b, "bm", "i", 0);
    ScopeRecord* d = sym::cls(sym::file, "D", 24);
    sym::base(*d, *b, 8);
    sym::base(*d, *v, 12, true);
    ClassType* cls = static_cast<ClassType*>(DemangleType("1D", nullptr));
    // The designator context keeps the result an identifier. A plain use would need an object to
    // work on.
    long designator = CX_NoValueLoad | CX_AddressOfOperand;
    uint32_t qualified = EF_ExactScopeLookup | EF_IsExplicitlyQualified;
    eExprHandle viaBase = Check(Id("bm", cls, qualified), designator);
    eExprHandle viaVirtual = Check(Id("vm", cls, qualified), designator);
    // The member lies at 0 within B and B lies at 8 within D, so the 8 is the offset of the base
    // subobject alone.
    EXPECT_EQ(AsId(viaBase)->baseOffset, 8);
    EXPECT_FALSE(viaBase->TestFlag(EF_ViaVirtualBase));
    // A virtual base has no fixed place for all derived objects, so the path is marked with a
    // flag.
    EXPECT_TRUE(viaVirtual->TestFlag(EF_ViaVirtualBase));
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Names, FunctionsDecayToTheirAddress)
{
    FuncType* ft = CreateFuncType(CreateBaseType('i', 0));
    Declare("f", ft, nullptr);
    Declare("main", ft, nullptr);
    eExprHandle f = Check(Id("f", nullptr));
    ASSERT_EQ(f->WhatAmI(), addressExpr);
    // The address node counts as marked but not as generated, although the source had no address
    // operator.
    EXPECT_TRUE(f->IsMarkedAddress());
    EXPECT_TRUE(f->IsAddressConst());
    EXPECT_FALSE(f->IsGenerated());
    EXPECT_EQ(f->ExprOperand()->WhatAmI(), identifierExpr);
    // As the callee of a call, the function keeps its own type and no address node is put around
    // it.
    eExprHandle called = Check(Id("f", nullptr), CX_CalleeName);
    EXPECT_EQ(called->WhatAmI(), identifierExpr);
    EXPECT_EQ(called->type, ft);
    EXPECT_TRUE(called->IsAddressConst());
    eExprHandle m = Check(Id("main", nullptr));
    // Even outside a call, main stays a plain identifier and carries a flag of its own, so its
    // address is not formed here.
    EXPECT_EQ(m->WhatAmI(), identifierExpr);
    EXPECT_TRUE(m->TestFlag(EF_NamesMain));
    EXPECT_FALSE(m->IsModifiable());
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Names, FunctionsKnownFromABlockReportTheirNameOnce)
{
    FuncType* ft = CreateFuncType(CreateBaseType('i', 0));
    // Returns both the function and its link in the scope chain, because each can carry its own
    // mark asking for a report.
    auto declare = [&](const char* text) {
        auto* f = new NonVirtualFuncName(N(text), nullptr);
        f->type = ft;
        f->SetPendingReport(true);
        return std::make_pair(f, AddVar(f, nullptr));
    };
    NonVirtualFuncName* f = declare("f").first;
    eExprHandle first = Check(Id("f", nullptr), CX_CalleeName);
    EXPECT_EQ(first->type, ft);
    // The first use reports the name and clears the mark, so the second use resolves to the same
    // type in silence.
    EXPECT_FALSE(f->PendingReport());
    eExprHandle second = Check(Id("f", nullptr), CX_CalleeName);
    EXPECT_EQ(second->type, ft);
    EXPECT_EQ(sym::messages, (std::vector<int>{3013}));
    // A link of a closed block reports the name; the function's own mark
    // adds no second report.
    auto [g, gLink] = declare("g");
    gLink->flagByte |= ScopeChain::kBlockEndMark;
    Check(Id("g", nullptr, EF_ExactScopeLookup), CX_CalleeName);
    // Both marks were set but just one message is added. Both must be cleared together, or a later
    // use would report the name again.
    EXPECT_EQ(sym::messages, (std::vector<int>{3013, 3013}));
    EXPECT_FALSE(g->PendingReport());
    EXPECT_FALSE(gLink->BlockEndMark());
}

TEST_F(Names, ConstantsWithAValueExpressionStandForACopyOfIt)
{
    Type* i = CreateBaseType('i', 0);
    auto constant = [&](const char* text, int32_t value) {
        auto* c = new ConstVarName(N(text), nullptr);
        c->type = CreateQualType(i, T_Const);
        c->kind |= SK_Set;
        eInteger* lit = new eInteger(nullptr, 0, 2, 1);
        lit->type = i;
        lit->value = value;
        c->valueExpr = lit;
        AddVar(c, nullptr);
        return c;
    };
    ConstVarName* k = constant("k", 42);
    eExprHandle use = Check(Id("k", nullptr));
    ASSERT_EQ(use->WhatAmI(), integerExpr);
    EXPECT_NE(use.get(), k->valueExpr.get());
    EXPECT_EQ(use->line, 7);
    EXPECT_EQ(use->type, i);
    EXPECT_TRUE(use->IsArithmeticConst());
    EXPECT_EQ(use->EvalLong(), 42);
    // A constant whose value is not to be substituted stays a name.
    ConstVarName* pending = constant("p", 5);
    // This mark blocks the substitution even though a value expression is present.
    pending->kind |= SK_ParamPending;
    eExprHandle kept = Check(Id("p", nullptr));
    EXPECT_EQ(kept->WhatAmI(), identifierExpr);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Names, EnumeratorsAreConstantsOfTheirEnumeration)
{
    // The enumerators refer to the enumeration by plain pointer, so this owner must live until the
    // checks below are done.
    std::unique_ptr<EnumType> owned(new EnumType);
    EnumType* e = owned.get();
    e->letter = 'i';
    auto enumerator = [&](const char* text, int32_t value) {
        EnumeratorType* t = new EnumeratorType;
        t->enumeration = e;
        t->value = value;
        t->name = N(text);
        Declare(text, t, nullptr);
    };
    enumerator("red", 0);
    enumerator("blue", 7);
    eExprHandle red = Check(Id("red", nullptr));
    eExprHandle blue = Check(Id("blue", nullptr));
    // The name is declared with an EnumeratorType, but an expression using it has the type of the
    // enumeration.
    EXPECT_EQ(red->type, e);
    EXPECT_TRUE(red->IsArithmeticConst());
    EXPECT_TRUE(red->IsZeroConst());
    EXPECT_FALSE(red->IsLvalue());
    EXPECT_FALSE(blue->IsZeroConst());
    EXPECT_EQ(blue->EvalLong(), 7);
    EXPECT_EQ(blue->EvalLongDouble(), 7.0L);
    EXPECT_EQ(blue->ExtractOrigThisType(), e);
}

TEST_F(Names, ReferencesBecomeIndirections)
{
    Type* i = CreateBaseType('i', 0);
    Declare("r", CreateRefType(i), nullptr);
    eExprHandle r = Check(Id("r", nullptr));
    ASSERT_EQ(r->WhatAmI(), indirectExpr);
    EXPECT_EQ(r->type, i);
    ASSERT_NE(r->ExprOperand()->type, nullptr);
    // A reference is handled as a pointer that is followed implicitly: the operand becomes a
    // pointer, and the indirection around it has the referenced type int.
    EXPECT_TRUE(r->ExprOperand()->type->IsPtr());
    eExprHandle kept = Check(Id("r", nullptr), CX_KeepReference);
    EXPECT_EQ(kept->WhatAmI(), identifierExpr);
    EXPECT_TRUE(kept->type->IsRefType());
}

TEST_F(Names, DestructorNames)
{
    CompoundStatement* body = nullptr;
    MemberFunction(body);
    eExprHandle dtor = Check(Id("X", body, EF_IsDestructorName), CX_CalleeName);
    eIdentifier* id = AsId(dtor);
    // The class name written after ~ is replaced by the internal operator name. The destructor
    // flag is cleared at the same time, as the node now names an ordinary member.
    EXPECT_EQ(id->name, OpName(152, nullptr));
    EXPECT_TRUE(id->TestFlag(EF_HasPresetType));
    EXPECT_FALSE(id->TestFlag(EF_IsDestructorName));
    EXPECT_TRUE(sym::messages.empty());
    // ~Y of an unrelated type outside a call.
    eExprHandle other = Check(Id("Y", body, EF_IsDestructorName));
    // Y is neither the class of the current function nor a known type, so the name fails like any
    // other unknown one.
    EXPECT_EQ(other->type, nullptr);
    EXPECT_EQ(sym::messages, (std::vector<int>{3013}));
}

TEST_F(Names, MembersOfEnclosingClasses)
{
    ClassType* outer = DeclaredClass("Outer");
    ClassType* inner = DeclaredClass("Inner", outer);
    VarName* a = Declare("a", CreateBaseType('i', 0), outer);
    Declare("a", CreateBaseType('i', 0), nullptr);
    int count = 0;
    ScopeChain* found[5] = {};
    // The chain links every declaration of the name a. Searching from Inner has to go out to Outer
    // and count its member, while the variable at file scope is passed over because it belongs to
    // no class.
    IsUnqualifiedMember(N("a")->varChain, inner, count, found);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(found[0]->Sym(), a);
}

} // namespace
