// Class templates and their instances: the parameters a template connects
// into its scope, template argument lists compared and binding their
// parameters, instances compared as types, and types that still name
// template parameters.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxdecl1.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "check/check.hpp"

#include <initializer_list>

namespace {

// Builds templates, formals and argument lists by hand and checks how parameters enter the name
// chains, how argument lists match, and how instances and types that name parameters compare.
// Comparing is not free of side effects: a parameter marked SK_ParamPending takes the value or
// type it is matched against and loses the mark, so the order of the checks inside a test matters.
// EqualType answers 18 for a match and 0 for none, while MatchTemplateArgList answers 1 or 0.
// Argument lists are chains of TemplateArg nodes linked by next, and the lists a test keeps for
// itself are released through Free.
class Templates : public SymTest {
protected:
    Type* I() { return CreateBaseType('i', 0); }
    Type* L() { return CreateBaseType('l', 0); }
    TemplateType* Template(const char* name)
    {
        return static_cast<TemplateType*>(Declared(new TemplateType(96, N(name), nullptr)));
    }
    // A list of type arguments.
    TemplateArg* Types(std::initializer_list<Type*> types)
    {
        // The loop always writes through the address of the link to fill next, so the arguments
        // keep their order and the head needs no special case. No types give a null list, but a
        // null type still gives a node, which is how tests start a list of formals.
        TemplateArg* head = nullptr;
        TemplateArg** at = &head;
        for (Type* t : types) {
            *at = new TemplateArg;
            (*at)->instanceType = t;
            at = &(*at)->next;
        }
        return head;
    }
    // One non-type argument: an integer of the type, with its text.
    TemplateArg* Value(unsigned long v, Type* type, const char* text = nullptr)
    {
        TemplateArg* a = new TemplateArg;
        a->instanceType = type;
        a->expr = CreateInteger(nullptr, 0, 1, v, type, 0);
        a->text = text;
        return a;
    }
    TemplateArg* Named(ConstVarName* param)
    {
        // The identifier refers to the parameter itself rather than to a name to look up, and the
        // argument's type is int whatever the parameter's own type is.
        TemplateArg* a = new TemplateArg;
        a->instanceType = I();
        a->expr = CreateIdentifier(nullptr, 0, 1, nullptr, nullptr, param);
        return a;
    }
    void Free(std::initializer_list<TemplateArg*> lists)
    {
        for (TemplateArg* a : lists)
            while (a) {
                // The link is read before its node is deleted. A null list, such as the empty one
                // in the pair table, passes through without effect.
                TemplateArg* next = a->next;
                delete a;
                a = next;
            }
    }
};

TEST_F(Templates, APlainClassHasNoTemplateParts)
{
    ClassType* c = DeclaredClass("Plain");
    EXPECT_EQ(c->TemplateArgs(), nullptr);
    EXPECT_EQ(c->ControllingClass(), nullptr);
    EXPECT_EQ(c->TemplateArgsConnected(), 0);
    EXPECT_FALSE(c->IsTemplateClass());
    // Reading the template parts of a plain class gives null or 0, but setting, connecting or
    // disconnecting them abandons the expression.
    EXPECT_TRUE(Abandons([&] { c->TemplateArgs(nullptr); }));
    EXPECT_TRUE(Abandons([&] { c->ConnectTemplateArgs(); }));
    EXPECT_TRUE(Abandons([&] { c->DisconnectTemplateArgs(); }));
    // An instance needs a class template as its scope.
    EXPECT_TRUE(Abandons([&] { TemplateClassType bad(72, N("bad"), c); }));
}

TEST_F(Templates, ParametersLeaveTheNameChainsWithTheLastConnection)
{
    TemplateType* t = Template("Stack");
    EXPECT_TRUE(t->IsTemplateControllingClass());
    TemplateTypeArg* p = new TemplateTypeArg(N("T"), t);
    AddType(p, t);
    ConstVarName* n = new ConstVarName(N("N"), t);
    n->kind |= SK_NonTypeParam;
    AddVar(n, t);
    // The single null entry makes a formal without an instance type; the lines below attach the
    // type parameter to it and append a second formal for the value parameter.
    t->formals = Types({nullptr});
    t->formals->formalType = p;
    t->formals->next = new TemplateArg;
    t->formals->next->formalValue = n;
    // The template counts as connected once before any explicit call, so the count runs 1, 2, 1, 0
    // through the calls below, and the names leave their chains only at 0.
    EXPECT_EQ(t->TemplateArgsConnected(), 1);
    t->ConnectTemplateArgs();   // connected twice now
    t->DisconnectTemplateArgs();
    EXPECT_NE(N("T")->typeChain, nullptr);
    t->DisconnectTemplateArgs();
    EXPECT_EQ(t->TemplateArgsConnected(), 0);
    EXPECT_EQ(N("T")->typeChain, nullptr);
    EXPECT_EQ(N("N")->varChain, nullptr);
    // At 0 the call is ignored instead of counting below zero; otherwise the connect that follows
    // could not bring the count back to 1.
    t->DisconnectTemplateArgs();   // nothing more to do
    t->ConnectTemplateArgs();
    EXPECT_EQ(t->TemplateArgsConnected(), 1);
    ASSERT_NE(FindType(N("T"), t), nullptr);
    // Reconnecting puts the same declarations back, so pointers to the parameters held elsewhere,
    // as in the formals list, still agree with what a lookup finds.
    EXPECT_EQ(FindType(N("T"), t)->TName(), p);
    ASSERT_NE(FindVar(N("N"), t), nullptr);
    EXPECT_EQ(FindVar(N("N"), t)->var, n);
}

struct ListCase {
    const char* what;
    int expected;
};

TEST_F(Templates, ArgumentListsMatchPairByPair)
{
    Type* ptr = CreatePtrType(I());
    // The address rows all carry the integer 0, so &x and &y can be told apart by their text
    // alone, while 16 and 17 have no text and differ by value. Length counts as well: one int
    // matches neither two ints nor a null list.
    struct Pair {
        TemplateArg* a;
        TemplateArg* b;
        int expected;
        const char* what;
    } pairs[] = {
        {Types({I()}), Types({I()}), 1, "same type"},
        {Types({I()}), Types({L()}), 0, "other type"},
        {Types({I()}), Types({I(), I()}), 0, "longer list"},
        {Types({I()}), nullptr, 0, "empty list"},
        {Value(16, I()), Value(16, I()), 1, "same value"},
        {Value(16, I()), Value(17, I()), 0, "other value"},
        {Value(16, I()), Types({I()}), 0, "value against type"},
        {Value(0, ptr, "&x"), Value(0, ptr, "&x"), 1, "same address text"},
        {Value(0, ptr, "&x"), Value(0, ptr, "&y"), 0, "other address text"},
        {Value(0, ptr, "&x"), Value(0, I()), 0, "address against integer"},
    };
    for (Pair& p : pairs)
        EXPECT_EQ(MatchTemplateArgList(p.a, p.b), p.expected) << p.what;
    // Each list appears once in the table, so freeing both sides of every row releases each node
    // once.
    for (Pair& p : pairs)
        Free({p.a, p.b});
}

TEST_F(Templates, AParameterOneSideNamesIsBound)
{
    ConstVarName* n = new ConstVarName(N("N"), nullptr);
    // The pending mark is what allows the match below to bind N instead of comparing it with a
    // known value.
    n->kind |= SK_NonTypeParam | SK_ParamPending;
    AddVar(n, nullptr);
    TemplateArg* param = Named(n);
    TemplateArg* five = Value(5, I(), "5");
    // A successful match has three effects: N loses its pending mark, becomes an integral constant
    // with value 5, and the argument that named it takes over the text of the other side.
    EXPECT_EQ(MatchTemplateArgList(param, five), 1);
    EXPECT_FALSE(n->kind & SK_ParamPending);
    EXPECT_TRUE(n->kind & SK_IntegralConst);
    EXPECT_EQ(n->value.integral, 5);
    EXPECT_STREQ(param->text, "5");
    // Bound, the parameter now stands for 5.
    TemplateArg* six = Value(6, I());
    // N now stands on the right and is no longer pending, so 6 is compared with 5 and the match
    // fails rather than binding N again.
    EXPECT_EQ(MatchTemplateArgList(six, param), 0);
    Free({param, five, six});
}

TEST_F(Templates, AnIntegralParameterTakesTheArgumentCutToItsWidth)
{
    // The value keeps the low bits of the parameter's type and is then read with its sign: 300 -
    // 256 = 44 for char, 200 - 256 = -56 for signed char, 70000 - 65536 = 4464 for short. An int
    // holds 300 unchanged.
    struct Case {
        Type* type;
        unsigned long value;
        int32_t bound;
    } cases[] = {
        {CreateBaseType('c', 0), 300, 44},
        {CreateBaseType('c', KWsigned), 200, -56},
        {CreateBaseType('s', 0), 70000, 4464},
        {I(), 300, 300},
    };
    for (const Case& c : cases) {
        // Every round adds another N to the same name chain; the checks use this pointer and never
        // look the name up.
        ConstVarName* n = new ConstVarName(N("N"), nullptr);
        n->type = c.type;
        n->kind |= SK_NonTypeParam | SK_ParamPending;
        AddVar(n, nullptr);
        TemplateArg* arg = Value(c.value, I(), "v");
        // The argument expression is checked first because BindNonTypeArg is called directly here,
        // without a list match before it.
        arg->expr->Semantic(0, arg->expr);
        BindNonTypeArg(n, arg);
        EXPECT_TRUE(n->kind & SK_IntegralConst) << c.value;
        EXPECT_EQ(n->value.integral, c.bound) << c.value;
        Free({arg});
    }
}

TEST_F(Templates, AnAddressParameterStandsForACopyOfTheArgument)
{
    VarName* x = new VarName(N("x"), nullptr);
    x->type = I();
    x->kind |= SK_Set;
    AddVar(x, nullptr);
    Type* ptr = CreatePtrType(I());
    ConstVarName* p = new ConstVarName(N("P"), nullptr);
    p->type = ptr;
    p->declLine = 9;
    // The parameter starts out marked as an integral constant so that the test can see the binding
    // take that mark away.
    p->kind |= SK_NonTypeParam | SK_IntegralConst;
    AddVar(p, nullptr);
    TemplateArg* arg = new TemplateArg;
    arg->instanceType = ptr;
    arg->expr = CreateAddressExpr(nullptr, 0, 1, CreateIdentifier(nullptr, 0, 1, nullptr, nullptr, x), 0);
    arg->expr->Semantic(0, arg->expr);
    arg->text = "&x";
    BindNonTypeArg(p, arg);
    EXPECT_FALSE(p->kind & SK_IntegralConst);
    ASSERT_NE(p->valueExpr.get(), nullptr);
    // The stored value is a separate node that carries the parameter's declaration line, 9, so it
    // does not depend on the argument freed at the end.
    EXPECT_NE(p->valueExpr.get(), arg->expr.get());
    EXPECT_EQ(p->valueExpr->line, 9);
    // The parameter named in an expression is a checked copy of &x.
    eIdentifier* id = new eIdentifier(nullptr, 0, 12, 1);
    id->name = N("P");
    eExprHandle use = id;
    // The check replaces the identifier in the handle by an address expression, so everything
    // after it goes through the handle and not through id. The result has the line of the use, 12,
    // and not the 9 of the stored value.
    use->Semantic(0, use);
    ASSERT_EQ(use->WhatAmI(), addressExpr);
    EXPECT_EQ(use->line, 12);
    EXPECT_EQ(use->type, ptr);
    EXPECT_TRUE(use->IsAddressConst());
    Free({arg});
}

TEST_F(Templates, InstancesOfOneTemplateCompareByTheirArguments)
{
    TemplateType* t = Template("Vec");
    // The three instances have different names, so equality of a and b can come only from their
    // template and arguments.
    TemplateClassType* a = new TemplateClassType(72, N("a"), t);
    TemplateClassType* b = new TemplateClassType(72, N("b"), t);
    TemplateClassType* c = new TemplateClassType(72, N("c"), t);
    EXPECT_EQ(a->ControllingClass(), t);
    EXPECT_TRUE(a->IsTemplateClass());
    // a and b get separate lists with equal contents; sharing one list would not show that the
    // arguments are compared.
    a->args = Types({I()});
    b->args = Types({I()});
    c->args = Types({L()});
    EXPECT_EQ(EqualType(a, b), 18);
    EXPECT_EQ(EqualType(a, c), 0);
    EXPECT_EQ(EqualType(a, DeclaredClass("Other")), 0);
    // A compiler-made class that stands for no parameter is compared as
    // any other class.
    EXPECT_EQ(EqualType(DataMemberStructure(), DeclaredClass("Q")), 0);
    delete a;
    delete b;
    delete c;
}

TEST_F(Templates, ImportedInstancesAreClassesOfTheirWholeName)
{
    sym::cls(sym::file, "5StackXTi_", 4);
    sym::cls(sym::file, "5StackXTl_", 4);
    Type* i1 = DemangleType("5StackXTi_", nullptr);
    Type* i2 = DemangleType("5StackXTi_", nullptr);
    Type* l = DemangleType("5StackXTl_", nullptr);
    ASSERT_NE(i1, nullptr);
    // The two results are compared as types, not as pointers, so the test does not require both
    // calls to return one object.
    EXPECT_EQ(EqualType(i1, i2), 18);
    EXPECT_EQ(EqualType(i1, l), 0);
    EXPECT_EQ(EqualType(CreatePtrType(i1), CreatePtrType(i2)), 18);
    EXPECT_EQ(EqualType(CreatePtrType(i1), CreatePtrType(l)), 0);
    // The class is entered under the whole encoded string, argument part included.
    EXPECT_NE(FindType(N("5StackXTi_"), nullptr), nullptr);
}

TEST_F(Templates, TypeParametersBindInEqualityAndResolve)
{
    TemplateTypeArg* p = new TemplateTypeArg(N("T"), nullptr);
    p->kind |= SK_ParamPending;
    TemplateTypeArg* q = new TemplateTypeArg(N("U"), nullptr);
    q->kind |= SK_ParamPending;
    AddType(p, nullptr);
    AddType(q, nullptr);
    // The pointer's subtype is int, but it is written through T. The type name decides: while T is
    // pending the pointer counts as unresolved although int itself is known.
    Type* ptrT = CreatePtrType(I(), p);
    EXPECT_EQ(CheckTypeResolved(nullptr, nullptr, p), 0);
    EXPECT_EQ(CheckTypeResolved(nullptr, ptrT, nullptr), 0);
    EXPECT_EQ(CheckTypeResolved(nullptr, CreatePtrType(L()), nullptr), 1);
    // Two unbound parameters compare by their values.
    p->binding = q->binding = 2;
    EXPECT_EQ(EqualType(nullptr, nullptr, 0, p, q), 18);
    q->binding = 3;
    EXPECT_EQ(EqualType(nullptr, nullptr, 0, p, q), 0);
    // Against a type, the parameter takes it.
    EXPECT_EQ(EqualType(nullptr, L(), 0, p, nullptr), 18);
    EXPECT_FALSE(p->kind & SK_ParamPending);
    EXPECT_EQ(p->type, L());
    EXPECT_EQ(EqualType(nullptr, I(), 0, p, nullptr), 0);
    // Bound, the pointer resolves, and in a slot its subtype is replaced.
    EXPECT_EQ(CheckTypeResolved(nullptr, ptrT, nullptr), 1);
    // Passing a slot lets the call change the type. The pointer was built over int and T is now
    // long, so the same pointer object ends up with long as its subtype.
    Type* slot = ptrT;
    EXPECT_EQ(CheckTypeResolved(&slot, nullptr, nullptr), 1);
    EXPECT_EQ(static_cast<PtrType*>(ptrT)->subtype, L());
    // An unbound parameter cannot take a type that names one.
    EXPECT_EQ(EqualType(nullptr, CreatePtrType(I(), q), 0, nullptr, nullptr), 0);
    TemplateTypeArg* r = new TemplateTypeArg(N("R"), nullptr);
    r->kind |= SK_ParamPending;
    AddType(r, nullptr);
    q->kind |= SK_ParamPending;
    EXPECT_EQ(EqualType(nullptr, CreateRefType(I(), q), 0, r, nullptr), 0);
    // A refused match leaves R pending, so a later comparison can still bind it.
    EXPECT_TRUE(r->kind & SK_ParamPending);
}

TEST_F(Templates, AnArrayBoundNamingAParameterTakesTheOtherDimension)
{
    ConstVarName* n = new ConstVarName(N("N"), nullptr);
    n->kind |= SK_NonTypeParam | SK_ParamPending;
    AddVar(n, nullptr);
    // The dimension is -1 because the size is known only through the bound expression, which names
    // N.
    ArrayType* byParam = CreateArrayType(I(), -1);
    byParam->bound = CreateIdentifier(nullptr, 0, 1, nullptr, nullptr, n);
    RetainNode(byParam->bound);
    ArrayType* four = CreateArrayType(I(), 4);
    // Equality binds N to the other array's dimension, 4, just as a match of argument lists would.
    EXPECT_EQ(EqualType(byParam, four), 18);
    EXPECT_FALSE(n->kind & SK_ParamPending);
    EXPECT_EQ(n->value.integral, 4);
    // Against a bound written as an expression: no match.
    n->kind |= SK_ParamPending;
    ArrayType* written = CreateArrayType(I(), 4);
    written->bound = CreateInteger(nullptr, 0, 1, 4, I(), 0);
    RetainNode(written->bound);
    EXPECT_EQ(EqualType(byParam, written), 0);
}

TEST_F(Templates, AQualifiedParameterAddsItsQualifiers)
{
    // volatile T with T bound to const int is const volatile int.
    TemplateTypeArg* t = new TemplateTypeArg(N("T"), nullptr);
    AddType(t, nullptr);
    t->type = CreateQualType(I(), T_Const);
    // Qualifying an already qualified type builds on the plain type below with the new flags
    // alone, so this is volatile int by itself. The const is reachable only through T and has to
    // be added during the comparison.
    Type* viaT = CreateQualType(t->type, T_Volatile, t);
    EXPECT_EQ(EqualType(viaT, CreateQualType(I(), T_Const | T_Volatile)), 18);
    EXPECT_EQ(EqualType(viaT, CreateQualType(I(), T_Volatile)), 0);
    // Still unbound, the parameter adds nothing.
    t->kind |= SK_ParamPending;
    // T still has const int as its type, but the pending mark hides it. That leaves volatile
    // against const volatile, so the comparison that gave 18 above now gives 0.
    EXPECT_EQ(EqualType(viaT, CreateQualType(I(), T_Const | T_Volatile)), 0);
}

TEST_F(Templates, FormalsAreBoundWhileAnInstanceIsProcessed)
{
    TemplateType* t = Template("Pair");
    TemplateTypeArg* p = new TemplateTypeArg(N("T"), t);
    p->kind |= SK_ParamPending;
    AddType(p, t);
    t->formals = Types({nullptr});
    t->formals->formalType = p;
    TemplateClassType* a = new TemplateClassType(72, N("a"), t);
    TemplateClassType* b = new TemplateClassType(72, N("b"), t);
    a->args = Types({I()});
    b->args = Types({L()});
    // Each call binds the formals to one instance and stacks it, so T goes from int to long and,
    // as the instances are restored in reverse order, back to int.
    InstantiateClassTemplateArgs(a);
    EXPECT_EQ(p->type, I());
    EXPECT_FALSE(p->kind & SK_ParamPending);
    InstantiateClassTemplateArgs(b);
    EXPECT_EQ(p->type, L());
    RestoreClassTemplateArgs(b);
    EXPECT_EQ(p->type, I());   // the older instance again
    RestoreClassTemplateArgs(a);
    EXPECT_EQ(t->PrevTemplateClass(), nullptr);
    // An instance with more arguments than the template has formals.
    TemplateClassType* c = new TemplateClassType(72, N("c"), t);
    c->args = Types({I(), I()});
    EXPECT_TRUE(Abandons([&] { InstantiateClassTemplateArgs(c); }));
    // The failed call had already stacked its entry and never reached a restore. The entry is
    // unlinked by hand, reading its next link before it is deleted, so the template does not keep
    // a stale instance.
    StackedTemplateClass* left = t->PrevTemplateClass();
    t->PrevTemplateClass(left->next);
    delete left;
    delete a;
    delete b;
    delete c;
}

TEST_F(Templates, TheInstanceWhoseArgumentTextsFit)
{
    TemplateType* t = Template("Opt");
    // All arguments have type int, so the instances differ only in their texts. Each one is
    // declared inside the template, where the search can find it.
    auto instance = [&](const char* name, std::initializer_list<const char*> texts) {
        TemplateClassType* c = new TemplateClassType(72, N(name), t);
        TemplateArg** at = &c->args;
        for (const char* x : texts) {
            *at = Types({I()});
            (*at)->text = x;
            at = &(*at)->next;
        }
        Declared(c, t);
        return c;
    };
    TemplateClassType* wanted = instance("w", {"int", "5"});
    // Only instances with the low bit of flagBytes[2] set are candidates, and none has it yet, so
    // the template itself comes back. One fitting candidate is returned as such, and several give
    // null.
    EXPECT_EQ(MatchTemplateAlign(wanted, t), t);   // nothing to fit
    TemplateClassType* any = instance("any", {"*", "5"});
    any->flagBytes[2] |= 0x1;
    // The text * fits any argument, here int, while 5 has to agree literally.
    EXPECT_EQ(MatchTemplateAlign(wanted, t), any);
    TemplateClassType* exact = instance("exact", {"int", "5"});
    exact->flagBytes[2] |= 0x1;
    EXPECT_EQ(MatchTemplateAlign(wanted, t), nullptr);   // two fit
    TemplateClassType* other = instance("other", {"int", "6"});
    other->flagBytes[2] |= 0x1;
    // Clearing the bit takes exact out of the search although its texts still fit. The 6 of other
    // does not fit 5, which leaves the wildcard instance as the single answer.
    exact->flagBytes[2] &= ~0x1;
    EXPECT_EQ(MatchTemplateAlign(wanted, t), any);
}

} // namespace
