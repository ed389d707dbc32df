// Alias-analysis objects, type records and object-definition records.
#include "gen_fixture.hpp"
#include "icode_capture.hpp"

#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "cxxobj.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/ilinfo.hpp"

#include <string>
#include <vector>

namespace {

// Checks objects and type records that are made on demand, and the definition records GenILDB
// writes for them. ILIndType, ILObjNumber and ILTypeNumber hand out objects or numbers once and
// repeat the same answer later. Records normally go to header list 4, so a test takes the list's
// bytes before and after a call and examines the difference. With bufferInlines set, records for
// variables in blocks of inline functions go to the header stream instead.
class ILObjects : public GenFixture {
protected:
    static Bytes list4() { return IcodeListBytes(wHeaderBuf.lists[4]); }
    // Relies on new records being appended: before has to be a prefix of after. With 40 bytes
    // before and 75 after, the last 35 are returned.
    static Bytes added(const Bytes& before, const Bytes& after)
    {
        return Bytes(after.begin() + static_cast<long>(before.size()), after.end());
    }
};

TEST_F(ILObjects, IndirectObjectIsMadeOnceWithOneDefinitionRecord)
{
    // The type must not have an object yet, because the first ILIndType call has to write a record
    // and the second must not.
    BaseType* i = fresh('i');
    Bytes before = list4();
    ILObject* o = ILIndType(i, 0, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_GT(o->number, 0);
    EXPECT_EQ(ILIndType(i, 0, 0), o);
    Bytes record = added(before, list4());
    // A 32-byte head is followed by the name, so "int" gives length 35. The size 4 stands at
    // offset 8, the data type code 5 at 28 and the name length 3 at 30.
    Bytes expected = {35, 0, 34, 32, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 'i', 'n', 't'};
    // The number depends on what was numbered earlier, so it is patched into bytes 4 to 7, low
    // byte first.
    uint32_t n = static_cast<uint32_t>(o->number);
    for (int k = 0; k < 4; ++k)
        expected[4 + k] = static_cast<uint8_t>(n >> (8 * k));
    EXPECT_EQ(record, expected);
    EXPECT_GE(wHeaderBuf.highestObject, o->number);

    // A const int asked plainly is the const slot of int, not the plain one.
    QualType* ci = CreateQualType(i, T_Const);
    ILObject* c = ILIndType(ci, 0, 0);
    EXPECT_EQ(c, ILIndType(i, 1, 0));
    EXPECT_NE(c, o);
    EXPECT_TRUE(c->isConst);
    EXPECT_GT(c->number, o->number);
    EXPECT_NE(ILIndType(i, 1, 1), c);
}

TEST_F(ILObjects, DataTypeCodes)
{
    // Codes follow the kind of type and not its size: int and signed char share 5, double and long
    // double share 11. A qualifier has no code of its own; the type beneath it decides.
    struct Case {
        const char* what;
        Type* type;
        uint8_t code;
    } cases[] = {
        {"int", fresh('i'), 5},
        {"unsigned short", fresh('s', 60), 6},
        {"signed char", fresh('c', 59), 5},
        {"double", fresh('d'), 11},
        {"long double", fresh('r'), 11},
        {"void", fresh('v'), 16},
        {"pointer", CreatePtrType(fresh('i')), 4},
        {"_Seg16 pointer", CreatePtrType(fresh('i'), nullptr, true), 22},
        {"const int", CreateQualType(fresh('l'), T_Const), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ILDataType(c.type), c.code) << c.what;
}

TEST_F(ILObjects, TypeNumbersAreGivenOnceOnDemand)
{
    BaseType* a = fresh('i');
    BaseType* b = fresh('s');
    // Asking for the data type creates the type record but leaves its number at 0, which means not
    // numbered yet. ILTypeNumber then assigns one.
    ILDataType(a);
    ASSERT_NE(a->ilType, nullptr);
    EXPECT_EQ(static_cast<ILType*>(a->ilType)->number, 0);
    int32_t na = ILTypeNumber(a);
    EXPECT_GT(na, 0);
    EXPECT_EQ(ILTypeNumber(a), na);
    // Exactly na + 1, which also shows that the repeated question about a used up no number.
    EXPECT_EQ(ILTypeNumber(b), na + 1);
}

TEST_F(ILObjects, OverlapOfAliasRanges)
{
    ILObject x(fresh('i'), 0, 0), y(fresh('i'), 0, 0);
    // A range runs from its offset up to, but not including, offset plus size. Offsets 0 and 4
    // with size 4 each only touch, and 6 with size 2 begins where 0 with size 6 ends, so neither
    // pair overlaps. Swapping the two objects must not change the answer.
    struct Case {
        int32_t xo, xs, yo, ys, overlap;
    } cases[] = {{0, 4, 4, 4, 0}, {0, 8, 4, 4, 1}, {4, 4, 0, 8, 1}, {6, 2, 0, 6, 0}};
    for (const Case& c : cases) {
        x.aliasOffset = c.xo, x.size = c.xs, y.aliasOffset = c.yo, y.size = c.ys;
        EXPECT_EQ(x.Overlap(y), c.overlap) << c.xo << "," << c.xs;
        EXPECT_EQ(y.Overlap(x), c.overlap);
    }
}

TEST_F(ILObjects, DefinitionRecordIsWrittenOncePerNumberedObject)
{
    ILObject unnumbered(fresh('i'), 0, 0);
    // This constructor does supply a number, as the object o below shows, so 0 has to be set by
    // hand. GenILDB then neither writes nor marks the object, which leaves it free to be written
    // once it has a number.
    unnumbered.number = 0;
    Bytes before = list4();
    GenILDB(&unnumbered);
    EXPECT_FALSE(unnumbered.Emitted());
    EXPECT_EQ(list4(), before);

    ILObject o(fresh('i'), 0, 0);
    GenILDB(&o);
    EXPECT_TRUE(o.Emitted());
    Bytes once = list4();
    GenILDB(&o);
    EXPECT_EQ(list4(), once);
    EXPECT_THROW(GenILDB(nullptr), int);

    std::string longName(32001, 'n');
    ILObject named(fresh('i'), 0, 0);
    // The object points into longName, which is declared first and so outlives it. An overlong
    // name produces no record, yet the object is marked as emitted, so the mark alone doesn't
    // prove that a record exists.
    named.name = longName.c_str();
    GenILDB(&named);
    EXPECT_TRUE(named.Emitted());
    EXPECT_EQ(list4(), once);
}

TEST_F(ILObjects, ObjectsOfInlineFunctionBlocksGoStraightToTheHeaderStream)
{
    // The direct route needs all three conditions: the option is set, the function is inline and
    // the variable's scope is a block. Each of the last three cases drops one of them, and the
    // record falls back to list 4.
    struct Case {
        bool direct, inlineFunction, inBlock;
        bool toStream;
    } cases[] = {{true, true, true, true},
                 {false, true, true, false},
                 {true, false, true, false},
                 {true, true, false, false}};
    for (const Case& c : cases) {
        Options.bufferInlines = c.direct;
        NonVirtualFuncName f(nameTable.Find("fn", -1, 1), nullptr);
        f.type = CreateFuncType(fresh('v'));
        if (c.inlineFunction)
            f.kind |= SK_Inline;
        PgmObjectHandle body(new CompoundStatement(nullptr));
        // This link leads from the variable's scope to the function, whose SK_Inline bit decides
        // the route.
        static_cast<CompoundStatement*>(body.get())->function = &f;
        VarName v(nameTable.Find("loc", -1, 1), c.inBlock ? body.get() : nullptr);
        v.type = fresh('i');
        ILObject* o = new ILObject(&v);
        v.ilObject = o;
        // Capture starts after the object has been made, so only what GenILDB writes is seen.
        CapturedStream header(1);
        Bytes before = list4();
        GenILDB(o);
        Bytes written = header.bytes();
        std::vector<Bytes> r = SplitRecords(c.toStream ? written : added(before, list4()));
        ASSERT_EQ(r.size(), 1u) << c.direct << c.inlineFunction << c.inBlock;
        EXPECT_EQ(r[0][2], 34);
        EXPECT_EQ(r[0][3], 32);
        EXPECT_EQ(Field32(r[0], 4), o->number);
        EXPECT_EQ(std::string(r[0].begin() + 32, r[0].end()), "loc");
        // Together these two checks show that the record went to one place and not to both.
        EXPECT_EQ(written.empty(), !c.toStream);
        EXPECT_EQ(list4() == before, c.toStream);
    }
    Options.bufferInlines = 0;
}

TEST_F(ILObjects, BitFieldMemberRecordsItsBits)
{
    // The sign changes the type code at offset 28: bit fields get 8 for 60 and 7 for 0, not the 6
    // and 5 of ordinary unsigned and signed integers.
    for (uint8_t sign : {uint8_t(60), uint8_t(0)}) {
        BitfieldName* m = new BitfieldName(nameTable.Find("bf", -1, 1), nullptr);
        m->type = fresh('i', sign);
        m->bitOffset = 3;
        m->bitWidth = 5;
        ILObject o(m);
        // A member built without an enclosing object is its own owner, hence its own number at
        // offset 12 of the record.
        EXPECT_EQ(o.fe_owner, &o);
        Bytes before = list4();
        GenILDB(&o);
        Bytes r = added(before, list4());
        ASSERT_EQ(r.size(), 34u);
        // The four bytes at offset 8, which hold the size for an ordinary object, here hold two
        // 16-bit values: the bit offset and the width.
        EXPECT_EQ(Field16(r, 8), 3);
        EXPECT_EQ(Field16(r, 10), 5);
        EXPECT_EQ(Field32(r, 12), o.number);  // its own storage owner
        EXPECT_EQ(r[28], sign == 60 ? 8 : 7);
        EXPECT_EQ(std::string(r.begin() + 32, r.end()), "bf");
        delete m;
    }
}

TEST_F(ILObjects, VariableNumbersAndMemoryClasses)
{
    VarName* v = new VarName(nameTable.Find("gv", -1, 1), nullptr);
    v->type = fresh('i');
    uint32_t n = ILObjNumber(v);
    EXPECT_EQ(ILObjNumber(v), n);
    ParameterName* p = new ParameterName(nameTable.Find("pv", -1, 1), nullptr);
    EXPECT_EQ(ILObjNumber(p), n + 1);

    // For storage 'C' the class depends on more than the letter: a defined variable gives 5 with
    // storage token 4 and 4 with token 0, while an undefined one gives 6.
    struct Case {
        VarName* var;
        char storage;
        uint32_t kindBits;
        uint8_t storageToken;
        int32_t code;
    } cases[] = {
        {v, 'G', 0, 0, 7},  {v, '?', 0, 0, 1},  {p, 'F', 0, 0, 2},
        {v, 'C', SK_Defined, 4, 5}, {v, 'C', SK_Defined, 0, 4}, {v, 'C', 0, 0, 6},
    };
    for (const Case& c : cases) {
        c.var->storage = c.storage;
        // The same variable serves several cases, so SK_Defined is cleared first; otherwise the
        // last case would inherit it from the one before.
        c.var->kind = (c.var->kind & ~SK_Defined) | c.kindBits;
        c.var->storageToken = c.storageToken;
        EXPECT_EQ(wcMem(c.var), c.code) << c.storage;
    }
    v->storage = 'x';
    EXPECT_THROW(wcMem(v), int);
    delete v;
    delete p;
}

} // namespace

namespace {

TEST_F(ILObjects, AccessFlagsOfTheDefinitionRecordAndAddressTakenOwner)
{
    BaseType* s = fresh('s', 60);
    Bytes before = list4();
    ILObject* cv = ILIndType(s, 1, 1);
    Bytes r = added(before, list4());
    ASSERT_EQ(r.size(), 32u + std::string(cv->name).size());
    // Const and volatile each contribute one bit to the flags at offset 24, and the object asked
    // for with both has both bits.
    EXPECT_EQ(static_cast<uint32_t>(Field32(r, 24)), 0x4000000u | 0x8000000u);
    EXPECT_EQ(Field32(r, 8), 2);
    EXPECT_EQ(r[28], 6);

    VarName* whole = new VarName(nameTable.Find("whole", -1, 1), nullptr);
    MemberName* part = new MemberName(nameTable.Find("part", -1, 1), nullptr);
    whole->type = part->type = fresh('i');
    ILObject owner(whole), piece(part);
    // The owner is linked by hand. The mark travels from the part to the whole only if the part
    // itself carries it, so the first call changes nothing and the second does.
    piece.fe_owner = &owner;
    piece.SetOwner_AddressTaken();
    EXPECT_FALSE(whole->kind & SK_AddressTaken);
    part->kind |= SK_AddressTaken;
    piece.SetOwner_AddressTaken();
    EXPECT_TRUE(whole->kind & SK_AddressTaken);
    delete whole;
    delete part;
}

} // namespace
