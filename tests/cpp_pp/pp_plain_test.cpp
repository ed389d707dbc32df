// The plain reader of inserted text against the character reader: over many
// texts, plain and not, well-formed and hostile, both give the same tokens
// (kinds, spellings, values, blanks, coordinates), the same positions after
// each token and the same messages.
#include "fakefe.hpp"
#include "ppscan.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

// What one read of a text shows: every token with the state after it, then
// the messages.
struct Seen {
    std::vector<std::string> rows;
};

std::string coords(const ppCoords& c)
{
    return std::to_string(c.file) + ':' + std::to_string(c.line) + ':' + std::to_string(c.column) +
           ':' + std::to_string(c.line2) + ':' + std::to_string(c.expColumn) + ':' +
           std::to_string(c.outLine);
}

std::string row(const ppToken& t)
{
    std::string r = std::to_string(t.token) + " [" +
                    std::string(t.spelling.text ? t.spelling.text : "", t.spelling.length) +
                    "] type " + std::to_string(t.type) + " blanks " + std::to_string(t.blanks) +
                    " at " + coords(t.coords) + " value ";
    // The value as its type has it (the rest of the area is undefined).
    if (t.type == ppTypeString || t.type == ppTypeWideString) {
        r += std::to_string(t.value.string.length) + ':';
        if (t.value.string.text)
            r.append(t.value.string.text, t.value.string.length);
    } else if (t.type == ppTypeFloat) {
        r += std::to_string(t.value.f);
    } else if (t.type == ppTypeDouble) {
        r += std::to_string(t.value.d);
    } else if (t.type == ppTypeLongDouble) {
        for (int i = 0; i < 10; ++i)
            r += std::to_string(t.value.raw[i]) + ',';
    } else if (t.type) {
        r += std::to_string(t.value.u);
    }
    ppCoords now;
    ppGetCoords(&now);
    r += " then " + coords(now) + " directive " + std::to_string(lflags.directiveAllowed);
    return r;
}

struct Options {
    const char* name;
    uint32_t altWords, extendedLevel, crBlank, expansion;
};

// Reads text (and, after `nestAfter` tokens, a second text inserted inside
// it) in a fresh preprocessor started as the evaluator starts it.
Seen readAll(const Options& o, const std::string& text, const char* nested, int nestAfter,
             bool plain)
{
    ppTerm();
    ppDefaultOptions();
    ppOptions.altWords = o.altWords;
    ppOptions.extendedLevel = o.extendedLevel;
    ppOptions.crBlank = o.crBlank;
    ppOptions.expansion = o.expansion;
    fake::msgs.clear();
    ppPlainLex = plain;
    ppInit(nullptr);
    ppEnterKeyword("int", 54);
    ppEnterKeyword("sizeof", 93);
    ppEnterKeyword("this", 97);
    ppDefineMacro("__EXTENDED__", "1", 1);
    ppInsertText("#define M 1 + x\n#define F(a) ((a) * 2)\n#define E\n");
    ppToken t;
    std::memset(&t, 0, sizeof t);
    ppGetToken(&t);   // the definitions: end of their text
    Seen s;
    ppInsertText(text.c_str());
    for (int i = 0; i < 400; ++i) {
        if (nested && i == nestAfter)
            ppInsertText(nested);
        std::memset(&t, 0, sizeof t);
        ppGetToken(&t);
        s.rows.push_back(row(t));
        if (t.token == 1)
            break;
    }
    for (const Msg& m : fake::msgs)
        s.rows.push_back("message " + std::to_string(m.id) + " at " +
                         (m.hasCoords ? coords(m.at) : std::string("-")) + " [" + m.a + "] [" +
                         m.b + "]");
    ppPlainLex = true;
    return s;
}

} // namespace

using PlainReader = PP;

TEST_F(PlainReader, GivesWhatTheCharacterReaderGives)
{
    const Options options[] = {
        {"evaluator", 0, 1, 0, 1},
        {"digraphs", 1, 0, 1, 0},
    };
    const std::string texts[] = {
        // Plain expression text.
        "", " ", "   ", "x", "w.corners[1].y", "w.rec.b", "sizeof(w.corners)", "this->id",
        "  a  +  b  ", "a->*p", "a.*p", "x<<=y>>=z", "a&&b||!c", "a&=b|=c^=d", "p->q--", "++i+++j",
        "a?b:c", "::x::y", "a%b%=c", "a/b/=c", "x==y!=z<=w>=v", "~x,y;z", "{[()]}",
        "i<j>k", "a<<b>>c", "x-=1+=2*=3", "1", "42u", "0x1e+5", "1.5e+3", "1e", "1e+", "1.2.3",
        ".5", ".e5", "1..2", "08", "0x", "0xfful", "1L", "12345678901234567890", "1a2", "_a1_",
        "int", "sizeof int", "M", "M+M", "F(1)", "F", "F (2)", "E", "E E x", "__EXTENDED__",
        "a$b", "$x", "L", "Lx", "LL", "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p",
        std::string(300, 'q'), std::string(100, '+'), std::string(50, '.'), "\f\va\fb\v",
        // Text the full tokenizer reads, alone or among plain tokens.
        "a..b", "...", "a...b", "x#y", "#", "##", "%:", "%%", "%%%%", "<%a%>", "<:1:>",
        "a:>b", "a/**/b", "a/*c*/ b", "a//c", "a/", "/", "L'x'", "L\"s\"", "'a'", "\"s\" \"t\"",
        "'ab", "\"ab", "a\tb", "\tx", "a\\\nb", "a\\b", "?" "?=x", "a?" "?/\nb", "a ?" "? b", "a\nb",
        "a\r\nb", "a\rb", "a\r", "\n", "@", "`", "a@b", "x\x1a y", "x\xeb" " y", "\xff\xfe",
        "a\x80" "b", "#define X 1\nX", "a\n#define Y 2\nY", "#define N  N 1\nN", "#define N N\nN+N", "#if 0\nz\n#endif\nw",
    };
    for (const Options& o : options)
        for (const std::string& text : texts)
            for (int nestAfter : {-1, 0, 1, 2}) {
                const char* nested = nestAfter < 0 ? nullptr : "q + r.s";
                Seen full = readAll(o, text, nested, nestAfter, false);
                Seen plain = readAll(o, text, nested, nestAfter, true);
                ASSERT_EQ(full.rows.size(), plain.rows.size()) << o.name << " [" << text << "]";
                for (size_t i = 0; i < full.rows.size(); ++i)
                    EXPECT_EQ(full.rows[i], plain.rows[i])
                        << o.name << " [" << text << "] nested after " << nestAfter << " row " << i;
            }
}

TEST_F(PlainReader, TakesOnlyTextWithoutTabsBackslashesOrTrigraphStarts)
{
    struct Case { const char* text; bool plain; } cases[] = {
        {"", true}, {"a.b[1]->c", true}, {"a ? b : c", true}, {"a?", true}, {"?a?b", true},
        {"a\tb", false}, {"a\\b", false}, {"a?" "?b", false}, {"?" "?", false}, {"x ?" "? ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ppIsPlainText(c.text, static_cast<uint32_t>(std::strlen(c.text))), c.plain)
            << c.text;
}

TEST_F(PlainReader, TakesPlainTokensAndLeavesTheRest)
{
    // The plain reader on its own: it takes the plain tokens and leaves a
    // literal and a comment, with nothing changed; at the end of the data
    // the frame is left for the one below.
    start();
    ppInsertText("w.corners[1].y  'c' /**/");
    ppFileStackEntry* f = ppTop();
    ASSERT_TRUE(f->flags & FR_PLAIN);
    struct { unsigned kind; const char* text; unsigned column; } taken[] = {
        {K_IDENT, "w", 1}, {K_DOT, ".", 2}, {K_IDENT, "corners", 3}, {K_LBRACK, "[", 10},
        {K_INT, "1", 11}, {K_RBRACK, "]", 12}, {K_DOT, ".", 13}, {K_IDENT, "y", 14},
    };
    ppToken t;
    for (const auto& k : taken) {
        std::memset(&t, 0, sizeof t);
        ASSERT_EQ(ppLexPlain(f, &t), LEX_TOKEN) << k.text;
        EXPECT_EQ(t.token, k.kind);
        EXPECT_EQ(std::string(t.spelling.text, t.spelling.length), k.text);
        EXPECT_EQ(t.coords.column, k.column);
    }
    uint32_t at = f->cur;
    EXPECT_EQ(ppLexPlain(f, &t), PLAIN_LEFT);
    EXPECT_EQ(f->cur, at);
    f->cur += 6;   // past the literal
    EXPECT_EQ(ppLexPlain(f, &t), PLAIN_LEFT);
    EXPECT_EQ(f->cur, at + 6);
    uint32_t depth = ppFileStack.depth;
    f->cur = f->dataLength;
    EXPECT_EQ(ppLexPlain(f, &t), LEX_RESTART);
    EXPECT_EQ(ppFileStack.depth, depth - 1);
    ppInsertText("a\tb");
    EXPECT_FALSE(ppTop()->flags & FR_PLAIN);
}
