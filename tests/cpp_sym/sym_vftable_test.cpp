// Virtual-function table descriptions: counted tables in lists, cursors
// that insist on unchanged lists, copies and construction tables.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "sym/vftable.hpp"

namespace {

class Vftables : public SymTest {};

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
    EXPECT_TRUE(Abandons([&] { cursor.Next(); }));
    EXPECT_EQ(cursor.First(), u);
    EXPECT_EQ(cursor.Next(), t);
    EXPECT_EQ(static_cast<Vftable*>(list), u);

    // A table held by another list survives removal from this one.
    VftableList other;
    other.Add(t);
    uint32_t mark = list.changes;
    list.Remove(t);
    EXPECT_EQ(list.changes, mark + 2);
    EXPECT_EQ(list.Length(), 1);
    EXPECT_EQ(t->useCount, 1);
    EXPECT_GT(list.changes, before);
    other.Clear();
    EXPECT_TRUE(Abandons([&] { other.Clear(); }));
    c->primaryVftable = u;
    u->Retain();
}

TEST_F(Vftables, CopiesAndConstructionTables)
{
    ClassType* c = DeclaredClass("C");
    Vftable* t = new Vftable(c);
    t->Retain();
    t->named = 1;
    t->number = 5;
    VarName* f = new VarName(N("f"), c);
    t->Add(f, 3);
    ASSERT_NE(t->entries, nullptr);
    EXPECT_EQ(t->entries->MemberOffset(), 3);
    Vftable* d = new Vftable(c);
    t->AddDerivedTable(d);
    EXPECT_TRUE(Abandons([&] { t->AddToPrimaryList(d); }));
    EXPECT_EQ(t->ConstructionList(), t->PrimaryList());

    ConsVftable* copy = new ConsVftable(*t);
    copy->Retain();
    EXPECT_EQ(copy->entries, nullptr);
    EXPECT_EQ(copy->derived.Length(), 0);
    EXPECT_EQ(copy->number, 5u);
    EXPECT_EQ(copy->named, 0u);
    EXPECT_EQ(copy->owner, c);
    Vftable* e = new Vftable(c);
    EXPECT_EQ(copy->AddDerivedTable(e), &copy->construction);
    EXPECT_EQ(copy->construction.Length(), 1);
    EXPECT_EQ(copy->derived.Length(), 1);
    EXPECT_EQ(e->useCount, 2);
    copy->Release();
    t->Release();
    delete f;
}

} // namespace
