// The preprocessor's callbacks into the front end: its message ids are
// translated into front-end messages; the other events do nothing or
// almost nothing for expressions.
#include "browse.hpp"
#include "diag.hpp"
#include "driver.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "sysserv.hpp"
#include "../cxxcurs.hpp"

#include <cpppp.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Argument kinds: 0 none, 1 and 2 counted text, 3 text, 4 "%i", 5 "%lu",
// 6 "%u", 7 one character. Types: 0 normal, 1 special, 2 ignored, 3 not used.
struct PpTran {
    int32_t message;
    uint8_t kind1, kind2;
    int32_t insert1, insert2;
    uint8_t type;
};

struct TranTable {
    PpTran e[87];
    constexpr TranTable() : e{}
    {
        for (PpTran& t : e)
            t = {-1, 0, 0, 0, 0, 3};
        set(0, 3115, 0, 0, 0, 0, 0);
        set(1, 3132, 1, 0, 0, 0, 0);
        set(2, 3147, 1, 0, 0, 0, 1);
        set(3, 3216, 0, 0, 0, 0, 0);
        set(6, 3192, 1, 1, 1, 0, 0);
        set(9, 3157, 1, 0, 0, 0, 0);
        set(11, 3023, 1, 1, 1, 0, 0);
        set(12, 3032, 0, 0, 0, 0, 1);
        set(13, 3032, 0, 0, 0, 0, 1);
        set(17, 3032, 0, 0, 0, 0, 1);
        set(14, 3229, 0, 0, 0, 0, 0);
        set(18, 3312, 0, 0, 0, 0, 0);
        set(19, 3190, 0, 0, 0, 0, 0);
        set(20, 3045, 1, 1, 0, 2, 1);
        set(21, 3021, 1, 1, 0, 1, 0);
        set(22, 3014, 1, 0, 1, 0, 0);
        set(23, 3011, 6, 0, 0, 0, 1);
        set(25, 3008, 3, 3, 1, 0, 0);
        set(26, 3009, 1, 3, 1, 0, 0);
        set(27, 3310, 1, 0, 0, 0, 0);
        set(28, 3217, 1, 0, 1, 0, 0);
        set(29, 3217, 1, 0, 1, 0, 0);
        set(31, 3146, 1, 0, 0, 0, 0);
        set(32, 3104, 7, 0, 1, 0, 1);
        set(33, 3189, 1, 0, 0, 0, 0);
        set(34, 3186, 1, 0, 0, 0, 0);
        set(35, 3268, 1, 0, 0, 0, 0);
        set(38, 3268, 1, 0, 0, 0, 0);
        set(36, 3214, 1, 0, 0, 0, 0);
        set(37, 3218, 1, 0, 0, 0, 0);
        set(39, 3218, 1, 0, 0, 0, 0);
        set(42, 3218, 1, 0, 0, 0, 0);
        set(40, 3045, 1, 1, 0, 2, 1);
        set(41, 3338, 4, 0, 0, 0, 0);
        set(43, 3260, 7, 0, 0, 0, 0);
        set(45, 3028, 1, 0, 0, 0, 0);
        set(48, 3028, 1, 0, 0, 0, 0);
        set(47, 3256, 3, 6, 1, 2, 0);
        set(49, 3008, 1, 0, 1, 0, 0);
        set(51, 3385, 1, 1, 1, 2, 0);
        set(52, 3045, 1, 0, 0, 0, 1);
        set(53, 3096, 3, 6, 2, 1, 0);
        set(54, 3309, 1, 0, 0, 0, 0);
        set(57, 3029, 1, 0, 1, 0, 0);
        set(59, 3029, 1, 0, 1, 0, 0);
        set(58, 3021, 1, 0, 1, 0, 0);
        set(60, 3021, 1, 0, 1, 0, 0);
        set(61, 3142, 1, 0, 0, 0, 0);
        set(62, 3142, 1, 0, 0, 0, 0);
        set(63, 3045, 1, 1, 0, 2, 1);
        set(69, 3030, 1, 0, 1, 0, 0);
        set(70, 3088, 3, 4, 0, 0, 0);
        set(71, 3145, 1, 0, 0, 0, 0);
        set(72, 3361, 6, 0, 0, 0, 0);
        set(73, -1, 0, 0, 0, 0, 0);
        set(74, -1, 0, 0, 0, 0, 0);
        set(75, 3086, 1, 0, 1, 0, 0);
        set(78, 3188, 1, 1, 0, 0, 0);
        set(79, 3014, 1, 0, 1, 0, 0);
        set(83, 3027, 1, 0, 1, 0, 0);
        set(85, 3264, 0, 0, 0, 0, 0);
        set(86, 3043, 0, 0, 0, 0, 0);
    }
    constexpr void set(int id, int32_t m, uint8_t k1, uint8_t k2, int32_t i1, int32_t i2,
                       uint8_t type)
    {
        e[id] = {m, k1, k2, i1, i2, type};
    }
};

constexpr TranTable ppMsgTranTab;

bool lineSeen;

// The text of one argument, read as the preprocessor hands it over (its
// own insert kind decides the representation) and formatted as the entry asks.
bool argumentText(int ppKind, uint8_t kind, const void* arg, std::string& out)
{
    if (kind > 7)
        return false;
    if (kind == 0 || !arg)
        return true;
    uint32_t number = 0;
    switch (ppKind) {
    case ppInsName: {
        const ppName* n = static_cast<const ppName*>(arg);
        if (kind >= 4 && kind <= 6) {
            out.assign(n->text ? n->text : "", n->text ? n->length : 0);
            return true;
        }
        out.assign(n->text ? n->text : "", n->text ? n->length : 0);
        if (kind == 7)
            out = out.substr(0, 1);
        return true;
    }
    case ppInsNumber:
        number = *static_cast<const uint32_t*>(arg);
        break;
    case ppInsChar:
        number = static_cast<unsigned char>(*static_cast<const char*>(arg));
        if (kind == 7 || kind <= 3) {
            out.assign(1, static_cast<char>(number));
            return true;
        }
        break;
    default:
        return true;
    }
    char buf[21];
    if (kind == 4)
        std::snprintf(buf, sizeof buf, "%i", static_cast<int>(number));
    else if (kind == 5)
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(number));
    else
        std::snprintf(buf, sizeof buf, "%u", number);
    out = buf;
    return true;
}

void unknown(const char* what)
{
    ppCoords at;
    ppGetCoords(&at);
    error(3096, at.file, at.line, static_cast<long>(at.column) - 1, "-", "-", what);
}

} // namespace

extern "C" {

int ppError(int id, ppCoords* where, const void* a, const void* b)
{
    FE_ASSERT(id >= 0 && id < 87);
    const PpTran& e = ppMsgTranTab.e[id];
    if (e.type == 2 || drainingInput)
        return 0;
    FE_ASSERT(e.type != 3);
    ppCoords at;
    if (where)
        at = *where;
    else
        ppGetCoords(&at);
    std::string ins[3];
    const void* args[2] = {a, b};
    const uint8_t kinds[2] = {e.kind1, e.kind2};
    const int32_t index[2] = {e.insert1, e.insert2};
    for (int i = 0; i < 2; ++i) {
        FE_ASSERT(index[i] >= 0 && index[i] <= 2);
        std::string text;
        if (!argumentText(ppMsgInserts[id][i], kinds[i], args[i], text)) {
            unknown("Unknown pp argument type in ppError()");
            return 0;
        }
        if (index[i])
            ins[index[i] - 1] = text;
    }
    if (e.type == 1) {
        switch (id) {
        case 2:
            ins[0] = "4";
            break;
        case 12:
        case 13:
        case 17:
            FE_ASSERT(ins[0].empty() && ins[1].empty());
            ins[0] = id == 12 ? "elif" : id == 13 ? "else" : "endif";
            break;
        case 20:
            FE_ASSERT(ins[0].empty());
            ins[0] = Text(3005);
            if (ins[1].empty())
                ins[1] = TokString(2);
            break;
        case 23:
            FE_ASSERT(ins[0].empty() && ins[1].empty());
            ins[0] = "/*";
            break;
        case 32: {
            FE_ASSERT(ins[1].empty());
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%.2x",
                          ins[0].empty() ? 0u : static_cast<unsigned char>(ins[0][0]));
            ins[1] = buf;
            break;
        }
        case 52:
        case 40:
            if (id == 52) {
                FE_ASSERT(ins[1].empty());
                ins[1] = TokString(2);
            }
            FE_ASSERT(ins[0].empty() && !ins[1].empty());
            ins[0] = TokString(TKrparen);
            break;
        case 63:
            FE_ASSERT(ins[0].empty() && !ins[1].empty());
            ins[0] = Text(3005);
            break;
        default:
            unknown("Unknown special message in ppError()");
            return 0;
        }
    }
    error(e.message, at.file, at.line, static_cast<long>(at.column) - 1, ins[0].c_str(),
          ins[1].c_str(), ins[2].c_str());
    return 1;
}

void ppAbort(int)
{
    // An unrecoverable preprocessor failure while an expression is handled
    // abandons that expression instead of ending the debugger's process.
    if (feEntryActive)
        throw 0;
    std::abort();
}

void ppExp(ppName) {}
void ppList(ppName) {}
void ppPragma(ppCoords*)
{
    Cursor.doPragma();
}
char** ppUserIncludePath(ppName*)
{
    return nullptr;
}
char** ppSystemIncludePath(ppName*)
{
    return nullptr;
}
void ppInclude(ppCoords*, ppCoords*) {}
void ppEndSource(ppCoords*) {}
void ppEndInclude(ppCoords*, ppCoords*) {}

void ppConditional(uint8_t kind, uint32_t, ppCoords* start, ppCoords* end)
{
    if (!Options.optBrowse)
        return;
    ppCoords* at = kind == 3 ? start : end;
    if (at)
        BrowseEndRange(static_cast<int>(at->file), static_cast<int>(at->line),
                       static_cast<int>(at->line) + 1);
}

int ppLine(ppCoords* where, ppCoords*)
{
    if (lineSeen)
        return 0;
    lineSeen = true;
    ppCoords at = {};
    if (where)
        at = *where;
    if (Options.optLineWarning)
        error(3340, at.file, at.line, static_cast<long>(at.column) - 1, nullptr, nullptr, nullptr);
    if (Options.optBrowse)
        error(3007, at.file, at.line, static_cast<long>(at.column) - 1, nullptr, nullptr, nullptr);
    return 0;
}

} // extern "C"
