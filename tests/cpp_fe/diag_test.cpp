// Numbered messages: severities, counters, the error limit, saved errors,
// texts from the message file and the preprocessor's messages.
#include "fixture.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"
#include "base/msgtext.hpp"
#include "base/options.hpp"
#include "base/sysserv.hpp"
#include "cxxcurs.hpp"

#include <cpppp.hpp>

#include <cstring>

namespace {

class Diag : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
        ResetExprGlobals();
        ResetSavedErrors();
        runningErrorCount = 0;
    }
    void start(const char* text)
    {
        ppInsertText(text);
        Cursor.Clear();
        Cursor.insertBefore(TKsemicolon, nullptr, 0);
        Cursor.advance();
    }
};

TEST_F(Diag, SeveritiesByNumber)
{
    struct Case {
        int number, severity;
    } cases[] = {{3096, 16}, {3379, 16}, {3088, 12}, {3476, 12}, {3000, 4},  {3145, 4},
                 {3146, 4},  {3147, 4},  {3475, 4},  {3002, 0},  {3434, 0},  {3457, 0},
                 {3473, 0},  {3003, 8},  {3090, 8},  {3474, 8},  {3148, 8},  {3433, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(MessageSeverity(c.number), c.severity) << c.number;
}

TEST_F(Diag, LineCarriesLabelTextAndInsertsAndColumn)
{
    error(3090, 0, 1, 4, "a", "b", nullptr);
    ASSERT_EQ(bridge::reported.size(), 1u);
    EXPECT_EQ(bridge::reported[0].line, "L8 3090:a|b|");
    EXPECT_EQ(bridge::reported[0].severity, 8);
    EXPECT_EQ(bridge::reported[0].column, 5);
    // Without a line the column is unknown.
    error(3090, 0, 0, 4, nullptr, "x", nullptr);
    EXPECT_EQ(bridge::reported[1].line, "L8 3090:|x|");
    EXPECT_EQ(bridge::reported[1].column, 0);
}

TEST_F(Diag, LineCarriesAtMostFiveHundredCharactersOfTheText)
{
    // The echoed text is "3090:" and the inserts; only its first 500
    // characters reach the line, whatever the line format allows.
    for (size_t n : {size_t(400), size_t(495), size_t(1000), size_t(5000)}) {
        std::string insert(n, 'a');
        error(3090, 0, 1, 0, insert.c_str(), nullptr, nullptr);
        std::string text = ("3090:" + insert + "||").substr(0, 500);
        EXPECT_EQ(bridge::reported.back().line, "L8 " + text) << n;
    }
}

TEST_F(Diag, CountersAndCodeGeneration)
{
    error(3002, 0, 1, nullptr, nullptr, nullptr);   // 0
    EXPECT_EQ(infoMsgCount, 1);
    EXPECT_EQ(globStruct.generateCode, 1);
    EXPECT_EQ(bridge::reported.size(), 1u);
    error(3003, 0, 1, nullptr, nullptr, nullptr);   // 8
    EXPECT_EQ(errorMsgCount, 1);
    EXPECT_EQ(globStruct.generateCode, 1);
    int severe = severeMsgCount;
    error(3088, 0, 1, nullptr, nullptr, nullptr);   // 12
    EXPECT_EQ(severeMsgCount, severe + 1);
    EXPECT_EQ(globStruct.generateCode, 0);
    EXPECT_EQ(globStruct.severeErrorSeen, 1);
    EXPECT_EQ(globStruct.maxSeverity, 12);
    globStruct.generateCode = 1;
    error(3003, 0, 1, nullptr, nullptr, nullptr);   // the maximum does not rise
    EXPECT_EQ(globStruct.generateCode, 1);
    error(3000, 0, 1, nullptr, nullptr, nullptr);   // 4
    EXPECT_EQ(warningMsgCount, 1);
    EXPECT_EQ(totalMsgCount, 5);
    EXPECT_EQ(bridge::reported[3].line.substr(0, 3), "L8 ");
    EXPECT_EQ(bridge::reported[4].line.substr(0, 3), "L4 ");
}

TEST_F(Diag, SeveritySixteenThrows)
{
    int fatal = fatalMsgCount;
    EXPECT_THROW(error(3096, 0, 1, "-", "-", "x"), int);
    EXPECT_EQ(fatalMsgCount, fatal + 1);
    EXPECT_EQ(bridge::reported.back().line, "L16 3096:-|-|x");
}

TEST_F(Diag, TheThousandthErrorEndsTheExpression)
{
    for (int i = 0; i < 999; ++i)
        error(3003, 0, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(runningErrorCount, 999);
    EXPECT_THROW(error(3003, 0, 1, nullptr, nullptr, nullptr), int);
    EXPECT_EQ(ReportedNumbers().back(), 3379);
    // The count starts again; the limit message itself is its first.
    EXPECT_EQ(runningErrorCount, 1);
    // Warnings do not count towards the limit.
    error(3000, 0, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(runningErrorCount, 1);
}

TEST_F(Diag, InternalNamesReachTheMessageReadable)
{
    error(3090, 0, 1, "__pl", "__nw", "__cm");
    EXPECT_EQ(bridge::reported.back().line, "L8 3090:operator+|operator new|operator,");
}

TEST_F(Diag, SavedErrorsKeepTheFurthestOne)
{
    start("a b c");
    SaveError(3101, "first", nullptr, nullptr);
    SaveError(3102, "second", nullptr, nullptr);   // same token: replaces
    EXPECT_EQ(SavedErrorNumber(), 3102);
    Cursor.advance();
    Cursor.advance();
    SaveError(3103, "third", nullptr, nullptr);
    Cursor.setCurrent(Cursor.current()->prev);
    SaveError(3104, "behind", nullptr, nullptr);   // earlier token: ignored
    EXPECT_EQ(SavedErrorNumber(), 3103);
    PutSavedError();
    ASSERT_EQ(bridge::reported.size(), 1u);
    // The first null insert receives the spelling of the saved token.
    EXPECT_EQ(bridge::reported[0].line, "L8 3103:third|c|");
    Token* c = Cursor.current()->next;
    EXPECT_EQ(bridge::reported[0].column, c->column + 1);
    EXPECT_EQ(SavedErrorNumber(), 0);
    PutSavedError();
    EXPECT_EQ(bridge::reported.size(), 1u);
}

TEST_F(Diag, SavedErrorWithATextId)
{
    start("x");
    SaveThisError(3090, 3002, nullptr, nullptr);
    PutSavedError();
    EXPECT_EQ(bridge::reported.back().line, "L8 3090:<expr>|x|");
}

TEST_F(Diag, SavedErrorStack)
{
    start("a");
    SaveError(3101, "outer", nullptr, nullptr);
    PushSavedError();
    EXPECT_EQ(SavedErrorNumber(), 0);
    SaveError(3102, "inner", nullptr, nullptr);
    PopSavedError();
    EXPECT_EQ(SavedErrorNumber(), 3101);
    PopSavedError();
    EXPECT_EQ(SavedErrorNumber(), 0);
    FlushSavedError();
    EXPECT_EQ(SavedErrorCursor(), nullptr);
}

TEST_F(Diag, TextsComeFromTheMessageFile)
{
    EXPECT_STREQ(Text(3017), "<end>");
    EXPECT_STREQ(Text(3003), "T3003");
    EXPECT_EQ(Text(3003), Text(3003));   // cached
    // The escape for a new line becomes one.
    EXPECT_STREQ(Text(3020), "T3020\n");
    EXPECT_THROW(Text(3131), int);
    char* m = RetrieveMessage(MSG_DIAGNOSTIC, 3005, "x", nullptr, "z");
    EXPECT_STREQ(m, "3005:x||z");
    feDelete(m);
}

// A diagnostic the file lacks reaches the caller as its number and inserts,
// with the system's reason; nothing goes to the process's own streams.
TEST_F(Diag, MissingMessageNamesItsNumberAndInsertsAndCarriesOn)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    char* m = RetrieveMessage(MSG_DIAGNOSTIC, 2999, "a", nullptr, "c");
    char* bare = RetrieveMessage(MSG_DIAGNOSTIC, 2998, nullptr, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(m, nullptr);
    std::string text(m);
    EXPECT_NE(text.find("cannot be found"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind("Message 2999")), "Message 2999: a, c");
    EXPECT_EQ(std::string(bare).substr(std::string(bare).rfind("Message 2998")), "Message 2998");
    feDelete(m);
    feDelete(bare);
}

TEST_F(Diag, PreprocessorMessagesAreTranslated)
{
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"#elif 1\n", "L8 3032:elif||"},
        {"#else\n", "L8 3032:else||"},
        {"#endif\n", "L8 3032:endif||"},
        {"$", nullptr},
    };
    for (const Case& c : cases) {
        bridge::reported.clear();
        start(c.text);
        for (int i = 0; i < 20 && Cursor.value() != TKeof; ++i)
            Cursor.advance();
        if (c.line) {
            ASSERT_FALSE(bridge::reported.empty()) << c.text;
            EXPECT_EQ(bridge::reported[0].line, c.line) << c.text;
        }
    }
}

TEST_F(Diag, PreprocessorInsertsByKind)
{
    ppCoords at = {0, 1, 3, 1, 0, 0};
    char ch = 'A';
    ppError(32, &at, &ch, nullptr);
    EXPECT_EQ(bridge::reported.back().line, "L8 3104:A|0x41|");
    EXPECT_EQ(bridge::reported.back().column, 3);
    ppName f = {1, "f"};
    uint32_t n = 256;
    ppError(47, &at, &f, &n);
    EXPECT_EQ(bridge::reported.back().line, "L12 3256:f|256|");
    ppName a = {3, "abc"};
    ppError(1, &at, &a, nullptr);
    EXPECT_EQ(bridge::reported.back().line, "L0 3132:||");
    ppError(2, &at, &a, nullptr);
    EXPECT_EQ(bridge::reported.back().line, "L4 3147:4||");
    ppName m = {3, "mod"}, fn = {4, "func"};
    EXPECT_THROW(ppError(53, &at, &m, &fn), int);
    EXPECT_EQ(ReportedNumbers().back(), 3096);
    // An entry that the preprocessor never uses is an internal error.
    EXPECT_THROW(ppError(4, &at, nullptr, nullptr), int);
}

TEST_F(Diag, PreprocessorMessageWithoutCoordinatesTakesTheCurrentPosition)
{
    start("  a");
    ppError(3, nullptr, nullptr, nullptr);
    EXPECT_EQ(ReportedNumbers().back(), 3216);
}

TEST_F(Diag, OnlyTheFirstLineDirectiveIsReported)
{
    Options.optLineWarning = 1;
    ppCoords at = {0, 3, 2, 3, 0, 0};
    ppLine(&at, &at);
    ppLine(&at, &at);
    Options.optLineWarning = 0;
    EXPECT_EQ(ReportedNumbers(), std::vector<int>{3340});
    EXPECT_EQ(bridge::reported[0].column, 2);
}

} // namespace
