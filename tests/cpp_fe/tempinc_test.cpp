// The source-file table and the template-include files.
#include "fixture.hpp"
#include "../shared/kept.hpp"
#include "../shared/tempdir.hpp"

#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "base/srcfile.hpp"
#include "base/sysserv.hpp"
#include "cxxcurs.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Drives the numbered source-file table and the writer of template-include files through their
// global functions. A test registers files with SetFileNumber, whose results run from 0 in order
// of registration, and uses those indexes for lookups, include positions, instances and
// dependencies. BuildTempIncFiles then turns the collected entries into a file in the tempinc
// directory, which is read back as text. The table and options are global, so SetUp resets the
// front end before each test and TearDown clears the pointers the tests lend it.
class SourceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
        ResetExprGlobals();
        dir = tmp.path();
        incDir = dir + "/tempinc";
        Options.optTempIncDir = incDir.c_str();
    }
    void TearDown() override
    {
        // The option holds a bare pointer into incDir's buffer, so it is cleared before the
        // fixture and its strings are destroyed.
        Options.optTempIncDir = nullptr;
        feDelete(sysSpecifics.sourceFileName);
        sysSpecifics.sourceFileName = nullptr;
        ResetExprGlobals();
    }
    ClassType* cls(const char* name)
    {
        ClassType* c = kept(new ClassType);
        c->name = nameTable.Find(name, -1, 1);
        return c;
    }
    VarName* func(const char* name, uint32_t kind)
    {
        FuncType* f = CreateFuncType(CreateBaseType('i', 0));
        f->AddArg(CreateBaseType('c', 0));
        VarName* v = kept(new VarName);
        v->name = nameTable.Find(name, -1, 1);
        v->type = f;
        v->kind = kind;
        return v;
    }
    Temp_Dir tmp{"cppfe_tinc"};
    std::string dir, incDir;
    // The instances and variables a test makes; the table only names them.
    Kept kept;
};

TEST_F(SourceFiles, NumbersNamesAndLookUp)
{
    // With no file registered, even index 5 answers the fallback name.
    EXPECT_STREQ(GetFileName(5), "src.h");
    EXPECT_STREQ(GetShortFileName(0), "src.h");
    EXPECT_EQ(SetFileNumber("c:\\a\\main.cpp", 0, "main.cpp", 0, 10, 0), 0);
    EXPECT_EQ(SetFileNumber("c:\\a\\x.h", 0, nullptr, 0, 20, 0), 1);
    EXPECT_EQ(SetFileNumber("c:\\a\\xy.h", 0, nullptr, 0, 20, 0), 2);
    EXPECT_STREQ(GetShortFileName(0), "main.cpp");
    EXPECT_STREQ(GetShortFileName(1), "c:\\a\\x.h");
    // A name given with a length is compared over that length and must end there.
    EXPECT_EQ(SetFileNumber("c:\\a\\x.hpp", 8, nullptr, 0, 0, 1), 1);
    EXPECT_EQ(GetFileNumber("c:\\a\\xy.h", 0), 2);
    EXPECT_EQ(GetFileNumber("nowhere.h", 0), -1);
    EXPECT_THROW(SetFileNumber(nullptr, 0, nullptr, 0, 0, 0), int);
    // Indexes 0 to 2 are taken and the lookups above added nothing, so each i is also the new
    // file's index, and the count ends at 50.
    for (int i = 3; i < 50; ++i)
        SetFileNumber(("f" + std::to_string(i)).c_str(), 0, nullptr, 0, 0, 0);
    EXPECT_STREQ(GetFileName(49), "f49");
    EXPECT_EQ(SourceFileCount(), 50);
}

TEST_F(SourceFiles, FurtherAheadFollowsTheIncludeChain)
{
    SetFileNumber("main.cpp", 0, nullptr, 0, 0, 0);
    SetFileNumber("a.h", 0, nullptr, 0, 0, 0);
    SetFileNumber("b.h", 0, nullptr, 0, 0, 0);
    SetFileInclude(1, 0, 10);   // a.h included at main.cpp line 10
    SetFileInclude(2, 1, 5);    // b.h included at a.h line 5
    // The result is 1 when the first file and line come later than the second. File -1 counts as
    // earlier than a real file.
    EXPECT_EQ(LineIsFurtherAhead(0, 1, -1, 0), 1);
    EXPECT_EQ(LineIsFurtherAhead(-1, 1, 0, 1), 0);
    EXPECT_EQ(LineIsFurtherAhead(1, 1, 0, 3), 1);    // included after main's line 3
    EXPECT_EQ(LineIsFurtherAhead(1, 1, 0, 12), 0);   // main's line 12 comes later
    EXPECT_EQ(LineIsFurtherAhead(2, 1, 0, 9), 1);
    EXPECT_EQ(LineIsFurtherAhead(0, 12, 1, 3), 1);
    EXPECT_EQ(LineIsFurtherAhead(0, 9, 2, 3), 0);
    // Two positions in the same file are refused with a thrown int.
    EXPECT_THROW(LineIsFurtherAhead(1, 1, 1, 2), int);
}

TEST_F(SourceFiles, TemplateIncludeNames)
{
    EXPECT_EQ(TakeText(TempIncName("c:\\src\\unit.h", 0)), incDir + "\\unit.cpp");
    EXPECT_EQ(TakeText(TempIncName("plain", 3)), incDir + "\\plain.cpp");
    // A plain name replaces the last part of the header's path, while one starting with a
    // backslash is taken as it is.
    EXPECT_EQ(TakeText(TempImplementName("c:\\src\\unit.h", "impl.c")), "c:\\src\\impl.c");
    EXPECT_EQ(TakeText(TempImplementName("c:\\src\\unit.h", "\\abs.c")), "\\abs.c");
    EXPECT_EQ(TempImplementName((dir + "/none.h").c_str(), nullptr), nullptr);
    // The temporary stream closes at the end of the statement, so the empty file exists before the
    // lookup, which then finds it by its .c extension.
    std::ofstream(dir + "/have.c") << "";
    EXPECT_EQ(TakeText(TempImplementName((dir + "/have.h").c_str(), nullptr)), dir + "/have.c");
    Options.optTempInc = 0;
    EXPECT_EQ(TempIncName("x.h", 0), nullptr);
    // TearDown does not restore this option, so the test does.
    Options.optTempInc = 1;
}

TEST_F(SourceFiles, TemplateIncludeFileIsWrittenAndRestamped)
{
    sysSpecifics.sourceFileName = StrDup("c:\\src\\main.cpp");
    SetFileNumber("c:\\src\\main.cpp", 0, nullptr, 0, 0, 0);
    SetFileNumber("\\h\\a.h", 0, nullptr, 0, 0, 0);
    SetFileNumber("\\h\\b.h", 0, nullptr, 0, 77, 0);
    ClassType* inst = cls("Inst");
    InsertTempIncEntry(1, inst);
    InsertTempIncEntry(1, func("f", 0));
    InsertTempIncEntry(1, func("g", 0x80000000u));
    InsertTempDepend(1, 2);
    InsertTempDepend(1, 2);   // once
    BuildTempIncFiles();
    std::string expected =
        "/*0000000000*/#pragma sourcedir(\"c:\\\\src\")\n"
        "/*0000000000*/#include \"\\h\\a.h\"\n"
        "class Inst;\n"
        "/*0000000077*/#include \"\\h\\b.h\"\n"
        "int f(char);\n"
        "#pragma define(Inst)\n"
        "#pragma undeclared\n"
        "int g(char);\n";
    EXPECT_EQ(Slurp(incDir + "/a.cpp"), expected);
    EXPECT_EQ(ReportedNumbers(), std::vector<int>{3337});
    // The same instances with a newer stamp of b.h: the line takes the new stamp.
    SourceFile(2)->timeStamp = 88;
    InsertTempIncEntry(1, inst);
    InsertTempDepend(1, 2);
    BuildTempIncFiles();
    std::string got = Slurp(incDir + "/a.cpp");
    EXPECT_NE(got.find("/*0000000088*/#include \"\\h\\b.h\"\n"), std::string::npos) << got;
    // The old stamp must be gone: the line was replaced and not added a second time.
    EXPECT_EQ(got.find("0000000077"), std::string::npos) << got;
    EXPECT_NE(got.find("#pragma define(Inst)\n"), std::string::npos) << got;
    // Both searches give the same offset only if the declaration is not repeated by the second
    // build.
    EXPECT_EQ(got.find("class Inst;"), got.rfind("class Inst;")) << got;
    // A variable without owner is declared extern.
    VarName* v = kept(new VarName);
    v->name = nameTable.Find("gv", -1, 1);
    v->type = CreateBaseType('l', 0);
    InsertTempDepend(1, v);
    InsertTempDepend(1, v);
    // Dependencies may carry no text, so the pointer is tested before a string is made from it.
    // Entering gv twice must still count as 1.
    int externs = 0;
    for (TempDependNode* d = SourceFile(1)->depends; d; d = d->next)
        externs += d->text && std::string(d->text) == "extern long gv;";
    EXPECT_EQ(externs, 1);
}

} // namespace
