// Type declarators and parameter declarators: the types casts and sizeof
// get from their type-ids, the function types with their parameter
// entries, and the messages of refused derivations.
#include "../cpp_parse/harness.hpp"
#include "reported.hpp"

#include "cxxtype.hpp"
#include "parse/enodes.hpp"

#include <string>
#include <vector>

namespace {

// Parses short cast and sizeof expressions through the parser harness and checks the types their
// type-ids produce, together with the messages drawn. typeOf() parses one text and hands back the
// type found at the root of its tree; function() then digs a function type out of it so that a
// test can walk its parameter entries. The parsed expression is shared state held in root and must
// stay open while types and messages are examined, so the tests look first and call end()
// afterwards. Refused derivations still yield a usable fallback type, which is checked beside the
// message numbers.
class Declarators : public Parser {
protected:
    void SetUp() override
    {
        Parser::SetUp();
        for (const char* v : {"p", "x", "n"})
            bridge::var(bridge::fileScope, v, "i");
        bridge::cls(bridge::fileScope, "Base")->info.size = 4;
        // Declared only: no size, so not defined.
        bridge::cls(bridge::fileScope, "Undefined");
    }
    // Parses the text; answers the type of its cast or sizeof (null when
    // the text did not give one). The expression stays open until end().
    Type* typeOf(const std::string& text)
    {
        // The tree of the previous text goes before the next expression begins.
        root.clear();
        if (!begin(text))
            return nullptr;
        ParseAssignExpr(root);
        if (!root)
            return nullptr;
        // The type is taken from the root node alone, so a text must have its cast or sizeof
        // outermost; a root of another kind answers null.
        if (root->WhatAmI() == castExpr)
            return static_cast<eCastExpr*>(root.get())->cast;
        if (root->WhatAmI() == typeSizeExpr)
            return static_cast<eTypeSizeExpr*>(root.get())->theType;
        return nullptr;
    }
    void TearDown() override
    {
        // root is a member and would otherwise outlive the parser state that the base teardown
        // takes down.
        root.clear();
        Parser::TearDown();
    }
    // A missing type prints as "?", so a failed parse shows up as a mismatch in the comparison and
    // not as a crash.
    static std::string printed(Type* t) { return t ? Type::Print(t, nullptr, nullptr) : "?"; }
    // Follows subtypes from the outside in and stops at the first function type, so a pointer to a
    // function gives that function and not something inside its result. Null comes back when the
    // chain ends without one.
    static FuncType* function(Type* t)
    {
        while (t && !t->IsFuncType())
            t = t->HasSubType() ? static_cast<TypeWithSubType*>(t)->SubType() : nullptr;
        return static_cast<FuncType*>(t);
    }
    eExprHandle root;
};

// One text with the printed form of its type and the message numbers in the order reported; an
// empty list means the text is accepted.
struct TypeCase {
    const char* text;
    const char* type;
    std::vector<int> numbers;
};

TEST_F(Declarators, TypeIdsBuildTheirTypesAndRefuseWrongDerivations)
{
    // A refused step falls back and building goes on: "int & *" becomes int*, "void &" becomes
    // int&, and a bad array count becomes 1. For the large counts, 0x40000000 four-byte ints make
    // 2^32 bytes, and 0x80000000 chars make 2^31, one more than a signed 32-bit size holds.
    const TypeCase cases[] = {
        {"(int (*)[3]) p", "int(*)[3]", {}},
        {"(char * const *) p", "char*const*", {}},
        {"(const Base &) x", "const Base&", {}},
        {"(int Base::*) p", "int Base::*", {}},
        {"(int Undefined::*) p", "int Undefined::*", {3398}},
        {"(int & *) p", "int*", {3067}},
        {"(void &) x", "int&", {3067}},
        {"sizeof(int [2][3])", "int[2][3]", {}},
        {"sizeof(int [][2])", "int[][2]", {}},
        {"sizeof(int [0])", "int[1]", {3038}},
        {"sizeof(int [-1])", "int[1]", {3038}},
        // Counts whose array would not fit the target's 32-bit sizes.
        {"sizeof(int [0x40000000])", "int[1]", {3038}},
        {"sizeof(char [0x80000000])", "char[1]", {3038}},
        {"sizeof(int & [3])", "int[3]", {3076}},
        {"sizeof(int (int) [3])", "int", {3075}},
        {"sizeof(int [2][])", "int", {3035}},
        {"(int * _System) p", "int*", {3167}},
        {"(int (*)(void (*)() throw(int))) p", "int(*)(void(*)())", {3198}},
    };
    for (const TypeCase& c : cases) {
        Type* t = typeOf(c.text);
        // Both checks are non-fatal, so end() still closes this expression before the next case
        // begins.
        EXPECT_EQ(printed(t), c.type) << c.text;
        EXPECT_EQ(numbers(), c.numbers) << c.text;
        end();
    }
}

TEST_F(Declarators, RefusalsInsertWhatTheyRefuse)
{
    // The expected text is the message number, a colon, then two inserts that each end in a bar.
    // "3067:*|int&|" names the refused derivation and then the type it was applied to; an unused
    // insert leaves "||".
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"(int & *) p", "3067:*|int&|"},
        {"(void &) x", "3067:&|void|"},
        {"sizeof(int & [3])", "3076:int&||"},
        {"(int * _System) p", "3167:_System|int*|"},
        {"sizeof(int [2][])", "3035:int[]||"},
    };
    for (const auto& c : cases) {
        typeOf(c.text);
        // Fatal, because the next line indexes the first text.
        ASSERT_EQ(ReportedTexts().size(), 1u) << c.text;
        EXPECT_EQ(ReportedTexts()[0], c.message) << c.text;
        end();
    }
}

TEST_F(Declarators, Seg16PointersAndLinkages)
{
    Type* t = typeOf("(char * _Seg16) p");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->kind & T_Seg16);
    end();

    FuncType* f = function(typeOf("(int (*)(int, ...)) p"));
    ASSERT_NE(f, nullptr);
    // The ellipsis is not counted as a parameter; it shows as a maxCount of -1, meaning no upper
    // limit.
    EXPECT_EQ(f->argCount, 1);
    EXPECT_EQ(f->requiredCount, 1);
    EXPECT_EQ(f->maxCount, -1);
    EXPECT_EQ(f->linkage, 0);
    end();

    // The keyword written with the pointer moves to the function.
    f = function(typeOf("(int (_System *)(int)) p"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->linkage, 4);
    EXPECT_TRUE(numbers().empty());
    end();

    // A 16-bit linkage makes plain pointer parameters and a plain pointer
    // result _Seg16; references and _Seg16 pointers stay.
    f = function(typeOf("(char * (_Far16 _Cdecl *)(char *, int &, char * _Seg16)) p"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->linkage, 10);
    // Fatal, since the checks below follow next through three entries.
    ASSERT_EQ(f->argCount, 3);
    EXPECT_TRUE(f->args->type->kind & T_Seg16);
    EXPECT_TRUE(f->args->next->type->IsRefType());
    EXPECT_TRUE(f->args->next->next->type->kind & T_Seg16);
    EXPECT_TRUE(f->ReturnType()->kind & T_Seg16);
    end();
}

TEST_F(Declarators, MemberPointersOfFunctionsAreMemberFunctions)
{
    FuncType* f = function(typeOf("(int (Base::*)()) p"));
    ASSERT_NE(f, nullptr);
    // No parameter is written, so the hidden one and the flag come from the Base::* derivation
    // alone.
    EXPECT_TRUE(f->funcFlags & 0x4);
    EXPECT_EQ(f->hiddenCount, 1);
    end();
}

TEST_F(Declarators, ParametersGetEntriesAndNames)
{
    // required counts the parameters without a default argument; the size of types doubles as the
    // expected argCount.
    struct ParamCase {
        const char* text;
        std::vector<std::string> types;   // of the entries, in order
        int required;
        std::vector<int> numbers;
    };
    // Arrays and functions become pointers in their entries. A refused void or storage class still
    // leaves an int entry, so the counts stay in step with the written list. A default lowers
    // required only: "(int, int = 2, ...)" has two entries and requires one.
    const ParamCase cases[] = {
        {"(void (*)(int, char *q)) p", {"int", "char*"}, 2, {}},
        {"(void (*)(int [4])) p", {"int*"}, 1, {}},
        {"(void (*)(int (int))) p", {"int(*)(int)"}, 1, {}},
        {"(void (*)(int f(int))) p", {"int(*)(int)"}, 1, {}},
        {"(void (*)(void v)) p", {"int"}, 1, {3067}},
        {"(void (*)(int, void)) p", {"int", "int"}, 2, {3067}},
        {"(void (*)(static int)) p", {"int"}, 1, {3091}},
        {"(void (*)(extern int)) p", {"int"}, 1, {3091}},
        {"(void (*)(inline int)) p", {"int"}, 1, {3091}},
        {"(void (*)(register int)) p", {"int"}, 1, {}},
        // The second a is refused; its entry falls back to int.
        {"(void (*)(int a, char a)) p", {"int", "int"}, 2, {3023, 3378}},
        {"(void (*)(int = 1)) p", {"int"}, 0, {}},
        {"(void (*)(int, int = 2, ...)) p", {"int", "int"}, 1, {}},
    };
    for (const ParamCase& c : cases) {
        FuncType* f = function(typeOf(c.text));
        ASSERT_NE(f, nullptr) << c.text;
        std::vector<std::string> types;
        for (ArgType* a = f->args; a; a = a->next)
            types.push_back(printed(a->type));
        EXPECT_EQ(types, c.types) << c.text;
        EXPECT_EQ(f->argCount, static_cast<int>(c.types.size())) << c.text;
        EXPECT_EQ(f->requiredCount, c.required) << c.text;
        EXPECT_EQ(numbers(), c.numbers) << c.text;
        end();
    }
}

TEST_F(Declarators, RefusedParameterSpecifiersAndDuplicatesNameTheirCause)
{
    typeOf("(void (*)(static int)) p");
    ASSERT_EQ(ReportedTexts().size(), 1u);
    // Twelve characters cover the number and the first insert; what follows is left open.
    EXPECT_EQ(ReportedTexts()[0].substr(0, 12), "3091:static|");
    end();
    typeOf("(void (*)(void v)) p");
    ASSERT_EQ(ReportedTexts().size(), 1u);
    EXPECT_EQ(ReportedTexts()[0], "3067:v|void|");
    end();
    typeOf("(void (*)(int a, char a)) p");
    // This text draws two messages, so the first is examined without fixing the count.
    ASSERT_FALSE(ReportedTexts().empty());
    EXPECT_EQ(ReportedTexts()[0].substr(0, 5), "3023:");
    EXPECT_NE(ReportedTexts()[0].find("a"), std::string::npos);
    end();
}

TEST_F(Declarators, DefaultArgumentsAreConvertedAndTheirMessagesLocated)
{
    FuncType* f = function(typeOf("(void (*)(int, char * = 2)) p"));
    ASSERT_NE(f, nullptr);
    // The default of the second parameter cannot be converted to char*, yet the parameter still
    // counts as having one.
    EXPECT_EQ(f->requiredCount, 1);
    ASSERT_GE(ReportedTexts().size(), 2u);
    // The conversion's own message comes first and the note with the argument number last. It is
    // 3283, the form used when no function is named.
    EXPECT_EQ(ReportedTexts().back(), "3283:2||");
    end();
}

} // namespace
