// Symbols and scope chains: declaration order in blocks, the destroy rules
// of RemoveVar, inherited links a class declaration replaces, external
// names and linkage, and the clean-up at the end of an expression.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "cxxcurs.hpp"
#include "base/driver.hpp"
#include "base/festore.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "parse/enodes.hpp"

#include <cstring>
#include <vector>

namespace {

std::vector<VarName*> blockVars(CompoundStatement* b)
{
    std::vector<VarName*> out;
    for (ScopeChain* l = b->varScope; l; l = l->NextInScope())
        out.push_back(static_cast<VarChain*>(l)->var);
    return out;
}

class Scopes : public SymTest {};

TEST_F(Scopes, ParametersComeFirstInNumberOrder)
{
    CompoundStatement* b = Block(nullptr);
    VarName* a = new VarName(N("a"), b);
    AddVar(a, b);
    ParameterName* p2 = new ParameterName(N("p2"), b);
    p2->number = 2;
    ParameterName* p1 = new ParameterName(N("p1"), b);
    p1->number = 1;
    AddVar(p1, b);
    AddVar(p2, b);
    VarName* c = new VarName(N("c"), b);
    AddVar(c, b);
    EXPECT_EQ(blockVars(b), (std::vector<VarName*>{p1, p2, a, c}));
    EXPECT_EQ(b->lastVarScope->Sym(), c);

    CompoundStatement* plain = Block(nullptr, b);
    VarName* x = new VarName(N("x"), plain);
    VarName* y = new VarName(N("y"), plain);
    AddVar(x, plain);
    AddVar(y, plain);
    EXPECT_EQ(blockVars(plain), (std::vector<VarName*>{x, y}));

    CompoundStatement* empty = Block(nullptr, plain);
    ParameterName* lone = new ParameterName(N("lone"), empty);
    lone->number = 2;
    EXPECT_TRUE(Abandons([&] { AddVar(lone, empty); }));
    // The refused link is in the name chain only; take it out again.
    VarChain* l = static_cast<VarChain*>(N("lone")->varChain);
    ASSERT_NE(l, nullptr);
    RemoveVar(l, 1);
    delete l;
}

TEST_F(Scopes, RemoveVarKeepsWhatAnotherLinkOrTheKeepMarkHolds)
{
    CompoundStatement* b1 = Block(nullptr);
    CompoundStatement* b2 = Block(nullptr, b1);
    VarName* v = new VarName(N("v"), b1);
    VarChain* l1 = AddVar(v, b1);
    VarChain* l2 = AddVar(v, b2);
    EXPECT_EQ(RemoveVar(l1, 1), v);   // l2 still refers to it
    EXPECT_EQ(N("v")->varChain, l2);
    EXPECT_EQ(l2->namePrev, nullptr);
    EXPECT_EQ(RemoveVar(l2, 1), nullptr);   // deleted now
    EXPECT_EQ(N("v")->varChain, nullptr);

    VarName* kept = new VarName(N("k"), b1);
    kept->DoNotDestroy(true);
    VarChain* lk = AddVar(kept, b1);
    EXPECT_EQ(RemoveVar(lk, 1), kept);
    // Take the hand-removed links out of the blocks' lists.
    b1->varScope = b1->lastVarScope = nullptr;
    b2->varScope = b2->lastVarScope = nullptr;
    delete l1;
    delete l2;
    delete lk;
    delete kept;
}

TEST_F(Scopes, ADeclarationReplacesInheritedLinksAndRecordsHiddenVirtuals)
{
    ClassType* base = DeclaredClass("B");
    ClassType* derived = DeclaredClass("D");

    FuncType* ft = CreateFuncType(CreateBaseType('i', 0));
    VarName* inherited = new VarName(N("f"), base);
    inherited->type = ft;
    inherited->kind |= SK_FuncName | SK_Virtual;
    AddVar(inherited, base);
    VarChain* through = AddVar(inherited, nullptr, derived, 0, V_INHERITED);
    VarName* own = new VarName(N("f"), derived);
    own->type = ft;
    own->kind |= SK_FuncName;
    auto* link = static_cast<MemberVarChain*>(AddVar(own, nullptr, derived, 1, V_LOCAL));

    EXPECT_EQ(derived->varScope, link);   // the inherited link left the list
    EXPECT_EQ(link->NextInScope(), nullptr);
    EXPECT_EQ(link->hiddenInherited, through);
    ASSERT_NE(link->hiddenVirtuals, nullptr);
    EXPECT_EQ(link->hiddenVirtuals->Sym(), inherited);
    EXPECT_EQ(link->hiddenVirtuals->usage, V_INHERITED);
    // Only the own declarations of f remain in the name chain.
    int inChain = 0;
    for (ScopeChain* l = N("f")->varChain; l; l = l->nameNext) {
        EXPECT_NE(l, through);
        ++inChain;
    }
    EXPECT_EQ(inChain, 2);
}

TEST_F(Scopes, ExternalNamesAreCutToTheNameLengthOption)
{
    int32_t saved = Options.optSignificantLength;
    ClassType* c = DeclaredClass("C");
    auto member = [&](const char* name) {
        MemberName* m = new MemberName(N(name), c);
        AddVar(m, c);
        return m;
    };
    MemberName* shortName = member("abcdefghijklm");        // 13 = 30 - 17
    MemberName* longName = member("abcdefghijklmnopqrstuvwxyz");
    MemberName* tf = member("__tf0123456789abcdefghijklmnopqrstuvwxyz");

    Options.optSignificantLength = 0;
    EXPECT_EQ(longName->GenSignature(), longName->name->text);

    Options.optSignificantLength = 30;
    EXPECT_EQ(shortName->GenSignature(), shortName->name->text);
    const char* cut = longName->GenSignature();
    EXPECT_EQ(std::strlen(cut), 13u);
    EXPECT_EQ(std::strncmp(cut, "abcdefgh__", 10), 0);
    const char* cutTf = tf->GenSignature();
    EXPECT_EQ(std::strlen(cutTf), 30u);
    EXPECT_EQ(std::strncmp(cutTf, tf->name->text, 25), 0);
    // A cut name is a new text of the caller's.
    feDelete(const_cast<char*>(cut));
    feDelete(const_cast<char*>(cutTf));

    VarName* fileStatic = new VarName(N("s"), nullptr);
    fileStatic->storageToken = ST_Static;
    AddVar(fileStatic, nullptr);
    EXPECT_TRUE(fileStatic->HasInternalLinkage());
    longName->storageToken = ST_Static;
    EXPECT_FALSE(longName->HasInternalLinkage());
    EXPECT_FALSE(shortName->HasInternalLinkage());
    Options.optSignificantLength = saved;
}

TEST_F(Scopes, TypedefNamesLeaveTheClassAliveAndTakeTheirOwnDerivedTypes)
{
    ClassType* c = new ClassType(KWstruct, N("S"), nullptr);
    TypeName* own = new TypeName(N("S"), nullptr);
    own->type = c;
    c->typeName = own;
    TypeName* alias = new TypeName(N("T"), nullptr);
    alias->kind |= SK_TypedefAlias;
    alias->type = c;
    PtrType* direct = CreatePtrType(c);
    CreatePtrType(c, alias);
    delete alias;
    // The class and its plain pointer live on; the pointer written through
    // the alias went with it.
    EXPECT_EQ(c->derivedTypes, direct);
    EXPECT_EQ(direct->nextDerived, nullptr);
    EXPECT_EQ(CreatePtrType(c), direct);
    delete own;   // deletes the class and its derived types
}

TEST_F(Scopes, NothingDeclaredStaysInANameChainAfterTheExpression)
{
    const int32_t before = NameTableEntry::live;
    ScopeRecord* outer = sym::cls(sym::file, "Outer", 8);
    ScopeRecord* inner = sym::cls(*outer, "Inner", 4, "Q2_5Outer5Inner");
    sym::var(*inner, "m", "i", 0);
    sym::var(sym::file, "o", "5Outer");
    sym::var(sym::file, "n", "Q2_5Outer5Inner");
    CompoundStatement* b = Block(sym::block(sym::file));
    NameTableEntry* names[] = {N("o"), N("n"), N("Outer"), N("Inner"), N("m")};
    ASSERT_NE(FindVar(names[0], nullptr), nullptr);
    VarChain* n = FindVar(names[1], nullptr);
    ASSERT_NE(n, nullptr);
    ClassType* in = GetClassType(n->var->type);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(FindVar(names[4], in), nullptr);
    VarName* local = new VarName(N("local"), b);
    AddVar(local, b);
    // Names of the engine's own table outlive every expression: what an
    // expression declares under them leaves their chains.
    NameTableEntry* kept[] = {globStruct.specialNames[SN_main], globStruct.specialNames[SN_this]};
    AddVar(new VarName(kept[0], nullptr), nullptr);
    AddVar(new VarName(kept[1], b), b);
    ASSERT_NE(kept[0]->varChain, nullptr);
    EndExpression();
    for (NameTableEntry* e : kept) {
        EXPECT_EQ(e->varChain, nullptr) << e->text;
        EXPECT_EQ(e->typeChain, nullptr) << e->text;
    }
    // The expression's own names went with it.
    EXPECT_EQ(NameTableEntry::live, before);
    for (int32_t i = 0; i < nameTable.BucketCount(); ++i)
        EXPECT_EQ(nameTable.Buckets()[i], nullptr);
}

// Nodes kept past the end of their expression (as a caller may keep a
// tree) still hold its class and its block: both are emptied with the
// expression, and the last node's handle frees what is left.
TEST_F(Scopes, NodesThatOutliveTheExpressionHoldOnlyEmptyScopes)
{
    ScopeRecord* x = sym::cls(sym::file, "X", 8);
    sym::var(*x, "m", "i", 4);
    ScopeRecord* rec = sym::block(sym::file);
    sym::var(*rec, "k", "i");
    CompoundStatement* b = Block(rec);
    ClassType* cls = static_cast<ClassType*>(DemangleType("1X", nullptr));
    ASSERT_NE(FindVar(N("m"), cls), nullptr);
    ASSERT_NE(FindVar(N("k"), b), nullptr);
    eExprHandle inClass(new eIdentifier(cls, 0, 1, 1));
    eExprHandle inBlock(new eIdentifier(b, 0, 1, 1));
    const int32_t classUses = cls->useCount - ClassType::kFixedUses;
    const int32_t blockUses = b->useCount - 1;
    ASSERT_GT(classUses, 0);
    ASSERT_GT(blockUses, 0);
    NextExpression();
    EXPECT_EQ(cls->varScope, nullptr);
    EXPECT_EQ(cls->typeName, nullptr);
    EXPECT_EQ(cls->useCount, classUses);
    EXPECT_EQ(b->varScope, nullptr);
    EXPECT_EQ(b->useCount, blockUses);
    inClass.clear();
    inBlock.clear();
    // The next expression imports the class afresh.
    ClassType* again = static_cast<ClassType*>(DemangleType("1X", nullptr));
    EXPECT_NE(FindVar(N("m"), again), nullptr);
}

TEST_F(Scopes, AnInnerBlockHandsItsDeclarationsToItsFunctionBlock)
{
    CompoundStatement* outer = Block(nullptr);
    CompoundStatement* inner = Block(nullptr, outer);
    inner->funcBlock = outer;
    VarName* v = new VarName(N("v"), inner);
    VarChain* vl = AddVar(v, inner);
    ClassType* cls = DeclaredClass("L", inner);
    TypeChain* tl = static_cast<TypeChain*>(N("L")->typeChain);
    ASSERT_NE(tl, nullptr);
    globStruct.currentScope = outer;
    inner->Destroy();
    // The names are out of scope, the declarations belong to the outer
    // block now.
    EXPECT_EQ(N("v")->varChain, nullptr);
    EXPECT_EQ(N("L")->typeChain, nullptr);
    EXPECT_EQ(outer->varScope, vl);
    EXPECT_EQ(outer->typeScope, tl);
    EXPECT_EQ(vl->declScope, outer);
    EXPECT_EQ(tl->declScope, outer);
    EXPECT_EQ(v->scope, outer);
    EXPECT_EQ(tl->TName()->scope, outer);
    EXPECT_EQ(cls->Scope(), outer);
    EXPECT_EQ(FindVar(N("v"), outer), nullptr);
}

TEST_F(Scopes, StatementsAreNumberedAndNeverCheckedOrGenerated)
{
    CompoundStatement* a = Block(nullptr);
    CompoundStatement* b = Block(nullptr, a);
    EXPECT_EQ(b->number, a->number + 1);
    EXPECT_EQ(b->depth, a->depth + 1);
    EXPECT_EQ(b->funcBlock, b);
    EXPECT_TRUE(Abandons([&] { b->Semantic(); }));
    EXPECT_TRUE(Abandons([&] { b->Generate(); }));
    EXPECT_TRUE(Abandons([&] { b->HdrSemantic(); }));
    EXPECT_TRUE(Abandons([&] { static_cast<Statement*>(b)->Semantic3(); }));
    NextExpression();
    CompoundStatement* c = Block(nullptr);
    EXPECT_EQ(c->number, 1);
}

} // namespace
