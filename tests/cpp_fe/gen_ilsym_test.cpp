// Symbol-definition, type-definition, global-label and bit-field pairing
// records of the intermediate code's symbol table, byte by byte.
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

// Compares symbol, type, label and bit-field records with their expected bytes. SetUp empties the
// header lists, so list4 returns just what a test produced, and loops clear list 4 again between
// cases. Most expectations start as zeroed records into which put writes the known fields, so an
// unexpected non-zero byte fails as well. The fixture owns the symbols made by var and deletes
// them before the base class tears down; anything else that points to them has to be detached by
// then.
class ILSymbols : public GenFixture {
protected:
    void SetUp() override
    {
        GenFixture::SetUp();
        ClearHeaderLists();
    }
    void TearDown() override
    {
        Options.optOptimize = 0;
        for (VarName* v : vars_)
            delete v;
        GenFixture::TearDown();
    }
    template <class V = VarName>
    V* var(const std::string& name, Type* type, char storage = 'G')
    {
        V* v = new V(nameTable.Find(name.c_str(), -1, 1), nullptr);
        v->type = type;
        v->storage = storage;
        vars_.push_back(v);
        return v;
    }
    static Bytes list4() { return IcodeListBytes(wHeaderBuf.lists[4]); }
    static Bytes le32(long v) { return Le32(v); }
    // Overwrites in place and doesn't grow the record, so r must already hold at least at plus
    // v.size() bytes.
    static void put(Bytes& r, size_t at, const Bytes& v) { std::copy(v.begin(), v.end(), r.begin() + static_cast<long>(at)); }

private:
    std::vector<VarName*> vars_;
};

TEST_F(ILSymbols, TypeRecordsDescribePromotedTypesUnlessAskedNotTo)
{
    // Small types are described at their promoted size unless noPromotion is set: short becomes 4
    // bytes with alignment 4, or stays at 2 and 2, and float becomes 8. An int is the same size
    // after promotion.
    struct Case {
        char letter;
        uint8_t noPromotion;
        long size;
        uint8_t code, align;
    } cases[] = {{'s', 0, 4, 5, 4}, {'s', 1, 2, 5, 2}, {'f', 0, 8, 11, 4}, {'c', 1, 1, 6, 1},
                 {'i', 0, 4, 5, 4}};
    for (const Case& c : cases) {
        BaseType* t = fresh(c.letter, c.letter == 'c' ? 60 : 0);
        GenSYMT(t, c.noPromotion);
        long number = ILTypeNumber(t);
        Bytes expected(40, 0);
        put(expected, 0, {40, 0, 85, 16});
        put(expected, 4, le32(number));
        put(expected, 20, le32(c.size));
        expected[36] = c.code;
        expected[37] = c.align;
        EXPECT_EQ(list4(), expected) << c.letter << int(c.noPromotion);
        EXPECT_GE(wHeaderBuf.highestType, number);
        GenSYMT(t, c.noPromotion);   // once per type
        EXPECT_EQ(list4().size(), 40u);
        // The comparison covers the whole list, so the next case needs it empty.
        wHeaderBuf.lists[4].Clear();
    }
    // Qualified and array types are refused with a thrown int; a caller has to pass the type
    // beneath.
    EXPECT_THROW(GenSYMT(CreateQualType(fresh('i'), T_Const), 0), int);
    EXPECT_THROW(GenSYMT(CreateArrayType(fresh('i'), 2), 0), int);
}

TEST_F(ILSymbols, SymbolRecordOfAGlobalVariable)
{
    VarName* g = var("gv", fresh('s'));
    g->kind |= SK_Used | SK_AddressTaken;
    GenILD(g, 1);
    Bytes r = list4();
    long n = ILObjNumber(g);
    // The 32-byte head plus the two letters of "gv". The name length is repeated at offset 30.
    Bytes expected(34, 0);
    put(expected, 0, {34, 0, 34, 15});
    put(expected, 4, le32(n));
    put(expected, 8, le32(2));
    put(expected, 16, le32(static_cast<long>(0x80000000u)));   // referenced
    put(expected, 20, le32(0x50000000));
    expected[24] = 5;
    expected[25] = 7;
    expected[26] = 2;
    expected[30] = 2;
    expected[32] = 'g';
    expected[33] = 'v';
    EXPECT_EQ(r, expected);
    EXPECT_GE(wHeaderBuf.highestObject, n);
    EXPECT_TRUE(static_cast<ILObject*>(g->ilObject)->Emitted());
    // Unlike GenILDB, which quietly returns for an emitted object, GenILD throws on the second
    // call, so a caller must not repeat it.
    EXPECT_THROW(GenILD(g, 1), int);   // written once
}

TEST_F(ILSymbols, ArraysAndPointersGetAnExtensionRecord)
{
    VarName* a = var("arr", CreateArrayType(fresh('i'), 3));
    GenILD(a, 1);
    Bytes r = list4();
    // The symbol record takes 32 + 3 bytes and the extension 28. The size at offset 8 is that of
    // the whole array, 3 * 4 = 12.
    ASSERT_EQ(r.size(), 35u + 28u);
    EXPECT_EQ(Field32(r, 8), 12);
    EXPECT_EQ(static_cast<uint32_t>(Field32(r, 20)), 0x1000000u);
    EXPECT_EQ(r[24], 13);
    Bytes ext(r.begin() + 35, r.end());
    Bytes expected(28, 0);
    put(expected, 0, {28, 0, 34, 29});
    // The extension names its symbol by number; for this array the remaining fields are zero.
    put(expected, 4, le32(ILObjNumber(a)));
    EXPECT_EQ(ext, expected);
}

TEST_F(ILSymbols, FunctionRecordsAreInsertedWithTheReturnTypesRecord)
{
    FuncType* ft = CreateFuncType(fresh('s'));
    ft->AddArg(fresh('c'));
    ft->linkage = 2;
    VarName* f = var("fn", ft, 'G');
    // A plain VarName with a function type and this bit is enough to get function records; no
    // FuncName object is needed.
    f->kind |= SK_FuncName;
    GenILD(f, 1);
    Bytes r = list4();
    // Newest insert first: the return type, the symbol, its extension.
    ASSERT_EQ(r.size(), 40u + 34u + 28u);
    EXPECT_EQ(r[2], 85);
    Bytes sym(r.begin() + 40, r.begin() + 74);
    EXPECT_EQ(sym[3], 15);
    EXPECT_EQ(Field32(sym, 8), 0);
    EXPECT_EQ(Field32(sym, 16), 0x08);
    EXPECT_EQ(sym[24], 14);
    EXPECT_EQ(sym[25], 11);
    Bytes ext(r.begin() + 74, r.end());
    EXPECT_EQ(ext[3], 29);
    // The extension refers to the return type by number, which is why a type record for it has to
    // be present as well.
    EXPECT_EQ(Field32(ext, 8), ILTypeNumber(ft->ReturnType()));
    EXPECT_EQ(ext[16], 1);
    EXPECT_EQ(Field16(ext, 18), 4);
    // The return type of a C function is described as written.
    EXPECT_EQ(Field32(r, 20), 2);
}

TEST_F(ILSymbols, VariablesOwnedByThemselvesNameTheFunctionOfTheirBlock)
{
    FuncName* f = var<NonVirtualFuncName>("fn", CreateFuncType(fresh('v')));
    PgmObjectHandle body(new CompoundStatement(nullptr));
    static_cast<CompoundStatement*>(body.get())->function = f;
    PgmObjectHandle inner(new CompoundStatement(body.get()));
    PgmObjectHandle loose(new CompoundStatement(nullptr));
    // The function is found through the enclosing blocks: inner is given none here, but its parent
    // body has one, so "m" names fn. A variable without a scope, or in a block with no function
    // around it, gets 0 in the owner field.
    struct Case {
        const char* name;
        PgmObject* scope;
        bool ownedByFunction;
    } cases[] = {{"g", nullptr, false}, {"l", body.get(), true}, {"m", inner.get(), true},
                 {"n", loose.get(), false}};
    for (const Case& c : cases) {
        VarName* v = var(c.name, fresh('i'), c.scope ? 'F' : 'G');
        v->scope = c.scope;
        GenILD(v, 1);
        Bytes r = list4();
        ASSERT_GE(r.size(), 16u) << c.name;
        EXPECT_EQ(Field32(r, 12), c.ownedByFunction ? long(ILObjNumber(f)) : 0) << c.name;
        // Field 12 is read from the start of the list, so the previous variable's record must be
        // gone.
        wHeaderBuf.lists[4].Clear();
    }
}

TEST_F(ILSymbols, OverlongNamesAreRefused)
{
    VarName* v = var(std::string(32001, 'n'), fresh('i'));
    // Counting first shows that the message comes from this call and was not left from earlier.
    // The name is reported as 3246 and no record is written, but nothing is thrown.
    size_t before = ReportedNumbers().size();
    GenILD(v, 1);
    EXPECT_TRUE(list4().empty());
    ASSERT_GT(ReportedNumbers().size(), before);
    EXPECT_EQ(ReportedNumbers().back(), 3246);
}

TEST_F(ILSymbols, GlobalLabelsOfInitialisationFunctions)
{
    CapturedStream instr(0);
    FuncName* f = var<NonVirtualFuncName>("__sinit", CreateFuncType(fresh('v')));
    // Asking twice for the same function yields two separate labels, each with its own number and
    // a name ending in the next count.
    long first = EmitGlobalLabelForInitialization(f);
    long second = EmitGlobalLabelForInitialization(f);
    EXPECT_GT(second, first);
    Bytes r = list4();
    // Each record is 32 bytes plus the seven letters of a name like "__glab0", so the second name
    // starts at 39 + 32 = 71. The names expected here require the count to start at 0.
    ASSERT_EQ(r.size(), 2 * 39u);
    EXPECT_EQ(std::string(r.begin() + 32, r.begin() + 39), "__glab0");
    EXPECT_EQ(std::string(r.begin() + 71, r.end()), "__glab1");
    Bytes one(r.begin(), r.begin() + 39);
    Bytes expected(32, 0);
    put(expected, 0, {39, 0, 34, 15});
    put(expected, 4, le32(first));
    put(expected, 8, le32(0));
    // The label's owner field holds the number of the function it was made for.
    put(expected, 12, le32(ILObjNumber(f)));
    put(expected, 16, le32(0x40000000));
    put(expected, 20, le32(0x50000000));
    expected[24] = 15;
    expected[25] = 8;
    expected[30] = 7;
    EXPECT_EQ(Bytes(one.begin(), one.begin() + 32), expected);
    // Besides the list records, each call writes a 12-byte label instruction to the instruction
    // stream, carrying the same number as the symbol record.
    Bytes labels = instr.bytes();
    ASSERT_EQ(labels.size(), 24u);
    EXPECT_EQ(labels[2], UGLAB);
    EXPECT_EQ(Field32(labels, 4), first);
    EXPECT_EQ(Field16(labels, 8), 2);
}

TEST_F(ILSymbols, BitFieldsOfOneUnitArePaired)
{
    std::vector<ILObject*> objects;
    // The fourth field returns to unit 1 after unit 2, so pairing has to look beyond direct
    // neighbours in the chain.
    uint32_t units[] = {1, 1, 2, 1};
    for (uint32_t unit : units) {
        BitfieldName* b = var<BitfieldName>("b", fresh('i'));
        b->bitWidth = 3;
        b->layoutWord = unit;
        objects.push_back(new ILObject(b));
    }
    // Comparing k + 1 with the size leaves the last object without a successor and avoids
    // subtracting from an unsigned size.
    for (size_t k = 0; k + 1 < objects.size(); ++k)
        objects[k]->next = objects[k + 1];
    genILDBNamespaces(objects[0]);
    EXPECT_TRUE(list4().empty()) << "only when optimising";
    Options.optOptimize = 2;
    genILDBNamespaces(objects[0]);
    Bytes r = list4();
    auto pair = [&](ILObject* p, ILObject* q) {
        Bytes b = {12, 0, UNAME, 3};
        Bytes x = le32(p->number), y = le32(q->number);
        b.insert(b.end(), x.begin(), x.end());
        b.insert(b.end(), y.begin(), y.end());
        return b;
    };
    Bytes expected;
    // The first field of a unit is paired with itself and later fields of that unit with the
    // first. Output is grouped by unit, so object 3 comes before object 2: (0,0), (1,0), (3,0),
    // then (2,2).
    for (auto [p, q] : {std::pair{0, 0}, {1, 0}, {3, 0}, {2, 2}}) {
        Bytes b = pair(objects[p], objects[q]);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(r, expected);
    delete objects[0];   // with the rest of its chain
}

TEST_F(ILSymbols, ExceptionHandlingRegistration)
{
    FuncName* handler = var<NonVirtualFuncName>("_Exception_CPP", CreateFuncType(fresh('v')));
    EXPECT_THROW(Register_CPP_EH(handler, 0), int) << "not declared yet";
    // Registration looks the handler up among the declared variables, so it throws until this call
    // has been made.
    AddVar(handler, nullptr);
    FuncName* f = var<NonVirtualFuncName>("user", CreateFuncType(fresh('v')));
    Register_CPP_EH(f, 0);
    auto expected = [&](long stateNumber) {
        // Twelve fixed bytes are followed by three 4-byte numbers: the function, the handler and
        // the exception-state variable, or 0 where the function has none.
        Bytes b = {24, 0, UINFO, 0, 4, 0, 0, 0, 4, 0, 0, 0};
        for (long n : {long(ILObjNumber(f)), long(ILObjNumber(handler)), stateNumber}) {
            Bytes x = le32(n);
            b.insert(b.end(), x.begin(), x.end());
        }
        return b;
    };
    EXPECT_EQ(list4(), expected(0));
    // Registering a function also marks the handler as referenced.
    EXPECT_TRUE(handler->ReallyReferenced());

    // Written at once, with the function's exception-state variable.
    VarName* state = var("__es", fresh('i'), '?');
    f->exceptionState = new ExceptionState(state);
    CapturedStream header(1);
    Register_CPP_EH(f, 1);
    EXPECT_EQ(header.bytes(), expected(ILObjNumber(state)));
    // The list still holds just the first 24-byte record, so the second went to the header stream
    // alone.
    EXPECT_EQ(list4().size(), 24u);
    // Freed and cleared here, so that f holds no stale pointer when TearDown deletes it.
    delete f->exceptionState;
    f->exceptionState = nullptr;
    // AddVar put the handler on the global chain. It has to be unlinked before TearDown deletes
    // it, and both ends of the chain are cleared because it was the only entry, as the assertion
    // confirms.
    VarChain* link = FindVar(handler->name, nullptr);
    ASSERT_EQ(globStruct.globalVars, link);
    RemoveVar(link, 0);
    globStruct.globalVars = globStruct.lastGlobalVar = nullptr;
    delete link;
}

} // namespace
