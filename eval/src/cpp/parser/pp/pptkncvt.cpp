// Token value conversion: numbers, character and string literals.
#include "ppint.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The value text of string conversions; valid until the next one.
static char* strBase = nullptr;
// Bytes in use and bytes available in strBase. Each string conversion sets strUsed back to 0 and
// writes over the same buffer, so a caller that keeps a value must copy it first.
static uint32_t strUsed = 0, strCap = 0;

// Ensures room for n more bytes. Growth moves the text to a new block, so pointers into strBase
// must not be held across a call. From an empty buffer, a need of 257 gives a capacity of 513.
static void strNeed(uint32_t n)
{
    if (strUsed + n > strCap) {
        uint32_t cap = strCap + n + 256;
        char* nb = static_cast<char*>(ppAlloc(cap));
        if (strUsed)
            std::memcpy(nb, strBase, strUsed);
        strBase = nb;
        strCap = cap;
    }
}

static void strPut(const char* p, uint32_t n)
{
    // Empty runs are common between escapes, and at the first one strBase may still be null.
    if (!n)
        return;
    strNeed(n);
    std::memcpy(strBase + strUsed, p, n);
    strUsed += n;
}

// Forgets the buffer without freeing it, as it belongs to the ppAlloc storage. It has to run once
// that storage has been released, before the next string conversion.
void ppInitpptkncvtStatic()
{
    strBase = nullptr;
    strUsed = strCap = 0;
}

static inline bool isOct(char c) { return c >= '0' && c <= '7'; }
static inline bool isHex(char c)
{
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    return ch_type[static_cast<uint8_t>(c)] & CT_HEX;
}
// The caller must have checked c with isHex; whatever is neither a decimal digit nor a lowercase
// letter is computed as 'A' to 'F'.
static inline uint32_t hexVal(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}

static ppName nm(const char* p, uint32_t n) { return ppName{n, p}; }

// An escape at p (a backslash) within [p, end); returns the position after it.
static const char* ppGetEscapeValue(const char* p, const char* end, uint32_t* v, ppCoords* where)
{
    const char* q = p + 1;
    if (q >= end) {
        *v = '\\';
        return q;
    }
    char c = *q;
    switch (c) {
    case 'a': *v = 7; return q + 1;
    case 'b': *v = 8; return q + 1;
    case 'f': *v = 12; return q + 1;
    case 'n': *v = 10; return q + 1;
    case 'r': *v = 13; return q + 1;
    case 't': *v = 9; return q + 1;
    case 'v': *v = 11; return q + 1;
    case '"': *v = 34; return q + 1;
    case '?': *v = 63; return q + 1;
    case '\'': *v = 39; return q + 1;
    case '\\': *v = 92; return q + 1;
    default: break;
    }
    if (c == 'x') {
        ++q;
        // With no hex digit after it, the x stands for itself and reading goes on behind it: "\xg"
        // gives 'x' and then 'g'.
        if (q >= end || !isHex(*q)) {
            ppName ins = nm(p, 2);
            ppMsg(38, where, &ins);
            *v = 'x';
            return q;
        }
        // Any number of hex digits is taken and the low 32 bits are kept; callers narrow the value
        // further. In a narrow string "\x141" ends up as the byte 0x41.
        uint32_t val = 0;
        while (q < end && *q == '0')
            ++q;
        while (q < end && isHex(*q))
            val = val * 16 + hexVal(*q++);
        *v = val;
        return q;
    }
    if (isOct(c)) {
        uint32_t val = 0;
        int n = 0;
        // Three digits at most: "\1234" is octal 123 (83) followed by the character '4'.
        while (n < 3 && q < end && isOct(*q)) {
            val = val * 8 + static_cast<uint32_t>(*q++ - '0');
            ++n;
        }
        *v = val;
        return q;
    }
    ppName ins = nm(p, 2);
    ppMsg(35, where, &ins);
    *v = static_cast<uint8_t>(c);
    return q + 1;
}

// Turns the packed bytes v of n characters into the token's type and value. A message whose ppMsg
// call returns nonzero makes the result 0, but type and value are set all the same.
static int ppSetCharValue(ppToken* t, uint32_t n, uint32_t v)
{
    int result = 1;
    if (n == 0) {
        if (ppMsg(0, &t->coords))
            result = 0;
    }
    // Sign extension from the top bit of the n bytes. For one byte 0xE9, m is 0x80; the exclusive
    // or gives 0x69 and subtracting 0x80 gives -23. Four characters already fill the word, and a
    // shift by 32 would be undefined.
    if (ppOptions.signedChar && n >= 1 && n <= 3) {
        uint32_t bits = 8 * n;
        uint32_t m = 1u << (bits - 1);
        v &= (1u << bits) - 1;
        v = (v ^ m) - m;
    }
    if (n >= 2 && n <= 4) {
        if (ppMsg(1, &t->coords, &t->spelling))
            result = 0;
    } else if (n >= 5) {
        if (ppMsg(2, &t->coords, &t->spelling))
            result = 0;
    }
    // Several characters, or any constant in directive mode, have type int: 'ab' is 0x6162, or
    // 24930.
    if (lflags.directiveMode || n > 1) {
        t->type = ppTypeInt;
        t->value.i = static_cast<int32_t>(v);
    } else {
        t->type = ppOptions.signedChar ? ppTypeSignedChar : ppTypeUnsignedChar;
        std::memset(&t->value, 0, sizeof t->value);
        t->value.c = static_cast<uint8_t>(v);
    }
    return result;
}

// Bounds of the body of a quoted literal: after the opening quote (and any
// prefix), before the closing quote.
static void ppBody(const ppToken* t, const char** b, const char** e)
{
    // Finds the first quote of either kind, which skips a prefix such as L, and drops the last
    // character as the closing quote without looking at it. If nothing follows the opening quote,
    // the body is empty.
    const char* p = t->spelling.text;
    const char* end = p + t->spelling.length;
    while (p < end && *p != '\'' && *p != '"')
        ++p;
    if (p < end)
        ++p;
    const char* last = end;
    if (last > p)
        --last;
    *b = p;
    *e = last;
}

int ppGetCharValue(ppToken* t)
{
    const char *p, *end;
    ppBody(t, &p, &end);
    uint32_t v = 0, n = 0;
    while (p < end) {
        if (*p == '\\') {
            // A lone backslash adds no character, so a body holding nothing else reaches
            // ppSetCharValue with n of 0 and is reported as empty too.
            if (p + 1 == end) {
                ppName ins = nm(p, 1);
                ppMsg(35, &t->coords, &ins);
                ++p;
                continue;
            }
            uint32_t ev;
            p = ppGetEscapeValue(p, end, &ev, &t->coords);
            v = (v << 8) | ev;
            ++n;
            continue;
        }
        // Earlier characters move up one byte, so beyond four only the last four remain in v.
        v = (v << 8) | static_cast<uint8_t>(*p++);
        ++n;
    }
    return ppSetCharValue(t, n, v);
}

static bool ppValidWide(uint16_t w)
{
    if (w < 256)
        return true;
    // A unit above 255 counts as a double-byte character: its high byte must be a lead byte and
    // its low byte nonzero.
    return (ch_type[w >> 8] & CT_LEAD) && (w & 0xFF);
}

// One 16-bit unit of a wide literal at p; a backslash right before the
// closing quote keeps w (characters) or stands for itself (strings).
static const char* ppWideUnit(ppToken* t, const char* p, const char* end, uint16_t* w,
                              bool inString)
{
    if (*p == '\\') {
        if (p + 1 == end) {
            // An incomplete escape, as stringizing a macro parameter can
            // leave it; in a string the backslash stands for itself.
            ppName ins = nm(p, 1);
            ppMsg(35, &t->coords, &ins);
            if (inString)
                *w = '\\';
            return p + 1;
        }
        uint32_t ev;
        p = ppGetEscapeValue(p, end, &ev, &t->coords);
        *w = static_cast<uint16_t>(ev);
    } else if (ppOptions.doubleByte && (ch_type[static_cast<uint8_t>(*p)] & CT_LEAD) &&
               p + 1 < end) {
        *w = static_cast<uint16_t>((static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]));
        p += 2;
    } else {
        *w = static_cast<uint8_t>(*p++);
    }
    // The message does not reject the unit: the caller receives it unchanged.
    if (!ppValidWide(*w)) {
        uint32_t ins = *w;
        ppMsg(41, &t->coords, &ins);
    }
    return p;
}

int ppGetLCharValue(ppToken* t)
{
    const char *p, *end;
    ppBody(t, &p, &end);
    // Each unit replaces the one before, so L'ab' has the value of 'b'. The variable lives outside
    // the loop because a trailing backslash leaves it as it was.
    uint16_t w = 0;
    uint32_t count = 0;
    while (p < end) {
        p = ppWideUnit(t, p, end, &w, false);
        ++count;
    }
    int result = 1;
    if (count == 0 && ppMsg(0, &t->coords))
        result = 0;
    t->type = ppTypeWideChar;
    std::memset(&t->value, 0, sizeof t->value);
    t->value.w = w;
    return result;
}

int ppGetIntValue(ppToken* t)
{
    const char* p = t->spelling.text;
    const char* end = p + t->spelling.length;
    uint32_t v = 0;
    bool overflow = false;
    enum { DEC, HEX, OCT } base;
    if (p < end && *p != '0') {
        base = DEC;
        while (p < end && *p >= '0' && *p <= '9') {
            uint32_t d = static_cast<uint32_t>(*p - '0');
            // The first test keeps v * 10 from wrapping in the second. With v at 429496729 a next
            // digit of 5 still fits (4294967295), while 6 overflows.
            if (v > 0x19999999u || v * 10u > 0xFFFFFFFFu - d)
                overflow = true;
            v = v * 10u + d;
            ++p;
        }
    } else if (end - p > 2 && (p[1] == 'x' || p[1] == 'X')) {
        base = HEX;
        p += 2;
        while (p < end && *p == '0')
            ++p;
        // Leading zeros are already skipped, so only significant digits count: 0x00FFFFFFFF fits,
        // 0x100000000 has nine and overflows.
        int sig = 0;
        while (p < end && isHex(*p)) {
            if (++sig > 8)
                overflow = true;
            v = v * 16 + hexVal(*p++);
        }
    } else {
        base = OCT;
        ++p;
        while (p < end && *p == '0')
            ++p;
        if (p < end && isOct(*p)) {
            int first = *p - '0';
            // Counts the bits the first digit really needs, then three for each further digit.
            // 037777777777 takes 2 + 30 = 32 and fits; 040000000000 takes 33 and overflows.
            int bits = first >= 4 ? 3 : first >= 2 ? 2 : 1;
            v = static_cast<uint32_t>(first);
            ++p;
            while (p < end && isOct(*p)) {
                bits += 3;
                v = v * 8 + static_cast<uint32_t>(*p++ - '0');
            }
            if (bits > 32)
                overflow = true;
        }
    }
    int result = 1;
    if (overflow) {
        ppMsg(54, &t->coords, &t->spelling);
        result = 0;
    }
    // Zero means that no suffix has settled the type. The letters may come in either order and
    // either case, and a lone l still becomes unsigned long when the value is above 0x7FFFFFFF.
    uint8_t type = 0;
    auto lower = [](char c) { return static_cast<char>(c | 0x20); };
    if (p < end && lower(*p) == 'l') {
        ++p;
        if (p < end && lower(*p) == 'u') {
            ++p;
            type = ppTypeUnsignedLong;
        } else {
            type = v <= 0x7FFFFFFFu ? ppTypeLong : ppTypeUnsignedLong;
        }
    } else if (p < end && lower(*p) == 'u') {
        ++p;
        if (p < end && lower(*p) == 'l') {
            ++p;
            type = ppTypeUnsignedLong;
        } else {
            type = ppTypeUnsignedInt;
        }
    }
    // Characters left over are reported by base, and the type falls back to that of an unsuffixed
    // number. For 089 the value is 0, with message 43 for each of the two digits and then 42 for
    // the whole; the result stays 1.
    if (p < end) {
        if (base == HEX) {
            ppMsg(37, &t->coords, &t->spelling);
        } else if (base == DEC) {
            ppMsg(39, &t->coords, &t->spelling);
        } else {
            for (const char* q = p; q < end; ++q)
                if (*q == '8' || *q == '9')
                    ppMsg(43, &t->coords, q);
            ppMsg(42, &t->coords, &t->spelling);
        }
        type = 0;
    }
    if (!type) {
        // Above 0x7FFFFFFF the base decides: 2147483648 is unsigned long, 0x80000000 unsigned int.
        if (v <= 0x7FFFFFFFu)
            type = ppTypeInt;
        else
            type = base == DEC ? ppTypeUnsignedLong : ppTypeUnsignedInt;
    }
    t->type = type;
    std::memset(&t->value, 0, sizeof t->value);
    t->value.u = v;
    return result;
}

int ppGetFloatValue(ppToken* t)
{
    uint32_t n = t->spelling.length;
    char local[128];
    // strtod needs a terminating zero, so the spelling is copied; the local buffer serves up to
    // 127 characters.
    char* text = n < sizeof local ? local : ppCopyText(t->spelling.text, n);
    std::memcpy(text, t->spelling.text, n);
    text[n] = 0;
    uint32_t body = n;
    char last = n ? text[n - 1] : 0;
    char* stop = nullptr;
    bool range = false;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be taken for a new one.
    errno = 0;
    std::memset(&t->value, 0, sizeof t->value);
    if (last == 'f' || last == 'F') {
        --body;
        double d = std::strtod(text, &stop);
        range = errno == ERANGE;
        // The number is read as a double and checked against the limits of float before it is
        // narrowed. Values under the smallest normal float become 0, so 1e-40f counts as a range
        // error.
        if (d > 3.4028234663852886e+38) {
            t->value.f = HUGE_VALF;
            range = true;
        } else if (d != 0 && d < 1.1754943508222875e-38) {
            t->value.f = 0;
            range = true;
        } else {
            t->value.f = static_cast<float>(d);
        }
        t->type = ppTypeFloat;
    } else if (last == 'l' || last == 'L') {
        --body;
        // With floatSwitch the value is in d although the type is long double, so whoever reads it
        // must look at the same option.
        if (ppOptions.floatSwitch)
            t->value.d = std::strtod(text, &stop);
        else
            t->value.ld = std::strtold(text, &stop);
        range = errno == ERANGE;
        t->type = ppTypeLongDouble;
    } else {
        t->value.d = std::strtod(text, &stop);
        range = errno == ERANGE;
        t->type = ppTypeDouble;
    }
    // The conversion has to stop exactly at the suffix or the end. "1.5ef" is a valid pp-number,
    // but strtod stops after "1.5", one character short, so message 36 follows and the result is
    // 0.
    if (stop == text + body) {
        if (range)
            ppMsg(27, &t->coords, &t->spelling);
        return 1;
    }
    ppMsg(36, &t->coords, &t->spelling);
    return 0;
}

int ppGetStringValue(ppToken* t)
{
    const char *p, *end;
    ppBody(t, &p, &end);
    strUsed = 0;
    bool prefixed = false;
    if (ppOptions.lengthPrefixed && end - p >= 2 && p[0] == '\\' && p[1] == 'p') {
        prefixed = true;
        // The length byte is stored directly, not through strPut, so room must be made first. Its
        // value is filled in when the text is complete.
        strNeed(257);
        strBase[strUsed++] = 0;
        p += 2;
    }
    while (p < end) {
        const char* run = p;
        while (p < end && *p != '\\' &&
               !(ppOptions.doubleByte && (ch_type[static_cast<uint8_t>(*p)] & CT_LEAD)))
            ++p;
        strPut(run, static_cast<uint32_t>(p - run));
        if (p >= end)
            break;
        // Both bytes are copied together, so a second byte that equals a backslash does not start
        // an escape.
        if (*p != '\\') {   // a double-byte character
            uint32_t k = p + 1 < end ? 2 : 1;
            strPut(p, k);
            p += k;
            continue;
        }
        if (p + 1 == end) {
            ppName ins = nm(p, 1);
            ppMsg(35, &t->coords, &ins);
            strPut(p, 1);
            ++p;
            continue;
        }
        uint32_t ev;
        p = ppGetEscapeValue(p, end, &ev, &t->coords);
        char b = static_cast<char>(ev);
        strPut(&b, 1);
    }
    char z = 0;
    strPut(&z, 1);
    if (prefixed) {
        // 257 is the length byte, 255 characters and the final zero; longer text is cut there.
        if (strUsed > 257) {
            uint32_t ins = 255;
            ppMsg(72, &t->coords, &ins);
            strUsed = 257;
            strBase[256] = 0;
        }
        // Leaves out the length byte and the final zero: "\pabc" uses 5 bytes and stores 3.
        strBase[0] = static_cast<char>(strUsed - 2);
    }
    t->type = ppTypeString;
    std::memset(&t->value, 0, sizeof t->value);
    // The length counts the final zero, and it is needed because the text may hold zeros of its
    // own from escapes.
    t->value.string.length = strUsed;
    t->value.string.text = strBase;
    return 1;
}

int ppGetLStringValue(ppToken* t)
{
    const char *p, *end;
    ppBody(t, &p, &end);
    strUsed = 0;
    while (p < end) {
        uint16_t w = '\\';
        p = ppWideUnit(t, p, end, &w, true);
        // Units are stored in the byte order of the machine, and the length is in bytes: L"ab"
        // gives 6, with its two-byte zero.
        strPut(reinterpret_cast<const char*>(&w), 2);
    }
    uint16_t z = 0;
    strPut(reinterpret_cast<const char*>(&z), 2);
    t->type = ppTypeWideString;
    std::memset(&t->value, 0, sizeof t->value);
    t->value.string.length = strUsed;
    t->value.string.text = strBase;
    return 1;
}

// Picks the converter by kind; the end-of-line variants share that of the complete literal. The
// result is the converter's: 0 for a value that could not be formed properly, otherwise 1. Only
// literal and number kinds may be passed.
int ppGetTokenValue(ppToken* t)
{
    switch (t->token) {
    case K_CHAR:
    case K_CHAR_EOL:
        return ppGetCharValue(t);
    case K_WCHAR:
    case K_WCHAR_EOL:
        return ppGetLCharValue(t);
    case K_INT:
        return ppGetIntValue(t);
    case K_FLOAT:
        return ppGetFloatValue(t);
    case K_STRING:
    case K_STRING_EOL:
        return ppGetStringValue(t);
    case K_WSTRING:
    case K_WSTRING_EOL:
        return ppGetLStringValue(t);
    default:
        ppInternal("eval/src/cpp/parser/pp/pptkncvt", "ppGetTokenValue()");
    }
}
