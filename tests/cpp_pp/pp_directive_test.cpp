// Directives, conditional compilation, #if evaluation, #line, #include and
// source files.
#include "fakefe.hpp"
#include "ppint.hpp"

#include <fstream>
#include <sys/stat.h>

using Directive = PP;

TEST_F(Directive, NullUnknownErrorAndPragma)
{
    start();
    auto v = lex("#\n# foo bar baz\n# +\n#error two   words /* c */ x\na\n#pragma pack(1)\n");
    EXPECT_EQ(ids(), (std::vector<int>{83, 83, 75}));
    EXPECT_EQ(fake::msgs[0].a, "foo");
    EXPECT_EQ(fake::msgs[1].a, "+");
    EXPECT_EQ(fake::msgs[2].a, "two   words   x");
    // The pragma's tokens stay for the token stream, which ends at its line end.
    EXPECT_EQ(join(v), "a pack ( 1 )");
    EXPECT_EQ(fake::calls.size(), 1u);
    EXPECT_EQ(fake::calls[0].rfind("pragma ", 0), 0u);
}

TEST_F(Directive, DigraphIntroducer)
{
    ppOptions.altWords = 1;
    start();
    auto v = lex("%%define A 1\nA %:\n");
    EXPECT_EQ(v.size(), 3u) << join(v);
    EXPECT_EQ(v[0].text, "1");
}

TEST_F(Directive, ConditionalGroups)
{
    start();
    struct { const char* text; const char* out; std::vector<int> msgs; } cases[] = {
        {"#if 1\na\n#else\nb\n#endif\n", "a", {}},
        {"#if 0\na\n#elif 2 > 1\nb\n#else\nc\n#endif\n", "b", {}},
        {"#if 0\n#if 1/0 junk\n#elif )\n#endif\na\n#else\nc\n#endif\n", "c", {}},
        {"#ifdef __FILE__\nx\n#endif\n#ifndef __FILE__\ny\n#endif\n", "x", {}},
        {"#ifdef\nx\n#endif\nz\n", "z", {20}},
        {"#if 0\n#else\n#elif 1\n#endif\nw\n", "w", {12}},
        {"#if 1\n#else\n#elif 1\n#endif\nw\n", "w", {12}},
        {"#if 1\nq\n#else junk\nr\n#endif\n", "q", {21}},
        {"#else\n#endif\n#elif 1\nk\n", "k", {13, 17, 12}},
        {"#if 1 +\nk\n#endif\n", "", {34}},
        {"#if 1\n#if 0\n", "", {19, 19}},
        {"#if 0\nz\n", "", {19}},
    };
    for (auto& c : cases) {
        ppInit(nullptr);
        fake::msgs.clear();
        EXPECT_EQ(join(lex(c.text)), c.out) << c.text;
        EXPECT_EQ(ids(), c.msgs) << c.text;
    }
}

// With conditional reports on, every conditional directive is reported,
// also those the skipping passes over: code, depth, and the lines of the
// start and end of what is reported.
TEST_F(Directive, ConditionalReports)
{
    ppOptions.msg[0] = 1;
    struct { const char* text; std::vector<std::string> calls; } cases[] = {
        {"#if 0\na\n#endif\n", {"cond 0 1 1-1", "cond 5 1 3-3"}},
        {"#if 0\na\n#elif 1\nb\n#endif\n",
         {"cond 0 1 1-1", "cond 3 1 3-3", "cond 6 1 3-3", "cond 5 1 5-5"}},
        {"#if 0\n#elif 0\n#else\n#endif\n",
         {"cond 0 1 1-1", "cond 3 1 2-2", "cond 6 1 2-2", "cond 4 1 3-3", "cond 5 1 4-4"}},
        {"#if 1\na\n#else\nb\n#endif\n", {"cond 0 1 1-1", "cond 4 1 3-3", "cond 5 1 5-5"}},
        {"#if 1\n#elif 1\n#else\n#endif\n",
         {"cond 0 1 1-1", "cond 3 1 2-2", "cond 6 1 2-2", "cond 4 1 3-3", "cond 5 1 4-4"}},
        // A nested chain in a skipped group: its #endif is reported with the
        // depth it had.
        {"#if 0\n#ifdef X\n#elif 2\n#else\n#endif\n#endif\n",
         {"cond 0 1 1-1", "cond 1 2 2-2", "cond 3 2 3-3", "cond 6 2 3-3", "cond 4 2 4-4",
          "cond 5 2 5-5", "cond 5 1 6-6"}},
        {"#define X\n#ifndef X\na\n#else\nb\n#endif\n",
         {"cond 2 1 2-2", "cond 4 1 4-4", "cond 5 1 6-6"}},
        {"#ifdef X\n#else\n#elif 1\n#endif\n",
         {"cond 1 1 1-1", "cond 4 1 2-2", "cond 3 1 3-3", "cond 5 1 4-4"}},
        // Chains left open at the end of input are closed there.
        {"#if 0\n#if 1\n", {"cond 0 1 1-1", "cond 0 2 2-2", "cond 5 2 2-2", "cond 5 1 2-2"}},
    };
    for (auto& c : cases) {
        ppInit(write("c.c", c.text).c_str());
        fake::calls.clear();
        drain();
        EXPECT_EQ(fake::calls, c.calls) << c.text;
    }
}

TEST_F(Directive, IfExpressions)
{
    start();
    lex("#define X 1\n#define ZERO 0\n");
    struct { const char* cond; bool value; std::vector<int> msgs; } cases[] = {
        {"1 ? 2 : 3 ? 4 : 5", true, {}},
        {"(0 ? 1 : 0 ? 2 : 3) == 3", true, {}},
        {"0 && (1/0)", false, {}},
        {"1 || (1/0)", true, {}},
        {"1/0 == 0x7FFFFFFF", true, {9}},
        {"1u/0 == 0xFFFFFFFF", true, {9}},
        {"-1 < 0u", false, {}},
        {"(0u < 1) - 2 < 0", false, {}},
        {"(-1 >> 40) == -1 && (1 << 32) == 0 && (-16 >> 2) == -4", true, {}},
        {"L'\\xFFFF' == 65535", true, {41}},
        {"defined X && defined(X) && !defined Y", true, {}},
        {"defined", false, {34}},
        {"defined(X", false, {34}},
        {"defined(1)", false, {34}},
        {"1, 2", false, {34}},
        {"1.5", false, {34}},
        {"\"s\"", false, {34}},
        {"undefined_name == 0 && ZERO == 0", true, {}},
        {"'\\377' == 255", true, {}},
        {"(2 + 3) * 4 % 7 == 6 && (7 & 3 | 8 ^ 1) == 11 && ~0 == -1", true, {}},
    };
    for (auto& c : cases) {
        fake::msgs.clear();
        std::string text = std::string("#if ") + c.cond + "\nT\n#else\nF\n#endif\n";
        EXPECT_EQ(join(lex(text.c_str())), c.value ? "T" : "F") << c.cond;
        EXPECT_EQ(ids(), c.msgs) << c.cond;
    }
    // Undefined names in a condition are reported only on request.
    fake::msgs.clear();
    ppOptions.msg[80] = 1;
    EXPECT_EQ(join(lex("#if nothere || 0 && also\nT\n#endif\n")), "");
    ASSERT_EQ(ids(), std::vector<int>{6});
    EXPECT_EQ(fake::msgs[0].a, "nothere");
    EXPECT_EQ(fake::msgs[0].b, "if");
    ppOptions.msg[80] = 0;
    // A condition nested deeper than the evaluator recurses is refused.
    fake::msgs.clear();
    std::string deep = "#if " + std::string(100000, '(') + "1" + std::string(100000, ')') +
                       "\nT\n#else\nF\n#endif\n";
    EXPECT_EQ(join(lex(deep.c_str())), "F");
    EXPECT_EQ(ids(), std::vector<int>{34});
    fake::msgs.clear();
    deep = "#if " + std::string(100000, '-') + "1\nT\n#endif\n";
    EXPECT_EQ(join(lex(deep.c_str())), "");
    EXPECT_EQ(ids(), std::vector<int>{34});
    // The evaluator entry on its own.
    ppInsertText("(3 << 2) - 1");
    lflags.directiveMode = 1;
    ppToken t;
    ppGetToken(&t);
    int32_t v = 0;
    int u = 1;
    EXPECT_EQ(ppCondExpr(&t, &v, &u), 1);
    EXPECT_EQ(v, 11);
    EXPECT_EQ(u, 0);
    lflags.directiveMode = 0;
}

TEST_F(Directive, LineDirective)
{
    start(write("l.c", "#line 0\na\n#line 32768\nb\n#line 65534\nc\n#line 65535\nd\n"
                       "#line 4294967296\ne\n#line 0x10 \"x.c\"\nf\n#line 20 L\"w\"\ng\n"
                       "#line 30 \"n.c\" junk\nh\n#line\ni\n").c_str());
    auto v = drain();
    ASSERT_EQ(v.size(), 9u) << join(v);
    std::vector<uint32_t> lines;
    for (auto& k : v)
        lines.push_back(k.at.line);
    EXPECT_EQ(lines, (std::vector<uint32_t>{2, 1, 32767, 1, 4, 6, 20, 30, 32}));
    EXPECT_EQ(ids(), (std::vector<int>{61, 62, 62, 62, 62, 57, 60, 21, 59}));
    EXPECT_EQ(v[7].at.file, 1u);
    ppName* fn = ppGetFn(1);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(std::string(fn->text, fn->length), "n.c");
    EXPECT_EQ(ppGetMaxFileNo(), 1);
}

TEST_F(Directive, LineNamesAreReused)
{
    start(write("r.c", "#line 5 \"a.c\"\nx\n#line 9 \"b.c\"\ny\n#line 1 \"a.c\"\nz\n").c_str());
    auto v = drain();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].at.file, v[2].at.file);
    EXPECT_NE(v[0].at.file, v[1].at.file);
    EXPECT_EQ(ppGetMaxFileNo(), 2);
}

// In text inserted with no primary file the first #line name has no file
// to alias; later names are found or added after it.
TEST_F(Directive, LineNamesWithoutAPrimaryFile)
{
    start();
    auto v = lex("#line 1 \"a\"\nx\n#line 2 \"b\"\ny\n#line 7 \"a\"\nz\n");
    ASSERT_EQ(v.size(), 3u) << join(v);
    std::vector<std::string> names;
    for (auto& k : v) {
        ppName* fn = ppGetFn(k.at.file);
        ASSERT_NE(fn, nullptr);
        names.emplace_back(fn->text, fn->length);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(v[2].at.line, 7u);
    EXPECT_EQ(ppGetMaxFileNo(), 1);
}

// A line limit left at zero numbers lines without folding.
TEST_F(Directive, ZeroLineLimitDoesNotFold)
{
    ppOptions.highestLine = 0;
    start(write("z.c", "#line 100000\na\n").c_str());
    auto v = drain();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].at.line, 100000u);
    EXPECT_TRUE(fake::msgs.empty());
}

TEST_F(Directive, LineWrapCallsPpLine)
{
    std::string text;
    for (int i = 0; i < 32766; ++i)
        text += "\n";
    text += "a\nb\n";
    start(write("w.c", text).c_str());
    auto v = drain();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].at.line, 32767u);
    EXPECT_EQ(v[1].at.line, 1u);
    ASSERT_EQ(fake::calls.size(), 1u);
    EXPECT_EQ(fake::calls[0], "line 0:32767:0 0:1:0");
}

TEST_F(Directive, IncludeCandidates)
{
    std::string a = write("a.h", "inside\n");
    start();
    lex("#include \"a.h\"\n#include <b.h>\n");
    EXPECT_TRUE(fake::msgs.empty());
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"user a.h", "system b.h"}));
    fake::offerPaths = true;
    fake::userPaths = {tmp + "/none.h"};
    lex("#include \"x.h\"\n");
    EXPECT_EQ(ids(), std::vector<int>{49});
    EXPECT_EQ(fake::msgs[0].a, "\"x.h\"");
    fake::msgs.clear();
    fake::calls.clear();
    fake::systemPaths = {tmp + "/none.h", a};
    auto v = lex("#define H <a.h>\n#include H\nafter");
    EXPECT_EQ(join(v), "inside after");
    EXPECT_EQ(fake::calls[0], "system a.h");
    EXPECT_TRUE(fake::msgs.empty());
    lex("#include\n#include 3\n");
    EXPECT_EQ(ids(), (std::vector<int>{45, 45}));
}

TEST_F(Directive, IncludeNestingAndOnce)
{
    std::string self = write("self.h", "s\n#include \"self.h\"\n");
    fake::offerPaths = true;
    fake::userPaths = {self};
    start();
    auto v = lex("#include \"self.h\"\n");
    EXPECT_EQ(v.size(), 254u);   // 256 frames: the start-up input, the text and 254 files
    EXPECT_EQ(ids(), std::vector<int>{47});
    EXPECT_EQ(fake::msgs[0].b, "256");
    ppTerm();
    ppOptions.includeOnce = 1;
    fake::msgs.clear();
    start();
    v = lex("#include \"self.h\"\n#include \"self.h\"\n");
    EXPECT_EQ(v.size(), 1u);
    EXPECT_TRUE(fake::msgs.empty());
}

TEST_F(Directive, SourceFileEdges)
{
    // CR LF line ends across the 8192-byte block size, and a missing final newline.
    std::string text;
    while (text.size() < 8190)
        text += "x\r\n";
    text += "y\r\nlast";
    start(write("crlf.c", text).c_str());
    auto v = drain();
    ASSERT_EQ(v.back().text, "last");
    EXPECT_EQ(v.back().at.line, static_cast<uint32_t>(v.size()));
    EXPECT_EQ(ids(), std::vector<int>{18});
    // "??" split at the block boundary is still a trigraph.
    std::string tri(8191, ' ');
    tri += "?\?=\n";
    fake::msgs.clear();
    ppInit(write("tri.c", tri).c_str());
    v = drain();
    EXPECT_TRUE(v.empty()) << join(v);
    EXPECT_TRUE(fake::msgs.empty());
    // An empty file reads as one empty line; message 14 only when enabled.
    ppOptions.msg[84] = 1;
    ppInit(write("empty.c", "").c_str());
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(ids(), std::vector<int>{14});
    fake::msgs.clear();
    ppInit((tmp + "/missing.c").c_str());
    EXPECT_EQ(ids(), std::vector<int>{25});
    EXPECT_EQ(fake::msgs[0].a, tmp + "/missing.c");
    EXPECT_EQ(fake::msgs[0].b, "");   // the kernel sets no error number
    EXPECT_TRUE(drain().empty());
}

TEST_F(Directive, FileQueries)
{
    std::string p = write("q.c", "a\n");
    start(p.c_str());
    EXPECT_EQ(ppGetMaxFileNo(), 0);
    EXPECT_EQ(ppGetFn(1), nullptr);
    EXPECT_EQ(ppGetTimeStamp(1), nullptr);
    ppFileInfo info;
    EXPECT_EQ(ppGetFileInfo(1, &info), -1);
    ASSERT_EQ(ppGetFileInfo(0, &info), 0);
    EXPECT_EQ(std::string(info.name.text, info.name.length), p);
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.timeStamp.length, 26u);
    // A file whose status cannot be read gets the fixed stamp.
    ppInit(nullptr);
    ppInsertText("#line 1 \"/nonexistent/f.c\"\n__TIMESTAMP__");
    auto v = drain();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].text, "\"Tue Jan  1  0:00:01 1991\"");
    EXPECT_EQ(v[0].str, std::string("Tue Jan  1  0:00:01 1991\0", 25));
}

TEST_F(Directive, PretokenizedFileNames)
{
    start();
    char* a = ppCreatePretokenizedFileName("dir\\sub\\f.h", 11);
    EXPECT_STREQ(a, "dir\\sub\\KLOV2PRE\\f.h");
    EXPECT_STREQ(ppCreatePretokenizedFileName("f.h", 3), "KLOV2PRE\\f.h");
    std::string n250(250, 'a'), n251(251, 'a');
    EXPECT_NE(ppCreatePretokenizedFileName(n250.c_str(), 250), nullptr);
    EXPECT_EQ(ppCreatePretokenizedFileName(n251.c_str(), 251), nullptr);
}

TEST_F(Directive, ExpansionAndListingTexts)
{
    ppOptions.expansion = 1;
    ppOptions.listing = 1;
    ppOptions.lineDirectives = 1;
    start(write("e.c", "#define M (1 + 2)\nint a = M;\n\nb;\n\n\n\nc;\n").c_str());
    ppGetEof();
    EXPECT_EQ(fake::exp, (std::vector<std::string>{"#line 2 \"" + tmp + "/e.c\"\n",
                                                   "int a = (1 + 2);\n", "\n", "b;\n",
                                                   "#line 8\n", "c;\n"}));
    EXPECT_EQ(fake::list.size(), 8u);
    EXPECT_EQ(fake::list[1], "int a = M;\n");
}

TEST_F(Directive, MarginsAndSequenceColumns)
{
    ppOptions.marginsOn = 1;
    ppOptions.leftMargin = 1;
    ppOptions.rightMargin = 72;
    ppOptions.sequenceOn = 1;
    ppOptions.sequenceLeft = 73;
    ppOptions.sequenceRight = 80;
    std::string l1 = "a" + std::string(70, ' ') + "b" + "SEQ00010" + "dropped";
    std::string l2 = "c\r\n";
    start(write("m.c", l1 + "\n" + l2 + "\n" + "d").c_str());
    auto v = drain();
    EXPECT_EQ(join(v), "a b c d");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1].at.column, 72u);
    EXPECT_EQ(v[2].at.line, 2u);
    EXPECT_EQ(v[3].at.line, 4u);
    // Columns 3 to 5 cut out of the middle of a line; a left margin of 2.
    ppOptions.marginsOn = 1;
    ppOptions.leftMargin = 2;
    ppOptions.rightMargin = 10;
    ppOptions.sequenceLeft = 4;
    ppOptions.sequenceRight = 6;
    ppInit(write("n.c", "xab***cd\n").c_str());
    EXPECT_EQ(join(drain()), "abcd");
}

TEST_F(Directive, EndSourceAndFileNameInDirectives)
{
    ppOptions.endSourceCallback = 1;
    start();
    lex("a");
    ppToken t;
    ppGetToken(&t);   // the end once more: the callback ran once
    ASSERT_EQ(fake::calls.size(), 1u);
    EXPECT_EQ(fake::calls[0].rfind("endsource ", 0), 0u);
    // Inside a directive __FILE__ is the name as written, its backslashes not
    // doubled, also when #line renamed a file of the file table.
    fake::calls.clear();
    lex("#line 3 \"a\\\\b.h\"\n#include __FILE__\n");
    ASSERT_EQ(fake::calls.size(), 3u);
    EXPECT_EQ(fake::calls[0].rfind("line ", 0), 0u);
    EXPECT_EQ(fake::calls[1], "user a\\\\b.h");   // the name as the #line wrote it
    EXPECT_EQ(fake::calls[2].rfind("endsource ", 0), 0u);   // the end of this input
    EXPECT_TRUE(fake::msgs.empty());
}

TEST_F(Directive, FileNameAfterLineInDirectives)
{
    start(write("f.c", "#line 1 \"new.h\"\n#include __FILE__\n").c_str());
    drain();
    ASSERT_EQ(fake::calls.size(), 2u);
    EXPECT_EQ(fake::calls[1], "user new.h");
}

TEST_F(Directive, ExpansionTextWithoutLineDirectivesAndWithComments)
{
    ppOptions.expansion = 1;
    ppOptions.keepComments = 1;
    start(write("k.c", "a /* c */ b\n\n\nc // d\n").c_str());
    ppGetEof();
    EXPECT_EQ(fake::exp, (std::vector<std::string>{"a /* c */ b\n", "\n", "\n", "c // d\n"}));
    // A kept comment over two lines gives two lines; the next line follows
    // without a directive.
    TearDown();
    SetUp();
    ppOptions.expansion = 1;
    ppOptions.keepComments = 1;
    ppOptions.lineDirectives = 1;
    start(write("k2.c", "a /* c\nd */ b\ne\n").c_str());
    ppGetEof();
    EXPECT_EQ(fake::exp, (std::vector<std::string>{"#line 1 \"" + tmp + "/k2.c\"\n", "a /* c\n",
                                                   "d */ b\n", "e\n"}));
}

TEST_F(Directive, ExpansionTextShowsIncludesOnRequest)
{
    std::string inc = write("i.h", "inner\n");
    std::string src = write("p.c", "#include \"i.h\"\nouter\n");
    fake::offerPaths = true;
    fake::userPaths = {inc};
    ppOptions.expansion = 1;
    start(src.c_str());
    ppGetEof();
    EXPECT_EQ(fake::exp, std::vector<std::string>{"outer\n"});
    fake::exp.clear();
    ppOptions.showUserIncludes = 1;
    ppInit(src.c_str());
    ppGetEof();
    EXPECT_EQ(fake::exp, (std::vector<std::string>{"inner\n", "outer\n"}));
}

TEST_F(Directive, LineMarkerNeedsTheDirectiveSwitch)
{
    start(write("lm.c", "# 12 \"x.c\"\na\n").c_str());
    auto v = drain();
    ASSERT_EQ(ids(), std::vector<int>{83});
    EXPECT_EQ(fake::msgs[0].a, "12");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].at.line, 2u);
    fake::msgs.clear();
    ppOptions.directiveSwitch = 1;
    ppInit(write("lm2.c", "# 12 \"x.c\"\na\n").c_str());
    v = drain();
    EXPECT_TRUE(fake::msgs.empty());
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].at.line, 12u);
    EXPECT_EQ(std::string(ppGetFn(v[0].at.file)->text), "x.c");
}

// Starting afresh within a test, directly or through the expansion helper,
// leaves no directory behind.
TEST_F(Directive, RestartsLeaveNoDirectory)
{
    struct stat st;
    std::string first = tmp;
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    SetUp();
    EXPECT_NE(stat(first.c_str(), &st), 0);
    std::string second = tmp;
    expansionOf("r.c", "x\n", 0, 0);
    EXPECT_NE(stat(second.c_str(), &st), 0);
}

// A #pragma line stays in the expansion text up to the tokens the front end
// echoed; a pragma consumed without an echo leaves no line; tokens left for
// the token stream follow the directive.
TEST_F(Directive, PragmaLinesInTheExpansionText)
{
    struct {
        int reads, echoAfter;
        const char* src;
        std::vector<std::string> exp;
    } cases[] = {
        {10, 0, "#pragma pack ( 4 )\nx\n", {"x\n"}},
        {10, 1, "#pragma pack ( 4 )\nx\n", {"#pragma pack\n", "x\n"}},
        {10, 3, "#pragma pack ( 4 )\nx\n", {"#pragma pack ( 4\n", "x\n"}},
        {1, 0, "#pragma pack ( 4 )\nx\n", {"#pragma ( 4 )\n", "x\n"}},
        {2, 1, "#pragma pack ( 4 )\nx\n", {"#pragma pack 4 )\n", "x\n"}},
        // The line is copied as read up to the echo point.
        {10, 3, " #  pragma\tpack(4) \nx\n", {" #  pragma\tpack(4\n", "x\n"}},
        {10, 2, "#\tpragma /* c */ pack\t(4)\nx\n", {"#\tpragma  pack\t(\n", "x\n"}},
        {1, 0, "# pragma\t\tpack\t(4) \nx\n", {"# pragma\t(4) \n", "x\n"}},
    };
    for (auto& c : cases) {
        SetUp();
        ppOptions.expansion = 1;
        fake::pragmaReads = c.reads;
        fake::pragmaEchoAfter = c.echoAfter;
        start(write("p.c", c.src).c_str());
        // Tokens left for the stream end with the pragma's end marker; the
        // scan then goes on to the end of input.
        ppGetEof();
        ppGetEof();
        EXPECT_EQ(fake::exp, c.exp) << c.reads << " " << c.echoAfter << " " << c.src;
        TearDown();
    }
}

// The expected lines with '@' standing for the test's directory.
static std::vector<std::string> inDir(std::vector<std::string> lines, const std::string& dir)
{
    for (std::string& w : lines)
        if (size_t at = w.find('@'); at != std::string::npos)
            w.replace(at, 1, dir);
    return lines;
}

// Null directives and #error lines of delivered groups stay in the expansion
// text; other directive lines and undelivered groups leave nothing there.
TEST_F(Directive, NullAndErrorLinesInTheExpansionText)
{
    struct {
        uint32_t lineDirectives;
        const char* src;
        std::vector<std::string> exp;
        std::vector<int> msgs;
    } cases[] = {
        {0, "#\nx\n", {"#\n", "x\n"}, {}},
        {0, "  # \t\nx\n", {"  # \t\n", "x\n"}, {}},
        {0, "#error\tbad  thing \r\nx\n", {"#error\tbad  thing \n", "x\n"}, {75}},
        {0, "#error a /* c */  b \"/*\" // d\nx\n", {"#error a   b \"/*\" \n", "x\n"}, {75}},
        {0, "#error bad  thing\nx\n", {"#error bad  thing\n", "x\n"}, {75}},
        {0, "# error\nx\n", {"# error\n", "x\n"}, {75}},
        {0, "#define A 1\n#undef A\nx\n", {"x\n"}, {}},
        {0, "#if 0\n#\n#error no\n#endif\nx\n", {"x\n"}, {}},
        // With line directives the kept line is the file's first written line.
        {1, "\n#\nx\n", {"#line 2 \"@/n.c\"\n", "#\n", "x\n"}, {}},
    };
    for (auto& c : cases) {
        SetUp();
        ppOptions.expansion = 1;
        ppOptions.lineDirectives = c.lineDirectives;
        start(write("n.c", c.src).c_str());
        ppGetEof();
        std::vector<std::string> want = inDir(c.exp, tmp);
        EXPECT_EQ(fake::exp, want) << c.src;
        EXPECT_EQ(ids(), c.msgs) << c.src;
        TearDown();
    }
}

// The expansion text keeps the source's own spacing: tabs, runs of blanks
// and trailing blanks as written; a removed comment leaves nothing, or one
// blank with that option; a comment or an invocation that spans lines
// leaves one output line.
TEST_F(Directive, ExpansionTextKeepsSourceSpacing)
{
    struct {
        uint32_t commentBlank;
        const char* src;
        std::vector<std::string> exp;
    } cases[] = {
        {0, "a\t=  b;   \n", {"a\t=  b;   \n"}},
        {0, "\tx  y \n\nz\n", {"\tx  y \n", "\n", "z\n"}},
        {0, "a/**/b\n", {"ab\n"}},
        {1, "a/**/b\n", {"a b\n"}},
        {0, "a /* c */ b // d\n", {"a  b \n"}},
        {1, "a /* c */ b\n", {"a   b\n"}},
        {0, "  x /* c\n d */ y\nq\n", {"  x  y\n", "q\n"}},
        {0, "#define F(a,b) a+b\nF(1,\n2) y\nz\n", {"1+2 y\n", "z\n"}},
        {0, "#define M(x) x\nM (q)  r\n", {"q  r\n"}},
        // The text before a macro name stays; the expansion's first token
        // adds no blanks of its own.
        {0, "#define E\nE x E\n", {" x \n"}},
        {0, "#define F(a) a\n\tF( 2 )\tF\n+ 1\n", {"\t2\tF\n", "+ 1\n"}},
        {0, "#define M 1\na ..  . M\n", {"a ..  . 1\n"}},
        // The token after a function-like name that is not invoked keeps
        // the text before it.
        {0, "#define F(a) a\nF\tx  F /* c */ y\n", {"F\tx  F  y\n"}},
        {1, "#define F(a) a\nF/**/-\n", {"F -\n"}},
        {0, "#define F(a) a\nF\n\tx\n", {"F\n", "\tx\n"}},
        {0, "#define F(a) a\n  F\n\n(2) y\n", {"  2 y\n"}},
        {0, "#define F(a) a\nF\n\n  x\n", {"F\n", "\n", "  x\n"}},
        // A literal closed at its line end: as read in the source; from an
        // expansion without its closing quote unless removed comments are
        // blanks.
        {0, "a 'x\n#define S \"q\nS\n", {"a 'x\n", "\"q\n"}},
        {1, "#define S \"q\nS\n", {"\"q\"\n"}},
        // Directive lines leave nothing; the blank line is written as read.
        {0, "a\n#define X 1\n  \nX\n", {"a\n", "  \n", "1\n"}},
    };
    for (auto& c : cases) {
        SetUp();
        ppOptions.expansion = 1;
        ppOptions.removedCommentBlank = c.commentBlank;
        start(write("s.c", c.src).c_str());
        ppGetEof();
        EXPECT_EQ(fake::exp, c.exp) << c.commentBlank << " " << c.src;
        TearDown();
    }
}

// With line directives or the listing, an invocation that ends on a later
// line puts its expansion on the line where it ends.
TEST_F(Directive, InvocationOverLinesKeepsLaterLines)
{
    struct {
        uint32_t lineDirectives, listing;
        const char* src;
        std::vector<std::string> exp;
    } cases[] = {
        {1, 0, "#define F(a,b) a+b\nF(1,\n2) y\nz\n", {"#line 3 \"@/v.c\"\n", "1+2 y\n", "z\n"}},
        {1, 0, "#define F(a,b) a+b\nx F(1,\n2) y\nz\n",
         {"#line 2 \"@/v.c\"\n", "x \n", "1+2 y\n", "z\n"}},
        {0, 1, "#define F(a,b) a+b\nF(1,\n2) y\nz\n", {"\n", "1+2 y\n", "z\n"}},
        {0, 0, "#define F(a,b) a+b\nF(1,\n2) y\nz\n", {"1+2 y\n", "z\n"}},
        // Not invoked: the name keeps its line.
        {1, 0, "#define F(a,b) a+b\nF\n\n  x\n",
         {"#line 2 \"@/v.c\"\n", "F\n", "\n", "  x\n"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(expansionOf("v.c", c.src, c.lineDirectives, c.listing), c.exp) << c.src;
}

// Each expansion line is handed over after the listing line of its source
// line, and the listing lines without expansion text come in reading order.
TEST_F(Directive, ListingLineComesBeforeItsExpansionLine)
{
    struct {
        uint32_t lineDirectives;
        const char* src;
        std::vector<std::string> texts;
    } cases[] = {
        {1, "#define M 1\nM;\n\nb;\n",
         {"L #define M 1\n", "L M;\n", "E #line 2 \"@/o.c\"\n", "E 1;\n", "L \n", "L b;\n",
          "E \n", "E b;\n"}},
        {0, "a\n\nb\n", {"L a\n", "E a\n", "L \n", "E \n", "L b\n", "E b\n"}},
        {0, "#define F(a,b) a+b\nF(1,\n2) y\nz\n",
         {"L #define F(a,b) a+b\n", "L F(1,\n", "E \n", "L 2) y\n", "E 1+2 y\n", "L z\n",
          "E z\n"}},
        {0, "/* x\ny */ a\nb\n",
         {"L /* x\n", "L y */ a\n", "E  a\n", "L b\n", "E b\n"}},
        // A spliced line is listed as two lines, each before its expansion.
        {0, "a \\\n b;\nc\n",
         {"L a \\\n", "E a \\\n", "L  b;\n", "E  b;\n", "L c\n", "E c\n"}},
    };
    for (auto& c : cases) {
        SetUp();
        ppOptions.expansion = 1;
        ppOptions.listing = 1;
        ppOptions.lineDirectives = c.lineDirectives;
        start(write("o.c", c.src).c_str());
        ppGetEof();
        EXPECT_EQ(fake::texts, inDir(c.texts, tmp)) << c.src;
        TearDown();
    }
}

// A long line of the expansion text (a large expansion) grows its text a
// bounded number of times, not once per few hundred bytes.
TEST_F(Directive, LongExpansionLineGrowsGeometrically)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
#endif
    ppOptions.expansion = 1;
    start(write("g.c", "#define A x x x x x x x x x x\n#define B A A A A A A A A A A\n"
                       "#define C B B B B B B B B B B\n#define D C C C C C C C C C C\n"
                       "#define E D D D D D D D D D D\nE\n").c_str());
    unsigned before = fake::reallocs;
    ppGetEof();
    EXPECT_LT(fake::reallocs - before, 100u);
    ASSERT_EQ(fake::exp.size(), 1u);
    EXPECT_EQ(fake::exp[0].size(), 200000u);
}

// With line directives or the listing the expansion text keeps the splices
// as read, so that its lines stay the source's lines; otherwise they are
// dropped.
TEST_F(Directive, SplicesInTheExpansionText)
{
    struct {
        uint32_t lineDirectives, listing;
        const char* src;
        std::vector<std::string> exp;
    } cases[] = {
        {1, 0, "a \\\n b;\nc;\n", {"#line 1 \"@/s.c\"\n", "a \\\n", " b;\n", "c;\n"}},
        {0, 1, "ab\\  \ncd = 1;\n", {"ab\\  \n", "cd = 1;\n"}},
        {0, 1, "x\t\\\r\n\ty\n", {"x\t\\\r\n", "\ty\n"}},
        {0, 0, "a \\\n b;\nab\\\ncd\n", {"a  b;\n", "abcd\n"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(expansionOf("s.c", c.src, c.lineDirectives, c.listing), c.exp) << c.src;
}
