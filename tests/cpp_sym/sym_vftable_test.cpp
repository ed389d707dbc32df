// Virtual-function table descriptions: counted tables in lists, cursors
// that insist on unchanged lists, copies and construction tables.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "base/driver.hpp"
#include "parse/enodes.hpp"
#include "parse/parser.hpp"
#include "sym/vftable.hpp"

#include <string>

namespace {

// Fixture that puts virtual functions into a class by hand, so a test decides their order and kind
// bits without parsing a declaration.
class Vftables : public SymTest {
protected:
    // The kind bits are added to those the constructor has set, and declOrder is given apart from
    // the order of the AddVar calls. A test can thus enter a function with order 5 before one with
    // order 2.
    VirtualFuncName* virtualFn(ClassType* c, const char* name, int32_t order, uint32_t kinds = 0)
    {
        VirtualFuncName* f = new VirtualFuncName(N(name), c);
        f->type = CreateFuncType(globStruct.voidType);
        f->declOrder = order;
        f->kind |= kinds;
        AddVar(f, c);
        return f;
    }
};

// An entry in a list counts as one use of the table, so adding the same table twice gives length 2
// and useCount 2. Add puts the new table at the front, which is why u comes before t below.
TEST_F(Vftables, ListsCountTheirTablesAndCursorsSeeChanges)
{
    ClassType* c = DeclaredClass("C");
    c->vftables = new VftableList;
    Vftable* t = new Vftable(c);
    VftableList& list = *c->vftables;
    list.Add(t);
    uint32_t before = list.changes;
    list.Add(t);
    EXPECT_EQ(list.Length(), 2);
    EXPECT_EQ(t->useCount, 2);
    VftableListCursor cursor(list);
    EXPECT_EQ(cursor.First(), t);
    Vftable* u = new Vftable(c);
    list.Add(u);
    EXPECT_TRUE(cursor.listChanged());
    // The cursor has noticed the Add of u and abandons instead of stepping on. First begins anew
    // and takes the list as it now is, so the same cursor can then walk u and t.
    EXPECT_TRUE(Abandons([&] { cursor.Next(); }));
    EXPECT_EQ(cursor.First(), u);
    EXPECT_EQ(cursor.Next(), t);
    EXPECT_EQ(static_cast<Vftable*>(list), u);

    // A table held by another list survives removal from this one.
    VftableList other;
    other.Add(t);
    uint32_t mark = list.changes;
    list.Remove(t);
    // t stands in the list twice, and Remove takes out both entries and counts a change for each.
    // Its three uses fall to the one that other holds.
    EXPECT_EQ(list.changes, mark + 2);
    EXPECT_EQ(list.Length(), 1);
    EXPECT_EQ(t->useCount, 1);
    EXPECT_GT(list.changes, before);
    other.Clear();
    // Clear insists on a list with entries: the first call emptied other, so a second one
    // abandons.
    EXPECT_TRUE(Abandons([&] { other.Clear(); }));
    c->primaryVftable = u;
    // The class's own pointer to u is counted by hand, besides the use that the list entry has.
    u->Retain();
}

TEST_F(Vftables, CopiesAndConstructionTables)
{
    ClassType* c = DeclaredClass("C");
    Vftable* t = new Vftable(c);
    // The test holds a use of its own, given back by the Release near the end.
    t->Retain();
    t->named = 1;
    t->number = 5;
    VarName* f = new VarName(N("f"), c);
    t->Add(f, 3);
    ASSERT_NE(t->entries, nullptr);
    EXPECT_EQ(t->entries->MemberOffset(), 3);
    Vftable* d = new Vftable(c);
    t->AddDerivedTable(d);
    // With d already entered by AddDerivedTable, entering it in the primary list again abandons. A
    // plain table has no separate construction list: both accessors give the same one.
    EXPECT_TRUE(Abandons([&] { t->AddToPrimaryList(d); }));
    EXPECT_EQ(t->ConstructionList(), t->PrimaryList());

    // The copy takes over owner and number but starts with no entries, no derived tables and a
    // cleared named flag, so it can be filled and named on its own.
    ConsVftable* copy = new ConsVftable(*t);
    copy->Retain();
    EXPECT_EQ(copy->entries, nullptr);
    EXPECT_EQ(copy->derived.Length(), 0);
    EXPECT_EQ(copy->number, 5u);
    EXPECT_EQ(copy->named, 0u);
    EXPECT_EQ(copy->owner, c);
    Vftable* e = new Vftable(c);
    // A construction table enters e in two lists, construction and derived, hence the two uses;
    // the list returned is the construction one.
    EXPECT_EQ(copy->AddDerivedTable(e), &copy->construction);
    EXPECT_EQ(copy->construction.Length(), 1);
    EXPECT_EQ(copy->derived.Length(), 1);
    EXPECT_EQ(e->useCount, 2);
    copy->Release();
    t->Release();
    // f was never entered in a scope, so the test frees it, and does so after the table whose
    // entry refers to it has been released.
    delete f;
}

TEST_F(Vftables, TheFirstNonInlineVirtualFunctionHasTheSmallestOrder)
{
    ClassType* c = DeclaredClass("C");
    EXPECT_TRUE(Abandons([&] { c->FirstNonInline(); })) << "only for a defined class";
    c->classFlags |= CF_Defined;
    EXPECT_EQ(c->FirstNonInline(), nullptr);
    // The pure and the inline function have smaller orders than late, and plain is not virtual;
    // all three must be passed over for late to be the answer.
    virtualFn(c, "pure", 0, SK_Pure);
    virtualFn(c, "inl", 1, SK_Inline);
    NonVirtualFuncName* plain = new NonVirtualFuncName(N("plain"), c);
    plain->type = CreateFuncType(globStruct.voidType);
    AddVar(plain, c);
    VirtualFuncName* late = virtualFn(c, "late", 5);
    EXPECT_EQ(c->FirstNonInline(), late);
    // Entered after late but with the smaller order 2, early takes its place. The equal order of
    // tie does not displace it.
    VirtualFuncName* early = virtualFn(c, "early", 2);
    virtualFn(c, "tie", 2);
    EXPECT_EQ(c->FirstNonInline(), early) << "the earlier one on ties";
}

TEST_F(Vftables, ThePureVirtualPlaceholderIsDeclaredOnce)
{
    FuncName* f = PureVirtualCalledFunc();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name->text, "__PureVirtualCalled");
    EXPECT_TRUE(f->kind & SK_Generated);
    EXPECT_FALSE(f->kind & SK_Virtual);
    EXPECT_EQ(f->storage, 'C');
    ASSERT_NE(f->type, nullptr);
    ASSERT_TRUE(f->type->IsFuncType());
    EXPECT_EQ(static_cast<FuncType*>(f->type)->ReturnType(), globStruct.voidType);
    VarChain* found = FindVar(f->name, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Var(), f);
    // The first call entered the function in the scope that a null class stands for; a second call
    // gives back that same one.
    EXPECT_EQ(PureVirtualCalledFunc(), f);
}

TEST_F(Vftables, AnEmptyEntryIsInitialisedWithTwoZeros)
{
    // The result is a tree: an outer list without expressions, whose sublist chains two children
    // by next, each with a single int constant 0.
    InitList* init = EmptyVftEntryInitializer(nullptr, 1, 2);
    ASSERT_NE(init, nullptr);
    EXPECT_TRUE(init->exprs.empty());
    EXPECT_EQ(init->next, nullptr);
    int children = 0;
    for (InitList* e = init->sublist; e; e = e->next, ++children) {
        EXPECT_EQ(e->sublist, nullptr);
        eExpr* zero = e->exprs.first();
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(e->exprs.next(), nullptr);
        ASSERT_EQ(zero->WhatAmI(), integerExpr);
        EXPECT_EQ(zero->EvalLong(), 0);
        EXPECT_EQ(zero->type, globStruct.intType);
    }
    EXPECT_EQ(children, 2);
    delete init;
}

TEST_F(Vftables, TheTableOfConstructionTablesIsNamedAfterTheClass)
{
    ClassType* c = DeclaredClass("C");
    ClassType* holder = DeclaredClass("H");
    MemberName* m = NewVftableTableName(c, holder);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->name->text), std::string("__vtt") + c->Mangle());
    EXPECT_TRUE(m->kind & SK_Generated);
    EXPECT_EQ(m->scope, holder);
    VarChain* found = FindVar(m->name, holder);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Var(), m);
    ASSERT_NE(c->consTables, nullptr);
    // The variable is entered in the scope of holder, while c remembers it in consTables; the two
    // classes play different parts here.
    EXPECT_EQ(c->consTables->name, m);
    ASSERT_TRUE(m->type && m->type->IsArray());

    // A class of a block carries the block mark before its name.
    CompoundStatement* block = Block(nullptr);
    ClassType* local = DeclaredClass("L", block);
    local->enclosingNonClassScope = block;
    std::string name = NewVftableTableName(local, holder)->name->text;
    EXPECT_EQ(name, "__vtt__L_" + std::string(local->Mangle()));
}

} // namespace
