// Macro definition, redefinition, expansion, pasting and stringizing.
#include "fakefe.hpp"
#include "ppint.hpp"

using Macro = PP;

// Looks a name up in the macro dictionary by length and hash. The result can be null for an
// unknown name, while an undefined macro can keep its entry, so callers test bit 0 of flags to
// learn whether the name is currently defined.
static ppDicEntry* entry(const char* name)
{
    ppName n = {static_cast<uint32_t>(std::strlen(name)), name};
    return ppFindName(n, ppHash(n));
}

// Flattens the stored body into its token codes. An unknown name and an empty body both give an
// empty vector, so a test for an empty body has to look at the replacement pointer itself.
static std::vector<int> kinds(const char* name)
{
    std::vector<int> v;
    ppDicEntry* e = entry(name);
    if (!e || !e->replacement)
        return v;
    for (cppTokenChain_t* n = e->replacement->head; n; n = n->next)
        v.push_back(n->tok.token);
    return v;
}

TEST_F(Macro, StoredReplacementLists)
{
    start();
    lex("#define f(x) # x\n#define g (x) # x\n#define h(a) a ##\n#define e\n");
    // The parameter x is stored as 85 here, not as the identifier code 12 that g keeps below. Each
    // non-empty list ends with 89.
    EXPECT_EQ(kinds("f"), (std::vector<int>{86, 78, 85, 89}));
    EXPECT_EQ(entry("f")->parameters->usage, 0x2u);
    // The blank before the parenthesis makes g an object-like macro: "(x)" belongs to its body, x
    // stays an ordinary identifier and no parameter list exists.
    EXPECT_EQ(kinds("g"), (std::vector<int>{54, 12, 55, 78, 12, 89}));
    EXPECT_EQ(entry("g")->parameters, nullptr);
    EXPECT_EQ(kinds("h"), (std::vector<int>{85, 88, 77, 84, 89}));
    EXPECT_EQ(entry("e")->replacement, nullptr);
    // The single message belongs to h, whose body ends in ##. The definition is stored all the
    // same.
    EXPECT_EQ(ids(), std::vector<int>{33});
    fake::msgs.clear();
    lex("#define s(a) \"a-a\"\n");
    EXPECT_EQ(kinds("s"), (std::vector<int>{66, 89}));
    ppOptions.substInLiterals = 1;
    lex("#define t(a) \"a-a\"\n");
    // With substitution in literals on, the literal is stored in pieces: opening quote, parameter,
    // the text between, parameter, closing quote. Without it, s kept the same literal as one
    // token.
    EXPECT_EQ(kinds("t"), (std::vector<int>{87, 85, 66, 85, 87, 89}));
    ppDicEntry* t = entry("t");
    EXPECT_EQ(std::string(t->replacement->head->tok.spelling.text, 1), "\"");
    EXPECT_EQ(std::string(t->replacement->head->next->next->tok.spelling.text, 3), "'-'");
    EXPECT_EQ(join(lex("t(xy)")), "\"xy-xy\"");
    // An escaped quote inside the literal does not end it.
    lex("#define q(a) \"a\\\"b a\"\n");
    auto v = lex("q(z)");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].text, "\"z\\\"b z\"");
    // The value counts its terminator: z, quote, b, blank, z and the zero byte make 6. The
    // explicit length keeps that zero in the expected string.
    EXPECT_EQ(v[0].str, std::string("z\"b z\0", 6));
}

TEST_F(Macro, ParameterListErrors)
{
    start();
    struct { const char* line; int msg; } cases[] = {
        {"#define a(x,) 1\n", 63}, {"#define b(x y) 1\n", 40}, {"#define c(...) 1\n", 40},
        {"#define d(x, x) 1\n", 11}, {"#define e(x\n", 52}, {"#define 3 1\n", 20},
        {"#define __LINE__ 1\n", 28}, {"#define defined 1\n", 28}, {"#undef __FILE__\n", 29},
        {"#define f(x) #y\n", 78},
    };
    for (auto& c : cases) {
        fake::msgs.clear();
        lex(c.line);
        EXPECT_EQ(ids(), std::vector<int>{c.msg}) << c.line;
    }
    // A faulty parameter list must leave the name undefined, whether or not a dictionary entry was
    // made for it. The last case, f, is not among the names checked.
    for (const char* n : {"a", "b", "c", "d", "e"})
        EXPECT_FALSE(entry(n) && (entry(n)->flags & 1)) << n;
    ppDicEntry* d = entry("__LINE__");
    EXPECT_EQ(d->flags & 3, 3);
    EXPECT_EQ(d->protect, 1);
    fake::msgs.clear();
    // Undefining an unknown name is silent. Extra text after the name is reported, but u is still
    // undefined.
    lex("#undef nothere\n#define u 1\n#undef u junk\n");
    EXPECT_EQ(ids(), std::vector<int>{21});
    EXPECT_FALSE(entry("u")->flags & 1);
}

TEST_F(Macro, Redefinition)
{
    ppOptions.msg[1] = ppOptions.msg[2] = ppOptions.msg[4] = 1;
    start();
    lex("#define a 1 +  2\n#define a 1 + 2\n");
    EXPECT_TRUE(fake::msgs.empty());
    // A repeated definition that differs only in the amount of blank space counts as the same one,
    // and the front end is told of a reference, not a second definition.
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"defined a 0", "ref a"}));
    lex("#define a 1+2\n#define f(x) x\n#define f(y) y\n");
    // Both definitions differ from the stored ones: 1+2 lacks the blanks around the plus sign, and
    // f changes only its parameter's name.
    EXPECT_EQ(ids(), (std::vector<int>{69, 69}));
    EXPECT_EQ(join(lex("a f(3)")), "1 + 2 3");
    ppOptions.redefReplaces = 1;
    fake::calls.clear();
    lex("#define a 7\n");
    EXPECT_EQ(join(lex("a")), "7");
    EXPECT_EQ(fake::calls, std::vector<std::string>{"redefined a 0"});
}

TEST_F(Macro, PastingTable)
{
    start();
    lex("#define P(a, b) a ## b\n#define P3(a, b, c) a ## b ## c\n");
    // Where two operands form no token, as with M and 'c', both come out separately and without a
    // message. An empty operand leaves the other unchanged, and two empty ones leave nothing.
    struct { const char* use; std::vector<std::string> out; std::vector<unsigned> values; } cases[] = {
        {"P(a, b)", {"ab"}, {7}},
        {"P(x, 1)", {"x1"}, {7}},
        {"P(1, 2)", {"12"}, {19}},
        {"P(L, 'c')", {"L'c'"}, {19}},
        {"P(M, 'c')", {"M", "'c'"}, {7, 19}},
        {"P(+, =)", {"+="}, {143 + 1}},
        {"P(<, <)", {"<<"}, {120}},
        {"P(<, <=)", {"<<="}, {146}},
        {"P(>, >=)", {">>="}, {147}},
        {"P3(., ., .)", {"..."}, {167}},
        {"P(, x)", {"x"}, {7}},
        {"P(x, )", {"x"}, {7}},
        {"P(, )", {}, {}},
    };
    for (auto& c : cases) {
        fake::msgs.clear();
        auto v = lex(c.use);
        std::vector<std::string> got;
        std::vector<unsigned> vals;
        for (auto& k : v) {
            got.push_back(k.text);
            vals.push_back(k.value);
        }
        EXPECT_EQ(got, c.out) << c.use;
        EXPECT_EQ(vals, c.values) << c.use;
        EXPECT_TRUE(fake::msgs.empty()) << c.use << " " << (fake::msgs.empty() ? 0 : fake::msgs[0].id);
    }
    auto n = lex("P(1, x)");   // a pp-number whose conversion reports the suffix
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].text, "1x");
    EXPECT_EQ(ids(), std::vector<int>{39});
    // A paste that forms a partial token is rescanned as text.
    auto v = lex("P(1e, +)");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].text, "1e+");
    EXPECT_EQ(v[0].value, 27u);
}

// The paste table built again from its rules.
TEST(PPPasteTab, MatchesRules)
{
    uint8_t want[85][85];
    for (auto& row : want)
        for (auto& x : row)
            x = 76;
    // Each row is left kind, right kind, result. The result 84 can be pasted further: 15 with 15
    // gives 84, and 84 with 15 gives 60, so a chain of three 15s ends in 60.
    const int pairs[][3] = {
        {12, 12, 12}, {12, 64, 12}, {12, 62, 63}, {12, 66, 67}, {12, 68, 69}, {12, 70, 71},
        {64, 12, 64}, {64, 64, 64}, {64, 15, 65}, {64, 65, 65}, {64, 84, 65}, {65, 12, 65},
        {65, 64, 65}, {65, 65, 65}, {65, 84, 65}, {65, 21, 84}, {65, 22, 84}, {15, 64, 65},
        {15, 65, 65}, {15, 15, 84}, {15, 84, 60}, {84, 15, 60}, {84, 64, 65}, {21, 63, 84},
        {22, 64, 84}, {31, 23, 84}, {13, 23, 14}, {15, 23, 16}, {17, 42, 34}, {21, 21, 19},
        {21, 42, 43}, {22, 22, 20}, {22, 31, 13}, {22, 42, 44}, {23, 42, 45}, {24, 24, 37},
        {24, 42, 50}, {25, 42, 46}, {26, 31, 73}, {26, 42, 47}, {27, 42, 51}, {28, 42, 52},
        {29, 26, 72}, {29, 29, 28}, {29, 30, 52}, {29, 42, 30}, {29, 40, 74}, {31, 31, 27},
        {31, 32, 51}, {31, 42, 32}, {35, 42, 49}, {36, 36, 38}, {36, 42, 48}, {40, 31, 75},
        {40, 40, 41}, {42, 42, 33}};
    for (auto& p : pairs)
        want[p[0]][p[1]] = static_cast<uint8_t>(p[2]);
    for (int l = 68; l <= 71; ++l)
        for (int r = 0; r < 85; ++r)
            want[l][r] = static_cast<uint8_t>(l);
    // This has to come after the loop over rows 68 to 71, because it overrides part of them: entry
    // [68][5] is first set to 68 and ends as 82.
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 76, 81, 82, 83})
        for (int i = 0; i < 85; ++i)
            want[k][i] = want[i][k] = 82;
    for (int l = 0; l < 85; ++l)
        for (int r = 0; r < 85; ++r)
            ASSERT_EQ(ppPasteTab[l][r], want[l][r]) << l << "," << r;
}

TEST_F(Macro, StringizingAndArgumentForms)
{
    start();
    lex("#define S(x) #x\n#define m n\n#define F(x) #x x x ## _\n#define P(a, b) a ## b\n");
    EXPECT_EQ(join(lex("S(\"a\\b\")")), "\"\\\"a\\\\b\\\"\"");
    EXPECT_EQ(join(lex("S(  a   +  b )")), "\"a + b\"");
    // Three uses of one argument: #x takes it as written and gives "m", the plain x expands it to
    // n, and the operand of ## is again unexpanded, giving m_.
    EXPECT_EQ(join(lex("F(m)")), "\"m\" n m_");
    lex("#define C(x) x\n#define M2(a, b) #b\n");
    EXPECT_EQ(join(lex("C((1, 2))")), "( 1 , 2 )");
    auto v = lex("M2(1)");
    EXPECT_EQ(ids(), std::vector<int>{79});
    // The missing second argument is reported and then treated as empty, so #b still yields an
    // empty literal.
    EXPECT_EQ(join(v), "\"\"");
    fake::msgs.clear();
    lex("#define Z() 9\n#define O(a) [a]\n");
    EXPECT_EQ(join(lex("Z(1) O()")), "9 [ ]");
    // Only Z(1) is reported, and its surplus argument is dropped. O() counts as one empty
    // argument, which is valid.
    EXPECT_EQ(ids(), std::vector<int>{22});
}

TEST_F(Macro, RescanningAndRecursion)
{
    start();
    lex("#define x x + 1\n#define f(a) a * f(a)\n#define g(y) <y>\n#define h g\n#define k(a) a(1)\n");
    EXPECT_EQ(join(lex("x")), "x + 1");
    EXPECT_EQ(join(lex("f(2)")), "2 * f ( 2 )");
    // h becomes g, which then takes its parenthesis from the input after the macro call.
    EXPECT_EQ(join(lex("h(3)")), "< 3 >");
    EXPECT_EQ(join(lex("k(g)")), "< 1 >");
    // The argument is expanded first, to 1 * f ( 1 ), and put in for both uses of a. Neither the
    // inner f nor the one from the body is expanded again.
    EXPECT_EQ(join(lex("f(f(1))")), "1 * f ( 1 ) * f ( 1 * f ( 1 ) )");
    EXPECT_EQ(join(lex("x x")), "x + 1 x + 1");
}

TEST_F(Macro, InvocationAcrossLinesAndDirectives)
{
    start();
    lex("#define f(a) [a]\n");
    EXPECT_EQ(join(lex("f\n\n(1)")), "[ 1 ]");
    // The search for an opening parenthesis crosses line ends but stops at a directive. f is then
    // a plain name, and the directive still takes effect, so q gives 5.
    EXPECT_EQ(join(lex("f\n#define q 5\nq")), "f 5");
    auto v = lex("f(1,\n2");
    EXPECT_EQ(ids(), (std::vector<int>{22, 51}));
    EXPECT_EQ(join(v), "[ 1 ]");
}

// An invocation inside an argument that the argument leaves open is closed
// at the argument's end; the input is read to its end either way.
TEST_F(Macro, InvocationLeftOpenInAnArgument)
{
    // In the first case the outer call reports the end of input (51), then its argument is
    // expanded: the inner call reports its surplus argument (22) and its own missing end (51).
    struct { const char* defs; const char* text; const char* out; std::vector<int> msgs; } cases[] = {
        {"#define f(a)a\n", "f(f(,", "", {51, 22, 51}},
        {"#define f(a)a\n", "f(f(1) x", "1 x", {51}},
        {"#define F(a,b)a##\"\"F(F(a\n", "F(F(", "F ( \"\" F ( F ( \"\" F ( F (", {51, 79, 51, 79}},
    };
    for (auto& c : cases) {
        start();
        fake::msgs.clear();
        lex(c.defs);
        EXPECT_EQ(join(lex(c.text)), c.out) << c.defs << c.text;
        EXPECT_EQ(ids(), c.msgs) << c.defs << c.text;
    }
}

// A heap that runs out while an expansion is built ends preprocessing as an
// exhausted pool does: message 70, then the front end's abort.
TEST_F(Macro, ExpansionOutOfHeapAborts)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "allocation failures are not injected under AddressSanitizer";
#endif
    start();
    // Each level multiplies by ten, so D stands for 10,000 tokens and the ten uses of D inside F's
    // argument for 100,000.
    lex("#define A x x x x x x x x x x\n#define B A A A A A A A A A A\n"
        "#define C B B B B B B B B B B\n#define D C C C C C C C C C C\n#define F(a) a\n");
    fake::msgs.clear();
    // Set only after the definitions are stored, so that the failure falls in the expansion. It is
    // global state and is reset before the checks.
    fake::failAbove = 256 * 1024;
    ppInsertText("F(D D D D D D D D D D)");
    int aborted = -1;
    try {
        drain();
    } catch (const PpAborted& a) {
        aborted = a.id;
    }
    fake::failAbove = 0;
    EXPECT_EQ(aborted, 70);
    EXPECT_EQ(count(70), 1);
}

// Macros whose text doubles at every level of nesting exhaust the storage
// within a few lines: message 70 and the front end's abort, not a process
// that grows until the system stops it.
TEST_F(Macro, DoublingExpansionExhaustsStorage)
{
    start();
    lex("#define F(a) a a\n");
    fake::msgs.clear();
    std::string text;
    // Each level doubles its argument, so 24 levels would give 2^24, or 16,777,216, tokens. The
    // 2^26 passed to drain is four times that.
    for (int i = 0; i < 24; ++i)
        text += "F(";
    text += "x" + std::string(24, ')');
    ppInsertText(text.c_str());
    int aborted = -1;
    try {
        drain(1u << 26);
    } catch (const PpAborted& a) {
        aborted = a.id;
    }
    EXPECT_EQ(aborted, 70);
    EXPECT_EQ(count(70), 1);
}

TEST_F(Macro, VariableMacros)
{
    start(write("m.c", "#define f(a) a\nf(__LINE__\n)\n__LINE__\n#line 10 \"a\\\\b.c\"\n__FILE__\n"
                       "#if __LINE__ == 11\nyes\n#endif\n").c_str());
    auto v = drain();
    ASSERT_EQ(v.size(), 4u) << join(v);
    EXPECT_EQ(v[0].text, "2");   // expanded with the argument, at its own line
    EXPECT_EQ(v[1].text, "4");
    // The file name keeps both backslashes as written in #line, and the spelling of __FILE__
    // doubles each to four. The value holds the two, 7 bytes with the terminator.
    EXPECT_EQ(v[2].text, "\"a\\\\\\\\b.c\"");
    EXPECT_EQ(v[2].str, std::string("a\\\\b.c\0", 7));
    EXPECT_EQ(v[3].text, "yes");
    ppName ts = *ppGetTimeStamp(0);
    EXPECT_EQ(ts.length, 26u);
}

TEST_F(Macro, DeepRecursionAndLargeExpansionEnd)
{
    start();
    std::string defs;
    for (int i = 0; i < 300; ++i)
        defs += "#define m" + std::to_string(i) + " m" + std::to_string(i + 1) + " +\n";
    lex(defs.c_str());
    auto v = lex("m0");
    // Every step leaves one plus sign behind: m300, which has no definition, followed by 300 of
    // them.
    EXPECT_EQ(v.size(), 301u);
    EXPECT_EQ(v[0].text, "m300");
    lex("#define a b\n#define b a\n");
    EXPECT_EQ(join(lex("a b")), "a b");
    // Nesting within the expansion limit is expanded fully; deeper nesting
    // is substituted as written and the input is still read to its end.
    lex("#define f(x) x\n");
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "f(";
        return s + "1" + std::string(n, ')');
    };
    EXPECT_EQ(join(lex(nested(900).c_str())), "1");
    auto deep = lex(nested(1200).c_str());
    ASSERT_FALSE(deep.empty());
    EXPECT_EQ(deep.back().text, ")");
    // Written out, the text has 3601 tokens, and each expanded level removes three: the name and
    // its two parentheses. Staying below 2401 therefore needs at least 401 expanded levels.
    EXPECT_LT(deep.size(), 2401u);
}

TEST_F(Macro, PredefinedMacrosKeepFlags)
{
    start();
    ppDefineMacro("__ANSI__", "", 1);
    ppDefineMacro("_CHAR_SIGNED", "1", 1);
    EXPECT_TRUE(entry("__ANSI__")->flags & 1);
    EXPECT_EQ(entry("__ANSI__")->replacement, nullptr);
    EXPECT_EQ(join(lex("_CHAR_SIGNED __ANSI__ x")), "1 x");
    ppUndefMacro("defined");
    ppUndefMacro("_CHAR_SIGNED");
    EXPECT_EQ(ids(), (std::vector<int>{29, 29}));
    // A protected name refuses to be undefined with message 29. Once protection is lifted, the
    // same call succeeds and the name passes through as an ordinary identifier.
    ppProtectName("_CHAR_SIGNED", 0);
    ppUndefMacro("_CHAR_SIGNED");
    EXPECT_EQ(join(lex("_CHAR_SIGNED")), "_CHAR_SIGNED");
    EXPECT_EQ(expmac, 1);
}

// Alternative operator words stand for their operators everywhere: in
// conditions, in replacement lists and before ppPeekToken.
TEST_F(Macro, AlternativeWordsAreOperators)
{
    ppOptions.altWords = 1;
    start();
    // The words keep their operators' precedence: bitor binds tighter than and, so this reads 1 &&
    // ((!0) | 0), which is true.
    EXPECT_EQ(join(lex("#if 1 and not 0 bitor 0\nT\n#endif\n")), "T");
    EXPECT_TRUE(fake::msgs.empty());
    lex("#define J(a, b) a ## b\n#define K x and y\n");
    // bitand already counts as & when it is pasted, so joining it with = gives one token. K adds
    // three more, with its operator at index 2.
    auto v = lex("J(bitand, =) K");
    ASSERT_EQ(v.size(), 4u) << join(v);
    EXPECT_EQ(v[0].value, 148u);   // &=
    EXPECT_EQ(v[2].value, 138u);
    ppInsertText("a and b");
    ppToken t;
    ppGetToken(&t);
    EXPECT_EQ(ppPeekToken(&t), 138);
    EXPECT_TRUE(fake::msgs.empty());
}

// A restart in the middle of an expansion leaves the macro defined.
TEST_F(Macro, RestartDuringExpansionKeepsMacros)
{
    start();
    lex("#define M (a + M)\n#define F(x) [x]\n");
    ppInsertText("M F(1)");
    ppToken t;
    ppGetToken(&t);
    ppGetToken(&t);
    // At this point M is half read and blocked against its own expansion. If that block outlived
    // the restart, M would come out unexpanded below; the unread rest of the old text must not
    // appear either.
    ppInit(nullptr);
    EXPECT_EQ(join(lex("M F(2)")), "( a + M ) [ 2 ]");
}
