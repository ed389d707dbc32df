// Base-class search with its ambiguity and virtual-path answers, offsets of
// base subobjects, base-record sets, and member lookup through bases.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "cxxcurs.hpp"

namespace {

// Two ways of building classes feed these tests. The Bases fixture describes debuggee classes as
// sym:: records and lets Import turn them into ClassType objects, bases included, so the records
// and their sym::base links are set up before Import is called. ProcessedBases links ClassType
// objects by hand and runs ProcessBases on them, base classes before derived ones, because a
// derived class takes flags and ambiguous sets from its bases. Between blocks that reuse class
// names with another layout, NextExpression has to be called, since an imported class is otherwise
// answered again.
class Bases : public SymTest {
protected:
    // Puts the length in front of the name, so "D" becomes "1D" and "B1" becomes "2B1". The cast
    // is unchecked: the name must belong to a class record, not to a typedef or an enumeration.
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
    // C lies at 4 in both A and B, and D holds A at 0 and B at 8. D therefore contains two C
    // objects, at 0 + 4 = 4 and at 8 + 4 = 12.
    sym::base(*a, *c, 4);
    sym::base(*b, *c, 4);
    sym::base(*d, *a, 0);
    sym::base(*d, *b, 8);
    ClassType* dc = Import("D");
    ClassType* ac = Import("A");
    ClassType* cc = Import("C");
    // A class does not count as its own base, and both output pointers may be null.
    EXPECT_EQ(FindBaseClass(dc, dc, 0, 0, nullptr, nullptr), nullptr);
    uint8_t ambiguous = 0;
    // Starts out non-null so that the null expected below shows that the search wrote it: no
    // virtual base lies on the path to C.
    ClassType* lastVirtual = dc;
    BaseClass* found = FindBaseClass(dc, cc, 0, 0, &lastVirtual, &ambiguous);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, ac->bases);   // through A, the first direct base
    EXPECT_EQ(ambiguous, 1);
    EXPECT_EQ(lastVirtual, nullptr);
    EXPECT_NE(dc->ambigBases.Find(cc), nullptr);
    // A is reached along one path only, so it stays out of the ambiguous set that holds C.
    EXPECT_EQ(dc->ambigBases.Find(ac), nullptr);
    // Offsets add up along the first non-virtual path.
    int32_t vbp = -1, offset = 0;
    // Both flags start at the opposite of the expected answer, so a call that left them alone
    // would fail the checks.
    uint8_t isFound = 0, throughVirtual = 1;
    CalcOffsetToBase(vbp, offset, dc, cc, isFound, throughVirtual);
    EXPECT_EQ(isFound, 1);
    EXPECT_EQ(throughVirtual, 0);
    // A at 0 in D plus C at 4 in A. The second C, at 12, does not change the answer.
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
    // For a virtual base the number is the place of the pointer to it, not of the base itself: A
    // keeps its pointer to V at 0, B keeps its own at 4, which is 16 + 4 = 20 within D.
    sym::base(*a, *v, 0, true);
    sym::base(*b, *v, 4, true);
    sym::base(*d, *a, 0);
    sym::base(*d, *b, 16);
    ClassType* dc = Import("D");
    ClassType* vc = Import("V");
    ClassType* xc = Import("X");
    // Set to 1 so that the 0 expected below must come from the search.
    uint8_t ambiguous = 1;
    ClassType* lastVirtual = nullptr;
    BaseClass* found = FindBaseClass(dc, xc, 0, 0, &lastVirtual, &ambiguous);
    ASSERT_NE(found, nullptr);
    // The path to X runs D, A, V, X. V is the last virtual base on it, and X is an ordinary base
    // inside V.
    EXPECT_EQ(lastVirtual, vc);
    EXPECT_EQ(ambiguous, 0);   // one shared V
    EXPECT_EQ(dc->vBases.Length(), 1);
    // The 99 must not survive: behind a virtual base the offset counts from the start of that
    // base, so the distance from D is no part of it.
    int32_t vbp = -1, offset = 99;
    uint8_t isFound = 0, throughVirtual = 0;
    CalcOffsetToBase(vbp, offset, dc, vc, isFound, throughVirtual);
    EXPECT_EQ(isFound, 1);
    EXPECT_EQ(throughVirtual, 1);
    EXPECT_EQ(offset, 0);   // inside itself
    EXPECT_EQ(vbp, 0);      // A's pointer to V, A at 0
    CalcOffsetToBase(vbp, offset, dc, xc, isFound, throughVirtual);
    EXPECT_EQ(throughVirtual, 1);
    // X lies at 4 within V, and the offset is again counted from V.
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
    // The first m is met along D, B1, A and the lookup goes on to B2, where A's m turns up a
    // second time. The link keeps the first find and names B2 as the base that makes it ambiguous.
    EXPECT_EQ(m->usage, V_INHERITED);
    EXPECT_EQ(m->AmbigBase(), Import("B2"));
    EXPECT_EQ(m->var->scope, Import("A"));
    // B1 at 0, A at 0 in it, m at 4. Along B2 it would be 8 + 0 + 4 = 12.
    EXPECT_EQ(m->MemberOffset(), 4);
    // The second lookup answers the same link, and the count below covers both lookups. A is asked
    // once although two paths lead to it.
    EXPECT_EQ(FindVar(N("m"), dc), m);
    EXPECT_EQ(sym::asked("symFindVar", "m"), 4);   // D, B1, A, B2: then remembered

    // The same four names are declared again with virtual bases; Import would otherwise answer the
    // classes it already made.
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
    // Both paths end in the one shared A, so there is no second m to report.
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
    // B at 8 in E plus n at 4 in B.
    EXPECT_EQ(n->MemberOffset(), 12);
    EXPECT_EQ(n->usage, V_INHERITED);
    TypeChain* t = FindType(N("T"), ec);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->usage, V_INHERITED);
    EXPECT_EQ(t->TName()->type, CreateBaseType('l', 0));
    // The class's own name is accepted. The name of its base B is not, and without a class there
    // is nothing to match.
    EXPECT_EQ(ResolveDtorName(N("E"), ec, 1), ec);
    EXPECT_EQ(ResolveDtorName(N("B"), ec, 0), nullptr);
    EXPECT_EQ(ResolveDtorName(N("E"), nullptr, 0), nullptr);
    // With no class given, the scope of the reference is E. Giving B, the class that declares n,
    // yields null.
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
    // These bits make 0x16; the record that Union answers has 0x12, so 0x4 is the bit that is
    // dropped.
    ry.flags = 0x2 | 0x4 | 0x10;
    BaseClassSet set;
    set.Union(&rx);
    BaseClass* again = set.Union(&ry);
    EXPECT_EQ(again->flags, uint32_t(0x12));   // transient marks dropped
    ry.flags = 0x2;
    rx.flags = 0x2;
    // x is already in the set. Union answers the existing record, still at the head because later
    // classes go behind it, and takes over the new 0x2 without lengthening the set.
    BaseClass* merged = set.Union(&rx);
    EXPECT_EQ(merged, set.head);
    EXPECT_EQ(merged->flags, uint32_t(0x2));
    EXPECT_EQ(set.Length(), 2);
    BaseClassSet pushed;
    // Push puts each record in front, so pushing x and then y leaves y at the head, the reverse of
    // the order Union gives.
    pushed.Push(&rx);
    pushed.Push(&ry);
    EXPECT_EQ(pushed.head->base, y);
    // The sets hold the same two classes but differ in order and in y's flags, 0x12 against 0x2,
    // so this check does not tell which of the two decides.
    EXPECT_FALSE(set == pushed);
    // Had Difference left y in place, pushing it again would not show a length of exactly 2
    // records for x and y by removal.
    pushed.Difference(y);
    pushed.Push(&ry);
    EXPECT_EQ(pushed.Length(), 2);
    // Taking out the head has to move head to y and clear y's prev, or the list would still lead
    // back to the removed record.
    set.Difference(x);
    EXPECT_EQ(set.head->base, y);
    EXPECT_EQ(set.head->prev, nullptr);
    delete x;
    delete y;
}

// Classes built by hand: laid out already, bases appended in order.
class ProcessedBases : public SymTest {
protected:
    // The flags are added to those DeclaredClass sets, so a test that checks inherited flags has
    // to mask out what was there before.
    ClassType* Class(const char* name, uint32_t flags = 0)
    {
        ClassType* c = DeclaredClass(name);
        c->kind |= T_Mapped;
        c->classFlags |= flags;
        return c;
    }
    // Has to run before ProcessBases is called for derived. The new record becomes part of
    // derived's base list.
    void Derive(ClassType* derived, ClassType* base, bool isVirtual = false)
    {
        BaseClass* b = new BaseClass;
        b->base = base;
        b->flags = isVirtual ? 0x1 : 0;
        // Points at the link to be filled: bases itself for an empty list, otherwise the next of
        // the last record. The loop leaves prev on the last record it passed.
        BaseClass** at = &derived->bases;
        while (*at) {
            b->prev = *at;
            at = &(*at)->next;
        }
        *at = b;
    }
    // D : B1, B2 with B1 : A and B2 : A; answers D.
    ClassType* Diamond(ClassType* a, uint32_t dFlags = 0)
    {
        ClassType* b1 = Class("B1");
        ClassType* b2 = Class("B2");
        Derive(b1, a);
        Derive(b2, a);
        // B1 and B2 must be processed before D, which builds its ambiguous set from what they
        // reach.
        b1->ProcessBases();
        b2->ProcessBases();
        EXPECT_FALSE(b1->HasMI());   // one base without multiple inheritance
        ClassType* d = Class("D");
        // These bits go into flagBytes[2], not classFlags, and must be set before ProcessBases,
        // which reports the ambiguity.
        d->flagBytes[2] |= dFlags;
        Derive(d, b1);
        Derive(d, b2);
        d->ProcessBases();
        return d;
    }
};

TEST_F(ProcessedBases, AmbiguousBasesAreThoseReachedAlongTwoPaths)
{
    // A : Z below both bases of D.
    ClassType* z = Class("Z");
    ClassType* a = Class("A");
    Derive(a, z);
    a->ProcessBases();
    ClassType* d = Diamond(a);
    EXPECT_TRUE(d->HasMI());
    EXPECT_NE(d->ambigBases.Find(a), nullptr);
    EXPECT_NE(d->ambigBases.Find(z), nullptr);
    // B1 and B2 are each reached once, as direct bases; only what lies below both of them is
    // ambiguous.
    EXPECT_EQ(d->ambigBases.Find(d->bases->base), nullptr);
    EXPECT_EQ(d->ambigBases.Find(d->bases->next->base), nullptr);
    // A class deriving from D inherits the mark and the ambiguous set.
    ClassType* e = Class("E");
    Derive(e, d);
    e->ProcessBases();
    EXPECT_TRUE(e->HasMI());
    EXPECT_NE(e->ambigBases.Find(a), nullptr);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(ProcessedBases, ASharedVirtualBaseIsNotAmbiguous)
{
    ClassType* v = Class("V");
    ClassType* x = Class("X");
    Derive(v, x);
    v->ProcessBases();
    ClassType* b1 = Class("B1");
    ClassType* b2 = Class("B2");
    Derive(b1, v, true);
    Derive(b2, v, true);
    b1->ProcessBases();
    b2->ProcessBases();
    ASSERT_NE(b1->bases->ptrName, nullptr);   // the virtual-base pointer
    // A virtual base sets 0x8000, 0x4000 and 0x1000 together, the same 0xD000 that the flag table
    // below expects for its virtual row.
    EXPECT_EQ(b1->classFlags & 0xD000, 0xD000u);
    ClassType* d = Class("D");
    Derive(d, b1);
    Derive(d, b2);
    d->ProcessBases();
    // Neither V nor the X inside it counts as ambiguous, since both paths share one V.
    EXPECT_TRUE(d->ambigBases.Empty());
    EXPECT_EQ(d->vBases.Length(), 1);
    EXPECT_EQ(d->vBases.head->base, v);
    // V once virtual and once a plain direct base: what it holds is
    // reached twice.
    ClassType* m = Class("M");
    Derive(m, b1);
    Derive(m, v);
    m->ProcessBases();
    EXPECT_NE(m->ambigBases.Find(x), nullptr);
    ClassType* n = Class("N");
    ClassType* w = Class("W");
    Derive(w, x);
    w->ProcessBases();
    Derive(n, b1);
    Derive(n, w);
    n->ProcessBases();
    EXPECT_NE(n->ambigBases.Find(x), nullptr);   // X in the virtual V and in W
}

struct FlagCase {
    uint32_t base;       // flags of the base class
    bool isVirtual;
    uint32_t expected;   // flags the derived class gets
};

TEST_F(ProcessedBases, PropertyFlagsPassFromTheBase)
{
    // Some bits pass unchanged, some turn into others and some stop at the base. 0x80000 arrives
    // as 0x2000; 0x100000 arrives as 0x8000 unless 0x200000 is set too, and then nothing passes.
    // The virtual row adds 0x2000000 and 0xD000 to the bit that passes.
    const FlagCase cases[] = {
        {0x1000000, false, 0x1000000 | 0x4000},
        {0x1000000, true, 0x1000000 | 0x2000000 | 0xD000},
        {0x80000, false, 0x2000},
        {0x4000000, false, 0x4000000},
        {0x400000 | 0x8000000, false, 0x4000},
        {0x8000, false, 0x8000},
        {0x4000 | 0x8000000, false, 0x4000},
        {0x100000, false, 0x8000},
        {0x100000 | 0x200000, false, 0},
        {0x10000000 | 0x1000, false, 0x10000000 | 0x1000},
        {0x20 | 0x10000, false, 0},
    };
    int i = 0;
    for (const FlagCase& c : cases) {
        // Each row gets its own pair of names, F0b and F0, then F1b and F1, so no row sees the
        // classes of another.
        std::string n = "F" + std::to_string(i++);
        ClassType* base = Class((n + "b").c_str(), c.base);
        ClassType* derived = Class(n.c_str());
        // Bits that DeclaredClass set are masked out below, so only those added by ProcessBases
        // are compared.
        uint32_t before = derived->classFlags;
        Derive(derived, base, c.isVirtual);
        derived->ProcessBases();
        EXPECT_EQ(derived->classFlags & ~before, c.expected) << n;
    }
}

TEST_F(ProcessedBases, AnObjectModelClassWithAmbiguousBasesIsReported)
{
    ClassType* d = Diamond(Class("A"), 0x4);
    EXPECT_EQ(sym::messages, std::vector<int>{3086});
    // Without ambiguity nothing is reported.
    sym::messages.clear();
    // S derives from B1 alone and so reaches A once. It carries the same 0x4 mark as D, which
    // leaves the ambiguity as the only difference.
    ClassType* s = Class("S");
    s->flagBytes[2] |= 0x4;
    Derive(s, d->bases->base);
    s->ProcessBases();
    EXPECT_TRUE(sym::messages.empty());
}

} // namespace
