// Debug records of types in header list 5 and symbol records on a stream.
#include "dbg_fixture.hpp"

#include "base/hashtab.hpp"
#include "base/options.hpp"

#include <string>
#include <vector>

namespace {

// Checks the bytes that DebugTypeNumber appends to header list 5 for the various kinds of types,
// and the symbol record that GenTEST writes to a captured stream. Most tests note the size of the
// list, ask for a number and look only at the records added since. The rule behind them is that a
// type is written when its number is first needed, after the types it refers to, and that later
// requests return the number without a new record. Only a class may be written twice, first
// forward and then in full.
TEST_F(DebugRecords, BaseTypeRecords)
{
    struct Case {
        char letter;
        uint8_t sign;
        uint8_t longDouble;
        // Letter, sign and option go in; code, primitive and size are expected. The option moves
        // 'r' from primitive 2 to 3 but leaves its size at 16.
        long code, primitive, size;
    } cases[] = {{'s', 60, 0, 6, 5, 2}, {'i', 0, 0, 5, 6, 4}, {'c', 0, 0, 6, 1, 1},
                 {'c', 59, 0, 5, 3, 1}, {'r', 0, 0, 11, 2, 16}, {'r', 0, 1, 11, 3, 16},
                 {'d', 0, 0, 11, 2, 8}};
    for (const Case& c : cases) {
        // A global option, set for each case; the last case leaves it at 0.
        Options.optLongDouble80 = c.longDouble;
        size_t before = list5().size();
        BaseType* t = fresh(c.letter, c.sign);
        long n = DebugTypeNumber(t);
        // The second request must add nothing, which the count of one record below confirms.
        EXPECT_EQ(DebugTypeNumber(t), n);
        std::vector<Bytes> r = records(before);
        ASSERT_EQ(r.size(), 1u) << c.letter;
        EXPECT_EQ(r[0].size(), 20u);
        EXPECT_EQ(r[0][2], UPRIM);
        EXPECT_EQ(r[0][3], 30);
        EXPECT_EQ(Field32(r[0], 4), n);
        EXPECT_EQ(Field32(r[0], 8), c.code) << c.letter << int(c.sign);
        EXPECT_EQ(Field32(r[0], 12), c.primitive) << c.letter << int(c.sign);
        EXPECT_EQ(Field32(r[0], 16), c.size);
    }
}

TEST_F(DebugRecords, EqualPointerTypesShareOneNumberAndOneRecord)
{
    BaseType* i = fresh('i');
    PtrType* p = CreatePtrType(i);
    PtrType* q = own(new PtrType);
    // q is built by hand as a second object equal to p. It takes over p's kind except for the
    // T_Mapped bit.
    q->kind = p->kind & ~T_Mapped;
    q->subtype = i;
    long n = DebugTypeNumber(p);
    std::vector<Bytes> r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][2], UPRIM);
    Bytes pointer = {12, 0, UPTR, 3};
    // Both numbers are stored low byte first. With the 4-byte header they make the length of 12.
    for (long v : {n, long(DebugTypeNumber(i))})
        for (int k = 0; k < 4; ++k)
            pointer.push_back(static_cast<uint8_t>(static_cast<unsigned long>(v) >> (8 * k)));
    EXPECT_EQ(r[1], pointer);
    // q was never numbered before, so its number can only come from comparing it with p.
    EXPECT_EQ(DebugTypeNumber(q), n);
    EXPECT_EQ(records().size(), 2u);
    // A pointer to another type gets its own number.
    EXPECT_NE(DebugTypeNumber(CreatePtrType(fresh('s'))), n);
    q->subtype = nullptr;
}

// Which typedef the pointer goes through makes no difference as long as both name the same type,
// but a pointer through no typedef at all is a different one.
TEST_F(DebugRecords, PointersThroughTypedefsOfOneTypeShareANumber)
{
    BaseType* i = fresh('i');
    TypeName first(nameTable.Find("T1", -1, 1), nullptr), second(nameTable.Find("T2", -1, 1), nullptr);
    for (TypeName* t : {&first, &second}) {
        t->kind |= SK_TypedefAlias;
        t->type = i;
    }
    auto pointer = [&](TypeName* through) {
        PtrType* p = own(new PtrType);
        p->kind = CreatePtrType(i)->kind & ~T_Mapped;
        p->subtype = i;
        p->typeName = through;
        return p;
    };
    PtrType* p1 = pointer(&first);
    PtrType* p2 = pointer(&second);
    PtrType* plain = pointer(nullptr);
    long n = DebugTypeNumber(p1);
    // Taken after p1 is written, so an unchanged size shows that p2 caused no record.
    size_t before = list5().size();
    EXPECT_EQ(DebugTypeNumber(p2), n);
    EXPECT_EQ(list5().size(), before);
    EXPECT_NE(DebugTypeNumber(plain), n);
    for (PtrType* p : {p1, p2, plain})
        p->subtype = nullptr;
}

// A typedef already brings its own qualifiers, so only the remaining ones are recorded. Const
// volatile through a typedef for const int leaves volatile: 0x30000000 without 0x20000000 is
// 0x10000000.
TEST_F(DebugRecords, QualifiedTypesRecordTheQualifiersTheirTypedefLacks)
{
    BaseType* i = fresh('i');
    TypeName named(nameTable.Find("CI", -1, 1), nullptr);
    TypeName* constInt = &named;
    constInt->kind |= SK_TypedefAlias;
    constInt->type = CreateQualType(i, T_Const);
    struct Case {
        uint32_t qualifiers;
        TypeName* named;
        long flags;   // 0: no record, the subtype's number
    } cases[] = {{T_Const, nullptr, 0x20000000},
                 {T_Volatile, nullptr, 0x10000000},
                 {T_Const | T_Volatile, nullptr, 0x30000000},
                 {T_Const, constInt, 0},
                 {T_Const | T_Volatile, constInt, 0x10000000}};
    for (const Case& c : cases) {
        QualType* q = own(new QualType);
        q->kind = (CreateQualType(i, c.qualifiers)->kind & ~T_Mapped);
        q->subtype = i;
        q->typeName = c.named;
        // Numbered before the size is taken, so that the record of int is not counted with those
        // of q.
        long sub = DebugTypeNumber(i);
        size_t before = list5().size();
        long n = DebugTypeNumber(q);
        std::vector<Bytes> r = records(before);
        if (!c.flags) {
            EXPECT_TRUE(r.empty());
            EXPECT_EQ(n, sub);
        } else {
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].size(), 16u);
            EXPECT_EQ(r[0][2], 117);
            EXPECT_EQ(r[0][3], 9);
            EXPECT_EQ(Field32(r[0], 4), n);
            EXPECT_EQ(Field32(r[0], 8), sub);
            EXPECT_EQ(Field32(r[0], 12), c.flags);
        }
        EXPECT_EQ(DebugTypeNumber(q), n);
        q->subtype = nullptr;
        // The typedef is a local of this test, so q must not keep pointing at it.
        q->typeName = nullptr;
    }
}

// A record of 32-bit fields after its header.
Bytes golden(uint8_t op, uint8_t format, std::vector<long> fields)
{
    // Two fields give 4 + 8 = 12. The length is put into a single byte, so up to 62 fields fit.
    Bytes r = {static_cast<uint8_t>(4 + 4 * fields.size()), 0, op, format};
    for (long f : fields) {
        Bytes v = Le32(f);
        r.insert(r.end(), v.begin(), v.end());
    }
    return r;
}

TEST_F(DebugRecords, ReferenceAndSegmentedPointerRecords)
{
    BaseType* i = fresh('i');
    long in = DebugTypeNumber(i);
    RefType* ref = CreateRefType(i);
    long rn = DebugTypeNumber(ref);
    // The last record is enough, because the types a record refers to are written before it.
    EXPECT_EQ(records().back(), golden(116, 3, {rn, in}));
    PtrType* seg = own(new PtrType);
    seg->kind = (CreatePtrType(i)->kind & ~T_Mapped) | T_Seg16;
    seg->subtype = i;
    long sn = DebugTypeNumber(seg);
    // The segmented pointer uses format 9 and has one field more than the plain pointer's two, a 1
    // at the end.
    EXPECT_EQ(records().back(), golden(UPTR, 9, {sn, in, 1}));
    seg->subtype = nullptr;
}

TEST_F(DebugRecords, MemberPointerRecords)
{
    BaseType* i = fresh('i');
    ClassType* k = own(new ClassType(72, nameTable.Find("MK", -1, 1), nullptr));
    k->classFlags |= 0x40000000;
    MemPtrType* m = CreateMemPtrType(i, k);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->representation, nullptr);
    long n = DebugTypeNumber(m);
    Bytes r = records().back();
    // The numbers of the member's type, the class and the representation follow the record's own.
    EXPECT_EQ(r, golden(115, 10, {n, DebugNumberOf(i), DebugNumberOf(k),
                                  DebugNumberOf(m->representation), 0x200}));
}

TEST_F(DebugRecords, FunctionRecordsWithTheirParameters)
{
    BaseType* i = fresh('i');
    BaseType* s = fresh('s');
    BaseType* c = fresh('c');
    FuncType* f = CreateFuncType(i);
    f->AddArg(s);
    f->AddArg(c);
    long fn = DebugTypeNumber(f);
    std::vector<Bytes> r = records();
    ASSERT_EQ(r.size(), 6u);
    // Components first: the result and the parameters; then the function
    // with the size of its parameter area, then one record per parameter.
    EXPECT_EQ(r[3], golden(UFUNC, 30, {fn, DebugNumberOf(i), 8, 0}));
    Bytes parameter = golden(UFPAR, 35, {fn, DebugNumberOf(s), 0, 0});
    EXPECT_EQ(r[4], parameter);
    parameter = golden(UFPAR, 35, {fn, DebugNumberOf(c), 0, 0});
    EXPECT_EQ(r[5], parameter);

    // With an ellipsis; a const member function takes the number of the
    // qualified record that follows its own.
    ClassType* k = own(new ClassType(72, nameTable.Find("K", -1, 1), nullptr));
    FuncType* m = CreateFuncType(i);
    m->SetEllipsis();
    // The scope turns this into a member function, which is why its record names the class.
    m->scope = k;
    m->funcFlags |= FF_Const;
    size_t before = list5().size();
    long mn = DebugTypeNumber(m);
    r = records(before);
    // int already has its record from the first half, so only the class, the function and the
    // qualified record are new.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][2], UREC) << "the class, forward";
    long kn = DebugNumberOf(k);
    // One field more than the 20 bytes of the plain function above: the class number at 20.
    ASSERT_EQ(r[1].size(), 24u);
    EXPECT_EQ(r[1][3], 10);
    EXPECT_EQ(Field32(r[1], 8), DebugNumberOf(i));
    EXPECT_EQ(Field32(r[1], 16), 0x1000000);
    EXPECT_EQ(Field32(r[1], 20), kn);
    EXPECT_EQ(r[2], golden(117, 9, {mn, Field32(r[1], 4), 0x20000000}));
    // The function's own number stays inside the qualified record; callers see only the qualified
    // one.
    EXPECT_NE(mn, Field32(r[1], 4));
    EXPECT_EQ(DebugTypeNumber(m), mn);
}

TEST_F(DebugRecords, EnumerationRecordsWithTheirEnumerators)
{
    EnumType* e = own(new EnumType);
    e->name = nameTable.Find("Col", -1, 1);
    e->minimum = -2;
    e->maximum = 5;
    e->enumeratorCount = 2;
    // Points at the link to fill next, so the enumerators stay in the order lo, hi without a
    // special case for the first.
    EnumeratorNode** tail = &e->enumerators;
    for (auto [name, value] : {std::pair{"lo", -2}, {"hi", 5}}) {
        EnumeratorType* k = own(new EnumeratorType);
        k->enumeration = e;
        k->name = nameTable.Find(name, -1, 1);
        k->value = value;
        *tail = new EnumeratorNode;
        (*tail)->enumerator = k;
        tail = &(*tail)->next;
    }
    e->DoMap();
    long n = DebugTypeNumber(e);
    std::vector<Bytes> r = records();
    ASSERT_EQ(r.size(), 3u);
    // Eight fields make 36 bytes. The name adds 3, so the length is corrected to 39, and the upper
    // half of the last field, at 34, holds the name's length.
    Bytes header = golden(UENUM, 11, {n, e->Size(), 0x8000000, 2, -2, 5, 0, 0});
    header[0] = 39;
    header[34] = 3;
    header.insert(header.end(), {'C', 'o', 'l'});
    EXPECT_EQ(r[0], header);
    for (size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(r[k][2], UECON);
        EXPECT_EQ(r[k][3], 35);
        EXPECT_EQ(Field32(r[k], 4), n);
        EXPECT_EQ(Field32(r[k], 8), 0);
        // The name's length is at 18 and the name itself starts at 20.
        EXPECT_EQ(Field16(r[k], 18), 2);
    }
    EXPECT_EQ(Field32(r[1], 12), -2);
    EXPECT_EQ(std::string(r[2].begin() + 20, r[2].end()), "hi");
    // An enumerator refers to its enumeration's number.
    EXPECT_EQ(DebugTypeNumber(e->enumerators->enumerator), n);
    EXPECT_EQ(records().size(), 3u);
}

TEST_F(DebugRecords, ArraysGiveTheirHighestIndex)
{
    BaseType* i = fresh('i');
    struct Case {
        // Ten elements have the highest index 9. A dimension of -1 gives index 0 and lacks the
        // flag 0x400000, which tells it from an array of one element.
        int32_t dimension;
        long highest, flags;
    } cases[] = {{10, 9, 0xc00000}, {-1, 0, 0x800000}};
    for (const Case& c : cases) {
        size_t before = list5().size();
        ArrayType* a = CreateArrayType(i, c.dimension);
        long n = DebugTypeNumber(a);
        std::vector<Bytes> r = records(before);
        ASSERT_FALSE(r.empty());
        // The first case also writes the record of int, so the array's record is taken from the
        // end.
        const Bytes& rec = r.back();
        EXPECT_EQ(rec.size(), 28u);
        EXPECT_EQ(rec[2], UARRY);
        EXPECT_EQ(rec[3], 40);
        EXPECT_EQ(Field32(rec, 4), n);
        EXPECT_EQ(Field32(rec, 8), DebugTypeNumber(i));
        EXPECT_EQ(Field32(rec, 12), 4);
        EXPECT_EQ(Field32(rec, 16), c.highest);
        EXPECT_EQ(Field32(rec, 24), c.flags);
    }
}

// While S is undefined only a forward record can be written. Once it is defined, the next request
// writes the full class under the number already given out, so earlier references stay valid.
TEST_F(DebugRecords, AClassFirstForwardThenInFull)
{
    ClassType* c = own(new ClassType(72, nameTable.Find("S", -1, 1), nullptr));
    long n = DebugTypeNumber(c);
    std::vector<Bytes> r = records();
    ASSERT_EQ(r.size(), 1u);
    // 36 fixed bytes and the one letter of the name.
    Bytes forward(37, 0);
    forward[0] = 37;
    forward[2] = UREC;
    forward[3] = 11;
    // Only the low byte is filled in, so the comparison expects a number below 256.
    forward[4] = static_cast<uint8_t>(n);
    forward[14] = 0x20;   // 0x200000
    forward[34] = 1;
    forward[36] = 'S';
    EXPECT_EQ(r[0], forward);

    BaseType* i = fresh('i');
    MemberName* x = new MemberName(nameTable.Find("x", -1, 1), c);
    x->type = i;
    x->access = AC_Public;
    AddVar(x, c);
    // Without this flag the class would still count as undefined; DoMap then lays it out before
    // the number is asked for again.
    c->classFlags |= CF_Defined;
    c->DoMap();
    size_t before = list5().size();
    EXPECT_EQ(DebugTypeNumber(c), n);
    r = records(before);
    // int's record, then the header, the member's attributes and record,
    // and the end of the class.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0][2], UPRIM);
    EXPECT_EQ(r[1][2], UREC);
    EXPECT_EQ(Field32(r[1], 4), n);
    EXPECT_EQ(Field32(r[1], 8), 4);
    EXPECT_EQ(Field32(r[1], 12), 0);
    EXPECT_EQ(r[2][2], 111);
    EXPECT_EQ(Field32(r[2], 4), 2);
    EXPECT_EQ(r[3][2], URMEM);
    EXPECT_EQ(Field32(r[3], 4), DebugTypeNumber(i));
    EXPECT_EQ(Field32(r[3], 16), 0);
    EXPECT_EQ(std::string(r[3].begin() + 24, r[3].end()), "x");
    EXPECT_EQ(r[4], (Bytes{4, 0, 60, 1}));
    // Set once the full records are out; the request after it adds nothing.
    EXPECT_TRUE(c->flagBytes[1] & 0x10);
    EXPECT_EQ(DebugTypeNumber(c), n);
    EXPECT_EQ(records(before).size(), 5u);
    c->DestroyMembers();
}

TEST_F(DebugRecords, SymbolRecordOfAVariable)
{
    // Captures stream 1, the one GenTEST is told to write to below.
    CapturedStream header(1);
    VarName* v = new VarName(nameTable.Find("gv", -1, 1), nullptr);
    vars_.push_back(v);
    v->type = CreateQualType(fresh('i'), T_Const);
    v->storage = 'G';
    GenTEST(v, 1);
    Bytes r = header.bytes();
    // The fixed part is 36 bytes and the name gv adds 2.
    ASSERT_EQ(r.size(), 38u);
    EXPECT_EQ(r[2], UTEST);
    EXPECT_EQ(Field32(r, 4), DebugTypeNumber(v->type));
    EXPECT_EQ(Field32(r, 8), 5);
    // The const of the variable's type appears here as the same flag that a qualified type's
    // record uses.
    EXPECT_EQ(static_cast<uint32_t>(Field32(r, 12)), 0x20000000u);
    EXPECT_EQ(Field32(r, 16), ILObjNumber(v));
    EXPECT_EQ(std::string(r.begin() + 36, r.end()), "gv");
}

} // namespace
