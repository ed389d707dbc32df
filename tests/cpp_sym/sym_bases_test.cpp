// Base-class search with its ambiguity and virtual-path answers, offsets of
// base subobjects, base-record sets, and member lookup through bases.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "cxxcurs.hpp"

namespace {

class Bases : public SymTest {
protected:
    ClassType* Import(const char* name)
    {
        Type* t = DemangleType((std::to_string(std::string(name).size()) + name).c_str(), nullptr);
        return static_cast<ClassType*>(t);
    }
};

TEST_F(Bases, SearchFindsTheFirstPathAndReportsAmbiguity)
{
    ScopeRecord* c = sym::cls(sym::file, "C", 4);
    ScopeRecord* a = sym::cls(sym::file, "A", 8);
    ScopeRecord* b = sym::cls(sym::file, "B", 8);
    ScopeRecord* d = sym::cls(sym::file, "D", 16);
    sym::base(*a, *c, 4);
    sym::base(*b, *c, 4);
    sym::base(*d, *a, 0);
    sym::base(*d, *b, 8);
    ClassType* dc = Import("D");
    ClassType* ac = Import("A");
    ClassType* cc = Import("C");
    EXPECT_EQ(FindBaseClass(dc, dc, 0, 0, nullptr, nullptr), nullptr);
    uint8_t ambiguous = 0;
    ClassType* lastVirtual = dc;
    BaseClass* found = FindBaseClass(dc, cc, 0, 0, &lastVirtual, &ambiguous);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, ac->bases);   // through A, the first direct base
    EXPECT_EQ(ambiguous, 1);
    EXPECT_EQ(lastVirtual, nullptr);
    EXPECT_NE(dc->ambigBases.Find(cc), nullptr);
    EXPECT_EQ(dc->ambigBases.Find(ac), nullptr);
    // Offsets add up along the first non-virtual path.
    int32_t vbp = -1, offset = 0;
    uint8_t isFound = 0, throughVirtual = 1;
    CalcOffsetToBase(vbp, offset, dc, cc, isFound, throughVirtual);
    EXPECT_EQ(isFound, 1);
    EXPECT_EQ(throughVirtual, 0);
    EXPECT_EQ(offset, 4);
    offset = 0;
    CalcOffsetToBase(vbp, offset, dc, Import("B"), isFound, throughVirtual);
    EXPECT_EQ(offset, 8);
}

TEST_F(Bases, VirtualPathsAndTheirPointers)
{
    ScopeRecord* v = sym::cls(sym::file, "V", 8);
    ScopeRecord* x = sym::cls(sym::file, "X", 4);
    ScopeRecord* a = sym::cls(sym::file, "A", 16);
    ScopeRecord* b = sym::cls(sym::file, "B", 16);
    ScopeRecord* d = sym::cls(sym::file, "D", 40);
    sym::base(*v, *x, 4);
    sym::base(*a, *v, 0, true);
    sym::base(*b, *v, 4, true);
    sym::base(*d, *a, 0);
    sym::base(*d, *b, 16);
    ClassType* dc = Import("D");
    ClassType* vc = Import("V");
    ClassType* xc = Import("X");
    uint8_t ambiguous = 1;
    ClassType* lastVirtual = nullptr;
    BaseClass* found = FindBaseClass(dc, xc, 0, 0, &lastVirtual, &ambiguous);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(lastVirtual, vc);
    EXPECT_EQ(ambiguous, 0);   // one shared V
    EXPECT_EQ(dc->vBases.Length(), 1);
    int32_t vbp = -1, offset = 99;
    uint8_t isFound = 0, throughVirtual = 0;
    CalcOffsetToBase(vbp, offset, dc, vc, isFound, throughVirtual);
    EXPECT_EQ(isFound, 1);
    EXPECT_EQ(throughVirtual, 1);
    EXPECT_EQ(offset, 0);   // inside itself
    EXPECT_EQ(vbp, 0);      // A's pointer to V, A at 0
    CalcOffsetToBase(vbp, offset, dc, xc, isFound, throughVirtual);
    EXPECT_EQ(throughVirtual, 1);
    EXPECT_EQ(offset, 4);
}

TEST_F(Bases, MembersFoundThroughBases)
{
    ScopeRecord* a = sym::cls(sym::file, "A", 8);
    sym::var(*a, "m", "i", 4);
    ScopeRecord* b1 = sym::cls(sym::file, "B1", 8);
    ScopeRecord* b2 = sym::cls(sym::file, "B2", 8);
    ScopeRecord* d = sym::cls(sym::file, "D", 16);
    sym::base(*b1, *a, 0);
    sym::base(*b2, *a, 0);
    sym::base(*d, *b1, 0);
    sym::base(*d, *b2, 8);
    ClassType* dc = Import("D");
    VarChain* m = FindVar(N("m"), dc);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->usage, V_INHERITED);
    EXPECT_EQ(m->AmbigBase(), Import("B2"));
    EXPECT_EQ(m->var->scope, Import("A"));
    EXPECT_EQ(m->MemberOffset(), 4);
    EXPECT_EQ(FindVar(N("m"), dc), m);
    EXPECT_EQ(sym::asked("symFindVar", "m"), 4);   // D, B1, A, B2: then remembered

    NextExpression();
    a = sym::cls(sym::file, "A", 8);
    sym::var(*a, "m", "i", 4);
    b1 = sym::cls(sym::file, "B1", 8);
    b2 = sym::cls(sym::file, "B2", 8);
    d = sym::cls(sym::file, "D", 24);
    sym::base(*b1, *a, 0, true);
    sym::base(*b2, *a, 4, true);
    sym::base(*d, *b1, 0);
    sym::base(*d, *b2, 8);
    dc = Import("D");
    m = FindVar(N("m"), dc);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->usage, V_VIRTUAL_INHERITED);
    EXPECT_EQ(m->VirtualBase(), Import("A"));
    EXPECT_EQ(m->AmbigBase(), nullptr);
    EXPECT_EQ(m->MemberOffset(), 4);   // within A

    NextExpression();
    ScopeRecord* b = sym::cls(sym::file, "B", 8);
    sym::var(*b, "n", "i", 4);
    sym::typedefName(*b, "T", "l");
    ScopeRecord* e = sym::cls(sym::file, "E", 16);
    sym::base(*e, *b, 8);
    ClassType* ec = Import("E");
    VarChain* n = FindVar(N("n"), ec);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->MemberOffset(), 12);
    EXPECT_EQ(n->usage, V_INHERITED);
    TypeChain* t = FindType(N("T"), ec);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->usage, V_INHERITED);
    EXPECT_EQ(t->TName()->type, CreateBaseType('l', 0));
    EXPECT_EQ(ResolveDtorName(N("E"), ec, 1), ec);
    EXPECT_EQ(ResolveDtorName(N("B"), ec, 0), nullptr);
    EXPECT_EQ(ResolveDtorName(N("E"), nullptr, 0), nullptr);
    EXPECT_EQ(SelectRefscope(nullptr, n->var, ec), ec);
    EXPECT_EQ(SelectRefscope(Import("B"), n->var, ec), nullptr);
}

TEST_F(Bases, SetsKeepEachClassOnce)
{
    ClassType* x = new ClassType(KWstruct, N("X"), nullptr);
    ClassType* y = new ClassType(KWstruct, N("Y"), nullptr);
    BaseClass rx, ry;
    rx.base = x;
    ry.base = y;
    ry.flags = 0x2 | 0x4 | 0x10;
    BaseClassSet set;
    set.Union(&rx);
    BaseClass* again = set.Union(&ry);
    EXPECT_EQ(again->flags, uint32_t(0x12));   // transient marks dropped
    ry.flags = 0x2;
    rx.flags = 0x2;
    BaseClass* merged = set.Union(&rx);
    EXPECT_EQ(merged, set.head);
    EXPECT_EQ(merged->flags, uint32_t(0x2));
    EXPECT_EQ(set.Length(), 2);
    BaseClassSet pushed;
    pushed.Push(&rx);
    pushed.Push(&ry);
    EXPECT_EQ(pushed.head->base, y);
    EXPECT_FALSE(set == pushed);
    pushed.Difference(y);
    pushed.Push(&ry);
    EXPECT_EQ(pushed.Length(), 2);
    set.Difference(x);
    EXPECT_EQ(set.head->base, y);
    EXPECT_EQ(set.head->prev, nullptr);
    delete x;
    delete y;
}

} // namespace
