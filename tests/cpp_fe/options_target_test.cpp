// The option record after start-up and the target-dependent hooks.
#include "fixture.hpp"
#include "../shared/tempdir.hpp"
#include "icode_capture.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "base/sysserv.hpp"
#include "base/target.hpp"
#include "cxxcurs.hpp"
#include "cxxgen.hpp"
#include "cxxobj.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Checks the option defaults and the decisions that depend on the target: enumeration sizes,
// built-in names, generated names, option records, include search and two special variables. SetUp
// starts the front end and clears the reports and expression globals, but Options, the target
// state and sysSpecifics are global and outlive a test. A test that changes them therefore has to
// put them back itself, apart from the requested enumeration size, which both SetUp and TearDown
// clear. Reports are read back through the bridge, and internal errors arrive as a thrown int.
class Target : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
        ResetExprGlobals();
        Options.optEnum->desiredSize = 0;
    }
    void TearDown() override { Options.optEnum->desiredSize = 0; }
    // Lets SetEnumSize choose the size for the range lo to hi under the current desiredSize. The
    // enumeration belongs to made_, so the pointer stays good for the whole test even when the
    // vector grows.
    EnumType* sized(int32_t lo, int32_t hi)
    {
        made_.emplace_back(new EnumType);
        SetEnumSize(made_.back().get(), lo, hi, 0, 1, 0);
        return made_.back().get();
    }
    std::vector<std::unique_ptr<EnumType>> made_;
};

TEST_F(Target, DefaultsAfterStartUp)
{
    EXPECT_EQ(Options.optMaxErrors, 999);
    EXPECT_EQ(Options.optHaltSeverity, 16);
    EXPECT_EQ(Options.optReportSeverity, 0);
    EXPECT_EQ(Options.optListSeverity, 0);
    EXPECT_EQ(Options.optLanguageLevel, 2);
    EXPECT_EQ(Options.optTempInc, 1);
    EXPECT_EQ(Options.optFoldAnyConstant, 1);
    EXPECT_EQ(Options.optLongDouble80, 1);
    EXPECT_EQ(Options.optCharSigned, 0);
    EXPECT_EQ(Options.optListMacroExpansion, 1);
    EXPECT_EQ(Options.optSrcWord, 1);
    EXPECT_EQ(Options.optErrorFile, 0);
    EXPECT_EQ(globStruct.classOperandRank, 18);
    for (uint8_t b : Options.optInfo->category)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(Options.optEnum->desiredSize, 0);
    EXPECT_STREQ(dummyString, "Tarn C++, Ver 1.0.0");
    EXPECT_NE(globStruct.funcPtrType, nullptr);
    // The text reads from the outside in: P a pointer, F to a function, v taking no arguments, _i
    // returning int.
    EXPECT_STREQ(globStruct.funcPtrType->Mangle(), "PFv_i");
    // Interned once at start-up; later expressions have tables of their own.
    EXPECT_STREQ(globStruct.specialNames[SN_main]->text, "main");
    EXPECT_STREQ(globStruct.specialNames[SN_ctor]->text, "__ct");
    EXPECT_STREQ(globStruct.specialNames[SN_vecDelete]->text, "__vec__delete");
    EXPECT_STREQ(globStruct.specialNames[SN_vftyp]->text, "__vftyp");
    EXPECT_STREQ(globStruct.specialNames[SN_t]->text, "__t");
    // The two differ for a user of the table: SN_null has no entry and cannot be dereferenced,
    // while SN_empty is a real entry of length 0.
    EXPECT_EQ(globStruct.specialNames[SN_null], nullptr);
    EXPECT_EQ(globStruct.specialNames[SN_empty]->length, 0);
}

TEST_F(Target, InformationalCategoriesByName)
{
    EXPECT_EQ(SetInfoOption("all", 1), 1);
    int on = 0;
    for (uint8_t b : Options.optInfo->category)
        on += b;
    // The bytes are added up, not counted, so a category that is switched on has to hold exactly 1
    // for the sum to come to 20.
    EXPECT_EQ(on, 20);
    // An unknown name gives 0 and must leave the categories as they were, which the next check
    // shows on one that "all" had set.
    EXPECT_EQ(SetInfoOption("nonesuch", 0), 0);
    EXPECT_EQ(Options.optInfo->category[19], 1);
    EXPECT_EQ(SetInfoOption("gen", 0), 1);
    EXPECT_EQ(Options.optInfo->category[19], 0);
    EXPECT_EQ(SetInfoOption("dcl", 0), 1);
    // The categories are global, and DefaultsAfterStartUp expects each of them to be 0.
    SetInfoOption("all", 0);
}

TEST_F(Target, NoLanguageLevelMacrosForExpressions)
{
    ExprRecord r = {};
    for (const char* name : {"__ANSI__", "__COMPAT__", "__EXTENDED__", "_CHAR_SIGNED",
                             "_CHAR_UNSIGNED"}) {
        // Cleared for each name, so that the comparison below sees one report and not those of the
        // names before it.
        bridge::reported.clear();
        EXPECT_EQ(exprBuild(name, &bridge::fileScope, nullptr, &r), nullptr) << name;
        EXPECT_EQ(ReportedNumbers(), std::vector<int>{3013}) << name;
    }
}

TEST_F(Target, EnumerationSizes)
{
    // The ranges sit at the limits of each size: 255 still fits an unsigned byte and 256 needs
    // two, -129 is one below a signed byte, 65536 one above an unsigned short, and -32769 one
    // below a signed short. A negative low bound makes the type signed; otherwise it is unsigned.
    struct Case {
        // The bounds are 32-bit patterns. In the last case hi is negative as an int32_t, yet with
        // lo at 0 it has to be taken as the unsigned value 2147483648.
        int32_t lo, hi;
        char letter;
        bool isSigned;
    } cases[] = {{-1, 127, 'c', true},  {0, 256, 's', false},  {-129, 0, 's', true},
                 {0, 65536, 'i', false}, {0, 255, 'c', false}, {-32769, 0, 'i', true},
                 {0, static_cast<int32_t>(0x80000000u), 'i', false}};
    for (const Case& c : cases) {
        EnumType* e = sized(c.lo, c.hi);
        EXPECT_EQ(e->letter, c.letter) << c.lo << ".." << c.hi;
        EXPECT_EQ((e->kind & T_Signed) != 0, c.isSigned) << c.lo << ".." << c.hi;
        EXPECT_EQ((e->kind & T_Unsigned) != 0, !c.isSigned) << c.lo << ".." << c.hi;
    }
    EXPECT_TRUE(bridge::reported.empty());
}

TEST_F(Target, RequestedEnumerationSizes)
{
    // A request is a minimum: 300 does not fit the one byte asked for, so the type becomes a short
    // and report 3386 carries the requested size, 1.
    Options.optEnum->desiredSize = 1;
    EnumType* e = sized(0, 300);
    EXPECT_EQ(e->letter, 's');
    ASSERT_EQ(bridge::reported.size(), 1u);
    EXPECT_EQ(bridge::reported[0].line, "L4 3386:1||");
    Options.optEnum->desiredSize = 2;
    e = sized(0, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(e->letter, 'i');
    // The reports are not cleared between the requests, so the newest one is at the back.
    EXPECT_EQ(bridge::reported.back().line, "L4 3386:2||");
    Options.optEnum->desiredSize = 4;
    // The range 0 to 1 would fit a byte, but a request larger than needed is honoured without
    // widening the range.
    e = sized(0, 1);
    EXPECT_EQ(e->letter, 'i');
    // Three bytes is no size an enumeration can have, which counts as an internal error and not as
    // a report.
    Options.optEnum->desiredSize = 3;
    EXPECT_THROW(sized(0, 1), int);
}

TEST_F(Target, BuiltinNames)
{
    // Most library functions count as built-in only in their underscored spelling: __memcpy and
    // __abs give 1, memcpy and abs give 0. The name setjmp is accepted as it stands.
    struct Case {
        const char* name;
        int builtin;
    } cases[] = {{"__memcpy", 1}, {"setjmp", 1}, {"__abs", 1},   {"__strrchr", 1},
                 {"memcpy", 0},   {"__mem", 1},  {"__zzz", 0},   {"__alloca", 1},
                 {"__fsincos", 1}, {"abs", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CheckLinkage(kBuiltinLinkage, c.name), c.builtin) << c.name;
    // Another linkage is an internal error: the expression is abandoned and
    // nothing is written to the process's output.
    testing::internal::CaptureStdout();
    EXPECT_THROW(CheckLinkage(2, "f"), int);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Target, GeneratedNamesAndTexts)
{
    // The number is written in lower-case hexadecimal, so 255 ends the name as ff. The second call
    // passes 7 but gets a name without a number.
    EXPECT_STREQ(GetStaticInitTermName(1, 1, 255)->text, "__sinitff");
    EXPECT_STREQ(GetStaticInitTermName(0, 0, 7)->text, "__sterm");
    // "__tf11_", ten upper-case hexadecimal digits, the name.
    std::string name = TakeText(GetUniqueTemplateFuncName("fn"));
    // The length is 7 for the prefix, 10 for the digits and 2 for "fn".
    ASSERT_EQ(name.size(), 19u) << name;
    EXPECT_EQ(name.substr(0, 7), "__tf11_");
    EXPECT_EQ(name.substr(17), "fn");
    EXPECT_EQ(name.substr(7, 10).find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_STREQ(BaseTypeForWcharT()->Mangle(), "Us");
    EXPECT_STREQ(LinkageText(15), "OPTLINK");
    EXPECT_STREQ(LinkageText(16), "");
    EXPECT_STREQ(LinkageText(7), "x");
    // Outside a function the result is an empty name and not null, so its length can be read
    // without a test.
    EXPECT_EQ(GetFunctionName()->length, 0);
    FunctionBegin("main");
    EXPECT_STREQ(GetFunctionName()->text, "main");
    FunctionEnd();
    EXPECT_EQ(GetFunctionName()->length, 0);
    EXPECT_EQ(AllowInline(), 1);
    char buf[64];
    // The width of 25 pads the three characters of 0.5 with 22 blanks in front, and the result is
    // the number of characters written.
    EXPECT_EQ(ConvertLongDoubleToCharacter(buf, "%25.19Lg", 0.5L), 25);
    EXPECT_STREQ(buf, "                      0.5");
}

TEST_F(Target, OptionRecordsOfTheIntermediateCode)
{
    ResetTargetState();
    CapturedStream header(WS_HEADER);
    EmitSeg16CastOption();
    // The first two bytes are the record's own size, 12, low byte first. The option number, 82,
    // stands at byte 8, where the loop below also looks for it.
    EXPECT_EQ(header.bytes(), (Bytes{12, 0, 42, 5, 1, 0, 0, 0, 82, 0, 0, 0}));
    // This option may be written once; a second call without ResetTargetState in between is an
    // internal error.
    EXPECT_THROW(EmitSeg16CastOption(), int);
    // Marks the end of the record already written, so that only what GenerateOptions adds is split
    // and compared.
    size_t before = header.bytes().size();
    GenerateOptions();
    Bytes all = header.bytes();
    std::vector<int> options;
    std::vector<std::string> texts;
    for (const Bytes& r : SplitRecords(Bytes(all.begin() + static_cast<long>(before), all.end()))) {
        if (r[2] == UOPTN)
            options.push_back(r[8]);
        else if (r[2] == ULANG)
            options.push_back(static_cast<int>(-Field32(r, 4)));
        else if (r[2] == UINFO && Field32(r, 4) == 1)
            texts.emplace_back(reinterpret_cast<const char*>(r.data()) + 12,
                               static_cast<size_t>(Field16(r, 10)));
    }
    std::vector<int> expected = {68, 77,  79,  80,  81,  84,  87,  -2,  100, 103, 104, 108,
                                 112, 107, 122, 113, 115, 117, 119, 83, 109, 120};
    EXPECT_EQ(options, expected);
    std::vector<std::string> libs = {"_exeentry", "HQV4SBS.LIB", "TARNOS.LIB"};
    EXPECT_EQ(texts, libs);
    EXPECT_THROW(WI.GenWI(static_cast<uint8_t>('x'), static_cast<char>(1), 0L, WS_HEADER), int);
    // A runtime variable asked for must be declared; it is then referenced.
    ResetTargetState();
    Options.optDdUsed = 1;
    EXPECT_THROW(GenerateOptions(), int);
    ResetTargetState();
    ResetExprGlobals();
    VarName* dd = new VarName;
    dd->name = nameTable.Find("_ddused", -1, 1);
    dd->type = CreateBaseType('i', 0);
    AddVar(dd, nullptr);
    GenerateOptions();
    EXPECT_TRUE(dd->ReallyReferenced());
    // Asking twice must give the same number: an object keeps the one it first receives.
    EXPECT_EQ(ILObjNumber(dd), ILObjNumber(dd));
    Options.optDdUsed = 0;
    // The record takes over the globals so that exprFree releases dd with them; the test does not
    // delete it.
    ExprRecord r = {};
    r.globalVars = globStruct.globalVars;
    r.nonLocalFileScope = nonLocalFileScope;
    exprFree(&r);
}

TEST_F(Target, IncludeSearch)
{
    Temp_Dir folder("cppfe_inc");
    std::string root = folder.path();
    // The front end is given its paths with backslashes, while the files are created through root
    // with slashes.
    std::string tarnRoot = root;
    for (char& c : tarnRoot)
        if (c == '/')
            c = '\\';
    mkdir((root + "/inc").c_str(), 0777);
    mkdir((root + "/src").c_str(), 0777);
    std::ofstream(root + "/inc/sys.h") << "";
    std::ofstream(root + "/src/own.h") << "";
    // own.h exists in both folders and sys.h in one, so the folder in a result shows which place
    // was searched first.
    std::ofstream(root + "/inc/own.h") << "";
    std::string incDir = tarnRoot + "\\inc";
    IncludeDir dirs = {incDir.c_str(), nullptr};
    Options.optIncludeDirs = &dirs;
    Options.optNoIncludeEnv = 1;
    sysSpecifics.sourceFileName = StrDup((tarnRoot + "\\src\\main.cpp").c_str());
    ResetTargetState();
    auto found = [](const char* name, int quoted) -> std::string {
        InclResult* r = InclName(name, std::strlen(name), quoted);
        return r ? r->name : "<none>";
    };
    // Blanks and tabs around the name are dropped. A quoted name is looked for beside the source
    // file first, the other form goes to the include folders, and a quoted name not found beside
    // the source falls back to them.
    std::string own = found(" own.h\t", 1);
    std::string sys = found("own.h", 0);
    EXPECT_NE(own.find("\\src\\own.h"), std::string::npos) << own;
    EXPECT_NE(sys.find("\\inc\\own.h"), std::string::npos) << sys;
    EXPECT_NE(found("sys.h", 1).find("\\inc\\sys.h"), std::string::npos);
    EXPECT_EQ(found("missing.h", 1), "<none>");
    // A name of blanks alone gives a result with an empty name, which is not the same as finding
    // nothing.
    EXPECT_EQ(found("   ", 1), "");
    // A path with a drive is returned without a search, in lower case and with backslashes; no
    // such file is created here.
    EXPECT_EQ(found("C:/Abs/Name.H", 0), "c:\\abs\\name.h");
    for (char c : own)
        EXPECT_FALSE(c >= 'A' && c <= 'Z') << own;
    // dirs is a local variable, so the global pointer to it must be cleared before the test
    // returns.
    Options.optIncludeDirs = nullptr;
    Options.optNoIncludeEnv = 0;
    feDelete(sysSpecifics.sourceFileName);
    sysSpecifics.sourceFileName = nullptr;
    ResetTargetState();
}

TEST_F(Target, ExceptionStateVariableAndMemcpy)
{
    // The variable made below has a class type, so __est is declared in the scope that
    // nonLocalFileScope is then pointed at.
    ScopeRecord* est = bridge::cls(bridge::fileScope, "__est");
    (void)est;
    nonLocalFileScope = &bridge::fileScope;
    ResetExprGlobals();
    CompoundStatement* block = new CompoundStatement(nullptr);
    VarName* es = block->CreateExcpVar();
    EXPECT_STREQ(es->name->text, "__es");
    ASSERT_NE(es->type, nullptr);
    EXPECT_TRUE(es->type->IsClassType());
    EXPECT_EQ(es->storage, '?');
    // The mask joins two bits, 0x2000000 and 0x4000, and both must be set.
    EXPECT_EQ(es->kind & 0x2004000u, 0x2004000u);
    EXPECT_EQ(es->scope, block);
    ASSERT_NE(es->name->varChain, nullptr);
    EXPECT_EQ(es->name->varChain->declScope, block);
    // Without a declaration of __memcpy the call fails; once one is added, it returns that same
    // object.
    EXPECT_THROW(GetMemcpyVar(), int);
    VarName* m = new VarName;
    m->name = nameTable.Find("__memcpy", -1, 1);
    m->type = CreateFuncType(CreateBaseType('v', 0));
    AddVar(m, nullptr);
    EXPECT_EQ(GetMemcpyVar(), m);
    // What was declared goes as with an expression's release: the block
    // (with its variables) first, then the names of the file scope.
    block->Destroy();
    ExprRecord r = {};
    r.globalVars = globStruct.globalVars;
    r.globalTypes = globStruct.globalTypes;
    r.nonLocalFileScope = nonLocalFileScope;
    exprFree(&r);
}

} // namespace
