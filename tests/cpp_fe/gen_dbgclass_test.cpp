// Debug records of classes in header list 5: self references, hidden
// pointers of tables and virtual bases, and the kinds of members.
#include "dbg_fixture.hpp"

#include "sym/overrides.hpp"
#include "sym/vftable.hpp"

#include <string>
#include <vector>

namespace {

// Builds small class types, lays them out and checks field by field the records that
// DebugTypeNumber appends to header list 5. Each test keeps the same order: bases, then
// ProcessBases, then the class's own virtual functions and members, then DoMap, and only then the
// debug number. Records are selected by their type byte, and pointers() pairs the attribute record
// of a hidden pointer with the data member record behind it, since the two together describe one
// pointer.
class ClassRecords : public DebugRecords {
protected:
    // The member-attribute records with that kind flag, each with the data
    // member record that follows it.
    static std::vector<std::pair<Bytes, Bytes>> pointers(const std::vector<Bytes>& r, long kind)
    {
        std::vector<std::pair<Bytes, Bytes>> out;
        // Stopping one short keeps r[k + 1] in range, also for an empty list. The kind is compared
        // as a whole and not as a mask, so an attribute record with further flags does not match.
        for (size_t k = 0; k + 1 < r.size(); ++k)
            if (r[k][2] == 111 && Field32(r[k], 8) == kind)
                out.emplace_back(r[k], r[k + 1]);
        return out;
    }
    static std::string vftName(Vftable* t) { return t->name->name->text; }
};

// S holds a pointer to itself. Writing S needs the number of that pointer type, whose record needs
// the number of S, so a forward record breaks the circle and the full record follows under the
// same number.
TEST_F(ClassRecords, AClassMetAgainWhileWrittenGetsAForwardRecordFirst)
{
    ClassType* s = cls("S");
    PtrType* p = CreatePtrType(s);
    member(s, "next", p);
    s->DoMap();
    long n = DebugTypeNumber(s);
    std::vector<Bytes> r = records();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0][2], UREC);
    EXPECT_EQ(Field32(r[0], 4), n);
    // This flag marks the forward record; the full record below has 0 in the same field.
    EXPECT_EQ(Field32(r[0], 12), 0x200000);
    EXPECT_EQ(r[1][2], UPTR);
    EXPECT_EQ(Field32(r[1], 4), DebugTypeNumber(p));
    EXPECT_EQ(Field32(r[1], 8), n);
    EXPECT_EQ(r[2][2], UREC);
    EXPECT_EQ(Field32(r[2], 4), n);
    EXPECT_EQ(Field32(r[2], 12), 0);
    EXPECT_EQ(r[3][2], 111);
    EXPECT_EQ(r[4][2], URMEM);
    EXPECT_EQ(Field32(r[4], 4), DebugTypeNumber(p));
    EXPECT_EQ(r[5], (Bytes{4, 0, 60, 1}));
    // The bit must be clear again once the class is written.
    EXPECT_FALSE(s->classFlags & 0x80000000u);
    // Asking again gives the same number and adds nothing to the six records.
    EXPECT_EQ(DebugTypeNumber(s), n);
    EXPECT_EQ(records().size(), 6u);
}

TEST_F(ClassRecords, TablePointersOfEveryBaseWhenAsked)
{
    ClassType* a = cls("A");
    virtualFn(a, "f");
    a->DoMap();
    ClassType* b = cls("B");
    virtualFn(b, "g");
    b->DoMap();
    // Both bases get their records now, so that those read for D later hold only what D itself
    // causes.
    DebugTypeNumber(a);
    DebugTypeNumber(b);
    // The option alone decides whether the second base's table pointer is recorded; the layout is
    // the same in both rounds, but each needs a fresh class because a class is written in full
    // only once.
    for (uint8_t all : {0, 1}) {
        Options.optAllVfptrs = all;
        ClassType* d = cls(all ? "D1" : "D0");
        base(d, a);
        BaseClass* rb = base(d, b);
        d->ProcessBases();
        virtualFn(d, "h");
        d->DoMap();
        ASSERT_NE(d->primaryVftable, nullptr);
        ASSERT_EQ(d->vftables->Length(), 2);
        Vftable* second = nullptr;
        // Of the two tables, the one that is not the primary belongs to the second base.
        for (VftableList::Node* t = d->vftables->first; t; t = t->next)
            if (t->table != d->primaryVftable)
                second = t->table;
        ASSERT_NE(second, nullptr);
        // A byte offset into list 5; records(before) decodes only what is appended after it.
        size_t before = list5().size();
        DebugTypeNumber(d);
        std::vector<Bytes> r = records(before);
        std::vector<std::pair<Bytes, Bytes>> ptrs = pointers(r, 0x10000);
        ASSERT_EQ(ptrs.size(), all ? 2u : 1u);
        // The first table's pointer, then the second base's at its
        // subobject's offset, each named after its table's variable.
        EXPECT_EQ(text(ptrs[0].first, 16), vftName(d->primaryVftable));
        // Access code 2 is public, the code public members get too.
        EXPECT_EQ(Field32(ptrs[0].first, 4), 2);
        EXPECT_EQ(Field32(ptrs[0].second, 8), 0x40000000);
        EXPECT_EQ(Field32(ptrs[0].second, 16), 0);
        EXPECT_EQ(text(ptrs[0].second, 24), "__vfp");
        if (all) {
            EXPECT_EQ(text(ptrs[1].first, 16), vftName(second));
            EXPECT_EQ(Field32(ptrs[1].second, 16), rb->varName->Offset());
            // A consists of a single 4-byte table pointer, so the B subobject and its own table
            // pointer start at 4.
            EXPECT_EQ(Field32(ptrs[1].second, 16), 4);
            EXPECT_EQ(text(ptrs[1].second, 24), "__vfp");
        }
        std::vector<Bytes> bases = only(r, 109);
        ASSERT_EQ(bases.size(), 2u);
        EXPECT_EQ(Field32(bases[1], 4), DebugNumberOf(b));
        EXPECT_EQ(Field32(bases[1], 8), 2);
        EXPECT_EQ(Field32(bases[1], 12), 0);
        EXPECT_EQ(Field32(bases[1], 16), 4);
        // h is new: virtual, at the slot after A's f.
        std::vector<Bytes> fns = only(r, 112);
        ASSERT_EQ(fns.size(), 1u);
        EXPECT_EQ(Field32(fns[0], 8), 2);
        EXPECT_EQ(Field32(fns[0], 12), 0x100000);
        EXPECT_EQ(Field32(fns[0], 16), 0);
        // Slots count from 1: A's f has 1, so the new h gets 2.
        EXPECT_EQ(Field32(fns[0], 20), 2);
        EXPECT_EQ(text(fns[0], 28), std::string("h__") + d->Mangle() + "Fv");
    }
}

// The second table belongs to a virtual base, so its pointer lies inside the V subobject and its
// place is known only from the layout of D.
TEST_F(ClassRecords, TablePointersReachedThroughAVirtualBase)
{
    Options.optAllVfptrs = 1;
    ClassType* v = cls("V");
    member(v, "v", fresh('i'));
    virtualFn(v, "f");
    v->DoMap();
    DebugTypeNumber(v);
    ClassType* d = cls("D");
    base(d, v, true);
    d->ProcessBases();
    virtualFn(d, "g");
    d->classFlags |= CF_NeedsConsTables;
    d->DoMap();
    BaseClass* rec = d->vBases.Find(v);
    ASSERT_NE(rec, nullptr);
    Vftable* through = nullptr;
    // The table's virtualBase tells it apart from the table of D itself.
    for (VftableList::Node* t = d->vftables->first; t; t = t->next)
        if (t->table->virtualBase == v)
            through = t->table;
    ASSERT_NE(through, nullptr);
    ASSERT_NE(through, d->primaryVftable);
    size_t before = list5().size();
    DebugTypeNumber(d);
    std::vector<std::pair<Bytes, Bytes>> ptrs = pointers(records(before), 0x10000);
    ASSERT_EQ(ptrs.size(), 2u);
    EXPECT_EQ(text(ptrs[1].first, 16), vftName(through));
    // The offset is a sum: where V lies in D, plus where the table pointer lies within V.
    EXPECT_EQ(Field32(ptrs[1].second, 16), rec->varName->Offset() + v->vfptr->Offset());
    EXPECT_NE(Field32(ptrs[1].second, 16), 0);
}

// Two kinds of hidden pointer are checked: kind 0x8000 leads to the virtual base and kind 0x1000
// is the self pointer. Each is expected once per class.
TEST_F(ClassRecords, VirtualBasePointersAndTheSelfPointer)
{
    ClassType* v = cls("V");
    member(v, "v", fresh('i'));
    for (uint8_t named : {0, 1}) {
        Options.optDebugNumbers = named;
        ClassType* d = cls(named ? "DN" : "DP");
        base(d, v, true);
        d->ProcessBases();
        member(d, "x", fresh('i'));
        d->DoMap();
        BaseClass* rec = d->vBases.Find(v);
        ASSERT_NE(rec, nullptr);
        DebugTypeNumber(d);
        std::vector<Bytes> r = records();
        std::vector<std::pair<Bytes, Bytes>> vbps = pointers(r, 0x8000);
        ASSERT_EQ(vbps.size(), 1u);
        // With the option on, the attribute record carries the offset of the V subobject as
        // decimal text; without it the record ends after its 16 bytes and has no name.
        if (named)
            EXPECT_EQ(text(vbps[0].first, 16), std::to_string(rec->varName->Offset()));
        else
            EXPECT_EQ(vbps[0].first.size(), 16u);
        // This is the offset of the pointer, while the text above gives that of the base it leads
        // to.
        EXPECT_EQ(Field32(vbps[0].second, 16), rec->ptrName->Offset());
        std::vector<std::pair<Bytes, Bytes>> self = pointers(r, 0x1000);
        ASSERT_EQ(self.size(), 1u);
        EXPECT_EQ(Field32(self[0].second, 16), d->selfptr->Offset());
        std::vector<Bytes> bases = only(r, 109);
        ASSERT_FALSE(bases.empty());
        // Marks the base as virtual; an ordinary base has 0 in this field.
        EXPECT_EQ(Field32(bases.back(), 12), 0x100000);
        EXPECT_EQ(Field32(bases.back(), 16), rec->varName->Offset());
        // The next round reads the list from its start, so the records of this class must go, or
        // the counts of one would fail.
        wHeaderBuf.lists[5].Clear();
    }
}

// One member of each sort goes through the same class: protected, const and private, a bitfield
// and a static one.
TEST_F(ClassRecords, KindsOfMembers)
{
    ClassType* c = cls("P");
    c->classFlags |= CF_HasDestructor;
    VarName* x = member(c, "x", fresh('i'), AC_Protected);
    VarName* k = member(c, "k", CreateQualType(fresh('s'), T_Const), AC_Private);
    BitfieldName* bits = member<BitfieldName>(c, "b", fresh('i'));
    bits->bitWidth = 3;
    StaticMember* s = member<StaticMember>(c, "s", fresh('i'));
    s->storage = 'G';
    c->DoMap();
    long n = DebugTypeNumber(c);
    std::vector<Bytes> r = records();
    std::vector<Bytes> head = only(r, UREC);
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(Field32(head[0], 4), n);
    EXPECT_EQ(Field32(head[0], 12), 0x800) << "not passed by value: it has a destructor";
    std::vector<Bytes> attrs = only(r, 111);
    std::vector<Bytes> data = only(r, URMEM);
    // The static member has an attribute record but no data member record, which makes four
    // against three. It was declared last, so the indexes of the other three still agree.
    ASSERT_EQ(attrs.size(), 4u);
    ASSERT_EQ(data.size(), 3u);
    struct Case {
        VarName* v;
        // Access is coded 0 for private, 1 for protected and 2 for public. A bitfield packs its
        // bit offset above its width, so width 3 at bit offset 4 would give 4 * 256 + 3 = 1027.
        long access, flags, bits;
    } cases[] = {{x, 1, 0, 0}, {k, 0, 0x20000000, 0}, {bits, 2, 0x2000000, bits->bitOffset * 256 + 3}};
    for (size_t m = 0; m < 3; ++m) {
        EXPECT_EQ(Field32(attrs[m], 4), cases[m].access) << m;
        EXPECT_EQ(Field32(data[m], 4), DebugNumberOf(cases[m].v->type)) << m;
        EXPECT_EQ(Field32(data[m], 8), cases[m].flags) << m;
        EXPECT_EQ(Field32(data[m], 12), cases[m].bits) << m;
        EXPECT_EQ(Field32(data[m], 16), cases[m].v->Offset()) << m;
        EXPECT_EQ(text(data[m], 24), cases[m].v->name->text) << m;
    }
    // The static member: its attributes carry its object, then its name.
    EXPECT_EQ(Field32(attrs[3], 8), 0x20000);
    EXPECT_EQ(Field32(attrs[3], 12), long(ILObjNumber(s)));
    // Writing the record names the object of s, so s must count as referenced from then on.
    EXPECT_TRUE(s->ReallyReferenced());
    std::vector<Bytes> statics = only(r, 114);
    ASSERT_EQ(statics.size(), 1u);
    EXPECT_EQ(Field32(statics[0], 4), DebugNumberOf(s->type));
    EXPECT_EQ(Field32(statics[0], 8), 0x80000);
    EXPECT_EQ(text(statics[0], 16), s->Signature());
    EXPECT_EQ(r.back(), (Bytes{4, 0, 60, 1}));
}

TEST_F(ClassRecords, MemberFunctionsAndTypes)
{
    ClassType* b = cls("B");
    VirtualFuncName* bf = virtualFn(b, "f");
    b->DoMap();
    DebugTypeNumber(b);
    ClassType* c = cls("F");
    base(c, b);
    c->ProcessBases();
    VirtualFuncName* cf = virtualFn(c, "f");
    *cf->overrides += bf;
    // Adds a member function without parameters that returns void, with extra flags on its type
    // and on its name.
    auto function = [&](const char* name, uint32_t funcFlags, uint32_t kinds) {
        FuncType* ft = CreateFuncType(globStruct.voidType);
        ft->funcFlags |= funcFlags;
        NonVirtualFuncName* f = member<NonVirtualFuncName>(c, name, ft);
        f->kind |= kinds;
        return f;
    };
    function("m", FF_Const, 0);
    function("__ct", 0x1, 0);
    function("__dt", 0x2, 0);
    function("i", 0, SK_Inline);
    TypeName* alias = new TypeName(nameTable.Find("T", -1, 1), c);
    alias->type = fresh('i');
    alias->kind |= SK_TypedefAlias;
    AddType(alias, c);
    ClassType* nested = new ClassType(72, nameTable.Find("N", -1, 1), c);
    TypeName* nestedName = new TypeName(nested->name, c);
    // The class and its type name have to point at each other before the name is entered in the
    // scope of F.
    nestedName->type = nested;
    nested->typeName = nestedName;
    AddType(nestedName, c);
    c->DoMap();
    size_t before = list5().size();
    long n = DebugTypeNumber(c);
    std::vector<Bytes> r = records(before);
    // The tail shared by the expected names: the class's mangled name, then Fv for a function
    // without parameters.
    std::string mangled = std::string("__") + c->Mangle() + "Fv";
    struct Case {
        std::string name;
        long flags, special;
    } cases[] = {{"f" + mangled, 0x100000, 0},
                 {bf->Signature(), 0x100000, 0},
                 {"m" + mangled, 0x20000000, 0},
                 {"F" + mangled, 0, 1},
                 {"~F" + mangled, 0, 2},
                 {"i" + mangled, 0x4000, 0}};
    std::vector<Bytes> fns = only(r, 112);
    ASSERT_EQ(fns.size(), 6u);
    for (size_t k = 0; k < fns.size(); ++k) {
        EXPECT_EQ(text(fns[k], 28), cases[k].name) << k;
        EXPECT_EQ(Field32(fns[k], 8), 2) << k;
        EXPECT_EQ(Field32(fns[k], 12), cases[k].flags) << k;
        EXPECT_EQ(Field32(fns[k], 16), cases[k].special) << k;
    }
    EXPECT_EQ(Field32(fns[0], 20), 1) << "the slot of the function it overrides";
    EXPECT_EQ(Field32(fns[1], 20), 1);
    // The typedef's record comes before the class's; the class names it.
    std::vector<Bytes> typedefs = only(r, 71);
    ASSERT_EQ(typedefs.size(), 1u);
    EXPECT_EQ(text(typedefs[0], 36), "T");
    std::vector<Bytes> statics = only(r, 114);
    ASSERT_EQ(statics.size(), 1u);
    // The typedef shows up in the class as a record of type 114 that carries the number of the
    // typedef's own record.
    EXPECT_EQ(Field32(statics[0], 4), Field32(typedefs[0], 4));
    EXPECT_EQ(Field32(statics[0], 8), 0x40000);
    EXPECT_EQ(text(statics[0], 16), "T");
    std::vector<Bytes> nestedTypes = only(r, 113);
    ASSERT_EQ(nestedTypes.size(), 1u);
    EXPECT_EQ(nestedTypes[0].size(), 16u);
    EXPECT_EQ(Field32(nestedTypes[0], 4), DebugNumberOf(nested));
    EXPECT_EQ(Field32(nestedTypes[0], 8), 2);
    EXPECT_EQ(Field32(nestedTypes[0], 12), 0);
    size_t header = 0, typedefAt = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        // Zero doubles as "not found yet", so only the first header of F is kept. If there were
        // none, header would stay 0 and the comparison below would fail.
        if (r[k][2] == UREC && Field32(r[k], 4) == n && !header)
            header = k;
        if (r[k][2] == 71)
            typedefAt = k;
    }
    EXPECT_LT(typedefAt, header);
}

// The access value 0 is none of the three levels and must not be taken for the record code 0,
// which means private. The failure comes as a thrown int.
TEST_F(ClassRecords, AccessCodesOutsideTheThreeLevelsFail)
{
    ClassType* c = cls("Q");
    member(c, "x", fresh('i'), 0);
    c->DoMap();
    EXPECT_THROW(DebugTypeNumber(c), int);
}

} // namespace
