// Function declarations beyond the first variant: overriding the virtual
// functions of bases, functions declared in blocks, friends, default
// arguments given by redeclarations, and the marks and records a
// declaration leaves.
#include "declfixture.hpp"

#include "cxxobj.hpp"
#include "base/diag.hpp"
#include "base/options.hpp"
#include "base/xref.hpp"
#include "check/check.hpp"
#include "decl/funcsem.hpp"
#include "sym/overrides.hpp"

namespace {

// Fixture that builds class hierarchies by hand. A test links the classes with derive, enters the
// base function with inherit and then declares the overrider, in that order, because the
// declaration looks for the function it overrides among the entries already there.
class FunctionDeclarations : public NameDeclarations {
protected:
    void SetUp() override
    {
        NameDeclarations::SetUp();
        i = globStruct.intType;
    }
    // `derived` gets `base` as its last direct base.
    static void derive(ClassType* derived, ClassType* base)
    {
        // The walk below goes over the addresses of the next pointers, so an empty list needs no
        // special case: at then still points to derived->bases. It relies on a new BaseClass
        // having a null next.
        BaseClass* b = new BaseClass;
        b->base = base;
        BaseClass** at = &derived->bases;
        while (*at)
            at = &(*at)->next;
        *at = b;
    }
    // The member `f` of a base seen from `derived`, as lookup through the
    // bases enters it.
    static void inherit(ClassType* derived, VarName* f)
    {
        // Linking the classes alone leaves no entry in the derived scope, so the tests make one
        // here before they declare the overrider.
        AddVar(f, nullptr, derived, 0, V_INHERITED);
    }
    // A member function of the class; virtual when asked.
    VirtualFuncName* member(ClassType* cls, const char* name, Type* t, bool isVirtual)
    {
        // The result is null both when the declaration fails and when the function turns out not
        // to be virtual. An overrider declared without SF_Virtual still comes back, since the
        // match makes it virtual.
        VarName* v = declare(name, t, isVirtual ? uint32_t(SF_Virtual) : 0u, 0, cls);
        return v && v->IsVirtual() ? static_cast<VirtualFuncName*>(v) : nullptr;
    }
    Type* i = nullptr;
};

TEST_F(FunctionDeclarations, MatchingMembersOverrideTheVirtualsOfTheirBases)
{
    ClassType* b = makeClass("B");
    ClassType* d = makeClass("D");
    ClassType* c = makeClass("C");
    derive(d, b);
    derive(c, d);
    VirtualFuncName* bf = member(b, "f", function(i, {i}), true);
    ASSERT_NE(bf, nullptr);
    // The first virtual function of a class gets number 1; an overrider takes over the number of
    // the function it overrides, as df does below.
    EXPECT_EQ(bf->declOrder, 1);
    // Declaring a virtual function leaves its marks on the class too, and all bits of the mask
    // have to be there.
    EXPECT_EQ(b->classFlags & 0x100d000, 0x100d000u);
    inherit(d, bf);
    // Without `virtual` the matching declaration overrides all the same.
    VirtualFuncName* df = member(d, "f", function(i, {i}), false);
    ASSERT_NE(df, nullptr);
    // The entry made by inherit now leads to D's own function instead of B's.
    EXPECT_EQ(FindVar(N("f"), d)->Var(), df);
    EXPECT_TRUE(df->overrides->Contains(bf));
    // First places the set's cursor, which CurrentData then reads. The data kept with an
    // overridden function is the class it belongs to.
    df->overrides->First();
    EXPECT_EQ(df->overrides->CurrentData(), b);
    EXPECT_EQ(df->declOrder, 1);
    // Another parameter list is a new function, not an override.
    Type* t = function(i, {CreateBaseType('c', 0)});
    // Declared directly and not through member, which would return null for a function that is not
    // virtual.
    VarName* other = declare("f", t, 0, 0, d);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->IsVirtual());
    // One level further down the overrider takes over what D's function
    // overrides, not D's function itself.
    inherit(c, df);
    VirtualFuncName* cf = member(c, "f", function(i, {i}), false);
    ASSERT_NE(cf, nullptr);
    EXPECT_TRUE(cf->overrides->Contains(bf));
    EXPECT_FALSE(cf->overrides->Contains(df));
    EXPECT_TRUE(numbers().empty());
}

TEST_F(FunctionDeclarations, OverridersWithOtherReturnTypesAreFinalOverriders)
{
    ClassType* b = makeClass("B");
    ClassType* d = makeClass("D");
    derive(d, b);
    // Both functions return B*. Their overriders in D return D*, which is allowed but needs the
    // result adjusted, so they are recorded apart from the plain overrides.
    VirtualFuncName* bg = member(b, "g", function(CreatePtrType(b), {}), true);
    VirtualFuncName* bh = member(b, "h", function(CreatePtrType(b), {}), true);
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(bh, nullptr);
    // The second virtual function of B gets the next number.
    EXPECT_EQ(bh->declOrder, 2);
    inherit(d, bg);
    inherit(d, bh);
    VirtualFuncName* dg = member(d, "g", function(CreatePtrType(d), {}), false);
    ASSERT_NE(dg, nullptr);
    // The two sets exclude each other here: with another return type bg goes into finalOverriders
    // and stays out of overrides.
    EXPECT_TRUE(dg->finalOverriders->Contains(bg));
    EXPECT_FALSE(dg->overrides->Contains(bg));
    // One level down the overrider takes over D's final overriders too.
    ClassType* c = makeClass("C");
    derive(c, d);
    inherit(c, dg);
    VirtualFuncName* cg = member(c, "g", function(CreatePtrType(c), {}), false);
    ASSERT_NE(cg, nullptr);
    // Unlike a plain overrider, which was left out one level further down in the test before, dg
    // itself is entered along with the function it overrides.
    EXPECT_TRUE(cg->finalOverriders->Contains(dg));
    EXPECT_TRUE(cg->finalOverriders->Contains(bg));
    EXPECT_TRUE(numbers().empty());
    // A result class with several bases cannot be adjusted.
    d->classFlags |= 0x40000000;
    member(d, "h", function(CreatePtrType(d), {}), false);
    EXPECT_EQ(numbers(), std::vector<int>{3403});
}

TEST_F(FunctionDeclarations, StaticOverridersAreReported)
{
    ClassType* b = makeClass("B");
    ClassType* d = makeClass("D");
    derive(d, b);
    VirtualFuncName* bf = member(b, "f", function(i, {i}), true);
    ASSERT_NE(bf, nullptr);
    inherit(d, bf);
    // Name and parameters match B's virtual function, but the storage class is static. The
    // declaration is reported and still yields a virtual function.
    Type* t = function(i, {i});
    VarName* df = declare("f", t, 0, ST_Static, d);
    ASSERT_NE(df, nullptr);
    EXPECT_TRUE(df->IsVirtual());
    EXPECT_EQ(numbers(), std::vector<int>{3025});
}

TEST_F(FunctionDeclarations, BlockFunctionsDenoteFileScopeFunctions)
{
    CompoundStatement* block = new CompoundStatement(nullptr);
    // The handle keeps the block alive while the function declared in it refers to it.
    PgmObjectHandle hold = block;
    Type* t = function(i, {i});
    VarName* local = declare("f", t, 0, 0, block);
    ASSERT_NE(local, nullptr);
    // The block gets an object of its own, whose globalFunc leads to a file scope function that
    // the same declaration has created.
    auto* l = dynamic_cast<LocalGlobalFuncName*>(local);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->globalFunc, nullptr);
    FuncName* global = l->globalFunc;
    EXPECT_EQ(global->storageToken, ST_Extern);
    EXPECT_TRUE(global->funcFlags1 & FN_BlockOnly);
    EXPECT_FALSE(l->funcFlags1 & FN_BlockOnly);
    VarChain* link = FindVar(N("f"), nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Var(), global);
    // The entry exists at file scope but carries bit 0x1 as long as blocks alone have declared the
    // function. The bit goes together with FN_BlockOnly on the function, and both are cleared
    // below.
    EXPECT_TRUE(link->flagByte & 0x1);
    // A second block's declaration denotes the same function.
    CompoundStatement* other = new CompoundStatement(nullptr);
    PgmObjectHandle holdOther = other;
    t = function(i, {i});
    auto* l2 = dynamic_cast<LocalGlobalFuncName*>(declare("f", t, 0, 0, other));
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->globalFunc, global);
    // The file scope's own declaration finds it and makes it visible.
    t = function(i, {i});
    // The file scope declaration returns the existing object and does not make a second one, so
    // what the blocks refer to stays valid. The entry found earlier also stays in place and just
    // loses its bit.
    EXPECT_EQ(declare("f", t), global);
    EXPECT_FALSE(link->flagByte & 0x1);
    EXPECT_FALSE(global->funcFlags1 & FN_BlockOnly);
    EXPECT_TRUE(numbers().empty());
}

TEST_F(FunctionDeclarations, FriendsAreMarkedAndReportedInClassScopes)
{
    ClassType* c = makeClass("C");
    Type* t = function(i, {});
    VarName* g = declare("g", t, SF_Friend, 0, c);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->kind & SK_FriendName);
    // The friend is declared with C as its scope, yet it belongs to the file scope, which a null
    // scope stands for.
    EXPECT_EQ(g->scope, nullptr);
    EXPECT_TRUE(numbers().empty());
    // The message needs both conditions: the category switched on and a class as the scope. The
    // mark is set in all three cases.
    const struct {
        PgmObject* scope;
        uint8_t info;
        std::vector<int> numbers;
    } cases[] = {
        {c, 0, {}},
        {c, 1, {3253}},
        {nullptr, 1, {}},
    };
    for (const auto& k : cases) {
        bridge::reported.clear();
        Options.optInfo->category[0] = k.info;
        // A fresh variable per case, so that the mark can only come from this call.
        VarName v(N("h"), nullptr);
        FriendIntroducesName("h", &v, k.scope, 1, 7);
        EXPECT_TRUE(v.kind & SK_FriendName);
        EXPECT_EQ(numbers(), k.numbers) << int(k.info);
    }
    // The options are global; left at 1, the category would let later declarations report as well.
    Options.optInfo->category[0] = 0;
}

TEST_F(FunctionDeclarations, RedeclarationsAddDefaultArguments)
{
    // Builds int f(int = value). The initialiser sits in an argument type of its own class, which
    // AddArg appends to the function type.
    auto withDefault = [&](long value) {
        FuncType* f = CreateFuncType(i);
        ArgTypeWithInit* a = new ArgTypeWithInit;
        a->type = i;
        a->init = CreateInteger(nullptr, 1, 7, static_cast<unsigned long>(value), i, 0);
        f->AddArg(a);
        return static_cast<Type*>(f);
    };
    Type* t = function(i, {i});
    VarName* f = declare("f", t);
    ASSERT_NE(f, nullptr);
    t = withDefault(2);
    // The redeclaration returns the first object, so the default has to be merged into that
    // object's type.
    EXPECT_EQ(declare("f", t), f);
    auto* ft = static_cast<FuncType*>(f->type);
    ASSERT_NE(ft->args, nullptr);
    EXPECT_TRUE(ft->args->HasDefault());
    // The one parameter now has a default, so a call needs no argument: the count is 0 for int
    // f(int = 2).
    EXPECT_EQ(ft->requiredCount, 0);
    EXPECT_TRUE(numbers().empty());
    // A default given twice.
    t = withDefault(3);
    declare("f", t);
    EXPECT_EQ(numbers(), std::vector<int>{3069});
}

TEST_F(FunctionDeclarations, DeclarationsLeaveTheirMarksAndRecords)
{
    ClassType* c = makeClass("C");
    c->flagBytes[2] |= 0x2;   // an exported class
    Type* t = function(i, {});
    VarName* m = declare("m", t, 0, 0, c);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->kind & SK_Exported);
    // A member new here is kept beyond the class body.
    EXPECT_TRUE(m->DoNotDestroy());
    bool listed = false;
    // The list runs over the members of all classes through globalNext, so the member is searched
    // for and not expected at the head.
    for (ScopeChain* l = globStruct.globClassMem; l; l = l->globalNext)
        listed = listed || l->Sym() == m;
    EXPECT_TRUE(listed);
    // A conversion function is marked as one.
    adjust = [&](IdDeclarator& id) { id.conversionType = i; };
    t = function(i, {});
    VarName* conv = declare("__opi", t, 0, 0, c);
    adjust = nullptr;
    ASSERT_NE(conv, nullptr);
    EXPECT_TRUE(static_cast<FuncName*>(conv)->funcFlags1 & FN_ConversionFunc);
    // With cross-referencing on, a declaration is recorded.
    globStruct.crossReference = 1;
    Options.optXref = 1;
    // Deliberately another kind than the one expected below: the record must say XR_Declaration
    // whatever was set before.
    xrefKind = XR_Definition;
    t = function(i, {});
    VarName* x = declare("x", t);
    // Both switches go off before the assertions, since a failing ASSERT leaves the test at once
    // and would otherwise keep them on.
    globStruct.crossReference = 0;
    Options.optXref = 0;
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->xref, nullptr);
    ASSERT_NE(x->xref->refs, nullptr);
    EXPECT_EQ(x->xref->refs->type, XR_Declaration);
    EXPECT_EQ(x->xref->refs->line, 7);
    ResetXref();
    // The records are gone after the reset, so the variable must not go on pointing at them.
    x->xref = nullptr;
}

TEST_F(FunctionDeclarations, MembersOfBlockClassesAreKeptWithTheFunctionBody)
{
    CompoundStatement* body = new CompoundStatement(nullptr);
    PgmObjectHandle hold = body;
    // The block is the scope of the class, which makes it a local class. Its member functions are
    // therefore listed in the block's memberFuncs.
    ClassType* local = new ClassType(64, N("L"), body);
    local->classFlags |= CF_Defined;
    Type* t = function(i, {});
    VarName* m = declare("m", t, 0, 0, local);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(body->memberFuncs, nullptr);
    EXPECT_EQ(body->memberFuncs->Sym(), m);
    EXPECT_TRUE(m->DoNotDestroy());
    // The members are destroyed first, while the class they belong to still exists.
    DestroyMembers(local);
    delete local;
}

TEST_F(FunctionDeclarations, DestructorsOverrideTheVirtualDestructorsOfTheirBases)
{
    ClassType* b = makeClass("B");
    ClassType* d = makeClass("D");
    derive(d, b);
    Type* t = function(globStruct.voidType, {});
    // A destructor is declared with a null name. It has no return type written, hence
    // SF_ImplicitInt, just as for the constructors further down.
    VarName* bd = declare(nullptr, t, SF_Virtual | SF_ImplicitInt, 0, b);
    ASSERT_NE(bd, nullptr);
    ASSERT_TRUE(bd->IsVirtual());
    EXPECT_EQ(static_cast<VirtualFuncName*>(bd)->declOrder, 1);
    EXPECT_TRUE(bd->DoNotDestroy());   // kept beyond the class body
    // The base's destructor as lookup through the bases enters it.
    d->dtorEntry = AddVar(bd, nullptr, d, 0, V_INHERITED);
    t = function(globStruct.voidType, {});
    VarName* dd = declare(nullptr, t, SF_ImplicitInt, 0, d);
    ASSERT_NE(dd, nullptr);
    ASSERT_TRUE(dd->IsVirtual());
    auto* v = static_cast<VirtualFuncName*>(dd);
    EXPECT_TRUE(v->overrides->Contains(static_cast<FuncName*>(bd)));
    EXPECT_EQ(v->declOrder, 1);
    // The entry that led to B's destructor has been turned over to D's, as happens with a named
    // overrider.
    EXPECT_EQ(static_cast<VarChain*>(d->dtorEntry)->Var(), dd);
    EXPECT_EQ(static_cast<FuncType*>(dd->type)->hiddenCount, 3);
    EXPECT_TRUE(numbers().empty());
}

TEST_F(FunctionDeclarations, TheFirstConstructorIsKeptWithTheClass)
{
    ClassType* c = makeClass("C");
    Type* t = function(globStruct.voidType, {});
    VarName* first = declare("C", t, SF_ImplicitInt, 0, c);
    ASSERT_NE(first, nullptr);
    // The first constructor stands for the name in the class and carries the mark. Those that
    // follow are its variants and do not need one.
    EXPECT_TRUE(first->DoNotDestroy());
    t = function(globStruct.voidType, {i});
    VarName* second = declare("C", t, SF_ImplicitInt, 0, c);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->DoNotDestroy());   // a variant of the kept first one
    EXPECT_TRUE(numbers().empty()) << ::testing::PrintToString(numbers());
}

TEST_F(FunctionDeclarations, QualifiedFriendsNameTheMembersOfTheirClass)
{
    ClassType* e = makeClass("E");
    ClassType* c = makeClass("C");
    Type* t = function(globStruct.voidType, {});
    // E gets two constructors, so the friend declaration of E(char) must choose by its parameters;
    // taking the first constructor found would give the wrong one.
    ASSERT_NE(declare("E", t, SF_ImplicitInt, 0, e), nullptr);
    t = function(globStruct.voidType, {CreateBaseType('c', 0)});
    VarName* ctor = declare("E", t, SF_ImplicitInt, 0, e);
    t = function(i, {CreateBaseType('c', 0)});
    VarName* f = declare("f", t, 0, 0, e);
    ASSERT_NE(ctor, nullptr);
    ASSERT_NE(f, nullptr);
    // friend E::E(char); and friend int E::f(char); in C, as the parser
    // hands them over: a function declarator around the qualified name.
    const struct {
        const char* name;
        // The type written before the declarator, null for a constructor, which instead has
        // SF_ImplicitInt in its flags.
        Type* written;
        uint32_t specFlags;
        VarName* member;
    } cases[] = {
        {"E", nullptr, SF_ImplicitInt, ctor},
        {"f", i, 0, f},
    };
    for (const auto& k : cases) {
        bridge::reported.clear();
        FuncDeclarator* fd = new FuncDeclarator(1, 7, 1);
        // The handle owns the outer declarator, and the name hangs below it as inner.
        DeclaratorHandle hold = fd;
        fd->parameterScope = new CompoundStatement(nullptr);
        ArgType* a = new ArgType;
        a->type = CreateBaseType('c', 0);
        fd->AppendArg(a);
        IdDeclarator* id = new IdDeclarator(1, 7, 1, 0);
        fd->inner = id;
        id->name = N(k.name);
        // The scope says which class the name is looked up in, and DF_Qualified that it was
        // written with one. Without them f would be a new function of the file scope.
        id->scope = e;
        id->kindFlags |= DF_Qualified;
        SpecifierHandle spec = new Specifier;
        spec->flags = SF_Friend | SF_Resolved | k.specFlags;
        spec->type = k.written;
        // A copy that is not const, because the analysis works on the type and on found through
        // references.
        Type* type = k.written;
        VarName* found = nullptr;
        fd->Semantic(0, found, type, spec, TKNONE, 0, c, 0, 0);
        EXPECT_EQ(found, k.member) << k.name;
        EXPECT_TRUE(numbers().empty()) << k.name << ::testing::PrintToString(numbers());
        bool granted = false;
        // Both cases grant friendship to the same class C, so the list grows and the whole of it
        // is searched.
        for (FriendSpec* g = c->friends; g; g = g->next)
            granted = granted || g->function == k.member;
        EXPECT_TRUE(granted) << k.name;
    }
}

TEST_F(FunctionDeclarations, FriendClassesNamedFirstInAFriendDeclarationAreMarked)
{
    ClassType* c = makeClass("C");
    const struct {
        uint32_t flags;
        uint8_t info;
        bool marked;
        std::vector<int> numbers;
    } cases[] = {
        {0, 1, false, {}},
        {SF_Friend, 0, true, {}},
        {SF_Friend, 1, true, {3253}},
    };
    int n = 0;
    for (const auto& k : cases) {
        bridge::reported.clear();
        Options.optInfo->category[0] = k.info;
        // A new name per case, F0 to F2: a class that is already known would not be introduced by
        // the friend declaration, and neither mark nor message would be due.
        std::string name = "F" + std::to_string(n++);
        SpecifierHandle spec = new Specifier;
        spec->flags = k.flags;
        spec->classKey = KWclass;
        // A name with no class behind it yet; Semantic creates the class and leaves it in
        // typeName.
        spec->pendingClassName = N(name.c_str());
        spec->Semantic(c, 1, 7);
        ASSERT_NE(spec->typeName, nullptr) << name;
        EXPECT_EQ((spec->typeName->kind & SK_FriendName) != 0, k.marked) << name;
        EXPECT_EQ(numbers(), k.numbers) << name;
    }
    Options.optInfo->category[0] = 0;
}

TEST_F(FunctionDeclarations, ConflictingRedeclarationsAndMisplacedSpecifiers)
{
    ClassType* c = makeClass("C");
    // Builds int (double) throw(thrown), so that two types can differ in the exception
    // specification alone.
    auto throwing = [&](Type* thrown) {
        FuncType* f = CreateFuncType(i);
        f->AddArg(CreateBaseType('d', 0));
        ExceptionSpec* e = new ExceptionSpec;
        e->type = thrown;
        // Storing the raw pointer counts no use, so the one held by the function type is entered
        // by hand.
        e->useCount = 1;
        f->exceptionSpec = e;
        return static_cast<Type*>(f);
    };
    Type* t = function(i, {i});
    ASSERT_NE(declare("f", t), nullptr);
    // Declared with throw(int); the table later repeats e with throw(char), which conflicts
    // although parameters and return type agree.
    t = throwing(i);
    ASSERT_NE(declare("e", t), nullptr);
    EXPECT_TRUE(numbers().empty());
    const struct {
        const char* name;
        Type* type;
        uint32_t specFlags;
        uint8_t storage;
        PgmObject* scope;
        uint32_t declaratorFlags;
        std::vector<int> numbers;
    } cases[] = {
        // The same parameters with another return type: the variant matches
        // and the matching reports the return type.
        {"f", function(CreateBaseType('l', 0), {i}), 0, 0, nullptr, 0, {3184, 3377}},
        // A parameter that differs only in its qualification conflicts.
        {"f", function(i, {CreateQualType(i, T_Const)}), 0, 0, nullptr, 0, {3068}},
        {"e", throwing(CreateBaseType('c', 0)), 0, 0, nullptr, 0, {3169, 3377}},
        {"s", function(i, {}), SF_Virtual, ST_Static, c, 0, {3025}},
        {"p", function(i, {}), 0, 0, c, DF_Pure, {3433}},
    };
    for (const auto& k : cases) {
        bridge::reported.clear();
        // The lambda refers to k, which ends with its round. It is therefore set anew each time
        // and cleared after the loop. A flag value of 0 leaves the declarator as it was.
        adjust = [&](IdDeclarator& id) { id.kindFlags |= k.declaratorFlags; };
        Type* type = k.type;
        declare(k.name, type, k.specFlags, k.storage, k.scope);
        EXPECT_EQ(numbers(), k.numbers) << k.name;
    }
    adjust = nullptr;
}

} // namespace
