// Pretokenized header files written while a header is read, and read back.
#include "fakefe.hpp"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

using Pretok = PP;

static const char kHeader[] =
    "#define SQ(x) ((x) * (x))\n"
    "#define NAME \"n\\\\a\"\n"
    "#if defined(SQ) && 1\n"
    "int a = SQ(2) + 'c' + 1.5;   /* comment */\n"
    "#else\n"
    "never;\n"
    "#endif\n"
    "\n\n"
    "x ..5 NAME L\"w\" \\\n"
    "   after_splice\n";

static std::string slurp(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

static void sameTime(const std::string& from, const std::string& to)
{
    struct stat st;
    ASSERT_EQ(stat(from.c_str(), &st), 0);
    struct timespec t[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, to.c_str(), t, 0), 0);
}

struct Stream {
    std::vector<std::string> items;
    bool operator==(const Stream& o) const { return items == o.items; }
};

static Stream stream(const std::vector<Tk>& v)
{
    Stream s;
    for (auto& k : v)
        s.items.push_back(std::to_string(k.value) + " " + k.text + " @" + std::to_string(k.at.line));
    return s;
}

class PretokFiles : public Pretok {
protected:
    std::string src, pre;
    void SetUp() override
    {
        Pretok::SetUp();
        src = write("h.h", kHeader);
        pre = tmp + "/KLOV2PRE/h.h";
        fake::offerPaths = true;
        fake::userPaths = {tmp + "\\h.h"};
    }
    std::vector<Tk> run()
    {
        ppTerm();
        ppInit(nullptr);
        return lex("#include \"h.h\"\nend");
    }
};

TEST_F(PretokFiles, WrittenThenReadBack)
{
    auto direct = run();
    ppOptions.writePretokenized = 1;
    auto writing = run();
    EXPECT_EQ(stream(direct).items, stream(writing).items);
    std::string bytes = slurp(pre);
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xCC\xCC\xCC\xCC\x00\x01\x01\x00", 8));
    EXPECT_EQ(static_cast<uint8_t>(bytes.back()), 76);   // complete, with a zero option word
    ppOptions.writePretokenized = 0;
    ppOptions.usePretokenized = 1;
    fake::msgs.clear();
    auto read = run();
    EXPECT_EQ(stream(direct).items, stream(read).items);
    ppFileInfo info;
    ASSERT_EQ(ppGetFileInfo(0, &info), 0);
    EXPECT_GT(info.pretokName.length, 0u);
    EXPECT_TRUE(fake::msgs.empty());
}

TEST_F(PretokFiles, BadOrStaleFilesAreNotUsed)
{
    auto direct = run();
    mkdir((tmp + "/KLOV2PRE").c_str(), 0755);
    ppOptions.usePretokenized = 1;
    const std::string bad[] = {
        std::string("\xCD\xCC\xCC\xCC\x00\x01\x01\x00\0\0\0\0\x4C", 13),   // magic
        std::string("\xCC\xCC\xCC\xCC\x01\x01\x01\x00\0\0\0\0\x4C", 13),   // version 65793
        std::string("\xCC\xCC\xCC\xCC\x00\x01\x01\x00\0\0\0\0", 12),       // header only
    };
    for (const std::string& b : bad) {
        std::ofstream(pre, std::ios::binary) << b;
        sameTime(src, pre);
        fake::msgs.clear();
        EXPECT_EQ(stream(run()).items, stream(direct).items);
        EXPECT_TRUE(fake::msgs.empty());
    }
    // Stale: a valid file whose time differs from the source's.
    std::ofstream(pre, std::ios::binary) << std::string("\xCC\xCC\xCC\xCC\x00\x01\x01\x00\0\0\0\0\x4C", 13);
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, pre.c_str(), old, 0);
    EXPECT_EQ(stream(run()).items, stream(direct).items);
}

TEST_F(PretokFiles, DamagedFilesAreReportedAndEnd)
{
    ppOptions.writePretokenized = 1;
    run();
    std::string good = slurp(pre);
    ppOptions.writePretokenized = 0;
    ppOptions.usePretokenized = 1;
    std::vector<std::string> damaged = {
        good.substr(0, good.size() / 2),                                   // truncated
        good.substr(0, 12) + std::string("\x0C\xFF\xFF\xFF\x7F\x4C", 6),   // unknown string offset
        good.substr(0, 12) + std::string("\x5E\xFF\xFF\xFF\xFF", 5),       // string past the end
        good.substr(0, 12) + std::string("\x7E\x4C", 2),                   // unknown record
        good.substr(0, 12) + std::string("\x40\x00\x00\x00\x00\x05\x4C", 7),
    };
    for (const std::string& d : damaged) {
        std::ofstream(pre, std::ios::binary) << d;
        sameTime(src, pre);
        fake::msgs.clear();
        auto v = run();
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back().text, "end");
        EXPECT_EQ(count(26), 1) << d.size();
    }
}

// A header left before its end (a restart) leaves no file behind.
TEST_F(PretokFiles, HeaderLeftBeforeItsEndWritesNoFile)
{
    ppOptions.writePretokenized = 1;
    ppTerm();
    ppInit(nullptr);
    ppInsertText("#include \"h.h\"\n");
    ppToken t;
    ppGetToken(&t);
    ppInit(nullptr);
    struct stat st;
    EXPECT_NE(stat(pre.c_str(), &st), 0);
    run();
    EXPECT_EQ(stat(pre.c_str(), &st), 0);
}

// ---------------------------------------------------------------- records

// One record of a pretokenized file, as the format lays it out.
struct Rec {
    uint8_t code;         // without the blank bit
    size_t at;            // offset of the code byte
    size_t skipAt = 0;    // offset of the skip distance of a conditional, or 0
    std::string text;     // string definitions: the bytes
};

static uint32_t rd32(const std::string& b, size_t at)
{
    if (at + 4 > b.size())
        throw std::runtime_error("past the end");
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// Walks the records after the header; throws on a layout the writer must
// not produce.
class Walker {
public:
    explicit Walker(const std::string& b) : b(b) {}
    std::vector<Rec> recs;
    void run()
    {
        pos = 12;
        for (;;) {
            uint8_t k = code();
            if (k == 76)
                return;
            record(k);
        }
    }

private:
    const std::string& b;
    size_t pos = 0;
    uint8_t at(size_t i)
    {
        if (i >= b.size())
            throw std::runtime_error("past the end");
        return static_cast<uint8_t>(b[i]);
    }
    // Reads one code byte with its string definitions and line records.
    uint8_t code()
    {
        for (;;) {
            Rec r;
            r.at = pos;
            r.code = at(pos++) & 0x7F;
            if (r.code == 94) {
                uint32_t n = rd32(b, pos);
                r.text = b.substr(pos + 4, n);
                pos += 8 + n;
                recs.push_back(r);
                continue;
            }
            if (r.code == 95) {
                pos += 4;
                recs.push_back(r);
                continue;
            }
            recs.push_back(r);
            return r.code;
        }
    }
    void tokenBody(uint8_t k)
    {
        if (k == 12 || k == 83 || k == 84) {
            pos += 4;
        } else if ((k >= 62 && k <= 65) || k == 68 || k == 69) {
            pos += 4;
            uint8_t t = at(pos++);
            static const int size[18] = {0, -1, -1, 2, -1, 1, 1, 2, 2, 4, 4, 4, 4, 8, 8, 4, 8, 16};
            if (t > 17 || size[t] < 0)
                throw std::runtime_error("value type");
            pos += static_cast<size_t>(size[t]);
        } else if (k >= 66 && k <= 71) {
            pos += 8;
        } else if (k >= 85) {
            throw std::runtime_error("kind");
        }
    }
    void lineTokens()
    {
        for (uint8_t k; (k = code()) != 82;)
            tokenBody(k);
    }
    void skip()
    {
        recs.back().skipAt = pos;
        pos += 4;
    }
    void record(uint8_t k)
    {
        size_t me = recs.size() - 1;
        switch (k) {
        case 0: case 3:
            lineTokens();
            recs[me].skipAt = pos;
            pos += 4;
            break;
        case 1: case 2:
            if (code() != 12)
                throw std::runtime_error("ifdef name");
            tokenBody(12);
            recs[me].skipAt = pos;
            pos += 4;
            break;
        case 4:
            skip();
            break;
        case 7:
            pos += 4 + rd32(b, pos);
            break;
        case 8:
            if (code() != 12)
                throw std::runtime_error("undef name");
            tokenBody(12);
            break;
        case 9: {
            if (code() != 12)
                throw std::runtime_error("define name");
            tokenBody(12);
            uint8_t c = code();
            if (c == 85) {
                while ((c = code()) == 12)
                    pos += 8;
                if (c != 55)
                    throw std::runtime_error("parameter list");
                c = code();
            }
            for (; c != 89; c = code()) {
                if (c == 85)
                    pos += 4;
                else if (c == 87)
                    pos += 1;
                else if (c != 86 && c != 88)
                    tokenBody(c);
            }
            break;
        }
        case 6: case 10: case 11:
            lineTokens();
            break;
        default:
            tokenBody(k);
        }
    }
};

static std::vector<int> conditionalCodes(const std::vector<Rec>& recs)
{
    std::vector<int> v;
    for (const Rec& r : recs)
        if (r.code <= 5)
            v.push_back(r.code);
    return v;
}

class PretokConditionals : public Pretok {
protected:
    std::string src, pre;
    void header(const std::string& text)
    {
        src = write("c.h", text);
        pre = tmp + "/KLOV2PRE/c.h";
        fake::offerPaths = true;
        fake::userPaths = {tmp + "\\c.h"};
    }
    // Preprocesses the header after the given definitions; the tokens with
    // the messages and callbacks they caused.
    std::vector<std::string> run(const std::string& defs)
    {
        ppTerm();
        ppInit(nullptr);
        fake::msgs.clear();
        fake::calls.clear();
        std::string text = defs + "#include \"c.h\"\nend";
        std::vector<std::string> out;
        for (const Tk& k : lex(text.c_str()))
            out.push_back(std::to_string(k.value) + " " + k.text + " @" + std::to_string(k.at.line));
        for (const Msg& m : fake::msgs)
            out.push_back("msg " + std::to_string(m.id) + " " + m.a);
        // A pretokenized file keeps lines, not columns.
        for (const std::string& c : fake::calls)
            if (c.rfind("pragma", 0) == 0)
                out.push_back(c.substr(0, c.rfind(':')));
            else if (c.rfind("defined", 0) == 0 || c.rfind("undefed", 0) == 0)
                out.push_back(c);
        return out;
    }
    std::vector<Rec> writeFile(const std::string& defs)
    {
        ppOptions.writePretokenized = 1;
        ppOptions.usePretokenized = 0;
        run(defs);
        ppOptions.writePretokenized = 0;
        std::string bytes = slurp(pre);
        Walker w(bytes);
        EXPECT_NO_THROW(w.run());
        // Every skip distance is filled in and lands on the next record of
        // its chain.
        for (const Rec& r : w.recs) {
            if (!r.skipAt)
                continue;
            uint32_t d = rd32(bytes, r.skipAt);
            EXPECT_NE(d, 0xBBBBBBBBu);
            size_t target = r.skipAt + 4 + d;
            const Rec* next = nullptr;
            for (const Rec& q : w.recs)
                if (q.at >= target && q.code != 94 && q.code != 95) {
                    EXPECT_TRUE(q.at == target || (next == nullptr && target <= q.at))
                        << "distance into a record";
                    next = &q;
                    break;
                }
            bool boundary = false;
            for (const Rec& q : w.recs)
                boundary |= q.at == target;
            EXPECT_TRUE(boundary) << "skip distance " << d << " at " << r.skipAt;
            EXPECT_NE(next, nullptr);
            if (next) {
                EXPECT_TRUE(next->code == 3 || next->code == 4 || next->code == 5) << int(next->code);
            }
        }
        return w.recs;
    }
    // Preprocessing with the file read back gives what preprocessing the
    // text gives, for each set of definitions.
    void replaysLikeText(const std::vector<std::string>& defsList)
    {
        for (const std::string& defs : defsList) {
            ppOptions.usePretokenized = 0;
            auto direct = run(defs);
            ppOptions.usePretokenized = 1;
            auto read = run(defs);
            ppOptions.usePretokenized = 0;
            ppFileInfo info;
            ASSERT_EQ(ppGetFileInfo(0, &info), 0);
            EXPECT_GT(info.pretokName.length, 0u) << "the file was not read";
            EXPECT_EQ(direct, read) << "definitions: " << defs;
        }
    }
};

TEST_F(PretokConditionals, ConstantChainsLeaveOnlyTheChosenGroup)
{
    header("#if 1\nyes\n#else\nno\n#endif\n"
           "#if 0\nno2\n#elif 2 > 1\nyes2\n#else\nno3\n#endif\n"
           "#if (3 - 3)\nno4\n#endif\n");
    auto recs = writeFile("");
    EXPECT_TRUE(conditionalCodes(recs).empty());
    for (const Rec& r : recs)
        EXPECT_TRUE(r.text.rfind("no", 0) != 0) << r.text;
    replaysLikeText({""});
}

TEST_F(PretokConditionals, MacroChainsAreWrittenWholeAndReplayed)
{
    header("#ifdef FLAG\non\n#if 0\nnever\n#endif\n#else\noff\n#endif\n"
           "#if LEVEL > 1\nhigh\n#elif 1\nlow\n#endif\n"
           "#ifndef FLAG\n#if LEVEL\nlevel\n#elif OTHER\nother\n#else\nnone\n#endif\n#endif\n"
           "#if LEVEL == 2\n#define SHOWN 1\n#undef FLAG\n#else\n#define SHOWN 0\n#endif\n"
           "SHOWN tail\n");
    auto recs = writeFile("");
    // The #elif 1 after a macro-dependent #if is written as an #else; the
    // constant #if inside the #ifdef group leaves nothing.
    std::vector<int> expect = {1, 4, 5, 0, 4, 5, 2, 0, 3, 4, 5, 5, 0, 4, 5};
    EXPECT_EQ(conditionalCodes(recs), expect);
    replaysLikeText({"", "#define FLAG\n", "#define LEVEL 2\n", "#define FLAG\n#define LEVEL 2\n",
                     "#define OTHER 1\n"});
}

TEST_F(PretokConditionals, WrittenUnderOneDefinitionReadUnderAnother)
{
    header("#if defined(MODE) && MODE == 3\nthree\n#elif defined MODE\nsome\n#else\nnone\n#endif\n");
    writeFile("#define MODE 3\n");
    replaysLikeText({"", "#define MODE 3\n", "#define MODE 1\n"});
}

TEST_F(PretokConditionals, StringsOfAGroupAreForgottenAtItsEnd)
{
    header("#ifdef F\nzz zz\n#endif\nzz zz\n");
    auto recs = writeFile("");
    int defs = 0;
    for (const Rec& r : recs)
        defs += r.code == 94 && r.text == "zz";
    EXPECT_EQ(defs, 2);
    replaysLikeText({"", "#define F\n"});
}

TEST_F(PretokConditionals, DirectiveRecordsReplay)
{
    ppOptions.substInLiterals = 1;
    header("#define CAT(a, b) a ## b # a\n"
           "#define Q(x) \"x-\" 'x'\n"
           "#define EMPTY\n"
           "#pragma\n"
           "CAT(p, q) Q(v) EMPTY\n"
           "#ifdef LOUD\n#error loud \"text\"\n#line 200\n#else\n#line 100\n#endif\n"
           "after\n"
           "#include <n.h>\n"
           "#undef CAT\n"
           "CAT\n");
    write("n.h", "#ifdef LOUD\nnested_loud\n#endif\nnested\n");
    fake::systemPaths = {tmp + "\\n.h"};
    auto recs = writeFile("");
    auto has = [&](uint8_t c) {
        for (const Rec& r : recs)
            if (r.code == c)
                return true;
        return false;
    };
    for (uint8_t c : {7, 8, 9, 6, 10, 11})
        EXPECT_TRUE(has(c)) << int(c);
    replaysLikeText({"", "#define LOUD\n"});
    ppOptions.usePretokenized = 1;
    auto read = run("#define LOUD\n");
    EXPECT_NE(std::find(read.begin(), read.end(), "7 nested_loud @2"), read.end());
    EXPECT_NE(std::find(read.begin(), read.end(), "7 CAT @206"), read.end());
}

TEST_F(PretokConditionals, DamagedSkipDistancesEndTheFile)
{
    header("#ifdef F\nwritten\n#else\nother\n#endif\nend2\n");
    auto recs = writeFile("");
    std::string good = slurp(pre);
    size_t skipAt = 0;
    for (const Rec& r : recs)
        if (r.skipAt && !skipAt)
            skipAt = r.skipAt;
    ASSERT_NE(skipAt, 0u);
    ppOptions.usePretokenized = 1;
    for (uint32_t bad : {0x7FFFFFFFu, 0xFFFFFFF0u, 2u}) {
        std::string d = good;
        for (int i = 0; i < 4; ++i)
            d[skipAt + i] = static_cast<char>(bad >> (8 * i));
        std::ofstream(pre, std::ios::binary) << d;
        sameTime(src, pre);
        auto v = run("");
        ASSERT_FALSE(v.empty());
        bool reported = false;
        for (auto& s : v)
            reported |= s.rfind("msg 26", 0) == 0;
        if (bad != 2u) {
            EXPECT_TRUE(reported) << bad;
        }
        EXPECT_NE(std::find(v.begin(), v.end(), "7 end @0"), v.end());
    }
}

// Damaged files of every kind: random bytes changed in a file with
// definitions, conditionals and directive records never crash or hang the
// reader.
TEST_F(PretokConditionals, RandomlyDamagedFilesEndCleanly)
{
    header("#define F(a, b) a ## b # a \"a\"\n"
           "#ifdef X\nx1 F(1, 2)\n#if Y > 2\ny\n#elif Z\nz\n#else\nw\n#endif\n#else\n#undef X\n#endif\n"
           "#line 40\n#error e\n#pragma\n1 2.5 'c' L\"s\" ok\n");
    writeFile("");
    std::string good = slurp(pre);
    ppOptions.usePretokenized = 1;
    uint32_t seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int i = 0; i < 400; ++i) {
        std::string d = good;
        int changes = 1 + static_cast<int>(rnd() % 4);
        for (int c = 0; c < changes; ++c)
            d[12 + rnd() % (d.size() - 12)] = static_cast<char>(rnd());
        if (rnd() % 4 == 0)
            d.resize(12 + rnd() % (d.size() - 12));
        std::ofstream(pre, std::ios::binary | std::ios::trunc) << d;
        sameTime(src, pre);
        auto v = run(i % 2 ? "#define X\n#define Y 3\n" : "");
        // lex() fails the test when no end of input comes; a damaged file
        // is reported once at most.
        EXPECT_LE(std::count_if(v.begin(), v.end(),
                                [](const std::string& x) { return x.rfind("msg 26", 0) == 0; }),
                  1) << i;
    }
}

// Record layout: one string definition per spelling, tokens of 5 bytes,
// the blank bit, a newline record before the next line and a line record
// after empty lines.
TEST_F(PretokConditionals, TokenAndLineRecords)
{
    header("aa aa\n  bb\n\n\ncc \"s\" 7\n");
    auto recs = writeFile("");
    std::string bytes = slurp(pre);
    std::vector<std::string> seen;
    for (const Rec& r : recs) {
        uint8_t raw = static_cast<uint8_t>(bytes[r.at]);
        std::string s = std::to_string(r.code);
        if (raw & 0x80)
            s += "+";
        if (r.code == 94)
            s += ":" + r.text;
        if (r.code == 95)
            s += ":" + std::to_string(rd32(bytes, r.at + 1));
        seen.push_back(s);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"94:aa", "12", "12+", "82", "94:bb", "12+", "95:5",
                                              "94:cc", "12", "94:\"s\"", "66+", "94:7", "64+",
                                              "76"}));
    // The two uses of aa are 5-byte records with the same offset.
    EXPECT_EQ(recs[2].at - recs[1].at, 5u);
    EXPECT_EQ(bytes.substr(recs[1].at + 1, 4), bytes.substr(recs[2].at + 1, 4));
    replaysLikeText({""});
}

// A chain inside a group that is written but not delivered is written
// whole and delivers nothing; read back where the group is taken, it
// chooses by the definitions of that run.
TEST_F(PretokConditionals, ChainInsideAnUndeliveredGroup)
{
    header("#ifdef A\n#if B\nab\n#elif 1\nanb\n#endif\n#ifdef B\nb2\n#endif\n#endif\nrest\n");
    ppOptions.writePretokenized = 1;
    auto written = run("");
    EXPECT_EQ(written, (std::vector<std::string>{"7 rest @11", "7 end @0"}));
    auto recs = writeFile("");
    EXPECT_EQ(conditionalCodes(recs), (std::vector<int>{1, 0, 4, 5, 1, 5, 5}));
    replaysLikeText({"", "#define A\n", "#define A\n#define B 1\n"});
}

// A function-like macro name or an argument at the very end of a read-back
// file: looking for what follows closes the file, and the tokens taken
// from it stay whole.
TEST_F(PretokConditionals, InvocationAtTheEndOfTheFile)
{
    for (const char* text : {"#define F(a) a\nF\n", "#define F(a) a\nF(x \"lit\" 'c' 1.5\n"}) {
        header(text);
        writeFile("");
        replaysLikeText({""});
    }
}

// Records written by hand: a string definition and the bytes of a file.
static void put32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>(v >> (8 * i));
}

static std::string stringRecord(const std::string& s)
{
    std::string b(1, '\x5E');
    put32(b, static_cast<uint32_t>(s.size()));
    b += s;
    put32(b, ppHash(ppName{static_cast<uint32_t>(s.size()), s.data()}));
    return b;
}

// A define record of S whose body is one literal token (its kind, spelling
// and the bytes after the spelling's offset: a value offset, or a value
// type and value), then a use of S. The token comes out as written, with
// a value only where its record gives one.
TEST_F(PretokConditionals, LiteralsInADefinitionRecord)
{
    header("#define S \"s\"\nS\n");
    writeFile("");
    ppOptions.usePretokenized = 1;
    const std::string none("\0\0\0\0", 4);
    struct { uint8_t kind; std::string spelling; std::string after; std::string out; } cases[] = {
        {66, "\"s\"", none, "8 \"s\" @1"},
        {66, "\"t\"", std::string("\x09\0\0\0", 4), "8 \"t\" @1"},
        {70, "\"s", none, "8 \"s @1"},
        // Character literals closed at the line end carry a number value.
        {68, "'c", std::string("\x09\x10\0\0\0", 5), "19 'c @1"},
        {69, "L'c", std::string("\x09\0\0\0\xF0", 5), "19 L'c @1"},
        {68, "'c", std::string("\x05\x63", 2), "19 'c @1"},
    };
    for (auto& c : cases) {
        std::string b("\xCC\xCC\xCC\xCC\x00\x01\x01\x00\0\0\0\0", 12);
        b += stringRecord("S");          // offset 0
        b += stringRecord(c.spelling);   // offset 9
        b += '\x09';
        b += '\x0C';
        put32(b, 0);
        b += static_cast<char>(c.kind);
        put32(b, 9);
        b += c.after;
        b += '\x59';
        b += '\x0C';
        put32(b, 0);
        b += '\x52';
        b += '\x4C';
        std::ofstream(pre, std::ios::binary | std::ios::trunc) << b;
        sameTime(src, pre);
        auto v = run("");
        EXPECT_EQ(v, (std::vector<std::string>{c.out, "7 end @0"})) << int(c.kind) << " " << c.spelling;
    }
}
