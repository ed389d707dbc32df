// Expression trees: precedence and associativity, assignment forms,
// casts against parenthesised expressions, names, postfix chains, unary
// forms and literals, with the diagnostics of bad texts.
#include "harness.hpp"

#include "base/driver.hpp"
#include "cxxtype.hpp"

#include <cstring>

namespace {

class Expr : public Parser {
protected:
    void SetUp() override
    {
        Parser::SetUp();
        for (const char* v : {"a", "b", "c", "x", "y", "i", "n", "m", "d", "f"})
            bridge::var(bridge::fileScope, v, "i");
        for (const char* v : {"p", "q", "r"})
            bridge::var(bridge::fileScope, v, "Pi");
        bridge::var(bridge::fileScope, "obj", "i");
        bridge::cls(bridge::fileScope, "T");
        bridge::cls(bridge::fileScope, "Base");
        ScopeRecord* ns = bridge::cls(bridge::fileScope, "ns");
        ScopeRecord* c = bridge::cls(*ns, "C");
        ns->types["C"]->type = "Q2_2ns1C";
        bridge::var(*c, "s", "i");
        bridge::cls(bridge::fileScope, "C");
    }
};

struct TreeCase {
    const char* text;
    const char* tree;
    const char* rest;   // first token left unread
};

TEST_F(Expr, TreesOfTheGrammar)
{
    const TreeCase cases[] = {
        // Binary levels associate to the left, assignment and the
        // conditional to the right.
        {"a - b - c", "(- (- a b) c)", ""},
        {"a = b = c", "(= a (= b c))", ""},
        {"a ? b : c ? x : y", "(?: a b (?: c x y))", ""},
        // A conditional inside the middle operand leaves the outer ":" to
        // the outer conditional.
        {"a ? (b ? c : d) : x", "(?: a (?: b c d) x)", ""},
        {"a ? b ? c : d : x", "(?: a (?: b c d) x)", ""},
        {"a ? b ? c ? d : x : y : i", "(?: a (?: b (?: c d x) y) i)", ""},
        {"a ? b ? c : d : x ? y : i", "(?: a (?: b c d) (?: x y i))", ""},
        {"a ? (b, c ? d : x) : y", "(?: a (, b (?: c d x)) y)", ""},
        {"a * b + c * d", "(+ (* a b) (* c d))", ""},
        {"a || b && c", "(|| a (&& b c))", ""},
        {"a | b ^ c & d", "(| a (^ b (& c d)))", ""},
        {"a == b < c << d", "(== a (< b (<< c d)))", ""},
        {"p->*q + 1", "(+ (->* p q) 1)", ""},
        {"a, b = c, d", "(, (, a (= b c)) d)", ""},
        {"a += b -= c", "(+= a (-= b c))", ""},
        // Only an operand of the cast rule or a conditional may be assigned.
        {"a + b = c", "(+ a b)", "="},
        {"(a + b) = c", "(= (+ a b) c)", ""},
        {"p->*q = c", "(= (->* p q) c)", ""},
        {"c ? x : y = a", "(= (?: c x y) a)", ""},
        {"a = ", "a", "="},
        // A parenthesised prefix is a cast exactly when it holds a type-id.
        {"(T)x", "(cast T x)", ""},
        {"(x)", "x", ""},
        {"(a)x", "a", "x"},
        {"(T)(T)x", "(cast T (cast T x))", ""},
        {"(Base*)d", "(cast Base* d)", ""},
        {"(int)-x", "(cast int (- x))", ""},
        // Relational operators without a template of that name.
        {"a < b > c", "(> (< a b) c)", ""},
        // Names.
        {"ns::C::s", "C::s", ""},
        {"::x", "::x", ""},
        {"operator+", "__pl", ""},
        {"operator()", "__cl", ""},
        {"operator[]", "__vc", ""},
        {"~T", "(~ T)", ""},
        {"C::~C", "C::__dt", ""},
        {"int::~int", "type:int", ""},
        // Postfix chains.
        {"obj.m", "(. obj m)", ""},
        {"p->q->r[i]", "([] (-> (-> p q) r) i)", ""},
        {"a[i](x).m->n++", "((-> (. (call ([] a i) x) m) n) ++)", ""},
        {"x++ ++", "((x ++) ++)", ""},
        {"f()", "(call f)", ""},
        {"f(a, b)", "(call f a b)", ""},
        {"p->~T()", "(call (-> p ~T))", ""},
        {"p->~int()", "(call (-> p type:int))", ""},
        {"int(3.5)", "(int() 3.500000)", ""},
        {"T(a, b)", "(T() a b)", ""},
        // Unary forms.
        {"-x", "(- x)", ""},
        {"!~x", "(! (~ x))", ""},
        {"*&x", "(* (& x))", ""},
        {"++x", "(++ x)", ""},
        {"--*p", "(-- (* p))", ""},
        {"sizeof(C)", "(sizeof C)", ""},
        {"sizeof(int)", "(sizeof int)", ""},
        {"sizeof(x)", "(sizeof x)", ""},
        {"sizeof x", "(sizeof x)", ""},
        {"throw", "(throw _)", ""},
        {"throw x", "(throw x)", ""},
        {"delete p", "(delete p)", ""},
        {"delete [] p", "(delete[] p)", ""},
        {"::new (p) T(1, 2)", "(::new T [p] (1 2))", ""},
        {"new int[n]", "(new int[])", ""},
        {"new int(5)", "(new int (5))", ""},
        {"new (T)", "(new T)", ""},
        // The colon form outside a conditional.
        {"a:b", "(: a b)", ""},
        {"a:b:c", "(: a (: b c))", ""},
        {"c ? a : b", "(?: c a b)", ""},
        // Literals.
        {"\"ab\" \"cd\"", "\"abcd\"", ""},
        // No function is being compiled: its name is empty.
        {"__FUNCTION__", "\"\"", ""},
        {"__FUNCTION__ \"cd\"", "\"cd\"", ""},
        {"__FUNCTION__ + 1", "(+ \"\" 1)", ""},
        {"'a'", "97", ""},
        {"this", "this", ""},
    };
    for (const TreeCase& c : cases) {
        ParseResult r = parse(c.text);
        EXPECT_FALSE(r.abandoned) << c.text;
        EXPECT_EQ(r.tree, c.tree) << c.text;
        EXPECT_EQ(r.rest, c.rest) << c.text;
    }
}

TEST_F(Expr, LiteralTypes)
{
    struct Case {
        const char* text;
        const char* type;
    } cases[] = {{"123", "i"}, {"0x80000000", "Ui"}, {"2147483648", "Ul"}, {"1L", "l"},
                 {"0x80000000L", "Ul"}, {"'a'", "c"}, {"'ab'", "i"}, {"L'a'", "w"},
                 {"1.5f", "f"}, {"1.5", "d"}, {"1.5L", "r"}, {"7u", "Ui"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(begin(c.text)) << c.text;
        eExprHandle e;
        ParsePrimaryExpr(e);
        ASSERT_TRUE(e) << c.text;
        ASSERT_NE(e->type, nullptr) << c.text;
        e->type->Mangle();
        EXPECT_STREQ(e->type->mangledText, c.type) << c.text;
        e.clear();
        end();
    }
}

TEST_F(Expr, TemplateIdsNameInstancesOfTheDebuggee)
{
    // An instance class's type text is its mangled name.
    for (const char* name : {"1aXTi_", "3BufXTiSP16_", "3NegXSN3_", "3PtrXA1g_"}) {
        bridge::cls(bridge::fileScope, name);
        bridge::fileScope.types[name]->type = name;
    }
    bridge::var(*bridge::fileScope.types["1aXTi_"]->classScope, "s", "i");
    bridge::var(bridge::fileScope, "g", "i");
    const TreeCase cases[] = {
        {"a<int>::s", "1aXTi_::s", ""},
        {"(a<int>)x", "(cast 1aXTi_ x)", ""},
        {"a<int>(x)", "(1aXTi_() x)", ""},
        {"sizeof(Buf<int, 16>)", "(sizeof 3BufXTiSP16_)", ""},
        {"sizeof(Buf<int, (8+8)>)", "(sizeof 3BufXTiSP16_)", ""},
        {"sizeof(Neg<-3>)", "(sizeof 3NegXSN3_)", ""},
        {"sizeof(Ptr<&g>)", "(sizeof 3PtrXA1g_)", ""},
        // With a template of that name the relational reading stays, and
        // the ">" the argument scan replaced is back.
        {"a < b > c", "(> (< a b) c)", ""},
    };
    for (const TreeCase& c : cases) {
        ParseResult r = parse(c.text);
        EXPECT_EQ(r.tree, c.tree) << c.text;
        EXPECT_EQ(r.rest, c.rest) << c.text;
    }
    // An instance the debuggee does not have.
    ParseResult r = parse("sizeof(Stack<int>)");
    EXPECT_EQ(r.tree, "");
    EXPECT_EQ(r.saved, 3090);
}

struct DiagCase {
    const char* text;
    const char* line;   // the reported line of the echoing message file
};

TEST_F(Expr, DiagnosticsOfBadTexts)
{
    const DiagCase cases[] = {
        {"", "L8 3090:<expr>|<end>|"},
        {"a +", "L8 3090:<expr>|<end>|"},
        {"a ? b", "L8 3090::|<end>|"},
        {"(a", "L8 3090:)|<end>|"},
        {"f(a, )", "L8 3090:<end>|(|"},
        {"a[i", "L8 3090:<end>|[|"},
        {"obj.", "L8 3090:<end>|.|"},
        {"a ? b c", "L8 3090::|c|"},
        {"(int 1", "L8 3090:)|1|"},
        {"sizeof(int 1", "L8 3090:)|1|"},
        // The end of input lies beyond the type the message would else
        // stand at.
        {"sizeof(int", "L8 3090:)|<end>|"},
        {"(int", "L8 3090:)|<end>|"},
        {"__offsetof(C, 3)", "L8 3090:T3005|3|"},
        {"__offsetof(C x)", "L8 3090:,|x|"},
        {"operator.", "L8 3154:.|.|"},
        {"new", "L8 3090:T3006|<end>|"},
        // The ")" expected after the type read so far is saved at the same
        // token as the refused second "long", and a tie replaces.
        {"(long long)x", "L8 3090:)|long|"},
        {"a b", "L8 3090:<end>|b|"},
    };
    for (const DiagCase& c : cases) {
        bridge::reported.clear();
        ExprRecord rec = {};
        uint8_t lv = 0;
        EXPECT_EQ(exprBuild(c.text, &bridge::fileScope, &lv, &rec), nullptr) << c.text;
        ASSERT_FALSE(bridge::reported.empty()) << c.text;
        EXPECT_EQ(bridge::reported[0].line, c.line) << c.text;
        exprFree(&rec);
    }
}

TEST_F(Expr, SavedMessageOfAnArgumentList)
{
    // The list fails and the call ends at its "(", leaving it unread.
    ParseResult r = parse("f(a b)");
    EXPECT_EQ(r.tree, "f");
    EXPECT_EQ(r.rest, "(");
    EXPECT_EQ(r.saved, 3263);
}

TEST_F(Expr, ColumnsOfReportedMessages)
{
    std::vector<int> columns;
    for (const char* text : {"a b", "a    b", "(a    b"}) {
        ExprRecord rec = {};
        uint8_t lv = 0;
        bridge::reported.clear();
        EXPECT_EQ(exprBuild(text, &bridge::fileScope, &lv, &rec), nullptr);
        ASSERT_EQ(bridge::reported.size(), 1u) << text;
        columns.push_back(bridge::reported[0].column);
        exprFree(&rec);
    }
    // The message stands at the unread b; each text starts at column 1.
    EXPECT_EQ(columns[0], 3);
    EXPECT_EQ(columns[1] - columns[0], 3);
    EXPECT_EQ(columns[2] - columns[1], 1);
    // A message at the end of input stands just past the last token.
    for (const char* text : {"a +", "sizeof(int"}) {
        ExprRecord rec = {};
        uint8_t lv = 0;
        bridge::reported.clear();
        EXPECT_EQ(exprBuild(text, &bridge::fileScope, &lv, &rec), nullptr);
        ASSERT_EQ(bridge::reported.size(), 1u) << text;
        EXPECT_EQ(bridge::reported[0].column, static_cast<int>(std::strlen(text)) + 1) << text;
        exprFree(&rec);
    }
}

} // namespace
