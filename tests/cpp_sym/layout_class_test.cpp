// Class layout of classes the front end defines: members, bit-fields,
// packing, unions, empty classes, bases, virtual bases, hidden pointers,
// copy regions and the slots and access paths of virtual-function tables.
#include "bridge.hpp"
#include "../shared/class_bases.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "gen/classmapper.hpp"
#include "gen/layout.hpp"
#include "parse/enodes.hpp"
#include "sym/overrides.hpp"
#include "sym/vftable.hpp"

#include <string>

namespace {

// Builds small classes by hand, lays them out with DoMap and compares the resulting offsets,
// sizes, flags and virtual-function tables with worked-out values. Members, bases, packing and
// flags have to be in place before DoMap, because a class is laid out once. Where a test calls
// ProcessBases, it does so after the bases are appended and before DoMap. Results are read in two
// places: on the member's name, and on the link that a class scope holds to that name, which can
// differ for inherited members. The last two tests skip DoMap and call the helpers for hidden
// members and derived tables directly.
class ClassLayout : public SymTest {
protected:
    // CF_Defined is set here because DoMap leaves a class without it unmapped. The union tests use
    // key 74 in place of the default 72.
    ClassType* cls(const char* name, uint8_t key = 72)
    {
        ClassType* c = DeclaredClass(name);
        c->key = key;
        c->classFlags |= CF_Defined;
        return c;
    }
    MemberName* member(ClassType* c, const char* name, Type* type)
    {
        return DeclaredMember(c, name, type);
    }
    // A null name stands for an unnamed bit-field: it is entered as "__b" and marked generated, so
    // a test can still search the scope for it after the layout.
    BitfieldName* bits(ClassType* c, const char* name, int width)
    {
        BitfieldName* b = new BitfieldName(N(name ? name : "__b"), c);
        b->type = CreateBaseType('i', 0);
        b->bitWidth = width;
        if (!name)
            b->kind |= SK_Generated;
        AddVar(b, c);
        return b;
    }
    // The class flag is set by hand along with the function. A test whose class has a table but
    // declares no virtual function must set CF_HasVfptr itself.
    VirtualFuncName* virtualFn(ClassType* c, const char* name)
    {
        VirtualFuncName* f = new VirtualFuncName(N(name), c);
        f->type = CreateFuncType(globStruct.voidType);
        AddVar(f, c);
        c->classFlags |= CF_HasVfptr;
        return f;
    }
    BaseClass* base(ClassType* derived, ClassType* b, bool isVirtual = false)
    {
        return AppendBase(derived, b, isVirtual);
    }
    // Reads the offset from the scope link, not from the name. The walk follows globalNext, so the
    // declScope test is needed to skip links that belong to other classes. The answer is -1 when
    // the class has no such variable, which cannot be mistaken for a first member at 0.
    static int32_t linkOffset(ClassType* c, const char* text)
    {
        for (ScopeChain* l = c->varScope; l; l = l->globalNext)
            if (l->IsVar() && std::string(l->Name()->text) == text && l->declScope == c)
                return l->MemberOffset();
        return -1;
    }
    static Type* T(char letter) { return CreateBaseType(letter, 0); }
    // The access path of a table pointer as text: this->m, x.m.
    static std::string path(eExpr* e)
    {
        // A missing path becomes "?", so a table without one fails the string comparison instead
        // of crashing the test.
        if (!e)
            return "?";
        switch (e->WhatAmI()) {
        case thisPtrExpr: return "this";
        case identifierExpr: return static_cast<eIdentifier*>(e)->name->text;
        case arrowExpr:
        case dotExpr: {
            // Both operators are read through the same node type and both sides recurse, so a
            // nested path such as this->__baseB.__vfp comes out in source order whichever side the
            // nesting is on.
            eClassMemExpr* m = static_cast<eClassMemExpr*>(e);
            return path(m->lhs.get()) + (e->WhatAmI() == dotExpr ? "." : "->") +
                   path(m->rhs.get());
        }
        default: return "?";
        }
    }
};

TEST_F(ClassLayout, MembersAreAlignedAtMostToFourOrThePackingValue)
{
    // Each member is aligned to the smaller of its own alignment and the packing value, and 0
    // gives the same result as 4. With packing 2 the char ends at 1, the double goes to 2 and the
    // size is 2 + 8 = 10. Packing 8 changes nothing, since a double asks for 4 at most.
    struct Case {
        int16_t packing;
        int32_t doubleAt, size;
        int32_t align;
    } cases[] = {{0, 4, 12, 4}, {2, 2, 10, 2}, {1, 1, 9, 1}, {8, 4, 12, 4}};
    for (const Case& k : cases) {
        // Each round declares S again, so it needs a fresh name table.
        NextExpression();
        ClassType* s = cls("S");
        s->packing = k.packing;
        MemberName* c = member(s, "c", T('c'));
        MemberName* d = member(s, "d", T('d'));
        s->DoMap();
        EXPECT_TRUE(s->IsMapped());
        EXPECT_EQ(c->Offset(), 0);
        EXPECT_EQ(d->Offset(), k.doubleAt) << k.packing;
        EXPECT_EQ(linkOffset(s, "d"), k.doubleAt);
        EXPECT_EQ(s->size, k.size) << k.packing;
        EXPECT_EQ(s->alignment, k.align) << k.packing;
        // Laying out a mapped class again abandons the expression, so a caller must test IsMapped
        // before calling DoMap.
        EXPECT_TRUE(Abandons([&] { s->DoMap(); }));
    }
}

// In both states DoMap returns quietly instead of abandoning, and the size stays 0. An open body
// outweighs CF_Defined: the class has both flags in the second call.
TEST_F(ClassLayout, UndefinedOrOpenClassesStayUnmapped)
{
    ClassType* s = DeclaredClass("S");
    s->DoMap();
    EXPECT_FALSE(s->IsMapped());
    s->classFlags |= CF_Defined | CF_BodyBeingRead;
    s->DoMap();
    EXPECT_FALSE(s->IsMapped());
    EXPECT_EQ(s->size, 0);
}

TEST_F(ClassLayout, BitFields)
{
    // The fields share one run of 3 + 7 = 10 bits, which takes 2 bytes. Field b covers bits 3 to 9
    // and so crosses a byte boundary, yet its Offset remains that of the run's start and bitOffset
    // carries the rest.
    ClassType* s = cls("S");
    BitfieldName* a = bits(s, "a", 3);
    BitfieldName* b = bits(s, "b", 7);
    s->DoMap();
    EXPECT_EQ(a->Offset(), 0);
    EXPECT_EQ(a->bitOffset, 0);
    EXPECT_EQ(b->Offset(), 0);
    EXPECT_EQ(b->bitOffset, 3);
    EXPECT_EQ(s->size, 2);
    EXPECT_EQ(s->alignment, 1);

    // A zero-width bit-field moves the next one to a 4-byte boundary and
    // leaves the member list.
    NextExpression();
    // Field a uses byte 0, the zero-width field rounds up to 4, and c fills part of byte 4. That
    // ends at 5, and the alignment of 4 which the zero-width field brings in rounds the size to 8.
    ClassType* z = cls("Z");
    bits(z, "a", 3);
    bits(z, nullptr, 0);
    BitfieldName* c = bits(z, "c", 5);
    z->DoMap();
    EXPECT_EQ(c->Offset(), 4);
    EXPECT_EQ(c->bitOffset, 0);
    EXPECT_EQ(z->size, 8);
    EXPECT_EQ(z->alignment, 4);
    EXPECT_EQ(linkOffset(z, "__b"), -1);

    // A unit of 2 bytes: a field that would cross it starts the next unit.
    NextExpression();
    // 12 + 6 = 18 bits do not fit in the 16 of one unit, so d is not split but starts again at bit
    // 0.
    ClassType* u = cls("U");
    u->bitUnit = 2;
    bits(u, "a", 12);
    BitfieldName* d = bits(u, "d", 6);
    u->DoMap();
    EXPECT_EQ(d->Offset(), 4);
    EXPECT_EQ(d->bitOffset, 0);

    // A member after a run starts at the next byte.
    NextExpression();
    // Nine bits occupy bytes 0 and 1, so the char goes to 2. Nothing raises the alignment above 1,
    // hence the odd size of 3.
    ClassType* m = cls("M");
    bits(m, "a", 9);
    MemberName* after = member(m, "x", T('c'));
    m->DoMap();
    EXPECT_EQ(after->Offset(), 2);
    EXPECT_EQ(m->size, 3);
}

TEST_F(ClassLayout, UnionsOverlayTheirMembers)
{
    // The largest member needs 3 bytes: the array has 3 chars and 20 bits also round up to 3. The
    // short sets the alignment to 2, which rounds the size to 4; the bit-field does not raise it
    // further.
    ClassType* u = cls("U", 74);
    MemberName* a = member(u, "a", CreateArrayType(T('c'), 3));
    MemberName* s = member(u, "s", T('s'));
    BitfieldName* b = bits(u, "b", 20);
    u->DoMap();
    EXPECT_EQ(a->Offset(), 0);
    EXPECT_EQ(s->Offset(), 0);
    EXPECT_EQ(b->Offset(), 0);
    EXPECT_EQ(u->size, 4);
    EXPECT_EQ(u->alignment, 2);
}

TEST_F(ClassLayout, EmptyClassesTakeOneByteExceptAsNonVirtualBase)
{
    ClassType* e = cls("E");
    e->DoMap();
    EXPECT_EQ(e->size, 1);
    EXPECT_EQ(e->alignment, 1);
    EXPECT_TRUE(e->flagBytes[0] & CL_Empty);

    // The byte that E has on its own is not counted inside D. If it were, x would move to 4 and D
    // would grow to 8.
    ClassType* d = cls("D");
    BaseClass* r = base(d, e);
    MemberName* x = member(d, "x", T('i'));
    d->DoMap();
    EXPECT_EQ(r->varName->Offset(), 0);
    EXPECT_EQ(x->Offset(), 0);
    EXPECT_EQ(d->size, 4);
    EXPECT_FALSE(d->flagBytes[0] & CL_Empty);
}

TEST_F(ClassLayout, BasesComeBeforeMembersAndInheritedMembersTakeTheirSubobjectsOffset)
{
    // A takes byte 0, B is aligned to 4, x follows at 8 and ends at 10, which rounds to 12. The
    // test lays out neither A nor B itself, so processing or laying out D has to do that first.
    ClassType* a = cls("A");
    member(a, "a", T('c'));
    ClassType* b = cls("B");
    MemberName* bm = member(b, "b", T('i'));
    ClassType* d = cls("D");
    BaseClass* ra = base(d, a);
    BaseClass* rb = base(d, b);
    d->ProcessBases();
    MemberName* x = member(d, "x", T('s'));
    // The member of B seen through D, as inheritance enters it.
    VarChain* inherited = AddVar(bm, nullptr, d, 0, V_INHERITED);
    d->DoMap();
    EXPECT_EQ(ra->varName->Offset(), 0);
    EXPECT_EQ(rb->varName->Offset(), 4);
    EXPECT_EQ(x->Offset(), 8);
    EXPECT_EQ(d->size, 12);
    // Without virtual bases the part that a further derived class embeds is the whole class, so
    // baseSize equals size.
    EXPECT_EQ(d->baseSize, 12);
    // The link holds the sum of B's offset in D and the member's offset in B, 4 + 0.
    EXPECT_EQ(inherited->MemberOffset(), 4);
    EXPECT_EQ(d->firstMappedBase, ra);
    EXPECT_EQ(linkOffset(d, rb->varName->name->text), 4);
}

TEST_F(ClassLayout, VirtualBasesGoLastBehindTheirPointers)
{
    ClassType* v = cls("V");
    member(v, "v", T('i'));
    ClassType* d = cls("D");
    base(d, v, true);
    d->ProcessBases();
    MemberName* x = member(d, "x", T('i'));
    d->DoMap();
    // The record in vBases is the one that carries the placement of V. The direct base record in
    // bases must end up with the same two names, as the last checks on D require.
    BaseClass* rec = d->vBases.Find(v);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->ptrName, nullptr);
    ASSERT_NE(d->selfptr, nullptr);
    EXPECT_EQ(rec->ptrName->Offset(), 0);
    EXPECT_TRUE(rec->flags & 0x4);
    EXPECT_EQ(d->selfptr->Offset(), 4);
    EXPECT_TRUE(d->classFlags & CF_OwnVbptr);
    EXPECT_EQ(x->Offset(), 8);
    // baseSize stops before V: two pointers of 4 bytes and x make 12. V is then appended at 12,
    // giving the full size of 16.
    EXPECT_EQ(d->baseSize, 12);
    EXPECT_EQ(rec->varName->Offset(), 12);
    EXPECT_EQ(d->size, 16);
    EXPECT_EQ(d->bases->ptrName, rec->ptrName);
    EXPECT_EQ(d->bases->varName, rec->varName);

    // A class derived from D finds the pointer to V inside D.
    ClassType* e = cls("E");
    BaseClass* re = base(e, d);
    e->ProcessBases();
    e->DoMap();
    BaseClass* erec = e->vBases.Find(v);
    ASSERT_NE(erec, nullptr);
    EXPECT_TRUE(erec->flags & 0x8);
    // E adds no pointer of its own for V; the one it uses lies at the start of its D subobject.
    EXPECT_EQ(erec->ptrName->Offset(), re->varName->Offset() + 0);
    EXPECT_TRUE(e->flagBytes[1] & CP_SharedVbptr);
    EXPECT_EQ(e->selfptr->Offset(), 4);
    // V is placed once, at the end of E. It follows D's baseSize of 12, not D's size of 16;
    // embedding all of D would leave room for a second V.
    EXPECT_EQ(erec->varName->Offset(), 12);
    EXPECT_EQ(e->size, 16);
}

TEST_F(ClassLayout, PolymorphicClassesGetATablePointerAndSlots)
{
    ClassType* a = cls("A");
    VirtualFuncName* f = virtualFn(a, "f");
    VirtualFuncName* g = virtualFn(a, "g");
    MemberName* x = member(a, "x", T('i'));
    a->DoMap();
    ASSERT_NE(a->vfptr, nullptr);
    EXPECT_STREQ(a->vfptr->name->text, "__vfp");
    EXPECT_EQ(a->vfptr->Offset(), 0);
    EXPECT_TRUE(a->classFlags & CF_OwnVfptr);
    EXPECT_EQ(x->Offset(), 4);
    EXPECT_EQ(a->size, 8);
    ASSERT_NE(a->primaryVftable, nullptr);
    EXPECT_EQ(a->primaryVftable->number, 2u);
    // Slots are numbered from 1 in order of declaration. The mask keeps the low 20 bits, so
    // whatever the upper bits of slot hold is not compared.
    EXPECT_EQ(f->slot & 0xFFFFF, 1u);
    EXPECT_EQ(g->slot & 0xFFFFF, 2u);
    EXPECT_TRUE(a->primaryVftable->named);
    EXPECT_EQ(path(a->primaryVftable->vfp.get()), "this->__vfp");
    ASSERT_NE(a->primaryVftable->name, nullptr);
    EXPECT_EQ(std::string(a->primaryVftable->name->name->text),
              std::string("__vft") + a->Mangle());
    // The copyable member after the pointer is one copy region.
    EXPECT_FALSE(a->flagBytes[0] & CL_OneCopyRegion);
    // The flag checked above is off although there is just one region, because it is set when the
    // region is the whole class. Here the region covers bytes 4 to 7 and leaves out the table
    // pointer, so it needs a member to describe it.
    ASSERT_NE(a->copyRegions, nullptr);
    VarName* region = static_cast<VarChain*>(a->copyRegions)->var;
    EXPECT_EQ(std::string(region->name->text).rfind("__copy", 0), 0u);
    EXPECT_EQ(region->Offset(), 4);
    EXPECT_EQ(region->type->size, 4);
    // Emptied at the expression's end, the class lets go of its regions.
    a->DestroyMembers();
    EXPECT_EQ(a->copyRegions, nullptr);

    // Without the pointer the whole class is one region and has no members
    // for it.
    ClassType* p = cls("P");
    member(p, "x", T('i'));
    member(p, "y", T('c'));
    p->DoMap();
    EXPECT_TRUE(p->flagBytes[0] & CL_OneCopyRegion);
    EXPECT_EQ(p->copyRegions, nullptr);
}

TEST_F(ClassLayout, OverridesShareTheBasesPointerAndSlot)
{
    ClassType* b = cls("B");
    VirtualFuncName* bf = virtualFn(b, "f");
    b->DoMap();
    ClassType* d = cls("D");
    base(d, b);
    d->ProcessBases();
    // The override has to be recorded before D is laid out: that link is what lets D's f take over
    // slot 1 of B's f, while g gets the next free slot, 2.
    VirtualFuncName* df = virtualFn(d, "f");
    *df->overrides += bf;
    VirtualFuncName* dg = virtualFn(d, "g");
    d->DoMap();
    ASSERT_NE(d->vfptr, nullptr);
    EXPECT_EQ(d->vfptr->Offset(), 0);
    // The pointer D uses is the one inside its B subobject, so D does not count as owning it, and
    // the path goes through the base member.
    EXPECT_FALSE(d->classFlags & CF_OwnVfptr);
    EXPECT_EQ(df->slot & 0xFFFFF, 1u);
    EXPECT_EQ(dg->slot & 0xFFFFF, 2u);
    ASSERT_NE(d->primaryVftable, nullptr);
    EXPECT_TRUE(d->primaryVftable->named);
    EXPECT_EQ(d->primaryVftable->number, 2u);
    ASSERT_NE(d->primaryVftable->name, nullptr);
    EXPECT_NE(d->primaryVftable->name, b->primaryVftable->name);
    EXPECT_EQ(path(d->primaryVftable->vfp.get()),
              std::string("this->__base") + b->Mangle() + ".__vfp");

    // A class that overrides nothing keeps the base table's variable.
    ClassType* e = cls("E");
    // The name is compared by pointer: E must refer to the very variable of B's table, whereas D
    // above had to get a new one.
    base(e, b);
    e->ProcessBases();
    e->DoMap();
    ASSERT_NE(e->primaryVftable, nullptr);
    EXPECT_FALSE(e->primaryVftable->named);
    EXPECT_EQ(e->primaryVftable->name, b->primaryVftable->name);
}

TEST_F(ClassLayout, TheSecondBasesTableIsReachedThroughItsSubobject)
{
    ClassType* a = cls("A");
    virtualFn(a, "f");
    a->DoMap();
    ClassType* b = cls("B");
    virtualFn(b, "g");
    b->DoMap();
    ClassType* d = cls("D");
    base(d, a);
    BaseClass* rb = base(d, b);
    d->ProcessBases();
    d->DoMap();
    // A consists of its table pointer alone, so B starts at 4. D declares no virtual function and
    // still needs both tables.
    EXPECT_EQ(rb->varName->Offset(), 4);
    ASSERT_NE(d->vftables, nullptr);
    EXPECT_EQ(d->vftables->Length(), 2);
    std::string second = std::string("this->__base") + b->Mangle() + ".__vfp";
    // The list is searched by path, so the test does not depend on the order of the tables.
    bool found = false;
    for (VftableList::Node* n = d->vftables->first; n; n = n->next)
        found = found || path(n->table->vfp.get()) == second;
    EXPECT_TRUE(found) << second;
}

TEST_F(ClassLayout, TablesOfVirtualBasesAreReachedThroughThePointer)
{
    ClassType* v = cls("V");
    virtualFn(v, "f");
    v->DoMap();
    ClassType* d = cls("D");
    base(d, v, true);
    d->ProcessBases();
    // D has no virtual function of its own, so virtualFn has not set the table flag. Both flags
    // must be there before DoMap, which reads them.
    d->classFlags |= CF_HasVfptr | CF_NeedsConsTables;
    d->DoMap();
    ASSERT_NE(d->vftables, nullptr);
    Vftable* through = nullptr;
    for (VftableList::Node* n = d->vftables->first; n; n = n->next)
        if (n->table->virtualBase == v)
            through = n->table;
    ASSERT_NE(through, nullptr);
    // The arrow after __vbp matters: V is reached by following a stored pointer, whereas an
    // ordinary base is a subobject reached with a dot.
    EXPECT_EQ(path(through->vfp.get()), std::string("this->__vbp") + v->Mangle() + "->__vfp");
    // D has a table of its own besides and numbers the one reached
    // through V as construction table 0.
    EXPECT_NE(d->primaryVftable, through);
    EXPECT_EQ(through->word1, 0u);
    EXPECT_EQ(d->qtyVirtualVftables, 1u);
    EXPECT_EQ(d->maxVirtualVftables, 1u);
}

TEST_F(ClassLayout, MembersOfAnAnonymousUnionTakeItsOffsetAlsoInDerivedClasses)
{
    ClassType* b = cls("B");
    member(b, "x", T('i'));
    ClassType* anon = DeclaredClass("U", b);
    anon->key = 74;
    anon->classFlags |= CF_Defined | CF_AnonUnion;
    // The same name object is linked into the union and into B. Inside the union m is at 0; laying
    // out B moves it to 4, the offset of u after x.
    MemberName* m = member(anon, "m", T('s'));
    member(b, "u", anon);
    AddVar(m, b);   // hoisted into the enclosing class
    b->DoMap();
    EXPECT_EQ(linkOffset(b, "m"), 4);
    EXPECT_EQ(m->Offset(), 4);

    // D : A, B puts B at 4, so B's hoisted member is at 8 in D.
    ClassType* a = cls("A");
    member(a, "a", T('i'));
    ClassType* d = cls("D");
    base(d, a);
    BaseClass* rb = base(d, b);
    d->ProcessBases();
    VarChain* inherited = AddVar(m, nullptr, d, 0, V_INHERITED);
    d->DoMap();
    ASSERT_EQ(rb->varName->Offset(), 4);
    // B is at 4 in D and m at 4 in B, which makes 8. The sum is read from D's own link.
    EXPECT_EQ(inherited->MemberOffset(), 8);

    // An anonymous union inside an anonymous union: its members are
    // hoisted through both and take the outer one's offset.
    ClassType* c = cls("C");
    member(c, "y", T('i'));
    ClassType* outer = DeclaredClass("O", c);
    ClassType* inner = DeclaredClass("I", outer);
    for (ClassType* un : {outer, inner}) {
        un->key = 74;
        un->classFlags |= CF_Defined | CF_AnonUnion;
    }
    // The name is linked into inner, outer and C in turn. The outer union is at 4 and everything
    // inside it at 0, so the result must be 4; adding the outer offset once per level of hoisting
    // would give 8.
    MemberName* deep = member(inner, "deep", T('c'));
    member(outer, "i", inner);
    AddVar(deep, outer);
    member(c, "o", outer);
    AddVar(deep, c);
    c->DoMap();
    EXPECT_EQ(linkOffset(c, "deep"), 4);
    EXPECT_EQ(deep->Offset(), 4);
}

TEST_F(ClassLayout, HiddenMembersAreGeneratedWithTheHiddenStorageLetter)
{
    ClassType* b = cls("B");
    ClassType* d = cls("D");
    MemberName* hidden[] = {NewBaseName(b, d), NewVbaseName(b, d), NewVbpName(b, d),
                            NewVbpName(d, d)};
    for (MemberName* m : hidden) {
        EXPECT_EQ(m->storage, '\\') << m->name->text;
        EXPECT_TRUE(m->kind & SK_Generated) << m->name->text;
    }
    EXPECT_EQ(hidden[1]->type, b);
    ASSERT_TRUE(hidden[2]->type->IsPtr());
    // The pointer type arrives already laid out, although neither B nor D has been mapped.
    EXPECT_TRUE(hidden[2]->type->IsMapped());
    EXPECT_EQ(hidden[2]->type->size, 4);
}

TEST_F(ClassLayout, EveryTableReachedThroughTheSameVirtualBaseTakesTheBaseTable)
{
    // Two tables of C reached through V with the same path, derived from
    // tables of classes unrelated to B: each takes B's table as a further
    // parent and no new table is made.
    ClassType* b = cls("B");
    ClassType* v = cls("V");
    ClassType* c = cls("C");
    Vftable* t = new Vftable(b);
    t->virtualBase = v;
    t->named = 1;
    // The test holds its own reference to t and to each parent, so they outlive the list and can
    // be released by hand at the end.
    t->Retain();
    VftableList list;
    Vftable* parents[2] = {new Vftable(cls("X")), new Vftable(cls("Y"))};
    Vftable* mine[2];
    for (int i = 0; i < 2; ++i) {
        parents[i]->Retain();
        mine[i] = new Vftable(c);
        mine[i]->virtualBase = v;
        // Each table starts with one parent, so the length of 2 checked below means exactly one
        // was added by the call.
        mine[i]->AddDerivedTable(parents[i]);
        list.Add(mine[i]);
    }
    // A null result tells that existing tables took the parent. Stopping at the first match would
    // leave the second table with one parent.
    EXPECT_EQ(NewDerivedVftable(c, list, t, c->vBases), nullptr);
    EXPECT_EQ(list.Length(), 2);
    for (Vftable* u : mine) {
        EXPECT_EQ(u->derived.Length(), 2);
        // Converting the list to a table pointer must now answer t, although the other parent was
        // added earlier.
        EXPECT_EQ(static_cast<Vftable*>(u->derived), t);
        EXPECT_TRUE(u->named);
    }
    // The tables in mine have no reference held by the test, so they are not touched after this.
    list.Clear();
    t->Release();
    for (Vftable* p : parents)
        p->Release();
}

} // namespace
