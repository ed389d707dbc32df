// Hostile texts: unbalanced brackets and angles, deep nesting, long texts
// and long cast chains give a diagnostic, never a crash, a hang or an
// exhausted machine stack.
#include "harness.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"

#include <chrono>
#include <cstring>

namespace {

class Hostile : public Parser {};

std::string repeat(const std::string& s, int n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST_F(Hostile, EachTextGivesADiagnostic)
{
    bridge::var(bridge::fileScope, "a", "i");
    bridge::cls(bridge::fileScope, "T");
    const std::string cases[] = {
        repeat("(", 10000) + "a" + repeat(")", 10000),
        repeat("(", 10000) + "a",
        repeat(")", 1000),
        repeat("[", 1000) + "a",
        "a" + repeat("[a", 1000),
        repeat("(T)", 5000) + "a",
        repeat("(T*)(T)", 2500) + "a",
        repeat("a+", 50000) + "+",
        // Well-formed chains as deep as the text is long: every walk of the
        // tree would follow them.
        "a" + repeat("+a", 50000),
        "a" + repeat("*a", 20000) + repeat("+a", 20000),
        "a" + repeat("[0]", 50000),
        "a" + repeat("->a", 50000),
        repeat("a=", 50000),
        repeat("-", 100000),
        repeat("sizeof ", 20000) + "(",
        repeat("a?", 20000) + "a",
        "a" + repeat("<a", 20000),
        repeat("T<", 20000) + "int",
        "sizeof(T<" + repeat("(", 3000) + ">)",
        "sizeof(int" + repeat("*", 50000) + "[",
        "sizeof(int" + repeat("(", 20000) + ")",
        repeat("new (", 5000) + "int",
        repeat("::", 20000),
        repeat("a.a->", 20000),
        repeat("a:", 50000),
        repeat("enum {", 5000),
        "sizeof(enum {" + repeat("x,", 20000) + ")",
        repeat("operator ", 20000),
        repeat("~", 20000) + "(",
        repeat("\"s\" ", 20000) + "(",
        // Constant folding of enumerator values that would trap.
        "sizeof(enum { e1 = (-2147483647 - 1) / -1, e2 = 1 / 0, e3 = 1 << 40 }) +",
        "sizeof(enum { e4 = 2147483647 * 2147483647, e5 = -(-2147483647 - 1) }) +",
    };
    for (const std::string& c : cases) {
        auto start = std::chrono::steady_clock::now();
        ExprRecord rec = {};
        uint8_t lv = 0;
        bridge::reported.clear();
        char* r = exprBuild(c.c_str(), &bridge::fileScope, &lv, &rec);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(bridge::reported.empty()) << c.substr(0, 30) << (r ? r : "");
        EXPECT_LT(seconds, 20.0) << c.substr(0, 30);
        exprFree(&rec);
    }
    // The front end is still whole afterwards.
    ExprRecord rec = {};
    uint8_t lv = 0;
    bridge::reported.clear();
    EXPECT_STREQ(exprBuild("(a)", &bridge::fileScope, &lv, &rec), "i");
    EXPECT_TRUE(bridge::reported.empty());
    exprFree(&rec);
}

// The thousandth error of one expression abandons it wherever it falls;
// inside a parameter list, inside a qualifier's class or a nested
// declarator, the scope the parse began in is current again afterwards.
TEST_F(Hostile, AbandonedParseLeavesTheScopeItBeganIn)
{
    bridge::var(bridge::fileScope, "x", "i");
    ScopeRecord* k = bridge::cls(bridge::fileScope, "K");
    bridge::var(*k, "m", "i");
    ScopeRecord block;
    block.kind = ScopeRecord::Block;
    block.container = &bridge::fileScope;
    for (ScopeRecord* scope : {&bridge::fileScope, &block}) {
        for (const std::string& t : TextsFailingInAParameterList()) {
            ASSERT_TRUE(begin(t, scope));
            PgmObject* before = globStruct.currentScope;
            runningErrorCount = 0;
            bool abandoned = false;
            try {
                eExprHandle root;
                ParseAssignExpr(root);
            } catch (int) {
                abandoned = true;
            }
            end();
            EXPECT_TRUE(abandoned) << t.substr(0, 20);
            EXPECT_EQ(globStruct.currentScope, before) << t.substr(0, 20);
        }
    }
}

TEST_F(Hostile, NestingWithinTheLimitParses)
{
    bridge::var(bridge::fileScope, "a", "i");
    ParseResult r = parse(repeat("(", 150) + "a" + repeat(")", 150));
    EXPECT_EQ(r.tree, "a");
    r = parse(repeat("- ", 300) + "a");
    EXPECT_EQ(r.tree.substr(0, 8), "(- (- (-");
    // Chains of operators within the limit.
    r = parse("a" + repeat("+a", 900));
    EXPECT_EQ(r.tree.substr(0, 8), "(+ (+ (+");
    r = parse("a" + repeat("[a]", 900));
    EXPECT_EQ(r.tree.substr(0, 8), "([] ([] ");
}

} // namespace
