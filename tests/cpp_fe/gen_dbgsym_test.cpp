// Typedef records, symbol records of variables and the debug records that
// are written as instructions on stream 0, byte by byte.
#include "dbg_fixture.hpp"

#include "cxxobj.hpp"
#include "sym/overrides.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds typedefs, variables, class members and enums by hand, generates their debug records and
// compares the bytes. Type records are read from header list 5 through records(), while symbol
// records are caught by a CapturedStream on stream 1 (header) or stream 0 (instructions). The
// helpers make the names, and layout11 builds the expected bytes of one record. A type must have
// its number before a symbol record can name it, so many tests check both outputs. The names made
// here are deleted before the base fixture tears down the types they point to.
class SymbolRecords : public DebugRecords {
protected:
    TypeName* typedefName(const char* name, Type* type)
    {
        TypeName* tn = new TypeName(nameTable.Find(name, -1, 1), nullptr);
        tn->type = type;
        tn->kind |= SK_TypedefAlias;
        names_.push_back(tn);
        return tn;
    }
    VarName* variable(const char* name, Type* type, char storage, PgmObject* scope = nullptr)
    {
        VarName* v = new VarName(nameTable.Find(name, -1, 1), scope);
        v->type = type;
        v->storage = storage;
        vars_.push_back(v);
        return v;
    }
    // Forwards to Le32, giving the record tests a short local name for the little-endian bytes of
    // a field.
    static Bytes le32(long v) { return Le32(v); }
    // A record of the 36-byte layout: header, fields at +4 to +28, the
    // 16-bit field at +32, the name.
    static Bytes layout11(uint8_t op, std::vector<long> fields, int g, const std::string& name)
    {
        // Whatever the caller leaves out stays zero, so a short field list also checks that the
        // remaining fields are zero. At most seven fields fit: the seventh ends at +31, and an
        // eighth would run into the 16-bit field at +32.
        Bytes r(36, 0);
        // Only the low size byte is set, so the name must keep the total below 256. A one-letter
        // name gives 37.
        r[0] = static_cast<uint8_t>(36 + name.size());
        r[2] = op;
        r[3] = 11;
        for (size_t k = 0; k < fields.size(); ++k) {
            Bytes v = le32(fields[k]);
            std::copy(v.begin(), v.end(), r.begin() + static_cast<long>(4 + 4 * k));
        }
        // The 16-bit field is stored low byte first, so 8 becomes 8, 0.
        r[32] = static_cast<uint8_t>(g);
        r[33] = static_cast<uint8_t>(g >> 8);
        r[34] = static_cast<uint8_t>(name.size());
        r.insert(r.end(), name.begin(), name.end());
        return r;
    }
    void TearDown() override
    {
        // Reset here as well as in the test that sets it, because a failed ASSERT leaves the test
        // body early and the option would leak into later tests.
        Options.bufferInlines = 0;
        // The names go before the fixture's base types they were written for.
        for (TypeName* tn : names_)
            delete tn;
        names_.clear();
        DebugRecords::TearDown();
    }
    std::vector<TypeName*> names_;
};

// The first request writes two records, the base type's and then the typedef's with operation 71,
// which names the base type's number in its second field. Later requests, through EmitSubType or
// GenTypedefDebug, return the same number and write nothing. A generated typedef differs only in
// the flag 0x40000000.
TEST_F(SymbolRecords, TypedefsGetTheirRecordOnceAfterTheirType)
{
    struct Case {
        bool generated;
        long flags;
    } cases[] = {{false, 0}, {true, 0x40000000}};
    for (const Case& c : cases) {
        // List 5 keeps growing over the cases, so each case looks only at the records added after
        // this size.
        size_t before = list5().size();
        BaseType* i = fresh('i');
        TypeName* t = typedefName("T", i);
        if (c.generated)
            t->kind |= SK_Generated;
        long n = EmitSubType(t, i, nullptr);
        std::vector<Bytes> r = records(before);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0][2], UPRIM);
        EXPECT_EQ(r[1], layout11(71, {n, DebugTypeNumber(i), c.flags}, 0, "T"));
        EXPECT_NE(n, DebugTypeNumber(i));
        EXPECT_EQ(EmitSubType(t, i, nullptr), n);
        EXPECT_EQ(GenTypedefDebug(t), n);
        EXPECT_EQ(records(before).size(), 2u);
    }
}

// With a function passed as the third argument, EmitSubType hands out a number and notes the
// reference on the function instead of writing to list 5. The numbers must hold when the records
// are written later, because code may already name them.
TEST_F(SymbolRecords, ReferencesChargedToAFunctionTakeNumbersWithoutRecords)
{
    NonVirtualFuncName* f = new NonVirtualFuncName(nameTable.Find("fn", -1, 1), nullptr);
    vars_.push_back(f);
    f->type = CreateFuncType(fresh('v'));
    BaseType* i = fresh('i');
    TypeName* t = typedefName("T", i);
    long tn = EmitSubType(t, i, f);
    EXPECT_GT(tn, 0);
    BaseType* s = fresh('s');
    long sn = EmitSubType(nullptr, s, f);
    EXPECT_GT(sn, 0);
    EXPECT_NE(sn, tn);
    EXPECT_TRUE(list5().empty());
    ASSERT_NE(f->typeReferences, nullptr);
    // The newest reference is at the head: s was charged last, so it comes before T.
    EXPECT_EQ(f->typeReferences->type, s);
    EXPECT_EQ(f->typeReferences->typeName, nullptr);
    ASSERT_NE(f->typeReferences->Next(), nullptr);
    EXPECT_EQ(f->typeReferences->Next()->typeName, t);
    // The records follow later under the numbers given.
    EXPECT_EQ(DebugTypeNumber(s), sn);
    EXPECT_EQ(GenTypedefDebug(t), tn);
    std::vector<Bytes> r = records();
    // One record for s and two for T, whose base type has to be described before the typedef that
    // names it.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(Field32(r[0], 4), sn);
    EXPECT_EQ(Field32(r.back(), 4), tn);
}

// The storage letter selects the code: 'G' gives 5, 'F' gives 2 or 3 for a parameter, '?' gives 1
// and a zero byte gives 0. The flags add up from the kind bits, so 0x40200000 is 0x40000000 for
// SK_Generated plus 0x200000 for SK_SignedTypedef. The two 'F' rows also carry 0x4000000.
TEST_F(SymbolRecords, StorageCodesFlagsAndOffsets)
{
    PgmObjectHandle block(new CompoundStatement(nullptr));
    struct Case {
        const char* name;
        char storage;
        uint32_t kinds;
        bool parameter, inBlock;
        long code, flags;
        int offset;
    } cases[] = {
        {"g", 'G', 0, false, false, 5, 0, 0},
        {"loc", 'F', 0, false, true, 2, 0x4000000, 8},
        {"par", 'F', 0, true, true, 3, 0x4000000, 8},
        {"reg", '?', 0, false, true, 1, 0, 8},
        {"gen", 'G', SK_Generated | SK_SignedTypedef, false, false, 5, 0x40200000, 0},
        {"fr", 'G', 0x800, false, false, 5, 0x80, 0},
        {"none", 0, 0, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that bytes() holds one record and can be compared whole.
        CapturedStream header(1);
        VarName* v = variable(c.name, fresh('i'), c.storage, c.inBlock ? block.get() : nullptr);
        v->kind |= c.kinds | (c.parameter ? uint32_t(SK_Parameter) : 0u);
        v->offset = c.offset;
        GenTEST(v, 1);
        EXPECT_EQ(header.bytes(), layout11(UTEST, {DebugTypeNumber(v->type), c.code, c.flags,
                                                   long(ILObjNumber(v))},
                                           c.offset, c.name))
            << c.name;
    }
    // A variable with storage byte 10 has no record.
    CapturedStream header(1);
    VarName* hidden = variable("h", fresh('i'), 'G');
    hidden->storageToken = 10;
    GenTEST(hidden, 1);
    EXPECT_TRUE(header.bytes().empty());
}

// GenTEST has types numbered before it writes the symbol, because the record's first field is a
// type number. That number is the typedef's when the variable was written through one, and for a
// member the class is described as well.
TEST_F(SymbolRecords, TheTypesOfASymbolAreNumberedFirst)
{
    // Through its typedef: the record names the typedef's number.
    CapturedStream header(1);
    BaseType* i = fresh('i');
    TypeName* t = typedefName("T", i);
    VarName* v = variable("v", i, 'G');
    v->writtenThrough = t;
    GenTEST(v, 1);
    std::vector<Bytes> types = records();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[1][2], 71);
    Bytes r = header.bytes();
    ASSERT_GE(r.size(), 36u);
    EXPECT_EQ(Field32(r, 4), long(t->ilNumber));
    EXPECT_NE(Field32(r, 4), DebugTypeNumber(i));

    // A member: its class's records are written too.
    ClassType* c = cls("C");
    VarName* m = member(c, "m", fresh('s'));
    c->DoMap();
    // Mapping the class gives it no debug number yet, so the number found after GenTEST must come
    // from writing the member's record.
    ASSERT_EQ(DebugNumberOf(c), 0);
    GenTEST(m, 1);
    EXPECT_GT(DebugNumberOf(c), 0);
    EXPECT_FALSE(only(records(), UREC).empty());

    // On stream 0 the header counts the symbol records.
    CapturedStream instr(0);
    long count = wHeaderBuf.symbolDebugCount;
    GenTEST(variable("w", fresh('i'), 'G'), 0);
    EXPECT_EQ(wHeaderBuf.symbolDebugCount, count + 1);
    // Just the symbol goes to stream 0. The record of its fresh type is not among these bytes.
    EXPECT_EQ(SplitRecords(instr.bytes()).size(), 1u);
}

// With bufferInlines set, GenTEST charges the types to the function that encloses the variable,
// reached through the variable's scope block. List 5 stays empty, yet the symbol record already
// holds the type's number.
TEST_F(SymbolRecords, WithDirectHeaderOutputTypesAreChargedToTheFunction)
{
    Options.bufferInlines = 1;
    NonVirtualFuncName* f = new NonVirtualFuncName(nameTable.Find("fn", -1, 1), nullptr);
    vars_.push_back(f);
    f->type = CreateFuncType(fresh('v'));
    PgmObjectHandle body(new CompoundStatement(nullptr));
    // This link is how the function is found from the block. A variable without an enclosing
    // function makes GenTEST throw an int, as the last case shows.
    static_cast<CompoundStatement*>(body.get())->function = f;
    CapturedStream header(1);
    BaseType* i = fresh('i');
    GenTEST(variable("loc", i, 'F', body.get()), 1);
    EXPECT_TRUE(list5().empty());
    ASSERT_NE(f->typeReferences, nullptr);
    EXPECT_EQ(f->typeReferences->type, i);
    Bytes r = header.bytes();
    ASSERT_GE(r.size(), 36u);
    EXPECT_EQ(Field32(r, 4), DebugNumberOf(i));
    EXPECT_GT(DebugNumberOf(i), 0);
    // A variable outside any function has none to charge.
    EXPECT_THROW(GenTEST(variable("g", fresh('i'), 'G'), 1), int);
    Options.bufferInlines = 0;
}

// A member has code 128, or 129 once SK_Defined is set. A bit field adds the flag 0x2000000 and
// packs its place into the field at +20 as offset times 256 plus width: offset 3 and width 5 would
// give 773.
TEST_F(SymbolRecords, ClassMembersAndBitFields)
{
    ClassType* c = cls("C");
    VarName* plain = member(c, "m", fresh('i'));
    BitfieldName* bits = member<BitfieldName>(c, "b", fresh('i'));
    bits->bitWidth = 5;
    // The class must be mapped before the table below is built, since the table reads bitOffset.
    c->DoMap();
    ASSERT_GE(bits->bitOffset, 0);
    struct Case {
        VarName* v;
        uint32_t kinds;
        long code, flags, bits;
    } cases[] = {{plain, 0, 128, 0, 0},
                 {plain, SK_Defined, 129, 0, 0},
                 {bits, 0, 128, 0x2000000, bits->bitOffset * 256 + 5}};
    for (const Case& k : cases) {
        CapturedStream header(1);
        k.v->kind |= k.kinds;
        GenTEST(k.v, 1);
        Bytes r = header.bytes();
        ASSERT_GE(r.size(), 36u);
        EXPECT_EQ(Field32(r, 8), k.code);
        EXPECT_EQ(Field32(r, 12), k.flags);
        EXPECT_EQ(Field32(r, 20), k.bits);
        // Takes the case's kind bits off again, because the same member can serve several cases.
        k.v->kind &= ~k.kinds;
    }
    // A width of 64 is refused with an int rather than written.
    bits->bitWidth = 64;
    CapturedStream header(1);
    EXPECT_THROW(GenTEST(bits, 1), int);
}

// The member of the anonymous union is looked up by name in the enclosing class, and the storage
// of the name found there decides the code. O's m has storage 'G', so the code is 5 and not the
// 128 of an ordinary member. The flag 0x100 goes with SK_AnonUnionMember.
TEST_F(SymbolRecords, AnAnonymousUnionMemberTakesTheStorageOfItsNameInTheEnclosingClass)
{
    ClassType* outer = cls("O");
    ClassType* u = new ClassType(74, nameTable.Find("__au", -1, 1), outer);
    TypeName* uName = new TypeName(u->name, outer);
    uName->type = u;
    u->typeName = uName;
    AddType(uName, outer);
    u->classFlags |= CF_Defined | CF_AnonUnion;
    VarName* m = member(u, "m", fresh('i'));
    m->kind |= SK_AnonUnionMember;
    StaticMember* seen = member<StaticMember>(outer, "m", fresh('i'));
    seen->storage = 'G';
    CapturedStream header(1);
    GenTEST(m, 1);
    Bytes r = header.bytes();
    ASSERT_GE(r.size(), 36u);
    EXPECT_EQ(Field32(r, 8), 5) << "the storage of O's m";
    EXPECT_EQ(Field32(r, 12), 0x100);
    // Without a name in the enclosing class the record cannot be written.
    VarName* lone = member(u, "lone", fresh('i'));
    lone->kind |= SK_AnonUnionMember;
    EXPECT_THROW(GenTEST(lone, 1), int);
}

// A variable whose type is an anonymous union gets its own record, followed by records named after
// the union's members. These take storage code and offset from the variable but type and name from
// the member. Each has its own object number, even though a and b share offset 4.
TEST_F(SymbolRecords, MembersOfAnAnonymousUnionStandAsVariables)
{
    ClassType* u = cls("__u", 74);
    u->classFlags |= CF_AnonUnion;
    VarName* a = member(u, "a", fresh('i'));
    VarName* b = member(u, "b", fresh('s'));
    u->DoMap();
    PgmObjectHandle block(new CompoundStatement(nullptr));
    {
        // In a block: one record per member, each with its own object in
        // the variable's chain.
        CapturedStream header(1);
        VarName* local = variable("__l", u, 'F', block.get());
        local->offset = 4;
        GenTEST(local, 1);
        std::vector<Bytes> r = SplitRecords(header.bytes());
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(text(r[0], 36), "__l");
        // The first object in the chain belongs to the variable itself, so the members' objects
        // start at its next.
        ILObject* own = static_cast<ILObject*>(local->ilObject);
        std::vector<long> numbers;
        for (ILObject* o = own->next; o; o = o->next)
            numbers.push_back(o->number);
        ASSERT_EQ(numbers.size(), 2u);
        for (size_t k = 1; k < 3; ++k) {
            VarName* m = k == 1 ? a : b;
            EXPECT_EQ(text(r[k], 36), m->name->text);
            EXPECT_EQ(Field32(r[k], 4), DebugTypeNumber(m->type));
            EXPECT_EQ(Field32(r[k], 8), 2) << "the union variable's storage";
            EXPECT_GT(Field32(r[k], 16), 0);
            EXPECT_NE(Field32(r[k], 16), Field32(r[0], 16));
            EXPECT_EQ(Field16(r[k], 32), 4);
        }
        EXPECT_NE(Field32(r[1], 16), Field32(r[2], 16));
        // The numbers are searched for rather than compared by position, so the order of the chain
        // is left open.
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), Field32(r[1], 16)), numbers.end());
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), Field32(r[2], 16)), numbers.end());
    }
    {
        // Elsewhere: one per object already in the variable's chain.
        CapturedStream header(1);
        VarName* global = variable("__g", u, 'G');
        ILObject* own = new ILObject(global);
        global->ilObject = own;
        // Only b has an object in the chain beforehand, so a gets no record and two records remain
        // in all.
        ILObject* sub = new ILObject(fresh('s'), 0, 0);
        sub->var = b;
        own->next = sub;
        GenTEST(global, 1);
        std::vector<Bytes> r = SplitRecords(header.bytes());
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(text(r[1], 36), "b");
        EXPECT_EQ(Field32(r[1], 16), sub->number);
        EXPECT_EQ(Field32(r[1], 8), 5);
    }
}

// The GenDbgSymbol calls write to stream 0 in call order. The five records are the typedef, the
// class, the four-byte record after it, the enum and the enumerator. Member x has none of its own
// here.
TEST_F(SymbolRecords, DebugSymbolsAsInstructions)
{
    CapturedStream instr(0);
    BaseType* i = fresh('i');
    TypeName* t = typedefName("T", i);
    GenTypedefDbgSymbol(t);
    // Read after generation, which is what gives the typedef its number.
    long tn = t->ilNumber;
    ClassType* c = cls("K");
    member(c, "x", fresh('i'));
    c->DoMap();
    c->GenDbgSymbol();
    EnumType* e = own(new EnumType);
    e->name = nameTable.Find("E", -1, 1);
    e->minimum = -1;
    e->maximum = 7;
    e->enumeratorCount = 2;
    e->DoMap();
    e->GenDbgSymbol();
    EnumeratorType* k = own(new EnumeratorType);
    k->enumeration = e;
    k->name = nameTable.Find("k", -1, 1);
    k->value = 7;
    k->GenDbgSymbol();
    std::vector<Bytes> r = SplitRecords(instr.bytes());
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], layout11(71, {tn, DebugNumberOf(i)}, 0, "T"));
    EXPECT_EQ(r[1], layout11(UREC, {DebugNumberOf(c), 4, 0}, 0, "K"));
    EXPECT_EQ(r[2], (Bytes{4, 0, 60, 1}));
    // After number, size and flags come the enumerator count, the minimum and the maximum. The
    // minimum -1 is stored as four 0xFF bytes.
    EXPECT_EQ(r[3], layout11(UENUM, {DebugNumberOf(e), e->Size(), 0x8000000, 2, -1, 7}, 0, "E"));
    // The enumerator's record has a shorter, 20-byte layout: the enum's number at +4, the value at
    // +12 and the name length at +18. The name k brings the size to 21.
    Bytes enumerator(20, 0);
    enumerator[0] = 21;
    enumerator[2] = UECON;
    enumerator[3] = 35;
    Bytes en = le32(DebugNumberOf(e));
    std::copy(en.begin(), en.end(), enumerator.begin() + 4);
    enumerator[12] = 7;
    enumerator[18] = 1;
    enumerator.push_back('k');
    EXPECT_EQ(r[4], enumerator);
    EXPECT_GT(DebugNumberOf(c), 0);
    EXPECT_GT(DebugNumberOf(e), 0);
}

} // namespace
