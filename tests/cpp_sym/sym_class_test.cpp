// Class bookkeeping: names used inside classes, friends handed down to
// bases, pure virtual functions, compiler temporaries and exception states.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/options.hpp"

namespace {

// Covers the bookkeeping around classes: which names each class has used, how friendship spreads
// to bases, which functions are still pure, and how temporaries and exception states are entered.
// Messages are collected in sym::messages and compared by number and order, so a test that checks
// a second step clears them first. Abandons runs a call that must give up the expression instead
// of returning normally.
class Classes : public SymTest {};

TEST_F(Classes, NamesUsedInClassesAreRecordedPerEnclosingClass)
{
    ClassType* outer = DeclaredClass("Outer");
    ClassType* mid = DeclaredClass("Mid", outer);
    ClassType* inner = DeclaredClass("Inner", mid);
    VarName* x = new VarName(N("x"), nullptr);
    // A null class puts x at file scope, outside all three classes.
    VarChain* found = AddVar(x, nullptr);
    // Works outward from Inner and stops at the class that owns the name. x belongs to none of
    // them, so Inner, Mid and Outer each get an entry, Outer's being the newest.
    SetUsedInClass(found, inner);
    EXPECT_TRUE(nameUsedInClass);
    for (ClassType* c : {inner, mid, outer})
        EXPECT_TRUE(IsUsedInClass(N("x"), c)) << c->NameText();
    EXPECT_FALSE(IsUsedInClass(N("y"), inner));
    // A name of Mid used in Inner is recorded in Inner only.
    MemberName* m = new MemberName(N("m"), mid);
    VarChain* inMid = AddVar(m, mid);
    SetUsedInClass(inMid, inner);
    EXPECT_TRUE(IsUsedInClass(N("m"), inner));
    EXPECT_FALSE(IsUsedInClass(N("m"), mid));
    // Takes the newest entry, which is m in Inner; the three entries for x stay.
    RemoveLastNameUsedInClass();
    EXPECT_FALSE(IsUsedInClass(N("m"), inner));
    EXPECT_TRUE(IsUsedInClass(N("x"), outer));
    // Removes Mid's entry from the middle. What is left is x in Inner and x in Outer, so two more
    // removals empty the list.
    RemoveUsedInClass(mid);
    EXPECT_FALSE(IsUsedInClass(N("x"), mid));
    EXPECT_TRUE(IsUsedInClass(N("x"), inner));
    // The newest entry is Outer's; Inner's no longer lies directly inside it.
    RemoveLastNameUsedInClass();
    EXPECT_FALSE(IsUsedInClass(N("x"), outer));
    EXPECT_TRUE(IsUsedInClass(N("x"), inner));
    RemoveLastNameUsedInClass();
    EXPECT_EQ(usedNames, nullptr);
    // Removing from an empty list abandons the expression.
    EXPECT_TRUE(Abandons([] { RemoveLastNameUsedInClass(); }));
}

TEST_F(Classes, FriendsReachBasesAndPureVirtualsAreListed)
{
    ScopeRecord* a = sym::cls(sym::file, "A", 4);
    ScopeRecord* v = sym::cls(sym::file, "V", 4);
    ScopeRecord* b = sym::cls(sym::file, "B", 8);
    ScopeRecord* d = sym::cls(sym::file, "D", 16);
    sym::base(*b, *a, 0);
    sym::base(*d, *b, 0);
    sym::base(*d, *v, 8, true);
    ClassType* dc = static_cast<ClassType*>(DemangleType("1D", nullptr));
    ClassType* bc = dc->bases->base;
    ClassType* ac = bc->bases->base;
    ClassType* vc = dc->bases->next->base;
    VarName* f = new VarName(N("f"), nullptr);
    AddVar(f, nullptr);
    // The grant is handed to the direct base B, through it to A, and to the virtual base V. The
    // entry in each base still names D as the grantor.
    dc->Befriend(f);
    ASSERT_NE(dc->friends, nullptr);
    EXPECT_EQ(dc->friends->function, f);
    for (ClassType* c : {bc, ac, vc}) {
        ASSERT_NE(c->inheritedFriends, nullptr) << c->NameText();
        EXPECT_EQ(c->inheritedFriends->grantor, dc);
        EXPECT_EQ(c->inheritedFriends->function, f);
    }

    FuncType* ft = CreateFuncType(CreateBaseType('v', 0));
    // All four functions share one type and one position; they differ in name and kind bits only.
    auto declare = [&](const char* name, uint32_t bits) {
        FuncName* fn = new NonVirtualFuncName(N(name), dc);
        fn->type = ft;
        fn->kind |= bits;
        fn->declFile = 1;
        fn->declLine = 4;
        AddVar(fn, dc);
    };
    declare("p1", SK_Virtual | SK_Pure);
    declare("p2", SK_Virtual | SK_Pure);
    declare("plain", SK_Virtual);
    // Marked as erroneous, so it is not listed although it is pure. "plain" is not pure, which
    // leaves two messages for four functions.
    declare("refused", SK_Virtual | SK_Pure | SK_InError);
    dc->ListPureVirtualFuncs();
    EXPECT_EQ(sym::messages, (std::vector<int>{3339, 3339}));
    // D already came defined from its record, and defining it again answers 0.
    EXPECT_EQ(dc->DefineClass(nullptr), 0);
}

TEST_F(Classes, TemporariesAreReportedAndDeclared)
{
    CompoundStatement* blk = Block(nullptr);
    ArrayType* arr = CreateArrayType(CreateBaseType('i', 0), 4);
    VarChain* t = GenerateTempVar(arr, blk, 3, 0);
    EXPECT_EQ(sym::messages, std::vector<int>{3350});
    ASSERT_NE(t, nullptr);
    // The temporary for an array of four elements is a pointer to the element type, not the array.
    EXPECT_EQ(t->var->type, CreatePtrType(CreateBaseType('i', 0)));
    EXPECT_EQ(t->var->storageToken, ST_Auto);
    EXPECT_EQ(t->var->kind & 0x4080002u, 0x4080002u);
    EXPECT_TRUE(t->var->kind & SK_Used);
    EXPECT_TRUE(t->var->ReallyReferenced());
    EXPECT_EQ(t->Scope(), blk);
    // Without an enclosing scope the temporary is static; within a block it was automatic.
    VarChain* file = GenerateTempVar(CreateBaseType('d', 0), nullptr, 3, 0);
    EXPECT_EQ(file->var->storageToken, ST_Static);

    sym::messages.clear();
    ClassType* abstract = DeclaredClass("Abs");
    // This bit makes the class abstract. Asking for a temporary of it adds message 3321 after the
    // usual 3350, and the mark is cleared afterwards.
    abstract->flagBytes[0] |= 0x1;
    VarChain* m = GenerateTempVar(abstract, abstract, 5, 2);
    EXPECT_EQ(sym::messages, (std::vector<int>{3350, 3321}));
    EXPECT_FALSE(abstract->IsAbstract());
    EXPECT_EQ(m->var->access, AC_Public);
    // Generated names must differ, even between temporaries of different scopes.
    EXPECT_NE(m->var->name, file->var->name);
    EXPECT_TRUE(Abandons([] { GenerateTempVar(nullptr, nullptr, 1, 0); }));
}

TEST_F(Classes, ExceptionStatesStaySorted)
{
    ExceptionState table(nullptr);
    table.AddState(5, 1, 0, 0, 0, 0, 0);
    // The overload with eight arguments. State 2 is smaller than the 5 already there, so it
    // becomes the new head; 9 then goes to the tail and 7 between 5 and 9.
    table.AddState(2, nullptr, 1, nullptr, 0, 0, 1, 0);
    table.AddState(9, 1, 0, 0, 0, 0, 0);
    table.AddState(7, 1, 0, 0, 0, 0, 0);
    std::vector<int> order;
    for (ExceptionState::OneState* s = table.head; s; s = s->next)
        order.push_back(s->state);
    EXPECT_EQ(order, (std::vector<int>{2, 5, 7, 9}));
    EXPECT_EQ(table.tail->state, 9);
    EXPECT_EQ(table.count, 4);
    EXPECT_EQ(table.flag, 1);
    EXPECT_EQ(table.ActualSize(), 44 + 24);
    // A state number may occur once. The second 7 abandons the expression, and the count stays at
    // 4.
    EXPECT_TRUE(Abandons([&] { table.AddState(7, 1, 0, 0, 0, 0, 0); }));
    EXPECT_EQ(table.count, 4);
}

} // namespace
