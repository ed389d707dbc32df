// Message switches, insert kinds and the reporting helpers.
#include "ppint.hpp"

#include <cstdlib>

// Switch word of each message: >= 0 suppresses, -1 - n enables by word n,
// -100 when the message has no switch.
#define NS (-100)
// Indexed by message number. Message 6 holds -81, so word -1 + 81 = 80 must be nonzero for it to
// appear. Word 99 can't be used to enable a message, since it would encode as -100.
const int8_t ppMsgSwitch[87] = {
    7,  8,  9,  NS, NS, NS, -81, NS, NS, 11,   // 0..9
    NS, 12, 13, 14, -85, NS, NS, 16, 17, 19,   // 10..19
    20, 21, 22, 23, NS, 25, 26, 27, 28, 29,    // 20..29
    NS, NS, 31, 32, 33, 34, 35, 36, 37, 38,    // 30..39
    39, 40, 42, 43, NS, 44, NS, 45, NS, NS,    // 40..49
    NS, 48, 49, NS, 51, NS, NS, 53, 54, 55,    // 50..59
    56, 57, 58, 59, NS, NS, NS, NS, NS, 60,    // 60..69
    61, NS, 62, NS, NS, 69, NS, NS, 70, 71,    // 70..79
    NS, NS, NS, 72, NS, 73, 77                 // 80..86
};
#undef NS

#define N ppInsName
#define U ppInsNumber
#define C ppInsChar
// Kinds of the arguments a and b that ppMsg passes on, in that order; 0 means none. Message 32
// takes one character, so its caller passes the address of a char.
const uint8_t ppMsgInserts[87][2] = {
    {0, 0}, {N, 0}, {N, 0}, {0, 0}, {0, 0}, {0, 0}, {N, N}, {0, 0}, {0, 0}, {N, 0},  // 0..9
    {0, 0}, {N, N}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  // 10..19
    {N, N}, {N, N}, {N, 0}, {0, 0}, {0, 0}, {N, N}, {N, N}, {N, 0}, {N, 0}, {N, 0},  // 20..29
    {0, 0}, {0, 0}, {C, 0}, {N, 0}, {N, N}, {N, 0}, {N, 0}, {N, 0}, {N, 0}, {N, 0},  // 30..39
    {N, N}, {U, 0}, {N, 0}, {C, 0}, {0, 0}, {N, 0}, {0, 0}, {N, U}, {0, 0}, {N, 0},  // 40..49
    {0, 0}, {N, N}, {N, 0}, {N, N}, {N, 0}, {0, 0}, {0, 0}, {N, 0}, {N, 0}, {N, 0},  // 50..59
    {N, 0}, {N, 0}, {N, 0}, {N, N}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {N, 0},  // 60..69
    {N, U}, {0, 0}, {U, 0}, {0, 0}, {0, 0}, {N, 0}, {0, 0}, {0, 0}, {N, N}, {N, 0},  // 70..79
    {0, 0}, {0, 0}, {0, 0}, {N, 0}, {0, 0}, {0, 0}, {0, 0}                           // 80..86
};
#undef N
#undef U
#undef C

// Returns 1 if the message went to ppError, 0 if its switch held it back. The id is used as an
// index unchecked and must be 0 to 86.
int ppMsg(int id, ppCoords* where, const void* a, const void* b)
{
    int sw = ppMsgSwitch[id];
    if (sw >= 0) {
        if (ppOptions.msg[sw])
            return 0;
    } else if (sw != -100) {
        // Without the -100 test above, a message with no switch would read word 99 here.
        if (!ppOptions.msg[-1 - sw])
            return 0;
    }
    ppError(id, where, a, b);
    return 1;
}

void ppInternal(const char* module, const char* func)
{
    ppName m = {static_cast<uint32_t>(std::strlen(module)), module};
    ppName f = {static_cast<uint32_t>(std::strlen(func)), func};
    // Message 53 has no switch, so going past ppMsg loses nothing.
    ppError(53, nullptr, &m, &f);
    ppAbort(53);
    // Reached only if ppAbort returns, so control never goes back to the caller.
    std::abort();
}
