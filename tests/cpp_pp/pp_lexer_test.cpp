// Tokens of inserted expression text: kinds, spellings, values, positions,
// character classes, conversions and hostile input.
#include "fakefe.hpp"

#include <cmath>
#include <cstring>

using Lexer = PP;

// The front end's start-up: keywords and protected predefined macros.
static void frontEndStart()
{
    // A null name starts without a primary file, so the tests work on inserted text alone.
    // Keywords and macros are entered after ppInit, and the golden stream depends on both: "int"
    // must come back as 40 and "sizeof" as 60, while __EXTENDED__ and _CHAR_UNSIGNED must arrive
    // already expanded to 1.
    ppInit(nullptr);
    ppEnterKeyword("int", 40);
    ppEnterKeyword("sizeof", 60);
    ppDefineMacro("__EXTENDED__", "1", 1);
    ppDefineMacro("_CHAR_UNSIGNED", "1", 1);
}

// The end of input is sticky: reading past it returns token 1 again, with no message, however the
// first read got there.
TEST_F(Lexer, EndOfInputAtOnceAfterInit)
{
    start();
    ppToken t;
    for (int i = 0; i < 3; ++i) {
        ppGetToken(&t);
        EXPECT_EQ(t.token, 1);
    }
    EXPECT_TRUE(fake::msgs.empty());
}

TEST_F(Lexer, ExpressionTokensMatchGoldenStream)
{
    frontEndStart();
    auto v = lex("sizeof(int) + a->b[3] * __EXTENDED__ ... L'x' \"s\\n\" 1.5f :: _CHAR_UNSIGNED");
    // value is the front end's number for a token. Character and integer constants share 19, so
    // only type tells L'x' from 3. A name carries ppTypeHashed, whether it is a keyword with its
    // own number or a plain name with 7.
    struct G { unsigned value; const char* text; unsigned type; } gold[] = {
        {60, "sizeof", ppTypeHashed}, {152, "(", 0}, {40, "int", ppTypeHashed}, {153, ")", 0},
        {118, "+", 0}, {7, "a", ppTypeHashed}, {130, "->", 0}, {7, "b", ppTypeHashed},
        {156, "[", 0}, {19, "3", ppTypeInt}, {157, "]", 0}, {115, "*", 0},
        {19, "1", ppTypeInt}, {167, "...", 0}, {19, "L'x'", ppTypeWideChar},
        {8, "\"s\\n\"", ppTypeString}, {27, "1.5f", ppTypeFloat}, {166, "::", 0},
        {19, "1", ppTypeInt},
    };
    ASSERT_EQ(v.size(), std::size(gold)) << join(v);
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].value, gold[i].value) << i;
        EXPECT_EQ(v[i].text, gold[i].text) << i;
        EXPECT_EQ(v[i].type, gold[i].type) << i;
    }
    // String values include their terminating zero, so "s\n" is three bytes: s, newline, zero.
    EXPECT_EQ(v[15].str, std::string("s\n", 3));
    EXPECT_EQ(v[0].raw.value.u, ppHash(ppName{6, "sizeof"}));
    EXPECT_TRUE(fake::msgs.empty());
}

TEST_F(Lexer, PositionsOfInsertedText)
{
    start();
    ppInsertText("ab  cd");
    ppToken t;
    ppGetToken(&t);
    EXPECT_EQ(t.coords.file, 0u);
    EXPECT_EQ(t.coords.line, 0u);
    // Columns count from 1 even though file and line are 0 without a primary file. In "ab  cd" the
    // name ab fills columns 1 and 2 and the two blanks 3 and 4, which puts cd at 5.
    EXPECT_EQ(t.coords.column, 1u);
    ppGetToken(&t);
    EXPECT_EQ(t.coords.column, 5u);
    EXPECT_EQ(t.blanks, 2u);
    // A nested insertion continues the outer one's file, line and column.
    ppInsertText("x");
    ppGetToken(&t);
    EXPECT_EQ(std::string(t.spelling.text, t.spelling.length), "x");
    EXPECT_EQ(t.coords.line, 0u);
    // cd ended at column 6, so the nested text takes over at 7. The next read finds both texts
    // used up and gives the end token.
    EXPECT_EQ(t.coords.column, 7u);
    ppGetToken(&t);
    EXPECT_EQ(t.token, 1);
}

TEST_F(Lexer, OperatorsAndDigraphs)
{
    ppOptions.altWords = 1;
    start();
    // Some cases turn on where a token stops. "%%" in ordinary text stays two percent signs (117),
    // as it stands for "#" only where directives use it. "0x1e+5" is three tokens because a
    // hexadecimal number takes no exponent sign, while "1e+5" is one. "..5" is a period and then
    // the number .5. An L belongs to a literal only when it touches the quote, so "L 'y'" gives a
    // name and a character constant.
    struct { const char* text; std::vector<unsigned> values; } cases[] = {
        {"->* .* ++ -- <<= >>= != == && || ^= |= &= %= ...", {133, 165, 131, 132, 146, 147, 137, 136, 138, 139, 149, 150, 148, 143, 167}},
        {"<% %> <: :>", {154, 155, 156, 157}},
        {"a %% b", {7, 117, 117, 7}},
        {"a %%%% b", {7, 117, 117, 117, 117, 7}},
        {"a and b or not c", {7, 138, 7, 139, 140, 7}},
        {"..5 ..", {164, 27, 164, 164}},
        {"0x1e+5", {19, 118, 19}},
        {"1e+5 1.5e-3f .5", {27, 27, 27}},
        {"L\"x\" Lx L 'y'", {10, 7, 7, 19}},
    };
    for (auto& c : cases) {
        auto v = lex(c.text);
        std::vector<unsigned> got;
        for (auto& k : v)
            got.push_back(k.value);
        EXPECT_EQ(got, c.values) << c.text;
    }
    EXPECT_TRUE(fake::msgs.empty());
}

TEST_F(Lexer, WithoutAltWordsDigraphsAreOperators)
{
    start();
    auto v = lex("<% and");
    // With altWords off, "<%" falls apart into less-than (127) and percent (117), and "and" is an
    // ordinary name.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].value, 127u);
    EXPECT_EQ(v[1].value, 117u);
    EXPECT_EQ(v[2].value, 7u);
}

TEST_F(Lexer, StrayBytesGiveMessage32AndAreDropped)
{
    start();
    // Each byte here starts no token. The backslash is followed by a blank and another character
    // rather than a line end, so it is no splice, and the # does not stand first on its line, so
    // it starts no directive. The message insert is the byte's value in decimal: '@' is 64 and
    // \xEB is 235.
    auto v = lex("a @ ` \\ \x01 # b \xEB c");
    EXPECT_EQ(join(v), "a b c");
    std::vector<std::string> inserts;
    for (auto& m : fake::msgs) {
        EXPECT_EQ(m.id, 32);
        inserts.push_back(m.a);
    }
    EXPECT_EQ(inserts, (std::vector<std::string>{"64", "96", "92", "1", "35", "235"}));
}

TEST_F(Lexer, DollarFollowsTheExtendedLevel)
{
    start();
    EXPECT_EQ(join(lex("a$b")), "a b");
    EXPECT_EQ(count(32), 1);
    // The level is raised without a restart and must already hold for the next text, where $ joins
    // the name instead of being dropped with message 32.
    ppOptions.extendedLevel = 1;
    auto v = lex("a$b");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].text, "a$b");
}

TEST_F(Lexer, TabsAndCommentsCountAsBlanks)
{
    start();
    auto v = lex("ab\tc /* x */d");
    ASSERT_EQ(v.size(), 3u);
    // The blank count and the column treat a tab differently. The tab after "ab" adds eight
    // blanks, but the column only moves on from 3 to the next tab stop, 9. Below, the blank and
    // the comment before d count one each, which makes 2.
    EXPECT_EQ(v[1].blanks, 8u);
    EXPECT_EQ(v[1].at.column, 9u);
    EXPECT_EQ(v[2].blanks, 2u);
}

TEST_F(Lexer, TrigraphsAndSplices)
{
    start();
    // Writing ?\? keeps the compiler that builds this test from replacing the trigraph itself, so
    // the preprocessor under test receives both question marks.
    auto v = lex("a ?\?( b ?\?) ?\?- c?\?'d");
    EXPECT_EQ(join(v), "a [ b ] ~ c ^ d");
    // Three forms of splice: a bare backslash at the line end, one followed by trailing blanks,
    // and the trigraph for a backslash. The blank in front of the last one survives, so y and z
    // stay separate tokens.
    v = lex("ab\\\ncd x\\  \ny ?\?/\nz");
    EXPECT_EQ(join(v), "abcd xy z");
    ppOptions.noTrigraphs = 1;
    v = lex("a ?\?( b");
    EXPECT_EQ(join(v), "a ? ? ( b");
}

// Unclosed literals and comments end with the inserted text, also in a
// later expression whose base input already stands at its end.
TEST_F(Lexer, UnterminatedInputInLaterExpressionsEnds)
{
    start();
    lex("1");
    // An unclosed literal is delivered with its closing quote supplied, so 'a is spelled 'a' and
    // reports 85. An unclosed block comment reports 23 and leaves only the name before it. A line
    // comment may end with the text, which msg -1 marks as no message expected.
    struct { const char* text; int msg; const char* spell; unsigned value; } cases[] = {
        {"'a", 85, "'a'", 19},
        {"\"abc", 86, "\"abc\"", 8},
        {"a /* b", 23, nullptr, 7},
        {"a // b", -1, nullptr, 7},
    };
    for (auto& c : cases) {
        fake::msgs.clear();
        auto v = lex(c.text);
        ASSERT_EQ(v.size(), 1u) << c.text;
        EXPECT_EQ(v[0].value, c.value) << c.text;
        if (c.spell) {
            EXPECT_EQ(v[0].text, c.spell);
        }
        if (c.msg >= 0)
            EXPECT_EQ(ids(), std::vector<int>{c.msg}) << c.text;
        else
            EXPECT_TRUE(fake::msgs.empty());
    }
    fake::msgs.clear();
    // A directive that ends with the text instead of a newline still takes effect, and the macro
    // lives on into the next inserted text.
    auto v = lex("#define x 5");
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(join(lex("x")), "5");
}

TEST_F(Lexer, VeryLongLineAndBinaryBytes)
{
    start();
    std::string s;
    for (int i = 0; i < 20000; ++i)
        s += "abc+";
    s += "z";
    auto v = lex(s.c_str());
    // 20000 repeats of a name and a plus give 40000 tokens, and z makes 40001. The repeats fill
    // 80000 columns, so z stands at 80001.
    ASSERT_EQ(v.size(), 40001u);
    EXPECT_EQ(v.back().at.column, 80001u);
    std::string bin;
    // The bytes start at 1 because the text is passed as a C string, which a zero byte would end.
    for (int i = 1; i < 256; ++i)
        bin += static_cast<char>(i);
    fake::msgs.clear();
    v = lex(bin.c_str());
    EXPECT_FALSE(v.empty());
    for (auto& m : fake::msgs)
        EXPECT_TRUE(m.id == 32 || m.id == 85 || m.id == 86 || m.id == 23 || m.id == 35) << m.id;
}

TEST_F(Lexer, ExitRoutines)
{
    start();
    ppExitRoutine* tab = ppSetExit(10, nullptr);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(tab[i], nullptr);
    // The table is indexed by token value, and 7 is the value of names. A routine that returns
    // null removes the token from the stream; returning its argument passes it on.
    ppSetExit(7, [](ppToken* t) -> ppToken* {
        return t->spelling.length == 1 && t->spelling.text[0] == 'q' ? nullptr : t;
    });
    EXPECT_EQ(join(lex("a q b")), "a b");
    ppSetExit(7, nullptr);
}

TEST_F(Lexer, PeekToken)
{
    start();
    ppInsertText("a %% ## b");
    ppToken t;
    ppGetToken(&t);
    // Peeking does not consume: the two reads that follow still deliver both percent signs. The
    // second peek has to pass over "##" to reach b, so it reports the two stray characters itself,
    // and the read after it adds no message.
    EXPECT_EQ(ppPeekToken(&t), 117);
    ppGetToken(&t);
    EXPECT_EQ(t.token, 117);
    ppGetToken(&t);
    EXPECT_EQ(t.token, 117);
    EXPECT_EQ(ppPeekToken(&t), 7);
    EXPECT_EQ(count(32), 2);
    ppGetToken(&t);
    EXPECT_EQ(std::string(t.spelling.text, t.spelling.length), "b");
}

TEST_F(Lexer, ExtractTextHoldsLongBlankRuns)
{
    start();
    std::string text = "a" + std::string(300, ' ') + "b;";
    ppInsertText(text.c_str());
    ppToken t;
    std::memset(&t, 0, sizeof t);
    // The token number set on entry is the one to stop at. The text comes back in the same token's
    // spelling, including the semicolon and all 300 blanks.
    t.token = 159;   // ';'
    ppExtractText(&t);
    EXPECT_EQ(std::string(t.spelling.text, t.spelling.length), text);
}

// ---------------------------------------------------------------- tables

static uint32_t expectedClass(int c)
{
    // strchr also finds the terminating zero, so the test of c keeps byte 0 out of this class. The
    // letters A to F differ from the other letters by the bit 0x08000000, which the digits share;
    // 0x04000000 is set for 0 to 7 only.
    if (std::strchr("ABCDEFabcdef", c) && c)
        return 0x8A000001;
    if (((c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z') || c == '_'))
        return 0x82000001;
    if (c >= '0' && c <= '7')
        return 0x9C200002;
    if (c == '8' || c == '9')
        return 0x98200002;
    // The position in this string is the class number: '&' is 18, '|' is 19, and so on up to '}'
    // at 37. Reordering it changes the expected classes.
    const char* ops = "&|^:-=!><(%+;~),[]{}";
    for (int i = 0; ops[i]; ++i)
        if (c == ops[i])
            return static_cast<uint32_t>(18 + i);
    switch (c) {
    case 9: case 11: case 12: case 32: return 0x40000003;
    case '*': return 0x01000004;
    case 10: return 0x01B80005;
    case 13: return 0x01F80006;
    case 0x1A: return 0x21F80007;
    case '?': return 0x21B80008;
    case '\\': return 0x21F80009;
    case 0xEB: return 0x21F8000A;
    case '#': return 0x0060000C;
    case '\'': return 0x0028000D;
    case '"': return 0x0030000E;
    case '/': return 0x00200010;
    case '.': return 0x00200011;
    }
    return 0x0040000F;
}

TEST(PPTables, StaticCharacterClasses)
{
    // Ending any earlier run first matters because start-up rewrites parts of ch_type.
    ppTerm();
    int invalid = 0;
    for (int c = 0; c < 256; ++c) {
        uint32_t want = expectedClass(c);
        // This counts the expected table, before the skip below, so '$' is included. Letters and
        // underscore make 53, digits 10, the operators in the string 20, white space 4 and the
        // single cases 12; 256 less these 99 leaves 157.
        invalid += want == 0x0040000F;
        uint32_t got = ch_type[c] & ~0x00040000u;   // lead bytes are loaded at run time
        if (c == 9 || c == '$' || c == 13 || c == '%')
            continue;                               // changed at run time
        EXPECT_EQ(got, want) << c;
    }
    EXPECT_EQ(invalid, 157);
}

TEST_F(Lexer, RunTimeClassChanges)
{
    ppOptions.altWords = 1;
    start();
    // Start-up moves the tab out of the white-space class it has in the static table, which is why
    // the static test leaves byte 9 out.
    EXPECT_EQ(ch_type[9], 0x21B8000Bu);
    // With altWords on, '%' can begin a longer token, which this bit marks. The restart further
    // down must clear it again.
    EXPECT_TRUE(ch_type['%'] & 0x200000u);
    EXPECT_TRUE(ch_type[0x81] & 0x40000u);
    EXPECT_TRUE(ch_type[0xFC] & 0x40000u);
    EXPECT_FALSE(ch_type[0xA0] & 0x40000u);
    ppTerm();
    ppOptions.altWords = 0;
    start();
    EXPECT_FALSE(ch_type['%'] & 0x200000u);
    // Lead bytes come from the national-language settings of the code page.
    setenv("TARN_CODEPAGE", "936", 1);
    // The code page is read during ppInit, so each change of the variable needs a new start before
    // ch_type shows it.
    ppInit(nullptr);
    EXPECT_TRUE(ch_type[0xA0] & 0x40000u);
    EXPECT_TRUE(ch_type[0xFE] & 0x40000u);
    EXPECT_FALSE(ch_type[0x80] & 0x40000u);
    setenv("TARN_CODEPAGE", "437", 1);
    ppInit(nullptr);
    EXPECT_FALSE(ch_type[0xA0] & 0x40000u);
    EXPECT_TRUE(ch_type[0x9F] & 0x40000u);
    // The environment belongs to the whole process, so the setting must not stay behind for later
    // tests.
    unsetenv("TARN_CODEPAGE");
}

TEST(PPTables, TokenTable)
{
    const unsigned fe[95] = {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 7, 130, 133, 164, 165, 140,
        126, 131, 132, 118, 119, 115, 122, 116, 117, 121, 120, 127, 134, 128, 135, 136, 137,
        123, 124, 138, 139, 163, 161, 166, 125, 144, 145, 141, 142, 143, 150, 149, 148, 147,
        146, 129, 152, 153, 154, 155, 156, 157, 167, 159, 19, 19, 19, 27, 8, 10, 19, 19, 8, 10,
        154, 155, 156, 157, 1, 77, 78, 77, 78, 77, 82, 83, 84, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255};
    const char* spell[95] = {
        "if", "ifdef", "ifndef", "elif", "else", "endif", "line", "error", "undef", "define",
        "pragma", "include", nullptr, "->", "->*", ".", ".*", "!", "~", "++", "--", "+", "-",
        "*", "&", "/", "%", ">>", "<<", "<", "<=", ">", ">=", "==", "!=", "^", "|", "&&", "||",
        "?", ":", "::", "=", "+=", "-=", "*=", "/=", "%=", "|=", "^=", "&=", ">>=", "<<=", ",",
        "(", ")", "{", "}", "[", "]", "...", ";", nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, "<%", "%>", "<:", ":>", "<GOAL_POST>",
        "##", "#", "%%%%", "%%", "/**/", "\n", nullptr, nullptr, nullptr, "<stringize>",
        "<literal parm>", "<concat>", "<macro end>", "<arg end>", "<directive>", "<mask all>",
        "<unmask all>", "<enter string>"};
    // Entries 62 to 71 are literals and have no fixed spelling. Different spellings may share a
    // front-end value: "<%" at 72 and "{" at 56 are both 154, and "%%%%" at 79 has the 77 of "##".
    for (int k = 0; k < 95; ++k) {
        EXPECT_EQ(ppTokenTab[k].feValue, fe[k]) << k;
        if (spell[k]) {
            ASSERT_NE(ppTokenTab[k].spelling, nullptr) << k;
            EXPECT_STREQ(ppTokenTab[k].spelling, spell[k]) << k;
            EXPECT_EQ(ppTokenTab[k].length, std::strlen(spell[k])) << k;
        } else {
            EXPECT_EQ(ppTokenTab[k].spelling, nullptr) << k;
            EXPECT_EQ(ppTokenTab[k].length, 3u) << k;
        }
    }
    // One zeroed entry follows the 95 real ones.
    EXPECT_EQ(ppTokenTab[95].spelling, nullptr);
    EXPECT_EQ(ppTokenTab[95].feValue, 0u);
    EXPECT_EQ(sizeof(ppToken), 60u);
}

// ---------------------------------------------------------------- conversion

struct Conv {
    const char* text;
    unsigned kind;          // preprocessor kind of the literal
    unsigned type;
    // Compared with whichever member of the value union the resulting type selects.
    uint32_t value;
    // In the order reported; an empty list means that no message may appear.
    std::vector<int> msgs;
};

static ppToken literal(const char* text, unsigned kind)
{
    // Builds a token by hand so that the conversion routines run without the scanner. The spelling
    // points at the caller's text, which must outlive the token. The kind is an index into
    // ppTokenTab: 62 to 67 are character, wide character, integer, floating, string and wide
    // string.
    ppToken t;
    std::memset(&t, 0, sizeof t);
    t.token = static_cast<uint8_t>(kind);
    t.spelling.text = text;
    t.spelling.length = static_cast<uint32_t>(std::strlen(text));
    return t;
}

TEST_F(Lexer, IntegerAndCharacterConversion)
{
    start();
    // Characters are packed into four bytes with the last ones winning, so 'abcde' drops the a and
    // gives 0x62636465. A hexadecimal escape keeps its low byte: \x123 becomes 0x23, and after an
    // a the value is 0x6123. An integer over 32 bits becomes a plain int 0 with message 54. The
    // base decides the type of a large unsuffixed number: 4294967295 is unsigned long, the same
    // value in hexadecimal unsigned int.
    const Conv cases[] = {
        {"'ab'", 62, ppTypeInt, 0x6162, {1}},
        {"'abcde'", 62, ppTypeInt, 0x62636465, {2}},
        {"''", 62, ppTypeUnsignedChar, 0, {0}},
        {"'\\377'", 62, ppTypeUnsignedChar, 0xFF, {}},
        {"'\\x123'", 62, ppTypeUnsignedChar, 0x23, {}},
        {"'a\\x123'", 62, ppTypeInt, 0x6123, {1}},
        {"'\\x'", 62, ppTypeUnsignedChar, 'x', {38}},
        {"'\\q'", 62, ppTypeUnsignedChar, 'q', {35}},
        {"4294967295", 64, ppTypeUnsignedLong, 0xFFFFFFFF, {}},
        {"4294967296", 64, ppTypeInt, 0, {54}},
        {"0xFFFFFFFF", 64, ppTypeUnsignedInt, 0xFFFFFFFF, {}},
        {"0x100000000", 64, ppTypeInt, 0, {54}},
        {"040000000000", 64, ppTypeInt, 0, {54}},
        {"037777777777", 64, ppTypeUnsignedInt, 0xFFFFFFFF, {}},
        {"2147483648L", 64, ppTypeUnsignedLong, 0x80000000, {}},
        {"1U", 64, ppTypeUnsignedInt, 1, {}},
        {"1LU", 64, ppTypeUnsignedLong, 1, {}},
        {"1ul", 64, ppTypeUnsignedLong, 1, {}},
        {"1L", 64, ppTypeLong, 1, {}},
        {"1Lx", 64, ppTypeInt, 1, {39}},
        {"09", 64, ppTypeInt, 0, {43, 42}},
        {"0x1g", 64, ppTypeInt, 1, {37}},
        {"L'\\xFFFF'", 63, ppTypeWideChar, 0xFFFF, {41}},
        {"L'ab'", 63, ppTypeWideChar, 'b', {}},
    };
    for (const Conv& c : cases) {
        fake::msgs.clear();
        ppToken t = literal(c.text, c.kind);
        if (c.kind == 64)
            ppGetIntValue(&t);
        else if (c.kind == 63)
            ppGetLCharValue(&t);
        else
            ppGetCharValue(&t);
        EXPECT_EQ(t.type, c.type) << c.text;
        uint32_t v = t.type == ppTypeUnsignedChar || t.type == ppTypeSignedChar ? t.value.c
                     : t.type == ppTypeWideChar ? t.value.w : t.value.u;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(ids(), c.msgs) << c.text;
    }
    // signedChar changes only the type; the stored byte stays 0xFF.
    ppOptions.signedChar = 1;
    ppToken t = literal("'\\377'", 62);
    ppGetCharValue(&t);
    EXPECT_EQ(t.type, ppTypeSignedChar);
    EXPECT_EQ(t.value.c, 0xFF);
}

TEST_F(Lexer, FloatingAndStringConversion)
{
    start();
    // 1e40 is beyond the range of float and becomes infinity, while 1e-50 becomes zero. Both
    // report 27. The messages are not cleared in between, so the list checked below covers all
    // three conversions.
    ppToken t = literal("1e40f", 65);
    ppGetFloatValue(&t);
    EXPECT_EQ(t.type, ppTypeFloat);
    EXPECT_TRUE(std::isinf(t.value.f));
    t = literal("1e-50f", 65);
    ppGetFloatValue(&t);
    EXPECT_EQ(t.value.f, 0.0f);
    t = literal("1.0ff", 65);
    EXPECT_EQ(ppGetFloatValue(&t), 0);
    EXPECT_EQ(ids(), (std::vector<int>{27, 27, 36}));
    t = literal("2.5L", 65);
    ppGetFloatValue(&t);
    EXPECT_EQ(t.type, ppTypeLongDouble);
    EXPECT_EQ(t.value.ld, 2.5L);
    // With floatSwitch on, the value of an L constant is read from the double member, not the long
    // double one.
    ppOptions.floatSwitch = 1;
    t = literal("2.5L", 65);
    ppGetFloatValue(&t);
    EXPECT_EQ(t.value.d, 2.5);

    fake::msgs.clear();
    ppOptions.lengthPrefixed = 1;
    t = literal("\"\\pabc\"", 66);
    ppGetStringValue(&t);
    // \p at the start becomes a length byte. It counts the three characters but not the
    // terminating zero, for five bytes in all.
    EXPECT_EQ(std::string(t.value.string.text, t.value.string.length), std::string("\3abc\0", 5));
    t = literal("L\"ab\"", 67);
    ppGetLStringValue(&t);
    // The length is in bytes: two characters and a zero of 16 bits each.
    ASSERT_EQ(t.value.string.length, 6u);
    const uint16_t* u = reinterpret_cast<const uint16_t*>(t.value.string.text);
    EXPECT_EQ(u[0], 97);
    EXPECT_EQ(u[1], 98);
    EXPECT_EQ(u[2], 0);
    t = literal("\"a\\\"", 66);   // backslash right before the closing quote
    ppGetStringValue(&t);
    EXPECT_EQ(ids(), std::vector<int>{35});
    EXPECT_EQ(std::string(t.value.string.text), "a\\");
}

// With double-byte characters on, a trailing byte that looks like '*' or a
// backslash belongs to its character.
TEST_F(Lexer, DoubleByteCharactersInCommentsAndLiterals)
{
    ppOptions.doubleByte = 1;
    start();
    EXPECT_EQ(join(lex("a /* \x81*/ b */ c")), "a c");
    EXPECT_EQ(join(lex("a // \x81\\\nb")), "a b");
    auto v = lex("\"\x81\\\" x");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].str, std::string("\x81\\\0", 3));
    EXPECT_TRUE(fake::msgs.empty());
}

// A backslash right before the closing quote, as stringizing can leave it,
// is reported as a message and stays in the value; nothing goes to the
// process's standard error.
TEST_F(Lexer, IncompleteEscapeIsAMessageNotStandardErrorText)
{
    for (int doubleByte : {0, 1}) {
        ppOptions.doubleByte = static_cast<uint8_t>(doubleByte);
        start();
        ppToken t = literal("\"a\\\"", 66);
        fake::msgs.clear();
        // The capture must be ended by GetCapturedStderr before an assertion can leave the test,
        // or standard error would stay redirected.
        testing::internal::CaptureStderr();
        ppGetStringValue(&t);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << doubleByte;
        ASSERT_EQ(fake::msgs.size(), 1u) << doubleByte;
        EXPECT_EQ(fake::msgs[0].id, 35);
        EXPECT_EQ(fake::msgs[0].a, "\\");
    }
}

// Random text built from the pieces the preprocessor treats specially: it
// must always come to the end of its input.
TEST_F(Lexer, RandomInputAlwaysEnds)
{
    static const char* const pieces[] = {
        "#", "##", "#define ", "#undef ", "#if ", "#ifdef ", "#elif ", "#else", "#endif",
        "#include ", "#line ", "#error ", "#pragma ", "\n", " ", "\t", "\\\n", "\\", "?\?/",
        "?\?=", "?\?(", "'", "\"", "/*", "*/", "//", "(", ")", ",", "f", "g", "x", "L", "1",
        "0x", "1e+", ".", "..", "%%", "%:", "<:", "<", ">", "defined", "__LINE__", "__FILE__",
        "f(", "g(x)", "##x", "#x", "\r", "\x1A", "\xEB", "\x81", "$", "@", "and", "||"};
    ppOptions.altWords = 1;
    ppOptions.substInLiterals = 1;
    ppOptions.extendedLevel = 1;
    start();
    // g names itself and passes its argument to f twice, so random calls reach pasting,
    // stringizing and the stop on recursive expansion.
    lex("#define f(a, b) a ## b # a\n#define g(x) f(x, x) g\n");
    // The fixed seed gives the same texts on every run, so a failure can be repeated. The
    // generator returns its upper bits because the low bits of such a sequence repeat after short
    // periods.
    uint32_t seed = 12345;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    size_t total = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        int n = static_cast<int>(rnd() % 60);
        for (int k = 0; k < n; ++k)
            s += pieces[rnd() % (sizeof pieces / sizeof *pieces)];
        total += lex(s.c_str()).size();
        if (i % 100 == 99)
            ppInit(nullptr);   // start afresh now and then; conditions may stay open
    }
    // Input that never ends would show as a hang, not as a failed check. This bound makes sure
    // that the texts really delivered tokens instead of vanishing in skipped groups.
    EXPECT_GT(total, 5000u);
    for (auto& m : fake::msgs)
        EXPECT_LT(m.id, 87);
}

TEST_F(Lexer, CarriageReturnAndFormFeedClasses)
{
    start();
    // A carriage return inside a line separates tokens either way; crBlank only decides whether it
    // is reported as a stray byte.
    EXPECT_EQ(join(lex("a\rb")), "a b");
    ASSERT_EQ(ids(), std::vector<int>{32});
    EXPECT_EQ(fake::msgs[0].a, "13");
    fake::msgs.clear();
    ppOptions.crBlank = 1;
    EXPECT_EQ(join(lex("a\rb")), "a b");
    EXPECT_TRUE(fake::msgs.empty());
    // Inside a directive line a form feed is an other character, outside
    // it white space again.
    auto v = lex("#define V 1\f2\nV \f x");
    EXPECT_EQ(join(v), "1 2 x");
    // The class changed for the directive line must be restored when the line ends, or form feeds
    // in later text would no longer be white space.
    EXPECT_EQ(ch_type[12], 0x40000003u);
    EXPECT_TRUE(fake::msgs.empty());
}

TEST_F(Lexer, OldStylePasteByComment)
{
    ppOptions.oldStylePaste = 1;
    start();
    // Only a comment that touches both names pastes them. Q has a blank before it and R one after,
    // so both keep two tokens.
    lex("#define P(a, b) a/**/b\n#define Q(a, b) a /**/b\n#define R(a, b) a/**/ b\n");
    EXPECT_EQ(join(lex("P(x, y) Q(x, y) R(x, y)")), "xy x y x y");
    ppOptions.oldStylePaste = 0;
    lex("#define S(a, b) a/**/b\n");
    EXPECT_EQ(join(lex("S(x, y)")), "x y");
}

TEST_F(Lexer, SplicesAtTheEndOfAFile)
{
    // The splice uses up the final newline, and the file still counts as properly ended. In the
    // second file the backslash is the last byte, so it is dropped and message 18 reports the
    // missing newline.
    start(write("s1.c", "a\\\n").c_str());
    EXPECT_EQ(join(drain()), "a");
    EXPECT_TRUE(fake::msgs.empty());
    ppInit(write("s2.c", "a \\").c_str());
    EXPECT_EQ(join(drain()), "a");
    EXPECT_EQ(ids(), std::vector<int>{18});
    fake::msgs.clear();
    // 8191 blanks and the z make exactly 8192 bytes, one full block, so the missing newline is
    // noticed only when the next block is asked for.
    ppInit(write("s3.c", std::string(8191, ' ') + "z").c_str());
    EXPECT_EQ(join(drain()), "z");
    EXPECT_EQ(ids(), std::vector<int>{18});
}

TEST_F(Lexer, EachInsertedTextStartsAtTheSameColumn)
{
    // One expression after another: every text starts where the first did,
    // so message columns do not drift from one expression to the next.
    start();
    for (const char* text : {"a b", "a b", "a b"}) {
        std::vector<Tk> v = lex(text);
        ASSERT_EQ(v.size(), 2u) << text;
        EXPECT_EQ(v[0].at.line, 0u);
        EXPECT_EQ(v[0].at.column, 1u);
        // If a text carried on from the column where the previous one ended, this would hold for
        // the first round only.
        EXPECT_EQ(v[1].at.column, 3u);
    }
}
