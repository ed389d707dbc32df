// Cross-reference records and their listing; the browse database read back
// by a small reader.
#include "fixture.hpp"
#include "../shared/kept.hpp"
#include "../shared/tempdir.hpp"
#include "browsefile.hpp"

#include "base/browse.hpp"
#include "base/diag.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/listing.hpp"
#include "base/msgtext.hpp"
#include "base/options.hpp"
#include "base/srcfile.hpp"
#include "base/xref.hpp"
#include "check/check.hpp"
#include "cxxcurs.hpp"
#include "cxxobj.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records symbols and their uses, then checks what becomes of them in the cross-reference listing
// and in the browse database. An XrefInfo enters itself in a global list, AddReference adds
// positions to it and Info works out the scope texts. DoXref prints the records; DoBrowse writes
// them to the database together with what the Browse functions entered directly, and readBrowse
// loads that file again. Browsing must be switched on and the database and source file named
// before references are recorded. Records and options are global, so they are reset around each
// test.
class Xref : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
        ResetExprGlobals();
        ResetXref();
        ResetBrowse();
        Options.optXref = 1;
        dir = tmp.path();
    }
    void TearDown() override
    {
        // The records refer to symbols owned by kept, so they are dropped here, before the
        // fixture's members are destroyed.
        ResetXref();
        ResetBrowse();
        Options.optXref = 0;
        Options.optBrowse = 0;
        Options.optSourceListing = 0;
        Options.optTitle = nullptr;
        delete listingFile;
        listingMessageHook = nullptr;
        ResetExprGlobals();
    }
    VarName* variable(const char* name, Type* type, PgmObject* scope = nullptr)
    {
        VarName* v = kept(new VarName);
        v->name = nameTable.Find(name, -1, 1);
        v->type = type;
        v->scope = scope;
        v->storage = 'G';
        return v;
    }
    ClassType* classNamed(const char* name, uint8_t key)
    {
        ClassType* c = kept(new ClassType);
        c->name = nameTable.Find(name, -1, 1);
        c->key = key;
        return c;
    }
    // Wraps a class in a type name that owns it, the form in which a class itself is given to
    // XrefInfo as its second argument.
    TypeName* typeNameOf(ClassType* c)
    {
        TypeName* t = kept(new TypeName);
        t->name = c->name;
        t->type = c;
        t->kind = SK_OwnsType;
        return t;
    }
    // Turns browsing on for one source file; answers the database's path.
    std::string startBrowse(const char* base)
    {
        Options.optBrowse = 1;
        std::string path = dir + "/" + base + ".brs";
        SetBrowseFileName(path.c_str());
        // SetUp has reset the file table, so this source gets index 0, the file number the tests
        // pass with their references.
        SetFileNumber((std::string(base) + ".cpp").c_str(), 0, nullptr, 0, 0, 0);
        return path;
    }
    Temp_Dir tmp{"cppfe_xref"};
    std::string dir;
    // The symbols and classes a test makes; they outlive its records.
    Kept kept;
};

TEST_F(Xref, ReferencesAreKeptInOrderWithoutDuplicates)
{
    XrefInfo* x = new XrefInfo(variable("a", CreateBaseType('i', 0)), nullptr, nullptr);
    // A definition alone does not count as a use; the flag is set by the references that follow.
    x->AddReference(XR_Definition, 0, 3, 4, 1);
    EXPECT_FALSE(x->flags & XF_Referenced);
    x->AddReference(XR_Reference, 0, 7, 2, 9);
    x->AddReference(XR_Reference, 0, 7, 2, 9);   // duplicate
    x->AddReference(XR_Reference, 0, 5, 1, 9);
    x->AddReference(XR_Reference, 0, 0, 1, 9);   // no line: nothing
    x->AddReference(XR_Reference, 0, 7, 2, 0);   // fourth value 0: kept
    EXPECT_TRUE(x->flags & XF_Referenced);
    std::vector<int> lines;
    for (XrefRef* r = x->refs; r; r = r->next)
        lines.push_back(r->line);
    EXPECT_EQ(lines, (std::vector<int>{3, 5, 7, 7}));
    EXPECT_EQ(GetXrefBase(), x);
    // A record needs a symbol or a type name; with neither, the constructor throws.
    EXPECT_THROW(XrefInfo(nullptr, nullptr, nullptr), int);
}

TEST_F(Xref, VirtualFunctionsAndLocalClassScopes)
{
    // A virtual member function keeps its table slot and the virtual flag.
    ClassType* k = classNamed("K", KWclass);
    VirtualFuncName* f = kept(new VirtualFuncName(nameTable.Find("f", -1, 1), k));
    f->type = CreateBaseType('i', 0);
    f->storage = 'G';
    f->slot = 3;
    XrefInfo* xf = new XrefInfo(f, nullptr, nullptr);
    XrefInfo* plain = new XrefInfo(variable("m", CreateBaseType('i', 0), k), nullptr, nullptr);
    // L is local to a function, In is nested in L; M lies at file level.
    CompoundStatement* block = new CompoundStatement(nullptr);
    ClassType* local = classNamed("L", KWstruct);
    local->container = block;
    ClassType* inner = classNamed("In", KWclass);
    inner->container = local;
    XrefInfo* xl = new XrefInfo(variable("a", CreateBaseType('i', 0), local), nullptr, nullptr);
    XrefInfo* xi = new XrefInfo(variable("b", CreateBaseType('i', 0), inner), nullptr, nullptr);
    // The scope texts checked below are read only after Info has run on each record.
    for (XrefInfo* x : {xf, plain, xl, xi})
        x->Info();
    EXPECT_EQ(xf->vftIndex, 3u);
    EXPECT_TRUE(xf->flags & XF_Virtual);
    EXPECT_FALSE(plain->flags & XF_Virtual);
    EXPECT_STREQ(plain->scopeKindText, "class");
    EXPECT_STREQ(plain->scopeNameText, "K");
    EXPECT_STREQ(xl->scopeKindText, "struct");
    // A class inside a function is shown with its own name followed by message text 3032 in place
    // of a function name.
    EXPECT_EQ(std::string(xl->scopeNameText), std::string("L::") + Text(3032));
    EXPECT_STREQ(xi->scopeKindText, "class");
    // The kind comes from the innermost class, while the names run from the outermost inwards,
    // with the message text once at the end.
    EXPECT_EQ(std::string(xi->scopeNameText), std::string("L::In::") + Text(3032));
    // The records lead through the local class to its container block, so they are dropped before
    // the block is deleted.
    ResetXref();
    delete block;
}

TEST_F(Xref, BlockScopeRecordsNameTheirFunction)
{
    // The function's own block and a block nested in it.
    NonVirtualFuncName* f = new NonVirtualFuncName(nameTable.Find("fn", -1, 1), nullptr);
    f->type = CreateFuncType(CreateBaseType('i', 0));
    f->storage = 'G';
    CompoundStatement* body = new CompoundStatement(nullptr);
    body->function = f;
    CompoundStatement* nested = new CompoundStatement(body);
    // The nested block has no function set itself; its name is found through funcBlock, which
    // leads to body and from there to f.
    nested->funcBlock = body;
    CompoundStatement* context = new CompoundStatement(nullptr);
    XrefInfo* xb = new XrefInfo(variable("a", CreateBaseType('i', 0), body), nullptr, nullptr);
    XrefInfo* xn = new XrefInfo(variable("b", CreateBaseType('i', 0), nested), nullptr, nullptr);
    XrefInfo* xc = new XrefInfo(variable("c", CreateBaseType('i', 0), context), nullptr, nullptr);
    for (XrefInfo* x : {xb, xn, xc})
        x->Info();
    // The kind text is the same for all three, even for the block without a function; only the
    // name tells them apart.
    for (XrefInfo* x : {xb, xn, xc})
        EXPECT_STREQ(x->scopeKindText, Text(3029));
    EXPECT_STREQ(xb->scopeNameText, "fn()");
    EXPECT_STREQ(xn->scopeNameText, "fn()");
    // A block of the evaluation context belongs to no function.
    EXPECT_STREQ(xc->scopeNameText, "");
    // Records go first, then the nested block before its parent, and the function last, since the
    // blocks refer to it.
    ResetXref();
    delete nested;
    delete body;
    delete context;
    delete f;
}

TEST_F(Xref, ListingSortsByNameThenScope)
{
    // A fixed time zone and compilation time keep the times in the listing equal on every machine,
    // which the comparison with the stored file needs.
    setenv("TZ", "UTC", 1);
    tzset();
    compilationTime = 1700000000;
    ResetListingState();
    Options.optSourceListing = 1;
    Options.optTitle = "x.cpp";
    std::string path = dir + "/xref.lst";
    OpenListing(path.c_str());
    ClassType* k = classNamed("K", KWstruct);
    XrefInfo* b = new XrefInfo(variable("b", CreatePtrType(CreateBaseType('c', 0))), nullptr, nullptr);
    XrefInfo* am = new XrefInfo(variable("A", CreateBaseType('i', 0), k), nullptr, nullptr);
    XrefInfo* a = new XrefInfo(variable("a", CreateBaseType('d', 0)), nullptr, nullptr);
    XrefInfo* hidden = new XrefInfo(variable("c", CreateBaseType('i', 0)), nullptr, nullptr);
    for (XrefInfo* x : {b, am, a}) {
        x->AddReference(XR_Definition, 0, 1, 0, 1);
        x->AddReference(XR_Reference, 0, 4, 2, 1);
    }
    hidden->AddReference(XR_Definition, 0, 2, 0, 1);   // never referenced: not listed
    // A structure map of K with its members by offset.
    k->size = 8;
    VarName* second = variable("B2", CreateBaseType('i', 0), k);
    // B2 lies at offset 4 while A keeps its default offset, so the map must list A at 0 and B2 at
    // 4 within the size of 8.
    second->offset = 4;
    XrefInfo* b2 = new XrefInfo(second, nullptr, nullptr);
    b2->AddReference(XR_Reference, 0, 6, 1, 1);
    Options.optXrefMap = 1;
    DoXref();
    // Reset by hand, as TearDown does not touch this option.
    Options.optXrefMap = 0;
    // DoXref uses up the records: the global list is empty afterwards.
    EXPECT_EQ(GetXrefBase(), nullptr);
    // Deleting the listing closes it, so that the whole text is on disk before it is read.
    delete listingFile;
    std::string got = Slurp(path);
    size_t pa = got.find("T3114 a"), pA = got.find("T3114 A"), pb = got.find("T3114 b");
    ASSERT_NE(pa, std::string::npos) << got;
    ASSERT_NE(pA, std::string::npos) << got;
    ASSERT_NE(pb, std::string::npos) << got;
    // Names are compared without regard to case first. By character code A (65) would come before
    // a (97), but here the file-level a precedes A, which is a member of K.
    EXPECT_LT(pa, pA);
    EXPECT_LT(pA, pb);
    EXPECT_EQ(got.find("T3114 c"), std::string::npos);
    size_t map = got.find("T3112 struct K 8");
    ASSERT_NE(map, std::string::npos) << got;
    size_t m0 = got.find("T3113 0 0 A"), m4 = got.find("T3113 4 0 B2");
    EXPECT_LT(map, m0);
    EXPECT_LT(m0, m4);
    std::string want = Slurp(std::string(CPP_FE_GOLDEN) + "/xref.lst");
    // With this variable set, the stored listing is rewritten from the current output and no
    // comparison takes place.
    if (std::getenv("CPP_FE_WRITE_GOLDEN"))
        std::ofstream(std::string(CPP_FE_GOLDEN) + "/xref.lst", std::ios::binary) << got;
    else
        EXPECT_EQ(got, want);
}

TEST_F(Xref, BrowseDatabaseReadsBack)
{
    Options.optBrowse = 1;
    Options.optBrowseName = "unit";
    std::string path = dir + "/unit.brs";
    SetBrowseFileName(path.c_str());
    SetFileNumber("c:\\src\\unit.cpp", 0, nullptr, 0, 1234, 0);
    ClassType* x = classNamed("X", KWstruct);
    ClassType* u = classNamed("U", KWunion);
    // X is entered through its type name, while U gets no record of its own and reaches the
    // database only because r refers to it.
    XrefInfo* xr = new XrefInfo(nullptr, typeNameOf(x), nullptr);
    XrefInfo* pr = new XrefInfo(variable("p", CreatePtrType(x)), nullptr, nullptr);
    XrefInfo* rr = new XrefInfo(variable("r", CreateRefType(u)), nullptr, nullptr);
    xr->AddReference(XR_Definition, 0, 2, 0, 1);
    pr->AddReference(XR_Definition, 0, 5, 4, 1);
    pr->AddReference(XR_Reference, 0, 9, 1, 2);
    rr->AddReference(XR_Reference, 0, 6, 3, 3);
    // The macro goes straight to the browse data without an XrefInfo.
    BrowseMacro(nameTable.Find("MAC", -1, 1), 1, 0, 1, 0, 1, "42");
    DoBrowse();
    BrowseFile f = readBrowse(path);
    ASSERT_GE(f.bytes.size(), 40u);
    EXPECT_EQ(f.header(0), 40u);
    EXPECT_EQ(f.header(1), kBrowseMagic);
    // Checking the magic word as bytes too pins down the byte order in the file.
    EXPECT_EQ(std::memcmp(f.bytes.data() + 4, "srb.", 4), 0);
    EXPECT_EQ(f.header(2), 1u);
    EXPECT_EQ(f.header(3), 9u);
    EXPECT_EQ(f.string(f.header(4)), "unit");
    EXPECT_EQ(f.header(5), 1u);
    // Five references: the definitions of X, p and the macro, and one use each of p and r.
    EXPECT_EQ(f.header(8), 5u);
    // The strings are the last section, so their start plus their length must give the file size.
    EXPECT_EQ(f.bytes.size(), f.stringsAt() + f.header(9));
    EXPECT_EQ(f.string(f.word(f.files())), "c:\\src\\unit.cpp");
    EXPECT_EQ(f.word(f.files() + 4), 1234u);
    // One range from line 1 holding all five references.
    EXPECT_EQ(f.header(6), 1u);
    EXPECT_EQ(f.word(f.rangesAt() + 4), 1u);
    EXPECT_EQ(f.word(f.rangesAt() + 16), 5u);
    // Objects: the class, the pointer variable, the union, the reference, the macro.
    std::vector<std::string> names;
    int p = -1, xIndex = -1, uIndex = -1;
    // Object records are 20 bytes long, with flags at 0, the name's string offset at 4, the text's
    // at 8 and, for a macro, its replacement text at 16. Objects are found by name, so the test
    // does not depend on their order.
    for (uint32_t i = 0; i < f.header(7); ++i) {
        size_t at = f.objectsAt() + 20 * i;
        names.push_back(f.string(f.word(at + 4)));
        if (names.back() == "p")
            p = static_cast<int>(i);
        if (names.back() == "X") {
            xIndex = static_cast<int>(i);
            EXPECT_EQ(f.word(at) & 0xF, 4u);
            EXPECT_EQ(f.word(at) & 0x10000000u, 0x10000000u);
        }
        if (names.back() == "U")
            uIndex = static_cast<int>(i);
        if (names.back() == "MAC") {
            EXPECT_EQ(f.word(at) & 0xF, 13u);
            EXPECT_EQ(f.string(f.word(at + 16)), "42");
        }
    }
    ASSERT_GE(p, 0);
    ASSERT_GE(xIndex, 0);
    ASSERT_GE(uIndex, 0);
    // The pointer's text: its declaration, then 18, 23 and the class index.
    size_t at = f.objectsAt() + 20 * static_cast<size_t>(p);
    EXPECT_EQ(f.word(at) & 0x40000, 0x40000u);
    uint32_t text = f.word(at + 8);
    std::string decl = f.string(text);
    EXPECT_EQ(decl.substr(0, 4), "X* p");
    // The encoded type follows directly after the four characters of "X* p", which is also why
    // only the first four are compared above.
    const uint8_t* enc = f.raw(text) + 4;
    EXPECT_EQ(enc[0], 18);
    EXPECT_EQ(enc[1], 23);
    // The index is stored in four bytes, lowest first: index 3 would be 3, 0, 0, 0.
    EXPECT_EQ(enc[2] | (enc[3] << 8) | (enc[4] << 16) | (enc[5] << 24), xIndex);
    // References in line order: macro definition (1), class definition (2),
    // p's definition (5), r (6), p (9).
    std::vector<uint32_t> lines, kinds;
    // Reference records are also 20 bytes: the line is a word at 0, the kind a half word at 4 and
    // the column a half word at 6.
    for (uint32_t i = 0; i < f.header(8); ++i) {
        lines.push_back(f.word(f.refsAt() + 20 * i));
        kinds.push_back(f.half(f.refsAt() + 20 * i + 4));
    }
    EXPECT_EQ(lines, (std::vector<uint32_t>{1, 2, 5, 6, 9}));
    // Definitions have kind 2 and plain uses kind 0, in the same order as the lines above.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{2, 2, 2, 0, 0}));
    EXPECT_EQ(f.half(f.refsAt() + 20 * 2 + 6), 5u);   // column plus one
    // TearDown leaves this option alone, so it is cleared here.
    Options.optBrowseName = nullptr;
}

TEST_F(Xref, UnionReferenceEncodesItsKey)
{
    std::string path = startBrowse("u");
    ClassType* u = classNamed("V", KWunion);
    XrefInfo* rr = new XrefInfo(variable("r", CreateRefType(u)), nullptr, nullptr);
    rr->AddReference(XR_Reference, 0, 3, 0, 1);
    DoBrowse();
    BrowseFile f = readBrowse(path);
    int r = -1, v = -1;
    for (uint32_t i = 0; i < f.header(7); ++i) {
        std::string n = f.string(f.word(f.objectsAt() + 20 * i + 4));
        if (n == "r")
            r = static_cast<int>(i);
        if (n == "V")
            v = static_cast<int>(i);
    }
    ASSERT_GE(r, 0);
    uint32_t text = f.word(f.objectsAt() + 20 * static_cast<size_t>(r) + 8);
    EXPECT_EQ(f.string(text).substr(0, 4), "V& r");
    const uint8_t* e = f.raw(text) + 4;
    // Compare with the pointer to a struct in the test above, which gives 18 and 23: the reference
    // has 19 and the union 24.
    EXPECT_EQ(e[0], 19);
    EXPECT_EQ(e[1], 24);
    // Only the lowest byte of the index is compared, which is enough for so few objects. If V was
    // not found, v is -1, which no byte equals, so the check fails.
    EXPECT_EQ(e[2], v);
}

TEST_F(Xref, SizeOfAClassWithABrowseObjectIsRecorded)
{
    std::string path = startBrowse("size");
    ClassType* s = classNamed("S", KWstruct);
    ClassType* t = classNamed("T", KWstruct);
    // Only S is given a browse object before the sizes are taken; T goes through the same steps
    // without one.
    int sIndex = BrowseClassObject(s);
    for (ClassType* c : {s, t}) {
        // The size of a class can only be taken once it is complete, so both are marked as
        // defined.
        c->classFlags |= CF_Defined;
        eExprHandle h = CreateTypeSizeExpr(nullptr, 0, c == s ? 3 : 4, c, 0);
        h->column = 6;
        h->Semantic(0, h);
        ASSERT_TRUE(h && h->type);
        // After Semantic the handle holds an integer constant in place of the size expression.
        EXPECT_EQ(h->WhatAmI(), integerExpr);
    }
    DoBrowse();
    BrowseFile f = readBrowse(path);
    // Only the class that has a browse object gets its size reference.
    ASSERT_EQ(f.header(8), 1u);
    EXPECT_EQ(f.word(f.refsAt()), 3u);
    // This 6 is the kind of the record; the 6 in the next check is the column, and they are equal
    // only by chance.
    EXPECT_EQ(f.half(f.refsAt() + 4), 6u);
    EXPECT_EQ(f.half(f.refsAt() + 6), 6u);   // the column before, plus one
    EXPECT_EQ(static_cast<int>(f.word(f.refsAt() + 8)), sIndex);
}

TEST_F(Xref, SevereErrorsLeaveNoBrowseFile)
{
    Options.optBrowse = 1;
    std::string path = dir + "/gone.brs";
    // An older database is put in place first, so DoBrowse has to remove it; merely writing
    // nothing would leave it there and fail the test.
    std::ofstream(path) << "old";
    SetBrowseFileName(path.c_str());
    globStruct.maxSeverity = 12;
    DoBrowse();
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(Xref, BlocksExceptionsAndBases)
{
    Options.optBrowse = 1;
    std::string path = dir + "/b.brs";
    SetBrowseFileName(path.c_str());
    SetFileNumber("b.cpp", 0, nullptr, 0, 0, 0);
    // Gives the file a length of 40 lines, which serves as the end of the range left open below.
    SourceFile(0)->totals = 40;
    ClassType* base = classNamed("Base", KWclass);
    ClassType* derived = classNamed("Derived", KWclass);
    derived->declLine = 1;
    BrowseBaseClassRef(derived, base, 3, 1, 1);
    BrowseBlock(1, 0, 2, 0);
    XrefInfo* v = new XrefInfo(variable("v", CreateBaseType('i', 0)), nullptr, nullptr);
    v->AddReference(XR_Reference, 0, 3, 4, 1);
    BrowseTryOrCatch(1, 0, nullptr, nullptr, 0, 4, 0);
    BrowseTryOrCatch(1, 1, base, nullptr, 0, 5, 0);
    BrowseTryOrCatch(0, 1, nullptr, nullptr, 0, 6, 0);
    BrowseTryOrCatch(0, 0, nullptr, nullptr, 0, 6, 0);
    BrowseBlock(0, 0, 7, 0);
    v->AddReference(XR_Reference, 0, 8, 1, 2);
    DoBrowse();
    BrowseFile f = readBrowse(path);
    // Nine calls make six references, because the three closing calls add none.
    ASSERT_EQ(f.header(8), 6u);
    std::vector<uint32_t> kinds;
    // Reads word w of a reference counted from byte 8, after the line, kind and column; w runs
    // from 0 to 2 in a 20-byte record.
    auto word = [&f](uint32_t ref, int w) { return f.word(f.refsAt() + 20 * ref + 8 + 4 * w); };
    for (uint32_t i = 0; i < f.header(8); ++i)
        kinds.push_back(f.half(f.refsAt() + 20 * i + 4));
    EXPECT_EQ(kinds, (std::vector<uint32_t>{520 | 0x4000, 9, 0, 11, 13, 0}));
    // Base class, derived class, position.
    EXPECT_EQ(word(0, 2), 1u);
    EXPECT_EQ(word(1, 0), 0xFFFFFFFFu);   // the block lies at file level
    // The block at line 2 is reference 1: the variable's first use lies in
    // it, the try block too, the catch clause in the try block, and the use
    // at line 8 at file level again.
    EXPECT_EQ(word(2, 1), 1u);
    // The index of the enclosing reference is in word 0 for a block or try block, but in word 1
    // for a variable's use or a catch clause. 0xFFFFFFFF means that nothing encloses it.
    EXPECT_EQ(word(3, 0), 1u);
    EXPECT_EQ(word(4, 1), 3u);
    EXPECT_EQ(word(5, 1), 0xFFFFFFFFu);
    // A range never closed ends at the file's totals.
    EXPECT_EQ(f.word(f.rangesAt() + 8), 40u);
}

} // namespace
