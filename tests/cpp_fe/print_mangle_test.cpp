// Printing of types and names, mangled texts, and the round trip of mangled
// function names through the runtime's demangler.
#include "fixture.hpp"
#include "../shared/kept.hpp"

#include "base/hashtab.hpp"
#include "base/mangle.hpp"
#include "base/msgtext.hpp"
#include "cxxcurs.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"

#include <rt/demangle.hpp>

#include <memory>
#include <string>

namespace {

// Checks the texts made from types and symbols: the printed form, the mangled form and the names
// built from both. The tests build types with the Create functions or by hand, print or mangle
// them and compare the result with a literal, and one test sends mangled names through the
// runtime's demangler and back. Objects made by hand are held by kept until the test ends, while
// pointers and qualified types come from the front end, which hands out the same object for the
// same request.
class Types : public ::testing::Test {
protected:
    void SetUp() override { StartFrontEnd(); }
    static Type* base(char c, uint8_t sign = 0) { return CreateBaseType(c, sign); }
    // Makes a class without parsing a declaration. A container qualifies the name, and the key
    // supplies the word printed for a class whose name is empty.
    ClassType* cls(const char* name, PgmObject* in = nullptr, uint8_t key = KWclass)
    {
        ClassType* c = kept(new ClassType);
        c->name = nameTable.Find(name, -1, 1);
        c->container = in;
        c->key = key;
        return c;
    }
    static std::string print(Type* t, const char* decl = nullptr)
    {
        return Type::Print(t, decl, nullptr);
    }
    static std::string mangled(Type* t) { return t->Mangle(); }
    static std::string nonLocal(Type* t)
    {
        // Called for its effect: mangling also fills in nonLocalMangledText, which is read next.
        t->Mangle();
        return t->nonLocalMangledText;
    }
    // What a test makes by hand; it goes when the test ends.
    Kept kept;
};

TEST_F(Types, BaseAndDerivedTypes)
{
    Type* c = base('c');
    // Mangled texts read from the outside in. PCc is a pointer to const char and CPc a const
    // pointer to char; A10_Pc is an array of ten pointers and PA3_i a pointer to an array of
    // three. A bound of -1 stands for an unknown size and leaves the number out, as in A_i.
    struct Case {
        Type* type;
        const char* printed;
        const char* mangled;
    } cases[] = {
        {base('i'), "int", "i"},
        {base('c', KWunsigned), "unsigned char", "Uc"},
        {base('i', KWunsigned), "unsigned int", "Ui"},
        {base('r'), "long double", "r"},
        {base('w'), "wchar_t", "w"},
        {base('t'), "__int32", "t"},
        {CreatePtrType(CreateQualType(c, T_Const)), "const char*", "PCc"},
        {CreateQualType(CreatePtrType(c), T_Const), "char*const", "CPc"},
        {CreateQualType(base('i'), T_Const | T_Volatile), "const volatile int", "CVi"},
        {CreateArrayType(base('i'), 10), "int[10]", "A10_i"},
        {CreateArrayType(base('i'), -1), "int[]", "A_i"},
        {CreateArrayType(CreatePtrType(c), 10), "char*[10]", "A10_Pc"},
        {CreatePtrType(CreateArrayType(base('i'), 3)), "int(*)[3]", "PA3_i"},
        {CreateRefType(base('d')), "double&", "Rd"},
        {CreatePtrType(c, nullptr, true), "char*_Seg16", "OPc"},
        {CreatePtrType(CreatePtrType(base('v'))), "void**", "PPv"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(print(k.type), k.printed) << k.mangled;
        EXPECT_EQ(mangled(k.type), k.mangled) << k.printed;
        // None of these types involves a local class or an enumeration, so the two mangled forms
        // agree.
        EXPECT_EQ(nonLocal(k.type), k.mangled) << k.printed;
    }
}

TEST_F(Types, DerivedTypesAreShared)
{
    Type* i = base('i');
    // These compare addresses, not texts. Because equal requests share one object, changing a
    // derived type in place would change it for every user.
    EXPECT_EQ(CreatePtrType(i), CreatePtrType(i));
    EXPECT_EQ(CreateQualType(i, T_Const), CreateQualType(i, T_Const));
    EXPECT_NE(CreateQualType(i, T_Const), CreateQualType(i, T_Volatile));
    EXPECT_EQ(base('i'), i);
    EXPECT_NE(base('i', KWunsigned), i);
}

TEST_F(Types, PointerToFunctionWithADeclarator)
{
    FuncType* f = CreateFuncType(base('i'));
    // The declarator goes inside the parentheses, next to the star, and not after the whole type.
    EXPECT_EQ(print(CreatePtrType(f), "p"), "int(* p)()");
    FuncType* g = CreateFuncType(base('v'));
    g->AddArg(base('i'));
    g->AddArg(CreatePtrType(base('c')));
    g->ellipsis = 1;
    EXPECT_EQ(print(g), "void(int,char*,...)");
    // The ellipsis is written as e after the arguments i and Pc, and the return type follows the
    // underscore.
    EXPECT_EQ(mangled(g), "FiPce_v");
    FuncType* h = CreateFuncType(base('i'));
    h->AddArg(base('c'));
    EXPECT_EQ(mangled(h), "Fc_i");
    h->linkage = 2;
    // Drops any printed text already kept, so that Print builds it again with the new linkage.
    h->printedText = nullptr;
    EXPECT_EQ(print(h), "extern \"C\" int(char)");
}

TEST_F(Types, ClassesAndEnumerations)
{
    ClassType* x = cls("X");
    ClassType* y = cls("Y", x);
    EXPECT_EQ(print(y), "X::Y");
    // Q2_ announces two names, and each name is preceded by its length: 1X, then 1Y.
    EXPECT_EQ(mangled(y), "Q2_1X1Y");
    EXPECT_EQ(mangled(CreateRefType(x)), "R1X");
    EXPECT_EQ(print(CreateMemPtrType(base('i'), x)), "int X::*");
    EXPECT_EQ(mangled(CreateMemPtrType(base('i'), x)), "M1Xi");
    ClassType* unnamed = cls("");
    EXPECT_EQ(print(unnamed), "class {...}");
    ClassType* u = cls("", nullptr, KWunion);
    EXPECT_EQ(print(u), "union {...}");

    CompoundStatement block(nullptr);
    ClassType* local = cls("X", &block);
    // The flag changes only the non-local form, which gains an L in front; the ordinary mangled
    // text stays 1X.
    local->classFlags |= CF_LocalToBlock;
    EXPECT_EQ(mangled(local), "1X");
    EXPECT_EQ(nonLocal(local), "L1X");

    EnumType* e = kept(new EnumType);
    e->name = nameTable.Find("E", -1, 1);
    EXPECT_EQ(mangled(e), "1E");
    // The first E marks an enumeration and the 1E after it is the name with its length. In a
    // qualified name the mark stands directly before the enumeration's own part, as in Q2_1XE1F.
    EXPECT_EQ(nonLocal(e), "E1E");
    EXPECT_EQ(print(e), "E");
    EnumType* nested = kept(new EnumType);
    nested->name = nameTable.Find("F", -1, 1);
    nested->container = x;
    EXPECT_EQ(mangled(nested), "Q2_1X1F");
    EXPECT_EQ(nonLocal(nested), "Q2_1XE1F");
    EnumType* anon = kept(new EnumType);
    EXPECT_EQ(print(anon), "enum {...}");
    EXPECT_THROW(TheOverloadedFuncType()->Mangle(), int);
    EXPECT_EQ(print(TheOverloadedFuncType()), "<overloaded>");
}

TEST_F(Types, ArgumentRepeats)
{
    ClassType* a = cls("A");
    // T1 repeats argument 1 once, and N21 repeats it two more times. The count is a single digit,
    // so twelve doubles come out as d, N91 and N21, which is 1 + 9 + 2. An empty list is written
    // as v.
    struct Case {
        std::vector<Type*> args;
        const char* mangled;
    } cases[] = {
        {{base('i'), base('i'), base('i')}, "f__FiN21"},
        {{CreatePtrType(base('c')), CreatePtrType(base('c'))}, "f__FPcT1"},
        {{a, base('i'), a}, "f__F1AiT1"},
        {std::vector<Type*>(10, base('i')), "f__FiN91"},
        {std::vector<Type*>(12, base('d')), "f__FdN91N21"},
        {{}, "f__Fv"},
    };
    for (const Case& c : cases) {
        // Each case needs a function type of its own: were these shared as pointers are, the
        // arguments of one case would add to those of the next.
        FuncType* f = CreateFuncType(base('v'));
        for (Type* t : c.args)
            f->AddArg(t);
        EXPECT_STREQ(MangleName("f", nullptr, f, 1, 0, nullptr), c.mangled);
    }
    // Eleven arguments, the last a repeat of the tenth.
    FuncType* g = CreateFuncType(base('v'));
    for (char l : std::string("cdfilrswtv"))
        g->AddArg(base(l));
    g->AddArg(base('v'));
    // The repeated position has two digits here, so an underscore closes it: T10_.
    EXPECT_STREQ(MangleName("g", nullptr, g, 1, 0, nullptr), "g__FcdfilrswtvT10_");
}

TEST_F(Types, MemberFunctionNames)
{
    ClassType* x = cls("X");
    FuncType* f = CreateFuncType(base('i'));
    // This flag marks a const member function: it puts a C before the F here and comes back as a
    // trailing const from the demangler below.
    f->funcFlags = 0x8;
    EXPECT_STREQ(MangleName("f", x, f, 1, 0, nullptr), "f__1XCFv");
    // Without a function type the name is that of a data member, and nothing follows the class.
    EXPECT_STREQ(MangleName("count", x, nullptr, 1, 0, nullptr), "count__1X");
    // The same arguments with 1 in fourth place are accepted elsewhere for functions outside a
    // class; with 0 and no class the call is an internal error.
    EXPECT_THROW(MangleName("f", nullptr, f, 0, 0, nullptr), int);
    EXPECT_THROW(MangleName(nullptr, nullptr, nullptr, 1, 0, nullptr), int);
}

// Mangled function names go through the runtime's demangler and come back
// as the printed form of the same function.
TEST_F(Types, RoundTripThroughTheDemangler)
{
    ClassType* x = cls("X");
    ClassType* y = cls("Y", x);
    Type* c = base('c');
    // Several lists repeat an argument, such as three doubles before a float, so the demangler has
    // to expand the repeats to give back the full list.
    std::vector<std::vector<Type*>> lists = {
        {base('i')},
        {base('c', KWunsigned), base('s'), base('l', KWunsigned)},
        {CreatePtrType(CreateQualType(c, T_Const)), CreateQualType(CreatePtrType(c), T_Const)},
        {CreateRefType(x), CreatePtrType(y)},
        {base('d'), base('d'), base('d'), base('f')},
        {x, base('i'), x, y},
        {CreatePtrType(CreatePtrType(base('v')))},
        {CreateMemPtrType(base('i'), x)},
        {CreatePtrType(CreateArrayType(base('i'), 3))},
        {base('r'), base('w')},
    };
    for (const auto& args : lists) {
        FuncType* f = CreateFuncType(base('v'));
        for (Type* t : args)
            f->AddArg(t);
        const char* name = MangleName("f", nullptr, f, 1, 0, nullptr);
        char* rest = nullptr;
        std::unique_ptr<DemangledName> d(Demangle(name, rest, DemangleAll));
        ASSERT_NE(d, nullptr) << name;
        // Both sides come from the same function type, so an error in either the mangling or the
        // printing shows up as a difference.
        EXPECT_STREQ(d->text(), FuncType::PrintArgs(f, "f", nullptr)) << name;
    }
    FuncType* m = CreateFuncType(base('i'));
    m->AddArg(CreatePtrType(base('c')));
    m->funcFlags = 0x8;
    const char* name = MangleName("get", y, m, 1, 0, nullptr);
    char* rest = nullptr;
    std::unique_ptr<DemangledName> d(Demangle(name, rest, DemangleAll));
    ASSERT_NE(d, nullptr) << name;
    // The return type int is absent because a mangled function name does not carry it, unlike the
    // mangled text of the function type alone.
    EXPECT_STREQ(d->text(), "X::Y::get(char*) const");
}

TEST_F(Types, OperatorTexts)
{
    // A name that is no operator comes back unchanged. In a template function's name, the number
    // after __tf counts the underscore and the characters up to the operator: 11 for _0000000000
    // and 3 for _ab.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {{"__pl", "operator+"},   {"__nw", "operator new"}, {"__cm", "operator,"},
                 {"__vc", "operator[]"},  {"__cl", "operator()"},   {"__ct", "constructor"},
                 {"__aad", "operator&="}, {"__opPc", "conversion function"},
                 {"plain", "plain"},      {"__tf11_0000000000__pl", "operator+"}, {"__tf3_ab__mi", "operator-"}};
    for (const Case& c : cases)
        EXPECT_STREQ(OpText(c.name, nullptr, nullptr), c.text) << c.name;
    // Built on first use with the alternative spelling, after a blank.
    Options.optAltSpellings = 1;
    EXPECT_STREQ(OpText("__oo", nullptr, nullptr), "operator or");
    Options.optAltSpellings = 0;
    EXPECT_EQ(OpName(118, nullptr), nameTable.Find("__pl", -1, 0));
    // A conversion function's name is __op followed by the mangled target type, here i for int.
    EXPECT_EQ(OpName(165, base('i')), nameTable.Find("__opi", -1, 0));
}

TEST_F(Types, TextHelpers)
{
    // A marker whose insert is null, or which has no insert at all such as &4, stays in the text
    // as it is.
    EXPECT_STREQ(TextSubstitute("a&1b&4", "x", nullptr, nullptr), "axb&4");
    EXPECT_STREQ(TextSubstitute("&2&3&1", nullptr, "y", "z"), "yz&1");
    char buf[32];
    char* p = buf;
    AppendUnsignedLong(p, 0);
    AppendUnsignedLong(p, 4294967295ul);
    EXPECT_STREQ(buf, "04294967295");
    // The pointer is moved past what was written, one digit and then ten, so calls can follow one
    // another.
    EXPECT_EQ(p, buf + 11);
    BuildString b;
    EXPECT_EQ(b.Capacity(), 227);
    b.Cat(std::string(300, 'x').c_str());
    EXPECT_EQ(b.Capacity(), 491);
    EXPECT_EQ(b.Length(), 300);
    // The length becomes 300 + 191 = 491, exactly the capacity, and the buffer still grows: the
    // text may not fill it completely.
    b.Cat(std::string(191, 'y').c_str());
    EXPECT_EQ(b.Capacity(), 747);
}

TEST_F(Types, SymbolsPrintWithTheirQualification)
{
    ClassType* x = cls("Q");
    VarName* v = kept(new VarName);
    v->name = nameTable.Find("m", -1, 1);
    v->scope = x;
    v->type = base('i');
    EXPECT_STREQ(v->Print(1, nullptr), "Q::m");
    // The second argument is the scope to print from; a member seen from its own class loses the
    // qualification.
    EXPECT_STREQ(v->Print(1, x), "m");
    FuncType* f = CreateFuncType(base('i'));
    f->AddArg(base('c'));
    VarName* g = kept(new VarName);
    g->name = nameTable.Find("__pl", -1, 1);
    g->scope = x;
    g->type = f;
    EXPECT_STREQ(g->Print(1, nullptr), "Q::operator+(char)");
    VarName* bits = kept(new VarName);
    bits->name = nameTable.Find("b", -1, 1);
    bits->bitWidth = 3;
    bits->scope = x;
    EXPECT_STREQ(bits->Print(0, x), "b:3");
    TypeName* alias = kept(new TypeName);
    alias->name = nameTable.Find("T", -1, 1);
    alias->kind = SK_TypedefAlias;
    alias->type = base('i');
    EXPECT_STREQ(alias->Print(nullptr, nullptr), "T");
    EXPECT_STREQ(alias->Print("d", nullptr), "T d");
    EXPECT_STREQ(Type::Print(CreatePtrType(base('i'), alias), nullptr, nullptr), "T*");
    SuppressTypeNames(1);
    // The alias is still attached to the pointer, but the printed form must now follow the real
    // type and not a text made earlier.
    EXPECT_STREQ(Type::Print(CreatePtrType(base('i'), alias), nullptr, nullptr), "int*");
    // The setting is global, so it is switched back for the tests that follow.
    SuppressTypeNames(0);
}

} // namespace
