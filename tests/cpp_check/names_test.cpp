// Declarations of names: through the identifier declarator as a full
// declaration runs it (typedefs, objects and their storage classes), and
// whole declarations with their specifiers, initialisers and anonymous
// unions.
#include "declfixture.hpp"

#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "base/msgtext.hpp"

namespace {

TEST_F(NameDeclarations, TypedefsAreDeclaredOnceAndRedeclaredOnlyAlike)
{
    Type* i = globStruct.intType;
    Type* t = i;
    EXPECT_EQ(declare("T", t, SF_Typedef), nullptr);
    EXPECT_EQ(t, nullptr);
    TypeChain* link = FindType(N("T"), nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->TName()->type, i);
    EXPECT_TRUE(link->TName()->kind & SK_TypedefAlias);
    EXPECT_TRUE(numbers().empty());

    t = i;
    declare("T", t, SF_Typedef);
    EXPECT_TRUE(numbers().empty());

    t = CreateBaseType('l', 0);
    declare("T", t, SF_Typedef);
    EXPECT_EQ(numbers(), (std::vector<int>{3023, 3378}));
}

TEST_F(NameDeclarations, ObjectsTakeTheirStorageClassByScope)
{
    Type* ci = CreateQualType(globStruct.intType, T_Const);
    Type* t = ci;
    VarName* c = declare("c", t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->storageToken, ST_Static);
    t = globStruct.intType;
    VarName* e = declare("e", t);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->storageToken, ST_Extern);
    EXPECT_FALSE(e->kind & SK_Defined);
    t = globStruct.intType;
    declare("r", t, 0, ST_Register);
    EXPECT_EQ(numbers(), std::vector<int>{3026});
}

TEST_F(NameDeclarations, BlockExternEntersAnInvisibleFileScopeName)
{
    CompoundStatement* block = new CompoundStatement(nullptr);
    PgmObjectHandle hold = block;
    Type* t = globStruct.intType;
    VarName* v = declare("i", t, 0, ST_Extern, block);
    ASSERT_NE(v, nullptr);
    VarChain* global = FindVar(N("i"), nullptr);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->Var(), v);
    EXPECT_TRUE(global->flagByte & 0x1);
    EXPECT_TRUE(numbers().empty());
}

} // namespace

namespace {

TEST_F(NameDeclarations, AmbiguousQualifiersAreReportedAndTheDeclarationGoesOn)
{
    // M declared in B, reached from the qualifier's class through two X
    // bases.
    ClassType* b = makeClass("B");
    ClassType* x = makeClass("X");
    ClassType* m = makeClass("M", b);
    MemberTypeChain entry;
    entry.tname = m->typeName;
    entry.ambig = x;
    const std::string expected = "3111:B::M|B|X";
    adjust = [&](IdDeclarator& id) { id.ambigType = &entry; };
    Type* t = globStruct.intType;
    VarName* v = declare("v", t);
    adjust = nullptr;
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(ReportedTexts(), std::vector<std::string>{expected});

    bridge::reported.clear();
    MemPtrDeclarator* mp = new MemPtrDeclarator(1, 7, 1);
    DeclaratorHandle hold = mp;
    mp->ofClass = m->typeName;
    mp->ambigType = &entry;
    SpecifierHandle spec;
    Type* type = globStruct.intType;
    VarName* none = nullptr;
    mp->Semantic(0, none, type, spec, TKNONE, 0, nullptr, 0, 0);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->IsMemPtrType());
    EXPECT_EQ(ReportedTexts(), std::vector<std::string>{expected});
}

TEST_F(FullDeclarations, SpecifiersWithoutDeclaratorAreRefused)
{
    make(globStruct.intType, 0, ST_Static, nullptr)->Semantic();
    EXPECT_EQ(ReportedTexts(), std::vector<std::string>{"3026:static||"});
    bridge::reported.clear();
    ClassType* s = declared(new ClassType(72, N("S"), nullptr), "S");
    make(s, SF_Const, 0, nullptr)->Semantic();
    EXPECT_EQ(ReportedTexts(), std::vector<std::string>{"3026:const||"});
}

TEST_F(FullDeclarations, BlockExternWithInitialiserIsNotDefined)
{
    CompoundStatement* block = new CompoundStatement(nullptr);
    PgmObjectHandle hold = block;
    NormalDecl* d = make(globStruct.intType, 0, ST_Extern, "i", block);
    d->initList = new InitList;
    d->Semantic();
    EXPECT_EQ(numbers(), std::vector<int>{3041});
    ASSERT_NE(d->var, nullptr);
    EXPECT_FALSE(d->var->kind & SK_Defined);
    EXPECT_EQ(d->initList, nullptr);
}

TEST_F(FullDeclarations, UninitialisedConstantsAndReferencesAreReported)
{
    make(CreateQualType(globStruct.intType, T_Const), 0, 0, "c")->Semantic();
    EXPECT_EQ(numbers(), std::vector<int>{3077});
    bridge::reported.clear();
    make(CreateRefType(globStruct.intType), 0, 0, "r")->Semantic();
    EXPECT_EQ(numbers(), std::vector<int>{3102});
}

TEST_F(FullDeclarations, AnonymousUnionMembersJoinTheEnclosingScope)
{
    MemberName* a = nullptr;
    ClassType* u = unionOf(a);
    NormalDecl* d = make(u, 0x1 | 0x4, 0, nullptr);
    d->spec->classKey = 74;
    d->Semantic();
    // The union's object is a compiler temporary (3350); a file-scope
    // anonymous union must be static (3257).
    EXPECT_EQ(numbers(), (std::vector<int>{3350, 3257}));
    VarChain* link = FindVar(N("a"), nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Var(), a);
    EXPECT_TRUE(link->flagByte & 0x2);
    EXPECT_TRUE(u->classFlags & CF_AnonUnion);
    // The member named alone is the member of the union's object.
    bridge::reported.clear();
    eIdentifier* id = new eIdentifier(nullptr, 1, 9, 1);
    id->name = N("a");
    eExprHandle h = id;
    h->Semantic(0, h);
    ASSERT_EQ(h->WhatAmI(), dotExpr);
    auto* dot = static_cast<eDotQualExpr*>(h.get());
    ASSERT_EQ(dot->lhs->WhatAmI(), identifierExpr);
    EXPECT_EQ(static_cast<eIdentifier*>(dot->lhs.get())->var, d->var);
    ASSERT_EQ(dot->rhs->WhatAmI(), identifierExpr);
    EXPECT_EQ(static_cast<eIdentifier*>(dot->rhs.get())->var, a);
    EXPECT_EQ(h->type, globStruct.intType);
    EXPECT_TRUE(h->IsLvalue());
    EXPECT_TRUE(numbers().empty());
}

} // namespace

namespace {

TEST_F(NameDeclarations, FunctionsAreRedeclaredByMatchingVariants)
{
    Type* i = globStruct.intType;
    Type* t = function(i, {i});
    VarName* f = declare("f", t);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsFuncName());
    EXPECT_EQ(f->storageToken, ST_Extern);
    t = function(i, {i});
    EXPECT_EQ(declare("f", t), f);
    EXPECT_TRUE(numbers().empty());
    // Another parameter list is another variant of the name.
    t = function(i, {CreateBaseType('c', 0)});
    VarName* g = declare("f", t);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g, f);
    EXPECT_EQ(f->NextVariant(), g);
    EXPECT_TRUE(numbers().empty());
}

TEST_F(NameDeclarations, FunctionDefinitionsAndSpecifiersAreChecked)
{
    Type* i = globStruct.intType;
    Type* t = function(i, {});
    ASSERT_NE(declare("g", t, 0, 0, nullptr, 1, 1), nullptr);
    t = function(i, {});
    EXPECT_EQ(declare("g", t, 0, 0, nullptr, 1, 1), nullptr);
    EXPECT_EQ(numbers(), (std::vector<int>{3023, 3378}));
    bridge::reported.clear();
    t = function(i, {});
    declare("h", t, SF_Virtual);
    EXPECT_EQ(numbers(), std::vector<int>{3026});
}

TEST_F(NameDeclarations, OperatorFunctionsNeedTheirOperands)
{
    Type* i = globStruct.intType;
    const struct {
        int op;
        std::vector<Type*> args;
        std::vector<int> numbers;
    } cases[] = {
        {118, {i, i}, {3155}},   // operator+ without a class operand
        {118, {i, i, i}, {3080}},
        {125, {i, i}, {3081}},   // operator= outside a class
        {155, {i}, {3141}},        // operator new(int)
    };
    for (const auto& c : cases) {
        bridge::reported.clear();
        FuncType* f = CreateFuncType(c.op == 155 ? CreatePtrType(globStruct.voidType) : i);
        for (Type* a : c.args)
            f->AddArg(a);
        Type* t = f;
        declare(nullptr, t, 0, 0, nullptr, 0, 0, static_cast<uint8_t>(c.op));
        EXPECT_EQ(numbers(), c.numbers) << c.op;
    }
}

} // namespace

namespace {

class SpecialMembers : public NameDeclarations {
protected:
    void SetUp() override
    {
        NameDeclarations::SetUp();
        cls = new ClassType(64, N("C"), nullptr);
        cls->classFlags |= CF_Defined;
        TypeName* tn = new TypeName(N("C"), nullptr);
        tn->type = cls;
        cls->typeName = tn;
        AddType(tn, nullptr);
    }
    ClassType* cls = nullptr;
};

TEST_F(SpecialMembers, ConstructorsMarkTheirClass)
{
    Type* v = globStruct.voidType;
    Type* t = function(v, {cls});
    EXPECT_EQ(declare("C", t, SF_ImplicitInt, 0, cls), nullptr);
    EXPECT_EQ(numbers(), std::vector<int>{3082});
    bridge::reported.clear();
    t = function(v, {CreateRefType(CreateQualType(cls, T_Const))});
    VarName* copy = declare("C", t, SF_ImplicitInt, 0, cls);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsConstructorFunc());
    EXPECT_TRUE(cls->classFlags & 0x100000);
    EXPECT_TRUE(cls->classFlags & CF_HasConstructors);
    EXPECT_TRUE(numbers().empty());
    // The first default constructor sets both marks; a second clears one.
    t = function(v, {});
    ASSERT_NE(declare("C", t, SF_ImplicitInt, 0, cls), nullptr);
    EXPECT_EQ(cls->classFlags & 0x60000, 0x60000u);
    t = function(v, {globStruct.intType});
    static_cast<FuncType*>(t)->requiredCount = 0;
    declare("C", t, SF_ImplicitInt, 0, cls);
    EXPECT_EQ(cls->classFlags & 0x60000, 0x20000u);
    // A written return type and virtual are refused.
    bridge::reported.clear();
    t = function(globStruct.intType, {CreateBaseType('c', 0)});
    declare("C", t, 0, 0, cls);
    EXPECT_EQ(numbers(), std::vector<int>{3052});
}

TEST_F(SpecialMembers, DestructorsTakeNoParameters)
{
    Type* t = function(globStruct.voidType, {globStruct.intType});
    VarName* d = declare(nullptr, t, SF_ImplicitInt, 0, cls);
    EXPECT_EQ(numbers(), std::vector<int>{3050});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<FuncType*>(d->type)->argCount, 0);
    EXPECT_EQ(static_cast<FuncType*>(d->type)->hiddenCount, 2);
    EXPECT_TRUE(cls->classFlags & CF_HasDestructor);
    EXPECT_NE(cls->dtorEntry, nullptr);
    // Declared twice in its class.
    bridge::reported.clear();
    t = function(globStruct.voidType, {});
    EXPECT_EQ(declare(nullptr, t, SF_ImplicitInt, 0, cls), nullptr);
    EXPECT_EQ(numbers(), (std::vector<int>{3275, 3377}));
}

} // namespace
