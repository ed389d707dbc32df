// Pretokenized header files written while a header is read, and read back.
#include "fakefe.hpp"

#include <fcntl.h>
#include <fstream>
#include <sstream>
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
    EXPECT_TRUE(fake::msgs.empty()) << fake::msgs[0].id << " " << fake::msgs[0].a << " " << fake::msgs[0].b;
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
