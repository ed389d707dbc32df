// Expression text through the parser and the evaluator runtime, both filled
// into one evaluator table over the fake host: values, texts, refusals,
// updates and hostile input.
#include <gtest/gtest.h>

#include <string>

#include "ceval.hpp"
#include "session.hpp"
#include "world.hpp"

using namespace fake;

namespace {

class Parsed : public ::testing::Test {
protected:
    void SetUp() override {
        BuildWorld(host);
        ASSERT_TRUE(session.load(host.services));
    }
    Session::Out Run(const char *text, u32 rep = 2) { return session.run(text, CTX_FUNC, rep); }
    u16 TestExpr(const char *text) { return session.test(text, CTX_FUNC); }

    Host host;
    Session session;
};

TEST_F(Parsed, Values) {
    session.check({
        {"gl", 2, "-1"},
        {"guc + guc2", 2, "44"},
        {"gs.y", 2, "7"},
        {"gsp->c", 5, "'A'"},
        {"garr[2]", 2, "20"},
        {"2[garr]", 2, "20"},
        {"garr?\?(2?\?)", 2, "20"},  // a name ends where a three-character form starts
        {"*gp", 2, "0"},
        {"*(gp + 3)", 2, "30"},
        {"gq - gp", 2, "2"},
        {"gp - gq", 2, "-2"},
        {"(gl)", 1, "0xFFFFFFFF"},
        {"-gul", 1, "0xFFFFFFFF"},
        {"gd * 2", 8, "3.0000000000000000e+00"},
        {"(long)gd", 2, "1"},
        {"(unsigned char)300", 2, "44"},
        {"(short)70000", 2, "4464"},
        {"4294967295 / 2", 2, "2147483647"},
        {"0xFFFFFFFF > 0", 2, "1"},
        {"gstr", 6, "\"world\""},
        {"gbuf", 6, "\"hello\""},
        {"\"a\\tb\"", 6, "\"a\\tb\""},
        {"genum", 2, "2  /* green */"},
        {"gbits", 2, "-3"},
        {"(T)gl", 2, "-1"},
        {"0x2B:0x100", 9, "0x00000100"},
        {"loc", 2, "42"},
        {"EAX", 1, "0x12345678"},
        {"gls[999]", 5, "'x'"},
    }, CTX_FUNC);
}

// A string literal's value is the address of its characters, which the
// evaluator holds: '*' gives the first character, and what takes the literal
// as a pointer takes that address, never the characters (short literals
// included: the fuzzer's reproducers).
TEST_F(Parsed, StringLiteralStandsForTheAddressOfItsCharacters) {
    session.check({
        {"*\"abcdefgh\"", 5, "'a'"},
        {"*\")\\x01\"", 5, "')'"},
        {"!\"\"", 2, "0"},
        {"\"ab\" == \"c\"", 2, "0"},
    }, CTX_FUNC);
    for (const char *text : {"\"\" - \"\"", "\"abcd\" + 1", "(long)\"abcd\""})
        EXPECT_EQ(Run(text).evaluate, DBG_EVAL_OK) << text;
    // An address is no number to negate or complement, a literal's as any.
    for (const char *text : {"-\"\"", "~\"ab\""}) EXPECT_EQ(Run(text).evaluate, DBG_EVAL_UNSUPPORTED) << text;
    // In parentheses a literal keeps its characters and their end.
    for (const char *text : {"\"(x\"", "\"\"", "\"abc\""}) {
        Session::Out plain = Run(text, 6);
        Session::Out paren = Run(("(" + std::string(text) + ")").c_str(), 6);
        EXPECT_EQ(paren.evaluate, DBG_EVAL_OK) << text;
        EXPECT_EQ(paren.shown, plain.shown) << text;
    }
    Session::Out cast = Run("(long)\"abcd\"", 1);
    EXPECT_NE(cast.shown, "0x64636261");
    EXPECT_NE(cast.shown, "0x00000000");
}

TEST_F(Parsed, Texts) {
    EXPECT_EQ(Run("gs.y").text, "gs.y");
    EXPECT_EQ(Run("gsp->c").text, "gsp->c");
    EXPECT_EQ(Run("&gl").text, "&gl");
    EXPECT_EQ(Run("(T)gl").text, "(long)gl");
    // Plain char in a cast is unsigned: the text names the type it has.
    Session::Out c = Run("(char *)0x1000", 9);
    EXPECT_EQ(c.text, "(unsigned char*)0x1000");
    EXPECT_EQ(c.shown, "0x00001000");
}

TEST_F(Parsed, ConditionsAndErrors) {
    EXPECT_EQ(TestExpr("gl == -1"), DBG_TEST_TRUE);
    EXPECT_EQ(TestExpr("gs.x > 5"), DBG_TEST_FALSE);
    EXPECT_EQ(TestExpr("4294967295 > 0"), DBG_TEST_TRUE);
    EXPECT_EQ(TestExpr("1 / 0"), DBG_TEST_DIVIDE_BY_ZERO);
    EXPECT_EQ(Run("7 / 0").evaluate, DBG_EVAL_DIVIDE_BY_ZERO);
    EXPECT_EQ(Run("nosuch").validate, DBG_VALID_UNKNOWN_NAME);
    EXPECT_EQ(Run("gs.nomember").validate, DBG_VALID_NO_MEMBER);
    EXPECT_EQ(Run("*gvp").validate, DBG_VALID_BAD_TYPE);
}

TEST_F(Parsed, SideEffectsAreRefusedAndLeaveTheDebuggeeAlone) {
    for (const char *text : {"gl = 5", "gl += 1", "gl++", "--gl", "gl <<= 2", "gs.x = gl", "gl *= 2"}) {
        Session::Out o = Run(text);
        ASSERT_EQ(o.build, 0) << text;
        EXPECT_EQ(o.validate, DBG_VALID_UNSUPPORTED) << text;
        EXPECT_EQ(o.evaluate, DBG_EVAL_UNSUPPORTED) << text;
        EXPECT_EQ(TestExpr(text), DBG_TEST_UNSUPPORTED) << text;
    }
    EXPECT_EQ(host.writes, 0u);
    EXPECT_EQ(host.get32(A_GL), 0xFFFFFFFFu);
    EXPECT_EQ(host.get32(A_GS), 5u);
}

TEST_F(Parsed, UpdatesChangeWhatTheProgramThenSees) {
    Session::Out o = Run("gs.y");
    ASSERT_EQ(o.evaluate, DBG_EVAL_OK);
    EXPECT_EQ(session.update(CTX_FUNC, o.r, 2, "gl + 100"), DBG_UPDATE_OK);
    EXPECT_EQ(host.get32(A_GS + 8), 99u);
    EXPECT_EQ(Run("gs.y * 2").shown, "198");
    EXPECT_EQ(session.update(CTX_FUNC, o.r, 2, "gl = 1"), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(session.update(CTX_FUNC, o.r, 2, "(("), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(host.get32(A_GS + 8), 99u);
    Session::Out b = Run("gbuf");
    EXPECT_EQ(session.update(CTX_FUNC, b.r, 6, "\"ab\" \"c\""), DBG_UPDATE_OK);
    EXPECT_EQ(Run("gbuf", 6).shown, "\"abc\"");
}

TEST_F(Parsed, HostileTextFailsCleanly) {
    std::vector<std::string> texts = {
        "((((gl", "gl))))", "[", "gs.", "->", "garr[", "\"unterminated", "'",
        std::string(5000, 'a'), std::string(100000, '('), std::string(100000, '1'),
        std::string("gl\x01\xff\x80", 5), std::string("g\0l", 3),
    };
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "(";
    deep += "gl";
    for (int i = 0; i < 2000; ++i) deep += ")";
    texts.push_back(deep);
    std::string sum = "1";
    for (int i = 0; i < 20000; ++i) sum += "+1";
    texts.push_back(sum);
    for (const std::string &t : texts) {
        Session::Out o = Run(t.c_str());
        // Either no tree, or a tree the evaluator answers with a status.
        if (o.build == 0) {
            EXPECT_TRUE(o.evaluate == DBG_EVAL_OK || (o.evaluate >= 33 && o.evaluate <= 59)) << t.substr(0, 40);
        }
    }
    EXPECT_EQ(host.writes, 0u);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
