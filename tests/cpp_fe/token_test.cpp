// Tokens from the preprocessor: values, spellings, positions and chunks.
#include "fixture.hpp"

#include "base/driver.hpp"
#include "base/msgtext.hpp"
#include "cxxcurs.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds source text to the preprocessor and inspects the tokens that the global Cursor makes of
// it. A test calls start, or all to gather the tokens up to the end, then looks at values,
// spellings, positions and neighbour links, or edits the stream through the Cursor. Each start
// clears the stream first, so one test can scan several texts in turn. Problems found while
// scanning are collected in bridge::reported, which SetUp empties.
class Tokens : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
    }
    // Starts the stream over text as the driver does; the current token is
    // the first real one.
    void start(const char* text)
    {
        ppInsertText(text);
        Cursor.Clear();
        // The synthetic semicolon gives the cleared stream a token to stand on; advance then steps
        // from it to the first token of the text. Without it the first real token would not be
        // reached in the same way.
        Cursor.insertBefore(TKsemicolon, nullptr, 0);
        Cursor.advance();
    }
    std::vector<Token*> all(const char* text)
    {
        start(text);
        std::vector<Token*> out;
        // The end token is included in the result, so "ab  cd" gives three entries. The limit
        // keeps a stream that never reaches its end from looping forever.
        for (int i = 0; i < 1000; ++i) {
            out.push_back(Cursor.current());
            if (Cursor.value() == TKeof)
                break;
            Cursor.advance();
        }
        return out;
    }
};

TEST_F(Tokens, TwoIdentifiersAndTheEndComeInOneChunk)
{
    start("x y");
    Token* x = Cursor.current();
    ASSERT_EQ(x->value(), TKid);
    EXPECT_STREQ(x->name()->text, "x");
    // The following tokens are linked already although advance was not called again, which shows
    // that they were read ahead together.
    ASSERT_NE(x->next, nullptr);
    EXPECT_EQ(x->next->value(), TKid);
    ASSERT_NE(x->next->next, nullptr);
    EXPECT_EQ(x->next->next->value(), TKeof);
    EXPECT_EQ(x->next->next->next, nullptr);
    // The synthetic ';' stays in front as the stream's first token.
    ASSERT_NE(x->prev, nullptr);
    EXPECT_EQ(x->prev->value(), TKsemicolon);
    EXPECT_TRUE(x->prev->IsHidden());
    EXPECT_STREQ(x->prev->TokToString(), ";");
}

TEST_F(Tokens, PositionsAndSequenceNumbers)
{
    std::vector<Token*> t = all("ab  cd");
    ASSERT_EQ(t.size(), 3u);
    // Two letters and two blanks make 4. The difference is compared, so the test does not depend
    // on where columns start.
    EXPECT_EQ(t[1]->column - t[0]->column, 4);
    EXPECT_EQ(t[0]->file(), 0);
    EXPECT_EQ(t[0]->line(), 1);
    EXPECT_LT(t[0]->seq, t[1]->seq);
    EXPECT_EQ(t[0]->name(), nameTable.Find("ab", -1, 0));
}

TEST_F(Tokens, ConstantsGetTheirValuesAndKinds)
{
    // The last two cases need care: 4000000000 is above 2147483647 and becomes unsigned long
    // without a suffix, and 'ab' packs its characters as 0x61 * 256 + 0x62 = 0x6162 with type int.
    struct Case {
        const char* text;
        int value;
        int64_t number;
    } cases[] = {{"'a'", TKchar, 97},    {"L'a'", TKwchar, 97}, {"42", TKint, 42},
                 {"42u", TKuint, 42},    {"42l", TKlong, 42},   {"42ul", TKulong, 42},
                 {"4000000000", TKulong, 4000000000LL}, {"'ab'", TKint, 0x6162}};
    for (const Case& c : cases) {
        std::vector<Token*> t = all(c.text);
        ASSERT_GE(t.size(), 1u) << c.text;
        EXPECT_EQ(t[0]->value(), c.value) << c.text;
        EXPECT_EQ(static_cast<int64_t>(t[0]->lexToken.value.u), c.number) << c.text;
        EXPECT_STREQ(t[0]->TokToString(), c.text) << c.text;
    }
}

TEST_F(Tokens, FloatingConstantsAreWidened)
{
    // A constant is rounded to its own type before it is widened, so 0.1 is compared with the
    // double 0.1 and not with 0.1L, which can differ. 1.5 is exact in every format.
    struct Case {
        const char* text;
        int value;
        long double number;
    } cases[] = {{"1.5f", TKfloat, 1.5L}, {"0.1", TKdouble, static_cast<long double>(0.1)},
                 {"0.1L", TKldouble, 0.1L}};
    for (const Case& c : cases) {
        std::vector<Token*> t = all(c.text);
        EXPECT_EQ(t[0]->value(), c.value) << c.text;
        EXPECT_EQ(t[0]->lexToken.value.ld, c.number) << c.text;
    }
}

TEST_F(Tokens, AdjacentNarrowStringsAreJoined)
{
    start("\"ab\" \"cd\"");
    LiteralTableEntry* lit = Cursor.StringValue();
    EXPECT_EQ(lit->length, 4);
    EXPECT_EQ(std::string(lit->text, 4), "abcd");
    // The second piece has left the stream, so the end follows the joined string directly.
    ASSERT_NE(Cursor.current()->next, nullptr);
    EXPECT_EQ(Cursor.current()->next->value(), TKeof);
    EXPECT_TRUE(bridge::reported.empty());
}

TEST_F(Tokens, NarrowThenWideStringDropsTheWidePiece)
{
    start("\"ab\" L\"cd\"");
    LiteralTableEntry* lit = Cursor.StringValue();
    // The wide piece adds nothing to the value; the mismatch is reported once as 3314.
    EXPECT_EQ(std::string(lit->text, static_cast<size_t>(lit->length)), "ab");
    EXPECT_EQ(ReportedNumbers(), std::vector<int>{3314});
}

TEST_F(Tokens, GeneratedTextsForMessages)
{
    start("\"a\\\"b\"");
    EXPECT_STREQ(Cursor.current()->GenerateText(), "\"a\\\"b\"");
    // The text is made from the value, not copied from the source: a newline gets its letter
    // escape, while character 1 becomes three octal digits.
    start("\"\\n\\1\"");
    EXPECT_STREQ(Cursor.current()->GenerateText(), "\"\\n\\001\"");
    start("'\\''");
    EXPECT_STREQ(Cursor.current()->GenerateText(), "'\\''");
    // A double quote is escaped even in a character constant, where the source had it plain.
    start("'\"'");
    EXPECT_STREQ(Cursor.current()->GenerateText(), "'\\\"'");
    start("'\\0'");
    EXPECT_STREQ(Cursor.current()->GenerateText(), "'\\0'");
    start("12345");
    EXPECT_STREQ(Cursor.current()->GenerateText(), "12345");
    start("1.5");
    EXPECT_STREQ(Cursor.current()->GenerateText(), "                      1.5");
}

TEST_F(Tokens, LongStringTextIsBuiltInItsOwnBuffer)
{
    std::string body(100, 'x');
    std::string src = "\"" + body + "\"";
    start(src.c_str());
    EXPECT_EQ(std::string(Cursor.current()->GenerateText()), src);
}

TEST_F(Tokens, EveryKeywordComesBackWithItsValue)
{
    for (const Keyword* k = keywordTable; k->spelling; ++k) {
        std::vector<Token*> t = all(k->spelling);
        EXPECT_EQ(t[0]->value(), k->value) << k->spelling;
        // Values 94 and 95 are only checked from spelling to value, not back. Both tables end at
        // an entry with a null spelling.
        if (k->value != 94 && k->value != 95) {
            EXPECT_STREQ(TokString(k->value), k->spelling) << k->spelling;
        }
    }
    for (const Keyword* k = sysSpecifics.GetKeywords(); k->spelling; ++k) {
        std::vector<Token*> t = all(k->spelling);
        EXPECT_EQ(t[0]->value(), k->value) << k->spelling;
    }
    // "overload" is entered only in compatibility mode.
    EXPECT_EQ(all("overload")[0]->value(), TKid);
}

TEST_F(Tokens, OperatorsAndPunctuatorsSpellTheirTokens)
{
    // Runs the other way from the keyword test: from value to spelling, and from the scanned
    // spelling back to the value. Empty spellings have nothing to scan, and the listed values are
    // left out.
    for (int v = 115; v <= 169; ++v) {
        const char* sp = TokString(v);
        if (!*sp || v == 151 || v == 158 || v == 160 || v == 162 || v == 168 || v == 169)
            continue;
        std::vector<Token*> t = all(sp);
        EXPECT_EQ(t[0]->value(), v) << sp;
        EXPECT_STREQ(t[0]->TokToString(), sp) << sp;
    }
}

TEST_F(Tokens, SpellingTableBySpecialValues)
{
    EXPECT_STREQ(TokString(TKeof), "<end>");
    EXPECT_STREQ(TokString(2), "<tok2>");
    EXPECT_STREQ(TokString(4), "....");
    EXPECT_STREQ(TokString(TKsemicolon), ";");
    EXPECT_STREQ(TokString(OPcomma), ",");
    EXPECT_STREQ(TokString(TKcoloncolon), "::");
    EXPECT_STREQ(TokString(171), ">");
    EXPECT_STREQ(TokString(172), "");
    EXPECT_STREQ(TokString(111), "__FUNCTION__");
    Options.optAltSpellings = 1;
    EXPECT_STREQ(TokString(OPandand), "and");
    EXPECT_STREQ(TokString(TKsemicolon), ";");
    // The option is global and SetUp does not set it, so it must be switched back before later
    // tests ask for spellings.
    Options.optAltSpellings = 0;
    EXPECT_STREQ(TokString(OPandand), "&&");
}

TEST_F(Tokens, InsertedTokensTakeTheCurrentPlace)
{
    start("a b");
    Token* a = Cursor.current();
    // The current token object is overwritten with the integer and its old content moves into a
    // new token behind it. The stream "a b" becomes 7, a, b, and pointers to the current token now
    // see the 7.
    Cursor.insertAs(TKint, reinterpret_cast<void*>(intptr_t(7)), 1);
    EXPECT_EQ(Cursor.current(), a);
    EXPECT_EQ(a->value(), TKint);
    EXPECT_EQ(a->intValue, 7);
    ASSERT_NE(a->next, nullptr);
    EXPECT_EQ(a->next->value(), TKid);
    EXPECT_STREQ(a->next->name()->text, "a");
    EXPECT_EQ(a->next->next->value(), TKid);
    // Unlike insertAs, this leaves a alone and makes the inserted token the current one.
    Cursor.insertAfter(TKcolon, nullptr, 0);
    EXPECT_EQ(Cursor.current()->prev, a);
    EXPECT_TRUE(Cursor.current()->IsHidden());
}

TEST_F(Tokens, ConsumeDropsTheTokensBeforeTheCurrentOne)
{
    start("a b c");
    Cursor.advance();
    Token* b = Cursor.current();
    // With zeros the current token stays and everything before it is cut off, the synthetic
    // semicolon included. The call with ones below also moves on from b to c.
    Cursor.consume(0, 0);
    EXPECT_EQ(Cursor.current(), b);
    EXPECT_EQ(b->prev, nullptr);
    Cursor.consume(1, 1);
    EXPECT_STREQ(Cursor.current()->name()->text, "c");
}

TEST_F(Tokens, StreamStringRebuildsTheSourceText)
{
    start("a  +b(1)");
    Token* a = Cursor.current();
    int32_t offset = 0;
    Token* b = a->next->next;
    char* text = StreamString(a, nullptr, 0, b->column, &offset);
    EXPECT_STREQ(text, "a +b(1)<end>");
    // Runs of blanks shrink to one, so the offset is worked out anew: b is 4 characters after a in
    // the source but at index 3 in "a +b(1)".
    EXPECT_EQ(offset, 3);
    // Synthetic tokens (line 0) are left out unless all are asked for.
    start("x");
    Token* semi = Cursor.current()->prev;
    EXPECT_STREQ(StreamString(semi, nullptr, 0, -1, nullptr), "x<end>");
    EXPECT_STREQ(StreamString(semi, nullptr, 1, -1, nullptr), ";x<end>");
}

TEST_F(Tokens, RebuiltSourceLine)
{
    start("p ->  q");
    Token* q = Cursor.current()->next->next;
    // The column goes in as a source column and comes back as an index into the rebuilt line. This
    // function keeps both blanks, so q is at index 6.
    int32_t column = q->column;
    char* line = Cursor.RebuildSrcLine(0, 1, column);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "p ->  q<end>");
    EXPECT_EQ(column, 6);
    start("+ -");
    column = 0;
    EXPECT_EQ(Cursor.RebuildSrcLine(0, 1, column), nullptr);
}

} // namespace
