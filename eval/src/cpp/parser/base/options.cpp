// Option record defaults and the system start-up parse.
#include "options.hpp"
#include "festore.hpp"
#include "sysserv.hpp"
#include "driver.hpp"
#include "files.hpp"
#include "listing.hpp"
#include "../cxxcurs.hpp"

#include <cpppp.hpp>

#include <cfenv>
#include <cstring>

// Holds the front end's option state and brings it to a known start. SystemSpecifics::parse is the
// entry: it runs SystemInit, which rebuilds the option record and its two allocated parts, and
// then sets the floating-point control word and the preprocessor level. SetInfoOption depends on
// one of those parts, so it has an effect only between SystemInit and ReleaseSystemOptions.
// SwitchIndex maps a switch's spelling to its byte in this block.
CompilerSwitches compilerSwitches;

const char* const versionString = "Tarn C++, Ver 1.0.0";

// Each entry is exactly three characters, padded with a blank or X, and its place is the index
// into compilerSwitches.sw. "/Gu" is entry 20 and the XXX after it takes up 21, so "/Gw" is 22.
// Adding an entry means raising kSwitchCount as well.
const char optext[] =
    "/C /Fa/Fb/Fc/Fd/Fi/Fl/Fm/Fo/Fw/Gd/Ge/Gf/Gh/Gi/Gm/Gn/Gr/Gs/Gt/GuXXX/Gw/Gx/J /L /La/Lb/Le/Lf/Li/"
    "Lj/Ls/Lx/Ly/O /Ol/Om/Op/Os/P /Pc/Pd/Pe/Q /Sd/Sh/Si/Sm/SnXXXXXX/Sv/Ti/Tx/Xi";

// Index -1 marks a name that is accepted but stores nothing. The null name ends the search, so it
// must stay last.
const InfoCategoryName infoCategoryNames[] = {
    {"cls", 0},  {"cmp", 1},  {"cnd", 2},  {"cns", 3},  {"cnv", 4},  {"cpy", 5},  {"dcl", -1},
    {"eff", 9},  {"enu", 6},  {"ext", 18}, {"gen", 19}, {"gnr", 13}, {"got", -1}, {"ini", -1},
    {"lan", 8},  {"obs", -1}, {"ord", -1}, {"par", 20}, {"por", 10}, {"ppc", -1}, {"ppt", -1},
    {"pro", -1}, {"rea", 11}, {"ret", 12}, {"trd", 14}, {"tru", -1}, {"und", 15}, {"uni", -1},
    {"use", 16}, {"vft", 17}, {nullptr, -1}};

namespace {
const Keyword systemKeywords[] = {
    {"_Optlink", 99}, {"_System", 100}, {"_Builtin", 101}, {"_Far16", 102},
    {"_Far32", 103},  {"_Cdecl", 104},  {"_Pascal", 105},  {"_Fastcall", 108},
    {"_Seg16", 109},  {"_Export", 110}, {"__FUNCTION__", 111}, {nullptr, 0}};
}

int SetInfoOption(const char* name, uint8_t value)
{
    // Before SystemInit has made the record, or after its release, the answer is 0 even for a
    // known name.
    if (!Options.optInfo || !name)
        return 0;
    bool all = std::strcmp(name, "all") == 0;
    for (const InfoCategoryName* c = infoCategoryNames; c->name; ++c) {
        if (!all && std::strcmp(c->name, name) != 0)
            continue;
        // For "dcl" the index is -1: nothing is written, yet the call still answers 1.
        if (c->index >= 0)
            Options.optInfo->category[c->index] = value;
        if (!all)
            return 1;
    }
    return all ? 1 : 0;
}

int SwitchIndex(const char* entry)
{
    // Three characters are compared, so a short switch has to be passed with its blank: "/C " is
    // found, "/C" is not.
    for (int i = 0; i < kSwitchCount; ++i)
        if (std::strncmp(optext + 3 * i, entry, 3) == 0)
            return i;
    return -1;
}

// These initialisers override the defaults in the class, so optSrcWord starts at 1 here although
// its declaration says 0.
CommonOptions::CommonOptions() : optSrcFlag(0), optSrcWord(1), optSignificantLength(0) {}

SystemOptions::SystemOptions() : optIncludeDirs(nullptr), optIncludeText(nullptr) {}

SystemSpecifics::SystemSpecifics() : sourceFileName(nullptr), tempIncFile(nullptr), streams(nullptr) {}

SystemSpecifics::~SystemSpecifics()
{
    // An open listing is finished and closed.
    delete listingFile;
    delete tempIncFile;
    tempIncFile = nullptr;
    streams = nullptr;
    feDelete(sourceFileName);
    sourceFileName = nullptr;
}

const Keyword* SystemSpecifics::GetKeywords() const
{
    return systemKeywords;
}

void SetFpControl(unsigned value, unsigned mask)
{
    // x87 exception-mask bits of the control word: 0x01 invalid, 0x04
    // divide by zero, 0x08 overflow, 0x10 underflow. A set mask bit masks
    // the exception; the host default is all masked.
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    // Only bits inside mask change. With 0x19 for both arguments, a word of 0x0360 becomes 0x0379,
    // and the divide-by-zero bit 0x04 keeps its state.
    cw = static_cast<unsigned short>((cw & ~mask) | (value & mask));
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

void ReleaseSystemOptions()
{
    feDelete(Options.optInfo);
    // Clearing the pointer lets SetInfoOption see that the record is gone.
    Options.optInfo = nullptr;
    feDelete(Options.optEnum);
    Options.optEnum = nullptr;
}

// Can be run again: it frees the earlier records before making new ones. It leaves optErrorFile
// and the include fields alone, and text pointers are set to null without freeing what they
// pointed to.
void SystemInit()
{
    CommonOptions& o = Options;
    o.optSourceListing = 0;
    o.optPpSwitchA = o.optPpSwitchB = o.optPpSwitchC = 0;
    o.optEchoOutput = 0;
    o.optCharSigned = 0;
    o.optCompatible = 0;
    o.optLanguageC = 0;
    o.optPreprocessOnly = 0;
    o.optPpComments = 0;
    o.optLineWarning = 0;
    o.optOrderedMembers = 0;
    o.optCodeGen104 = 0;
    o.optBrowse = 0;
    o.optFoldAnyConstant = 1;
    o.optAliasing = 0;
    o.optMultiByte = 0;
    o.optAltSpellings = 0;
    o.optTempInc = 1;
    o.optSrcFlag = 0;
    ReleaseSystemOptions();
    o.optInfo = static_cast<InfoOption*>(feNew(sizeof(InfoOption)));
    // The memory comes raw from feNew, so clearing it is what turns every category off.
    std::memset(o.optInfo, 0, sizeof(InfoOption));
    o.optEnum = static_cast<EnumSizeOption*>(feNew(sizeof(EnumSizeOption)));
    // Zero selects the smallest fitting enum size.
    std::memset(o.optEnum, 0, sizeof(EnumSizeOption));
    o.optTempIncDir = nullptr;
    o.optSrcWord = 1;
    o.optSignificantLength = 0;
    o.optReportSeverity = 0;
    o.optListSeverity = 0;
    o.optHaltSeverity = 16;
    o.optXref = o.optXrefMap = 0;
    o.optListMacroExpansion = 1;
    o.optLanguageLevel = 2;
    o.optBrowseName = nullptr;
    o.optTempCopy = 1;
    o.optAllVfptrs = 0;
    o.optLongDouble80 = 1;
    o.optDebugNumbers = 0;
    o.bufferInlines = 0;
    o.optOptimize = 0;
    o.optInlineThreshold = 0;
    o.optInlineThresholdSet = 0;
    o.optInline = 0;
    o.optNoIncludeEnv = 0;
    o.optPageLength = 0;
    o.optTarget = 0;
    o.optRuntimeLibI = o.optRuntimeLibM = o.optNoDefaultLibs = 0;
    o.optDllEntry = 0;
    o.optCodeGen81 = o.optCodeGen113 = o.optCodeGen122 = o.optCodeGen112 = 0;
    o.optCodeGen108 = o.optCodeGen115 = 0;
    o.optSeg16Casts = 0;
    o.optDefaultLinkage = 0;
    o.optRuntimeKind = 0;
    o.optTitle = o.optLinkText = o.optSubtitle = o.optVersionText = nullptr;
    o.optMaxErrors = 999;
    o.optDdUsed = o.optMemoryFileUsed = o.optFullDump = 0;
    o.optDebugHeap = 0;
}

// Takes no command line: the assertions insist on zero arguments and a null vector, and the
// settings come from SystemInit alone.
int SystemSpecifics::parse(int argc, char** argv)
{
    feStarted = 1;
    FE_ASSERT(argc == 0);
    FE_ASSERT(argv == nullptr);
    SystemInit();
    // Masks invalid, overflow and underflow; divide by zero stays as the host had it.
    SetFpControl(0x19, 0x19);
    // Level 1 agrees with optLanguageLevel 2, which SystemInit has just set.
    ppOptions.extendedLevel = 1;
    globStruct.listingActive = 0;
    Options.optErrorFile = 0;
    Options.optMaxErrors = 999;
    return 0;
}

void DefineLanguageLevelMacros(int redefine)
{
    static const char* const names[] = {"__ANSI__", "__COMPAT__", "__EXTENDED__", "_CHAR_SIGNED",
                                        "_CHAR_UNSIGNED"};
    // On a repeat, protection is lifted before each name is undefined, because the previous call
    // ended by protecting them. All five go, as the level or the char sign may have changed.
    if (redefine) {
        for (const char* n : names) {
            ppProtectName(n, 0);
            ppUndefMacro(n);
        }
    }
    switch (Options.optLanguageLevel) {
    case 2:
        Cursor.DefineMacro("__EXTENDED__", 1);
        ppOptions.extendedLevel = 1;
        break;
    case 0:
        Cursor.DefineMacro("__ANSI__", 1);
        ppOptions.extendedLevel = 0;
        break;
    // Any level other than 0 and 2 ends up here, for example 1.
    default:
        Cursor.DefineMacro("__COMPAT__", 1);
        ppOptions.extendedLevel = 1;
        break;
    }
    Cursor.DefineMacro(Options.optCharSigned ? "_CHAR_SIGNED" : "_CHAR_UNSIGNED", 1);
    // Protection comes last, after the definitions above, and also covers the names left
    // undefined.
    for (const char* n : names)
        ppProtectName(n, 1);
}
