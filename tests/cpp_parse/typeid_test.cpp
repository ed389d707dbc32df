// Type-ids: specifiers and declarator chains in casts and sizeof,
// enumeration and class specifiers, failure marks, and the changes the
// rules make to the token list.
#include "harness.hpp"

#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/hashtab.hpp"

#include <cstring>

namespace {

// Parses type-ids, declarators, enumerations and qualified names, then compares the printed tree,
// the token where reading stopped and the messages. SetUp puts the variables p, x and n and the
// classes T, St, A and A::B into the file scope for the tests to name. A test either hands a whole
// text to parse, which answers tree, rest and saved error, or calls single rules between begin and
// end. Expression and declarator handles are cleared before end. A failed rule saves its error,
// and PutSavedError moves it to the reported messages that numbers and firstLine read.
class TypeIds : public Parser {
protected:
    void SetUp() override
    {
        Parser::SetUp();
        for (const char* v : {"p", "x", "n"})
            bridge::var(bridge::fileScope, v, "i");
        bridge::cls(bridge::fileScope, "T");
        ScopeRecord* st = bridge::cls(bridge::fileScope, "St");
        st->info.kind = 1;
        ScopeRecord* a = bridge::cls(bridge::fileScope, "A");
        bridge::cls(*a, "B");
        // The nested class gets a qualified encoding: two names, each after its length, so 1A and
        // then 1B.
        a->types["B"]->type = "Q2_1A1B";
    }
    // The tokens of the expression from the first one on: value, and "h"
    // for a hidden one.
    static std::string tokens()
    {
        std::string out;
        Token* t = Cursor.current();
        // The cursor may stand anywhere after a rule has run, so the walk goes back to the head of
        // the list first.
        while (t && t->prev)
            t = t->prev;
        for (; t && t->value() != TKeof; t = t->next) {
            // A semicolon at the head of the list is not part of the expression; one further on
            // would be listed.
            if (t->value() == TKsemicolon && !t->prev)
                continue;
            out += std::to_string(t->value());
            if (t->IsHidden())
                out += "h";
            out += " ";
        }
        return out;
    }
};

struct Case {
    const char* text;
    const char* tree;
};

TEST_F(TypeIds, CastsAndSizeofWithDeclarators)
{
    // The tree drops what does not change the type: the parameter name in (int x), the void of an
    // empty parameter list, and the int after unsigned long. In sizeof(int (T)) the name T is a
    // type, so the brackets hold a parameter list and not a declarator.
    const Case cases[] = {
        {"(int (*)(int x)) p", "(cast int(*)(int) p)"},
        {"sizeof(int (*)[4])", "(sizeof int(*)[4])"},
        {"(unsigned long int) x", "(cast unsigned long x)"},
        {"(const int *) p", "(cast const int* p)"},
        {"(int * const) p", "(cast int*const p)"},
        {"(char &) x", "(cast char& x)"},
        {"sizeof(int (void))", "(sizeof int())"},
        {"sizeof(int (...))", "(sizeof int(...))"},
        {"sizeof(int (T))", "(sizeof int(T))"},
        {"(int T::*) p", "(cast int T::* p)"},
        {"(A::B *) p", "(cast A::B* p)"},
        {"(struct St *) p", "(cast St* p)"},
        {"(class T) x", "(cast T x)"},
        {"sizeof(int [2][3])", "(sizeof int[2][3])"},
    };
    for (const Case& c : cases) {
        ParseResult r = parse(c.text);
        EXPECT_EQ(r.tree, c.tree) << c.text;
        // An empty rest shows that the whole text was read, not just a prefix that gives the right
        // tree.
        EXPECT_EQ(r.rest, "") << c.text;
    }
    // A parenthesised variable in a type-id is no declarator: the cast
    // fails and the text is read again as a functional cast.
    ParseResult r = parse("(int (x)) p");
    EXPECT_EQ(r.tree, "(int() x)");
    // The functional cast int (x) ends at the outer closing bracket, so p is left over.
    EXPECT_EQ(r.rest, "p");
}

TEST_F(TypeIds, RefusedTypeIdsAreReadAgainAsExpressions)
{
    // The number is that of the saved error once both readings have failed. The bound n is a
    // variable and not a constant, St is named with the wrong class key, Nope is not a member of
    // A, and the last case defines an enumeration inside a cast.
    struct Fail {
        const char* text;
        int saved;
    } cases[] = {
        {"(long long) x", 3090},
        {"(long long x", 3090},
        {"sizeof(int[n])", 3038},
        {"(union St *) p", 3022},
        {"(class A::Nope *) p", 3103},
        {"(enum E { a }) x", 3143},
    };
    for (const Fail& c : cases) {
        ParseResult r = parse(c.text);
        EXPECT_EQ(r.tree, "") << c.text;
        EXPECT_EQ(r.saved, c.saved) << c.text;
    }
}

TEST_F(TypeIds, SecondTypeIsRefused)
{
    struct Second {
        const char* text;
        const char* line;
    } cases[] = {{"long long", "L8 3235:long|long|long"},
                 {"int char", "L8 3235:char|int|char"},
                 {"T int", "L8 3235:int|T|int"},
                 {"int T", "L8 3235:T|int|T"}};
    for (const Second& c : cases) {
        ASSERT_TRUE(begin(c.text));
        SpecifierHandle spec;
        // The rule still answers 1, because the first type stands. The cursor stays on the second
        // word, which strchr finds after the blank: for "int char" that is "char".
        EXPECT_EQ(ParseTypeSpecifier(TKNONE, spec, 0, 1), 1) << c.text;
        EXPECT_STREQ(Cursor.current()->TokToString(), std::strchr(c.text, ' ') + 1) << c.text;
        // The message is only saved so far; firstLine can see it after this call. Its inserts are
        // the refused word, the type already read and the token at that place.
        PutSavedError();
        EXPECT_EQ(firstLine(), c.line) << c.text;
        end();
    }
    // Keywords of different slots combine.
    ASSERT_TRUE(begin("unsigned long int"));
    SpecifierHandle spec;
    EXPECT_EQ(ParseTypeSpecifier(TKNONE, spec, 0, 1), 1);
    EXPECT_EQ(Cursor.value(), TKeof);
    // Sign, length and base are kept apart, which is why three keywords fit into one specifier
    // without a clash.
    EXPECT_EQ(spec->sign, KWunsigned);
    EXPECT_EQ(spec->length, KWlong);
    EXPECT_EQ(spec->base, KWint);
    end();
}

TEST_F(TypeIds, ExceptionSpecifications)
{
    struct Spec {
        const char* text;
        int specs;      // -1: the suffix fails
        int saved;
    } cases[] = {{"() throw(int, T)", 2, 0}, {"() throw()", 1, 0}, {"() throw x", -1, 3090},
                 {"() throw(int", -1, 3090}, {"() throw(,)", -1, 3090}};
    for (const Spec& c : cases) {
        ASSERT_TRUE(begin(c.text));
        DeclaratorHandle d;
        ParseDeclarator(d, 2, nullptr, 0);
        if (c.specs < 0) {
            EXPECT_FALSE(d) << c.text;
            // A failed suffix leaves no declarator and puts the cursor back on the opening bracket
            // of the parameter list.
            EXPECT_EQ(Cursor.value(), TKlparen) << c.text;
            EXPECT_EQ(SavedErrorNumber(), c.saved) << c.text;
        } else {
            ASSERT_TRUE(d) << c.text;
            // The cast holds because each text starts with a parameter list, which makes the
            // outermost declarator a function.
            auto* f = static_cast<FuncDeclarator*>(d.get());
            int n = 0;
            for (ExceptionSpec* e = f->exceptions.get(); e; e = e->next.get())
                ++n;
            EXPECT_EQ(n, c.specs) << c.text;
            // An empty throw() still has one entry, whose type is null, so it differs from having
            // no specification. The comparison relies on the table having no list with a single
            // real type: throw(int) would also count 1, but with a type.
            EXPECT_EQ(f->exceptions->type == nullptr, c.specs == 1) << c.text;
            EXPECT_EQ(Cursor.value(), TKeof) << c.text;
        }
        d.clear();
        end();
    }
}

TEST_F(TypeIds, ParametersWithDefaultsAndEllipsis)
{
    // Default values are read but not printed, and the array parameter int a[] becomes int*.
    const Case cases[] = {
        {"(int (*)(int = 3, char)) p", "(cast int(*)(int,char) p)"},
        {"sizeof(int (int, ...))", "(sizeof int(int,...))"},
        {"sizeof(void (*)(int a[]))", "(sizeof void(*)(int*))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text).tree, c.tree) << c.text;
}

TEST_F(TypeIds, BraceInitialiserLists)
{
    // The text starts behind the opening brace, so the rule must stop on the closing one without
    // reading it. The list gets three entries: the expression 1, a sublist of 2 and 3, and the
    // narrow string. The comma before the brace adds no fourth.
    ASSERT_TRUE(begin("1, {2, 3}, \"s\", }"));
    InitList* list = nullptr;
    ParseInitList(list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->exprs.count(), 1);
    ASSERT_NE(list->next, nullptr);
    ASSERT_NE(list->next->sublist, nullptr);
    EXPECT_EQ(list->next->sublist->next->exprs.count(), 1);
    ASSERT_NE(list->next->next, nullptr);
    EXPECT_NE(list->next->next->narrow, nullptr);
    EXPECT_EQ(list->next->next->next, nullptr);
    EXPECT_EQ(Cursor.value(), TKrbrace);
    // The test owns the list that the rule hands out.
    delete list;
    end();
    ASSERT_TRUE(begin("1, {2"));
    Token* first = Cursor.current();
    ParseInitList(list);
    // Without the closing brace no partial list comes back: the pointer is null and the cursor is
    // on the first token again.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Cursor.current(), first);
    EXPECT_EQ(SavedErrorNumber(), 3090);
    end();
}

TEST_F(TypeIds, TypeNamesUsedInAClassAreNoted)
{
    ScopeRecord* x = bridge::cls(bridge::fileScope, "X");
    ASSERT_TRUE(begin("(T) p", x));
    // The class scope given to begin is the current scope while the text is read, and the use of T
    // is noted against this class.
    ClassType* cls = ClassScope(globStruct.currentScope);
    ASSERT_NE(cls, nullptr);
    eExprHandle e;
    ParseAssignExpr(e);
    EXPECT_EQ(PrintTree(e.get()), "(cast T p)");
    NameTableEntry* t = static_cast<NameTableEntry*>(nameTable.Find("T", 1, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(IsUsedInClass(t, cls));
    e.clear();
    end();
}

TEST_F(TypeIds, EnumerationsInAClassScope)
{
    ScopeRecord* x = bridge::cls(bridge::fileScope, "X");
    // The class's own name, and a name the class used before.
    parse("sizeof(enum X { k })", x);
    EXPECT_EQ(numbers(), std::vector<int>{3039});
    parse("sizeof(enum { X })", x);
    EXPECT_EQ(numbers(), std::vector<int>{3039});
    // The first operand uses T as the outer class within X; declaring an enumeration T afterwards
    // would change what that use meant, hence a different number from the two clashes above.
    parse("sizeof(T) + sizeof(enum T { j })", x);
    EXPECT_EQ(numbers(), std::vector<int>{3223});
}

TEST_F(TypeIds, AnUnknownClassIsDeclaredIncomplete)
{
    // A pointer to a class needs no body, so the unknown name is accepted without a message.
    ParseResult r = parse("(struct S *) p");
    EXPECT_EQ(r.tree, "(cast S* p)");
    EXPECT_TRUE(bridge::reported.empty());
    // The class is its type name's own, so that it ends with the name when
    // the expression ends.
    TypeChain* link = FindType(nameTable.Find("S", -1, 1), nullptr);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->TName()->type, nullptr);
    ASSERT_TRUE(link->TName()->type->IsClassType());
    EXPECT_EQ(static_cast<ClassType*>(link->TName()->type)->typeName, link->TName());
}

TEST_F(TypeIds, RepeatedQualifierIsReportedOncePerToken)
{
    ParseResult r = parse("(const const int) x");
    EXPECT_EQ(r.tree, "(cast const int x)");
    EXPECT_EQ(numbers(), std::vector<int>{3153});
    // The cast rule and then the unary rule read the tokens; after
    // backtracking the mark keeps the message from coming again.
    r = parse("sizeof(const const int) + (const const x)");
    // There are two repeated qualifiers in the text and one 3153 for each, although some tokens
    // are read more than once. The 3090 belongs to the second operand, where x is no type.
    EXPECT_EQ(numbers(), (std::vector<int>{3153, 3153, 3090}));
}

TEST_F(TypeIds, ClassBodyInSizeofIsRefusedAtOnce)
{
    ParseResult r = parse("sizeof(struct Q { int i; })");
    EXPECT_EQ(r.tree, "");
    // Indexing an empty vector is undefined, so the test stops here if nothing was reported.
    // Further messages may follow the first.
    ASSERT_FALSE(numbers().empty());
    EXPECT_EQ(numbers()[0], 3143);
}

TEST_F(TypeIds, EnumerationBodyIsReplacedByItsToken)
{
    ASSERT_TRUE(begin("sizeof(enum E { a, b = 5, c }) + 1"));
    eExprHandle e;
    ParseAssignExpr(e);
    ASSERT_TRUE(e);
    EXPECT_EQ(PrintTree(e.get()), "(+ (sizeof E) 1)");
    // sizeof ( enum E <enumeration token> ) + 1
    EXPECT_EQ(tokens(), "93 152 66 7 5h 153 118 19 ");
    // The printed tree has shown an addition with sizeof on its left, which is what makes these
    // two casts valid.
    auto* size = static_cast<eTypeSizeExpr*>(static_cast<eAddExpr*>(e.get())->lhs.get());
    auto* en = static_cast<EnumType*>(size->theType);
    EXPECT_EQ(en->minimum, 0);
    // The values are a = 0, b = 5 and c = 6, since an enumerator without a value is one more than
    // the one before.
    EXPECT_EQ(en->maximum, 6);
    EXPECT_EQ(en->enumeratorCount, 3);
    // Reading the same text again meets the token and defines nothing.
    Cursor.setCurrent(Cursor.current());
    Token* t = Cursor.current();
    // The loop has no test for the head of the list; it relies on the enum keyword lying before
    // the cursor.
    while (t->value() != KWenum)
        t = t->prev;
    Cursor.setCurrent(t);
    Type* again = nullptr;
    ParseTypeName(again, 0, 0, 0, 0, 0, nullptr);
    // The same object must come back, not merely an equal type.
    EXPECT_EQ(again, en);
    EXPECT_TRUE(bridge::reported.empty());
    e.clear();
    end();
}

TEST_F(TypeIds, EnumeratorRanges)
{
    // No 32-bit integer type holds both values: -1 needs a signed type, and 0x80000000 is one
    // above the signed maximum.
    ParseResult r = parse("sizeof(enum { e1 = -1, e2 = 0x80000000u })");
    // Only the first eight characters are compared, as the enumeration has no name of its own to
    // expect.
    EXPECT_EQ(r.tree.substr(0, 8), "(sizeof ");
    EXPECT_EQ(numbers(), std::vector<int>{3123});
    // v would be 0x7FFFFFFF + 1, which is past the signed maximum.
    r = parse("sizeof(enum F { u = 0x7FFFFFFF, v })");
    EXPECT_EQ(numbers(), std::vector<int>{3123});
    r = parse("sizeof(enum G { })");
    EXPECT_EQ(r.tree, "(sizeof G)");
    EXPECT_EQ(r.saved, 3090);
}

TEST_F(TypeIds, OffsetofInsertsItsHiddenTokens)
{
    ASSERT_TRUE(begin("__offsetof(T, m.k[2])"));
    eExprHandle e;
    ParseAssignExpr(e);
    ASSERT_TRUE(e);
    // The inserted name and dot turn m.k[2] into an ordinary member access, so the usual postfix
    // rules can build the tree.
    EXPECT_EQ(PrintTree(e.get()), "(offsetof T ([] (. (. ::__offsetof m) k) 2))");
    // offsetof ( T , <offsetof> <.> m . k [ 2 ] )
    EXPECT_EQ(tokens(), "94 152 7 129 94h 164h 7 164 7 156 19 157 153 ");
    e.clear();
    end();
}

TEST_F(TypeIds, TemplateArgumentScanRestoresTheAngle)
{
    ASSERT_TRUE(begin("Vec<(x>n)> + 1"));
    // Two steps pass Vec and the opening angle; the scan starts at the first token of the
    // argument.
    Cursor.advance();
    Cursor.advance();
    Token* end = FindTemplateArgEnd(0);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->value(), TKtemplateGt);
    // The inner ">" lies within brackets; the replaced one ends the
    // expression of the argument.
    eExprHandle e;
    ParseAssignExpr(e);
    EXPECT_EQ(PrintTree(e.get()), "(> x n)");
    EXPECT_EQ(Cursor.current(), end);
    // The scan leaves the changed token in the list, so its caller has to put the plain ">" back.
    // The local variable end hides the fixture's method, which is why that is called through this
    // below.
    Cursor.replaceToken(end, OPgt, nullptr, ">");
    e.clear();
    this->end();
    // A whole template-id puts every replaced ">" back.
    ParseResult r = parse("sizeof(Vec<(x>n)>) + 1");
    EXPECT_EQ(r.saved, 3090);
    EXPECT_EQ(tokens().find("171"), std::string::npos);
}

TEST_F(TypeIds, FailedRulesMarkTheirToken)
{
    ASSERT_TRUE(begin("x"));
    Token* t = Cursor.current();
    SpecifierHandle spec;
    EXPECT_EQ(ParseSimpleTypeName(spec, 0), 0);
    EXPECT_TRUE(t->flags & TM_NoSimpleType);
    EXPECT_TRUE(t->flags & TM_NoQualifiedType);
    int asked = bridge::calls["symFindVar"];
    EXPECT_EQ(ParseSimpleTypeName(spec, 0), 0);
    // The lookup count has not moved: the marks set by the first call answer the second one
    // without asking for the symbol again.
    EXPECT_EQ(bridge::calls["symFindVar"], asked);
    end();
}

TEST_F(TypeIds, QualifiersAnswerTheLastClass)
{
    ASSERT_TRUE(begin("A::B::c"));
    ScopeChain* chain = nullptr;
    TypeName* q = ParseClassQualifiers(chain);
    ASSERT_NE(q, nullptr);
    // Both qualifiers are consumed and the innermost class is the answer, with the cursor on the
    // name behind it.
    EXPECT_STREQ(q->name->text, "B");
    EXPECT_STREQ(Cursor.current()->TokToString(), "c");
    end();
    ASSERT_TRUE(begin("x::y"));
    // x is a variable and cannot qualify a name.
    EXPECT_EQ(ParseClassQualifiers(chain), nullptr);
    EXPECT_EQ(SavedErrorNumber(), 3205);
    end();
}

} // namespace
