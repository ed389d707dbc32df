// The option record of the front end, the informational-message categories,
// the compiler switch block and the system-dependent object.
#ifndef OPTIONS_HPP
#define OPTIONS_HPP

#include <cstdint>

struct InfoOption {
    uint32_t unused;
    uint8_t category[32];
};

// Informational category names with their byte (-1: the name has no byte).
struct InfoCategoryName {
    const char* name;
    int index;
};
extern const InfoCategoryName infoCategoryNames[];
// Sets one category by name, or every category with a byte for "all";
// answers 1 when the name is known.
int SetInfoOption(const char* name, uint8_t value);

struct EnumSizeOption {
    int32_t desiredSize;   // 0 smallest fitting, else 1, 2 or 4
};

struct IncludeDir {
    const char* name;
    IncludeDir* next;
};

struct CommonOptions {
    CommonOptions();
    uint8_t optSourceListing = 0;
    uint8_t optPpSwitchA = 0;
    uint8_t optEchoOutput = 0;
    uint8_t optCharSigned = 0;
    uint8_t optCompatible = 0;
    uint8_t optLanguageC = 0;
    uint8_t optPreprocessOnly = 0;
    uint8_t optPpComments = 0;
    uint8_t optErrorFile = 0;
    uint8_t optLineWarning = 0;
    uint8_t optOrderedMembers = 0;
    uint8_t optCodeGen104 = 0;
    uint8_t optBrowse = 0;
    uint8_t optFoldAnyConstant = 0;
    uint8_t optAliasing = 0;
    uint8_t optMultiByte = 0;
    uint8_t optAltSpellings = 0;
    uint8_t optTempInc = 0;
    uint8_t optSrcFlag = 0;
    InfoOption* optInfo = nullptr;
    EnumSizeOption* optEnum = nullptr;
    const char* optTempIncDir = nullptr;
    int32_t optSrcWord = 0;
    int32_t optSignificantLength = 0;
    int16_t optReportSeverity = 0;
    int16_t optListSeverity = 0;
    int16_t optHaltSeverity = 0;
    uint8_t optXref = 0;
    uint8_t optXrefMap = 0;
    uint8_t optListMacroExpansion = 0;
    uint8_t optLanguageLevel = 0;
    const char* optBrowseName = nullptr;
    uint8_t optTempCopy = 0;
    uint8_t optAllVfptrs = 0;
    uint8_t optLongDouble80 = 0;
    uint8_t optDebugNumbers = 0;
    uint8_t bufferInlines = 0;
    uint8_t optOptimize = 0;
    int32_t optInlineThreshold = 0;
    uint8_t optInlineThresholdSet = 0;
    uint8_t optInline = 0;
    uint8_t optNoIncludeEnv = 0;
    uint8_t optPpSwitchB = 0;
    uint8_t optPpSwitchC = 0;
    int32_t optPageLength = 0;
    uint8_t optTarget = 0;
    uint8_t optRuntimeLibI = 0;
    uint8_t optDllEntry = 0;
    uint8_t optCodeGen81 = 0;
    uint8_t optCodeGen113 = 0;
    uint8_t optRuntimeLibM = 0;
    uint8_t optNoDefaultLibs = 0;
    uint8_t optCodeGen122 = 0;
    uint8_t optCodeGen112 = 0;
    uint8_t optSeg16Casts = 0;
    uint8_t optCodeGen108 = 0;
    uint8_t optDefaultLinkage = 0;
    char optRuntimeKind = 0;
    const char* optTitle = nullptr;
    const char* optLinkText = nullptr;
    const char* optSubtitle = nullptr;
    const char* optVersionText = nullptr;
    uint16_t optMaxErrors = 0;
    uint8_t optDdUsed = 0;
    uint8_t optMemoryFileUsed = 0;
    uint8_t optFullDump = 0;
    uint8_t optCodeGen115 = 0;
    uint8_t optDebugHeap = 0;
};

struct SystemOptions : CommonOptions {
    SystemOptions();
    IncludeDir* optIncludeDirs = nullptr;
    const char* optIncludeText = nullptr;
};

extern SystemOptions Options;

// Compiler switch block: one byte per three-character entry of `optext`.
constexpr int kSwitchCount = 56;
extern const char optext[];
struct CompilerSwitches {
    uint8_t sw[kSwitchCount];
    uint8_t record103;
    int16_t warningLevel;    // "/W"
    int16_t spValue;         // "/Sp"
    int16_t showMaxErrors;
};
extern CompilerSwitches compilerSwitches;
// Index of a switch by its entry ("/Gu"), or -1.
int SwitchIndex(const char* entry);

struct Keyword {
    const char* spelling;
    uint8_t value;
};

class IcodeStream;
class OutTextFile;

class SystemSpecifics {
public:
    SystemSpecifics();
    ~SystemSpecifics();
    int parse(int argc, char** argv);
    const Keyword* GetKeywords() const;

    char* sourceFileName = nullptr;
    const char* outputNames[5] = {};
    OutTextFile* tempIncFile = nullptr;
    IcodeStream** streams = nullptr;
    int streamCount = 0;
};
extern SystemSpecifics sysSpecifics;

void SystemInit();
// Frees the option records SystemInit made (when the engine ends).
void ReleaseSystemOptions();
extern const char* const versionString;
// Defines the language-level macros (nothing calls it for expressions).
void DefineLanguageLevelMacros(int redefine);
// Sets the floating-point control word: new value under mask.
void SetFpControl(unsigned value, unsigned mask);

#endif
