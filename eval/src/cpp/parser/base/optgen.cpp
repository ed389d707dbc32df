// The compilation's options, default libraries and entry point written into
// the intermediate code.
#include "options.hpp"
#include "sysserv.hpp"
#include "target.hpp"
#include "hashtab.hpp"
#include "../cxxsymb.hpp"
#include "../cxxgen.hpp"

#include <cstring>

namespace {

// Writes the settings of a compilation as a run of intermediate-code records. GenerateOptions
// reads Options and compilerSwitches and sends each numeric setting through option, with sw
// fetching single switch bytes. It then adds text records for the version text, the entry point
// and the default libraries, and marks requested runtime variables as referenced. The options must
// therefore be final, and those variables declared, before it runs.
void option(int record, uint32_t value)
{
    WI.GenWI(UOPTN, static_cast<char>(record), static_cast<long>(static_cast<int32_t>(value)), WS_HEADER);
}

// An entry that is not in the switch list reads as 0, the same as a switch that is off.
uint8_t sw(const char* entry)
{
    int i = SwitchIndex(entry);
    return i >= 0 ? compilerSwitches.sw[i] : 0;
}

// Kind 1 record: sub-kind, text length, the text without terminator.
void textRecord(uint16_t subKind, const char* text, uint32_t length)
{
    uint8_t data[4 + 260] = {};
    size_t n = std::strlen(text);
    // data has room for 260 characters after its four header bytes, so longer text is cut.
    if (n > 260)
        n = 260;
    data[0] = static_cast<uint8_t>(subKind);
    data[1] = static_cast<uint8_t>(subKind >> 8);
    // The count is stored low byte first: 260 becomes 4 and then 1.
    data[2] = static_cast<uint8_t>(n);
    data[3] = static_cast<uint8_t>(n >> 8);
    std::memcpy(data + 4, text, n);
    // The record size comes from the caller, not from n, so callers must pass 4 plus the
    // characters actually copied.
    WI.GenWI(UINFO, 1, length, data);
}

// The operating system's import library, ten characters.
const char* const kImportLibrary = "TARNOS.LIB";

} // namespace

void GenerateOptions()
{
    const CommonOptions& o = Options;
    option(68, o.optDllEntry);
    option(77, o.optTarget);
    option(79, o.optOptimize);
    option(80, 66);
    option(81, o.optCodeGen81);
    option(84, o.optSeg16Casts);
    if (o.optSeg16Casts)
        EmitSeg16CastOption();
    option(87, 80);
    if (o.optRuntimeKind == 'n')
        option(99, static_cast<uint8_t>(o.optRuntimeKind));
    WI.GenWI(ULANG, 2L, nullptr, WS_HEADER);
    option(100, o.optOrderedMembers);
    // The byte is widened with its sign, so 0xFF is written as -1 and not as 255. The switch
    // records below do the same.
    option(103, static_cast<uint32_t>(static_cast<int8_t>(compilerSwitches.record103)));
    option(104, o.optCodeGen104);
    option(108, o.optCodeGen108);
    option(112, o.optCodeGen112);
    option(107, 4096);
    option(122, o.optCodeGen122);
    option(113, o.optCodeGen113);
    if (o.optInlineThresholdSet)
        option(73, static_cast<uint32_t>(o.optInlineThreshold));
    option(115, o.optCodeGen115);
    option(117, static_cast<uint32_t>(static_cast<int8_t>(sw("/Gu"))));
    option(119, static_cast<uint32_t>(compilerSwitches.warningLevel));
    option(83, static_cast<uint32_t>(static_cast<int8_t>(sw("/Op"))));
    option(109, static_cast<uint32_t>(static_cast<int8_t>(sw("/Om"))));
    option(120, static_cast<uint32_t>(static_cast<int8_t>(sw("/Gx"))));

    if (o.optVersionText) {
        size_t n = std::strlen(o.optVersionText);
        // The limit has to match the one in textRecord, or the record would claim more bytes than
        // data holds; the largest size is 264.
        textRecord(1, o.optVersionText, static_cast<uint32_t>(4 + (n > 260 ? 260 : n)));
    }
    // Runtime variables the program asks for are referenced.
    const struct {
        uint8_t on;
        const char* name;
    } runtimeVars[] = {{o.optDdUsed, "_ddused"},
                       {o.optMemoryFileUsed, "_MemoryFileUsed"},
                       {o.optFullDump, "_fullDump"}};
    for (const auto& r : runtimeVars) {
        if (!r.on)
            continue;
        // The variable must already be in the name table's chain, since a missing one stops at the
        // assertion.
        VarChain* chain = FindVar(nameTable.Find(r.name, -1, 0), nullptr);
        FE_ASSERT(chain != nullptr && chain->Var() != nullptr);
        ILObjNumber(chain->Var());
        chain->Var()->SetReallyReferenced(nullptr);
    }
    // Both names have nine characters, so with the four header bytes either record is 13 long.
    textRecord(2, o.optDllEntry ? "_dllentry" : "_exeentry", 13);
    if (!o.optNoDefaultLibs) {
        char lib[16];
        std::strcpy(lib, o.optRuntimeLibI ? "HQV4SBSI.LIB" : "HQV4SBS.LIB");
        if (o.optRuntimeLibM)
            lib[4] = 'M';
        if (o.optRuntimeKind == 'n')
            lib[4] = 'N';
        textRecord(4, lib, static_cast<uint32_t>(4 + std::strlen(lib)));
        textRecord(4, kImportLibrary, 14);
    }
    uint8_t kind5[23] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0,
                         'H', 'Q', 'V', '4', 'S', 'B', 'S'};
    // The sixteen leading bytes and seven letters make 23, with no terminator.
    WI.GenWI(UINFO, 5, sizeof kind5, kind5);
}
