// Declarations of blocks and class bodies: member declarators with
// bit-fields, and declarations with lists of declarators and the
// messages of the ones that cannot be read.
#include "harness.hpp"

#include "base/diag.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"

namespace {

class Declarations : public Parser {
protected:
    void SetUp() override
    {
        Parser::SetUp();
        bridge::var(bridge::fileScope, "n", "i");
        bridge::cls(bridge::fileScope, "T");
        block.kind = ScopeRecord::Block;
        block.container = &bridge::fileScope;
    }
    static NameTableEntry* N(const char* s) { return nameTable.Find(s, -1, 0); }
    // Reads one declaration of the text in the scope (the file scope when
    // none); the declaration read is held until the next one.
    NormalDecl* read(const char* text, ScopeRecord* scope = nullptr, uint8_t member = 0)
    {
        held.clear();
        if (!begin(text, scope))
            return nullptr;
        start = Cursor.current();
        spec.clear();
        Declaration* d = ParseDeclaration(spec, TKNONE, 0, member);
        held = d;
        return static_cast<NormalDecl*>(d);
    }
    void TearDown() override
    {
        held.clear();
        spec.clear();
        Options.optOrderedMembers = 0;
        Parser::TearDown();
    }
    SpecifierHandle spec;
    DeclarationHandle held;
    Token* start = nullptr;
    // The saved message put out, as the echoed line shows it (the spelling
    // of the token it was saved at fills its first empty insert).
    std::string savedLine()
    {
        bridge::reported.clear();
        PutSavedError();
        return firstLine();
    }
    ScopeRecord block;
};

const char* nameOf(Declarator* d)
{
    while (d && !(d->kindFlags & DF_Id)) {
        DeclaratorHandle* inner = d->Inner();
        d = inner ? inner->get() : nullptr;
    }
    return d ? static_cast<IdDeclarator*>(d)->name->text : "";
}

TEST_F(Declarations, MemberDeclaratorsAndBitFields)
{
    struct Case {
        const char* text;
        bool bitField;
        const char* name;   // "" for an unnamed bit-field
        int width;
        std::vector<int> reported;
    } cases[] = {
        {"b : 3", true, "b", 3, {}},
        {": 2", true, "", 2, {}},
        {"b : 2 + 3 * 2", true, "b", 8, {}},
        // A width that is no constant is reported on the width; it stays 1.
        {"b : n", true, "b", 1, {3036}},
        {"*p", false, "p", 0, {}},
        {"f(int)", false, "f", 0, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(begin(c.text, &block));
        DeclaratorHandle d, name;
        ParseMemberDeclarator(d, &name, 0);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(Cursor.value(), TKeof) << c.text;
        EXPECT_EQ(numbers(), c.reported) << c.text;
        auto* b = dynamic_cast<BitFieldDeclarator*>(d.get());
        ASSERT_EQ(b != nullptr, c.bitField) << c.text;
        if (b) {
            EXPECT_EQ(b->name ? b->name->text : "", std::string(c.name)) << c.text;
            EXPECT_EQ(b->width, c.width) << c.text;
            EXPECT_EQ(b->column, 0) << c.text;
        } else {
            EXPECT_STREQ(nameOf(d.get()), c.name) << c.text;
            EXPECT_EQ(nameOf(name.get()), std::string(c.name)) << c.text;
        }
        d.clear();
        end();
    }
    // Without a width nothing is read and 3278 is saved.
    ASSERT_TRUE(begin("b :", &block));
    Token* first = Cursor.current();
    DeclaratorHandle d;
    ParseMemberDeclarator(d, nullptr, 0);
    EXPECT_FALSE(d);
    EXPECT_EQ(Cursor.current(), first);
    EXPECT_EQ(SavedErrorNumber(), 3278);
    end();
}

TEST_F(Declarations, DeclaratorsBeforeTheLastAreDeclared)
{
    for (uint8_t ordered : {0, 1}) {
        Options.optOrderedMembers = ordered;
        NormalDecl* d = read("int a, *b, c;", &block);
        ASSERT_NE(d, nullptr);
        PgmObject* scope = globStruct.currentScope;
        EXPECT_EQ(Cursor.value(), TKsemicolon);
        EXPECT_EQ(d->spec.get(), spec.get());
        EXPECT_STREQ(nameOf(d->declarator.get()), "c");
        // a and b are in the block; c waits for the caller.
        VarChain* a = FindVar(N("a"), scope);
        VarChain* b = FindVar(N("b"), scope);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->Var()->type, globStruct.intType);
        EXPECT_TRUE(b->Var()->type->IsPtrType());
        EXPECT_EQ(FindVar(N("c"), scope), nullptr);
        EXPECT_TRUE(numbers().empty());
        // Declared in declaration order, the list holds the newest first.
        DeclaredVar* list = d->DeclaredVars();
        if (ordered) {
            ASSERT_NE(dynamic_cast<NormalDeclWithList*>(d), nullptr);
            ASSERT_TRUE(list && list->next && !list->next->next);
            EXPECT_EQ(list->var, b->Var());
            EXPECT_EQ(list->next->var, a->Var());
        } else {
            EXPECT_EQ(list, nullptr);
        }
        held.clear();
        end();
    }
}

// A class name read as the type gives no declarator: read again, the name
// is the declarator's (a constructor).
TEST_F(Declarations, ClassNameIsReadAgainAsTheDeclaredName)
{
    NormalDecl* d = read("T(int);");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->declarator);
    EXPECT_TRUE(d->declarator->kindFlags & DF_Func);
    EXPECT_STREQ(nameOf(d->declarator.get()), "T");
    EXPECT_EQ(Cursor.value(), TKsemicolon);
    end();
}

TEST_F(Declarations, DeclarationsThatCannotBeRead)
{
    struct Case {
        const char* text;
        bool inBlock;
        const char* saved;   // the saved message as its echoed line
    } cases[] = {
        // An unknown type name before the declared name.
        {"foo bar;", true, "L8 3320:foo|foo|"},
        {"foo bar;", false, "L8 3320:foo|bar|"},
        {"+;", true, "L8 3090:T3006|+|"},
        {"int;", true, "L8 3090:T3012|;|"},
        {"int a b;", true, "L8 3263:;|,|b"},
        {"int f() b;", true, "L8 3263:;|{|b"},
        {"int f() {", true, "L8 3090:;|{|"},
        {"int a :", true, "L8 3090:;|:|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.text, c.inBlock ? &block : nullptr), nullptr) << c.text;
        EXPECT_EQ(Cursor.current(), start) << c.text;
        EXPECT_EQ(savedLine(), c.saved) << c.text;
        end();
    }
}

TEST_F(Declarations, ADeclarationWithDeclaredVariablesPutsOutItsMessage)
{
    NormalDecl* d = read("int a, ;", &block);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(numbers(), std::vector<int>{3090});
    EXPECT_NE(FindVar(N("a"), globStruct.currentScope), nullptr);
    EXPECT_FALSE(d->declarator);
    EXPECT_TRUE(d->declFlags & 0x1);
    end();
}

TEST_F(Declarations, DeclarationsWithoutADeclarator)
{
    struct Case {
        const char* text;
        uint8_t member;
        bool accepted;
        uint8_t flags;
        int saved;
    } cases[] = {
        // An elaborated class specifier declares the class.
        {"class K;", 0, true, 0, 0},
        // The typedef of wchar_t from a system header is accepted as such.
        {"typedef unsigned short wchar_t;", 0, true, 0x10, 0},
        // In a class body, where the caller has read the specifiers, only
        // function declarators are kept.
        {"x;", 1, false, 0, 3090},
        {"inline f();", 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        NormalDecl* d = read(c.text, &block, c.member);
        EXPECT_EQ(d != nullptr, c.accepted) << c.text;
        if (d) {
            EXPECT_EQ(d->declFlags, c.flags) << c.text;
            EXPECT_EQ(Cursor.value(), TKsemicolon) << c.text;
            if (c.member) {
                ASSERT_TRUE(d->declarator) << c.text;
                EXPECT_TRUE(d->declarator->kindFlags & DF_Func) << c.text;
                EXPECT_TRUE(d->spec->flags & SF_Inline) << c.text;
            }
        } else {
            EXPECT_EQ(SavedErrorNumber(), c.saved) << c.text;
        }
        end();
    }
}

} // namespace
