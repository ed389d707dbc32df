#include "evalshow.hpp"

#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "evalprot.hpp"
#include "quoted.hpp"

namespace evalshow {

namespace {

using u16 = std::uint16_t;

// What an evaluator status means, in words.
std::string meaning(u16 st) {
    switch (st) {
    case DBG_BUILD_FAILED: return "the expression cannot be read";
    case DBG_VALID_NO_MEMBER: return "no such member or not addressable";
    case DBG_VALID_UNSUPPORTED: case DBG_EVAL_UNSUPPORTED: return "the evaluator does not support this expression";
    case DBG_VALID_BAD_TYPE: return "wrong type";
    case DBG_VALID_UNKNOWN_NAME: return "unknown name";
    case DBG_VALID_FAILED: return "the expression is not valid here";
    case DBG_EVAL_FAILED: return "the value cannot be computed (memory or registers could not be read)";
    case DBG_EVAL_DIVIDE_BY_ZERO: return "Division by zero";
    case DBG_EVAL_NOT_LIVE: return "the variable is not live at this point of the program";
    case DBG_EVAL_NO_OBJECT: return "the object model knows no object there";
    case DBG_EVAL_OBJECT_CHANGED: return "the object changed since the expression was checked";
    case DBG_FORMAT_UNREADABLE: return "unreadable";
    case DBG_FORMAT_BAD_REP: return "no such representation for this type";
    case DBG_FORMAT_FAILED: return "the value cannot be formatted";
    case DBG_FORMAT_NULL_STRING: return "null";
    case DBG_FORMAT_NO_REGISTER: return "unavailable";
    case DBG_FORMAT_NOTHING_READABLE: return "unreadable string";
    case DBG_UPDATE_BAD_VALUE: return "not a valid value";
    case DBG_UPDATE_FAILED: return "the update failed (memory or registers could not be written)";
    case DBG_UPDATE_NOT_POSSIBLE: return "cannot be set this way";
    default: return "the evaluator failed";
    }
}

}  // namespace

// "error: TEXT".
std::string status_text(u16 st) { return "error: " + meaning(st); }

// The representation a format letter asks for, among those offered.
int pick(const u16 *reps, u16 count, u16 current, char format) {
    if (!format) return current < count ? current : (count ? 0 : -1);
    for (u16 i = 0; i < count; ++i) {
        u16 r = reps[i];
        if ((format == 'x' && (r == DBG_REP_HEX || r == DBG_REP_POINTER_HEX)) ||
            (format == 'd' && (r == DBG_REP_DECIMAL || r == DBG_REP_POINTER_DECIMAL)) ||
            (format == 'c' && r == DBG_REP_CHARACTER) || (format == 's' && r == DBG_REP_STRING) ||
            (format == 'f' && r == DBG_REP_FLOAT))
            return i;
    }
    return -1;
}

namespace {

// A character as it stands between quote characters: named escapes, octal
// for the rest of what does not print.
std::string escaped(unsigned char c, char quote) {
    static const char named[] = "\a\b\t\n\v\f\r", letters[] = "abtnvfr";
    const char *escape = c ? std::strchr(named, c) : nullptr;
    if (escape) return std::string("\\") + letters[escape - named];
    if (c == quote || c == '\\') return std::string("\\") + static_cast<char>(c);
    if (c >= 32 && c < 127) return std::string(1, static_cast<char>(c));
    char oct[8];
    std::snprintf(oct, sizeof oct, "\\%03o", c);
    return std::string(oct);
}

}  // namespace

namespace {

// "300" as "44": a decimal value's low byte, as a character holds it.
std::string low_byte(const std::string& decimal) {
    char *end = nullptr;
    long long v = std::strtoll(decimal.c_str(), &end, 10);
    if (decimal.empty() || !end || *end) return decimal;
    return std::to_string(v & 0xFF);
}

}  // namespace

// "65" as "65 'A'": a decimal value with the character it is. A value no
// byte holds (the 0x6162 of 'ab') is no one character and shows alone.
std::string with_character(const std::string& decimal) {
    char *end = nullptr;
    long long v = std::strtoll(decimal.c_str(), &end, 10);
    if (decimal.empty() || !end || *end || v < -0x80 || v > 0xFF) return decimal;
    unsigned char c = static_cast<unsigned char>(v & 0xFF);
    return decimal + " '" + escaped(c, '\'') + "'";
}

std::string array_pointer_name(const std::string &array_type) {
    // An array of pointers to functions has its dimensions in its declarator:
    // "long (*[2])(long)" gives "long (*(*)[2])(long)".
    std::size_t inner = array_type.find("(*");
    std::size_t at = inner == std::string::npos ? inner : array_type.find_first_not_of('*', inner + 1);
    if (at != std::string::npos && array_type[at] == '[') return array_type.substr(0, at) + "(*)" + array_type.substr(at);
    std::size_t dims = array_type.find(" [");
    return dims == std::string::npos ? "" : array_type.substr(0, dims) + " (*)" + array_type.substr(dims + 1);
}

bool character_constant(const char *expr) {
    // Only a text that starts with a quote, past its blanks, is one.
    const char *at = expr;
    while (at && (*at == ' ' || *at == '\t')) ++at;
    if (!at || *at != '\'') return false;
    std::string t = expr;
    size_t first = t.find_first_not_of(" \t"), last = t.find_last_not_of(" \t");
    if (first == std::string::npos || last - first < 2 || t[first] != '\'') return false;
    // A quote before the last ends it early; an escape that took the last
    // quote leaves it open.
    return literal_close(t, first) == last;
}

namespace {

std::size_t assignment_at(const std::string &a) {
    int nest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (opens_literal(c)) {
            i = literal_close(a, i);
            if (i == std::string::npos) break;
        } else if (c == '(' || c == '[') ++nest;
        else if (c == ')' || c == ']') --nest;
        else if (c == '=' && nest == 0) {
            char before = i ? a[i - 1] : 0, after = i + 1 < a.size() ? a[i + 1] : 0;
            if (after == '=') {
                ++i;
                continue;
            }
            if (before == '!' || before == '<' || before == '>' || before == '=') continue;
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

bool split_assignment(const char *assignment, std::string &target, std::string &value) {
    std::string a = assignment ? assignment : "";
    size_t at = assignment_at(a);
    if (at == std::string::npos) return false;
    target = a.substr(0, at);
    value = a.substr(at + 1);
    return true;
}

int update_rep(const u16 *reps, u16 count, u16 current, const std::string &value) {
    size_t first = value.find_first_not_of(" \t");
    bool literal = first != std::string::npos && value[first] == '"';
    int choice = pick(reps, count, current, literal ? 's' : 0);
    int rep = choice >= 0 ? int(reps[choice]) : int(DBG_REP_DECIMAL);
    // A string goes only where the type offers a string: written into a number
    // its bytes would be taken for the number's value.
    if (literal && rep != DBG_REP_STRING) return -1;
    if (!literal && (rep == DBG_REP_STRING || rep == DBG_REP_ARRAY)) {
        int other = pick(reps, count, current, 'd');
        if (other >= 0) rep = reps[other];
    }
    return rep;
}

namespace {

// "0x0000000A" as "0xa": hexadecimal without padding, in small letters;
// anything else unchanged.
std::string unpadded_hex(const std::string &text) {
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return text;
    size_t end = text.find_first_not_of("0123456789abcdefABCDEF", 2);
    if (end == std::string::npos) end = text.size();
    if (end == 2) return text;
    size_t first = 2;
    while (first + 1 < end && text[first] == '0') ++first;
    std::string digits = text.substr(first, end - first);
    for (char &c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "0x" + digits + text.substr(end);
}

// A floating-point value in the fewest digits that give it back: a value
// written with 8, 16 or more fraction digits ("1.50000000e+00") is a float,
// a double or a long double.
std::string shortest_real(const std::string &text) {
    size_t dot = text.find('.'), exp = text.find_first_of("eE");
    if (dot == std::string::npos || exp == std::string::npos || exp < dot) return text;
    char *end = nullptr;
    long double v = std::strtold(text.c_str(), &end);
    if (!end || *end) return text;
    size_t digits = exp - dot - 1;
    int precision = digits <= 8 ? 9 : digits <= 16 ? 17 : 21;
    char out[64];
    std::snprintf(out, sizeof out, "%.*Lg", precision, v);
    return out;
}

// "6  /* blue */" as the enumerator's name alone.
bool enumerator_name(const std::string &text, std::string &name) {
    size_t at = text.find("  /* ");
    if (at == std::string::npos || text.size() < at + 8 || text.compare(text.size() - 3, 3, " */") != 0) return false;
    name = text.substr(at + 5, text.size() - at - 8);
    return !name.empty();
}

// The text a value reads as: an enumeration value as its enumerator, a
// character as its number and character, a number unpadded and a floating-point value in its shortest
// exact form. A format letter asks for the number itself.
std::string presented(const std::string &text, std::uint32_t rep, char format) {
    std::string name, plain = text;
    if (enumerator_name(text, name)) {
        if (!format) return name;
        plain = text.substr(0, text.find("  /* "));
    }
    if (rep == DBG_REP_HEX || rep == DBG_REP_POINTER_HEX) plain = unpadded_hex(plain);
    if (rep == DBG_REP_FLOAT) plain = shortest_real(plain);
    return plain;
}

}  // namespace

namespace {

// The most characters a string shows.
constexpr std::uint32_t kMostCharacters = 200;

// Characters as a string reads: runs of more than ten of one character as
// "'c' <repeats N times>", the rest quoted.
std::string quoted_characters(const std::vector<unsigned char> &bytes) {
    constexpr std::size_t kRun = 10;
    std::string out, quoted;
    auto add = [&](const std::string &part) { out += (out.empty() ? "" : ", ") + part; };
    for (size_t i = 0; i < bytes.size();) {
        size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
        if (run > kRun) {
            if (!quoted.empty()) add("\"" + quoted + "\""), quoted.clear();
            add("'" + escaped(bytes[i], '\'') + "' <repeats " + std::to_string(run) + " times>");
        } else {
            for (size_t j = 0; j < run; ++j) quoted += escaped(bytes[i], '"');
        }
        i += run;
    }
    if (!quoted.empty() || out.empty()) add("\"" + quoted + "\"");
    return out;
}

}  // namespace

// A character array to its length, one final zero left out. As many
// characters are shown as make 200, a run of one character taken whole,
// and "..." stands for the rest; no more than 65536 elements are read.
std::string char_array(std::uint32_t n, const std::function<bool(std::uint32_t i, long long &v)> &element) {
    constexpr std::uint32_t kMostRead = 65536;
    std::vector<unsigned char> bytes;
    auto read = [&](std::uint32_t i, unsigned char &c) {
        long long v = 0;
        if (!element(i, v)) return false;
        c = static_cast<unsigned char>(v & 0xFF);
        return true;
    };
    std::uint32_t next = 1;
    unsigned char c = 0, ahead = 0;
    bool have_ahead = false;
    while (next <= n && bytes.size() < kMostCharacters && next <= kMostRead) {
        if (!(have_ahead ? (c = ahead, true) : read(next, c))) return "<unreadable>";
        have_ahead = false;
        bytes.push_back(c);
        ++next;
        // The rest of a run of this character.
        while (next <= n && next <= kMostRead) {
            if (!read(next, ahead)) return "<unreadable>";
            if (ahead != c) {
                have_ahead = true;
                break;
            }
            bytes.push_back(ahead);
            ++next;
        }
    }
    // A final zero already read ends the array as a zero does at its end.
    if (next == n && have_ahead && ahead == 0) bytes.push_back(0), ++next;
    bool more = next <= n;
    if (!more && !bytes.empty() && bytes.back() == 0) bytes.pop_back();
    return quoted_characters(bytes) + (more ? "..." : "");
}

std::string literal_characters(const unsigned char *bytes, std::size_t n) {
    return char_array(static_cast<std::uint32_t>(n), [&](std::uint32_t i, long long &v) {
        v = bytes[i - 1];
        return true;
    });
}

std::string char_pointer(std::uint32_t address,
                         const std::function<std::uint32_t(std::uint32_t at, std::uint32_t n, unsigned char *bytes)> &read) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%x", address);
    if (!address) return at;
    // Read in pieces, so that a string that ends before unreadable memory
    // is shown whole; never more than the characters shown.
    std::vector<unsigned char> bytes;
    bool ended = false, unreadable = false;
    while (!ended && !unreadable && bytes.size() < kMostCharacters) {
        unsigned char piece[64];
        std::uint32_t want = static_cast<std::uint32_t>(std::min<std::size_t>(sizeof piece, kMostCharacters - bytes.size()));
        std::uint32_t got = read(address + static_cast<std::uint32_t>(bytes.size()), want, piece);
        if (got > want) got = want;
        for (std::uint32_t i = 0; i < got && !ended; ++i) piece[i] ? bytes.push_back(piece[i]) : void(ended = true);
        unreadable = !ended && got < want;
    }
    char where[80];
    std::snprintf(where, sizeof where, "<error: Cannot access memory at address 0x%x>",
                  address + static_cast<std::uint32_t>(bytes.size()));
    if (unreadable) return std::string(at) + " " + (bytes.empty() ? "" : quoted_characters(bytes)) + where;
    return std::string(at) + " " + quoted_characters(bytes) + (ended ? "" : "...");
}

namespace {

// A scalar's bits and size in bytes from its padded hexadecimal text
// ("0x0000000A" of 4 bytes, an enumeration value's without its
// enumerator); false for any other text.
bool raw_bits(const char *text, std::uint64_t &bits, unsigned &size) {
    std::string plain = text ? text : "", name;
    if (enumerator_name(plain, name)) plain = plain.substr(0, plain.find("  /* "));
    const char *hex = plain.c_str();
    std::size_t n = plain.size();
    if (n < 4 || hex[0] != '0' || hex[1] != 'x' || (n - 2) % 2 || n - 2 > 16) return false;
    for (std::size_t i = 2; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) return false;
    bits = std::strtoull(hex + 2, nullptr, 16);
    size = static_cast<unsigned>((n - 2) / 2);
    return true;
}

// The bits of a 4- or 8-byte value read as the floating-point value of that
// size, in as many digits as give it back; a NaN with its mantissa.
std::string real_of_bits(std::uint64_t bits, unsigned size) {
    bool negative = bits >> (size * 8 - 1) & 1;
    double v = 0;
    std::uint64_t mantissa = 0;
    if (size == 4) {
        auto b = static_cast<std::uint32_t>(bits);
        float f = 0;
        std::memcpy(&f, &b, sizeof f);
        v = f, mantissa = b & 0x7FFFFF;
    } else {
        std::memcpy(&v, &bits, sizeof v);
        mantissa = bits & 0xFFFFFFFFFFFFFull;
    }
    char out[48];
    if (std::isnan(v)) std::snprintf(out, sizeof out, "%snan(0x%llx)", negative ? "-" : "", static_cast<unsigned long long>(mantissa));
    else if (std::isinf(v)) std::snprintf(out, sizeof out, "%sinf", negative ? "-" : "");
    else std::snprintf(out, sizeof out, "%.*g", size == 4 ? 9 : 17, v);
    return out;
}

// The number of a decimal text, an enumeration value's without its
// enumerator; false when the text is no number.
bool decimal_number(const char *text, long long &v) {
    std::string name, plain = text ? text : "";
    if (enumerator_name(plain, name)) plain = plain.substr(0, plain.find("  /* "));
    char *end = nullptr;
    v = std::strtoll(plain.c_str(), &end, 10);
    return !plain.empty() && end && !*end;
}

}  // namespace

std::string extended_real(const unsigned char* bytes) {
    std::uint64_t mantissa = 0;
    for (int i = 7; i >= 0; --i) mantissa = mantissa << 8 | bytes[i];
    unsigned top = static_cast<unsigned>(bytes[9]) << 8 | bytes[8];
    bool negative = top & 0x8000;
    int exponent = static_cast<int>(top & 0x7FFF);
    bool integer_bit = mantissa >> 63;
    // With a non-zero exponent the integer bit must be set: without it the
    // value is an unnormal, a pseudo-NaN or a pseudo-infinity, which the
    // coprocessor refuses as operands.
    if (exponent != 0 && !integer_bit) return "<invalid float value>";
    char out[64];
    if (exponent == 0x7FFF) {
        if (mantissa << 1) std::snprintf(out, sizeof out, "%snan(0x%llx)", negative ? "-" : "", static_cast<unsigned long long>(mantissa));
        else std::snprintf(out, sizeof out, "%sinf", negative ? "-" : "");
        return out;
    }
    // A denormal (exponent 0) scales as the least normal exponent does.
    long double v = std::ldexp(static_cast<long double>(mantissa), (exponent ? exponent : 1) - 16383 - 63);
    std::snprintf(out, sizeof out, "%.21Lg", negative ? -v : v);
    return out;
}

// A scalar in one of the formats that read its bits: z (hexadecimal padded
// to its size), o, t, d (signed), u (unsigned), c (the character its value
// converts to) and f (the bits of an integer of a floating-point size read
// as that floating-point value; a smaller integer as its decimal number);
// empty where the node's own text serves (x, a floating-point value as f or
// c, no bits to read).
namespace {

// A character of a value converted to char: the low byte, signed unless the
// value's type is unsigned.
std::string as_char(std::uint64_t bits, bool unsigned_type) {
    long long low = static_cast<long long>(bits & 0xFF);
    return with_character(std::to_string(unsigned_type || low < 0x80 ? low : low - 0x100));
}

}  // namespace

// An integer's bits of a size in bytes in z, o, t, d or u, or f where the
// size is a floating-point value's; empty for any other format.
std::string integer_bits(char format, std::uint64_t bits, unsigned size) {
    std::uint64_t sign = std::uint64_t(1) << (size * 8 - 1);
    char out[80];
    switch (format) {
    case 'z':
        std::snprintf(out, sizeof out, "0x%0*llx", static_cast<int>(size * 2), static_cast<unsigned long long>(bits));
        return out;
    case 'o': return bits ? (std::snprintf(out, sizeof out, "0%llo", static_cast<unsigned long long>(bits)), out) : "0";
    case 't': {
        std::string digits;
        for (std::uint64_t r = bits; r; r >>= 1) digits.insert(digits.begin(), static_cast<char>('0' + (r & 1)));
        return digits.empty() ? "0" : digits;
    }
    case 'd': return std::to_string(static_cast<long long>((bits ^ sign) - sign));
    case 'u': return std::to_string(static_cast<unsigned long long>(bits));
    case 'f': return size == 4 || size == 8 ? real_of_bits(bits, size) : "";
    default: return "";
    }
}

// A scalar in one of the formats that read its bits: z (hexadecimal padded
// to its size), o, t, d (signed), u (unsigned), c (the character its value
// converts to) and f (the bits of an integer of a floating-point size read
// as that floating-point value; a smaller integer as its decimal number);
// empty where the node's own text serves (x, a floating-point value as f,
// no bits to read).
std::string bits_formatted(const u16 *reps, u16 count, u16 current, char format,
                           const std::function<u16(std::uint32_t rep, char **text)> &fmt,
                           const std::function<bool()> &is_unsigned) {
    if (!format || !std::strchr("zotducf", format)) return "";
    int hex = pick(reps, count, current, 'x');
    char *text = nullptr;
    std::uint64_t bits = 0;
    unsigned size = 0;
    if (hex < 0 || fmt(reps[hex], &text) != DBG_FORMAT_OK || !raw_bits(text, bits, size)) return "";
    bool real = current < count && reps[current] == DBG_REP_FLOAT;
    if (format != 'c' && format != 'f') return integer_bits(format, bits, size);
    if (real && format == 'f') return "";
    int decimal = pick(reps, count, current, real ? 'f' : 'd');
    char *number = nullptr;
    long long v = 0;
    if (decimal < 0 || fmt(reps[decimal], &number) != DBG_FORMAT_OK || !number) return "";
    // A floating-point value converts to char through its integer part.
    if (real) {
        char *end = nullptr;
        double d = std::strtod(number, &end);
        if (end == number || !(d > -1e18 && d < 1e18)) return "";
        return as_char(static_cast<std::uint64_t>(static_cast<long long>(d)), false);
    }
    if (!decimal_number(number, v)) return "";
    if (format == 'f') return size == 4 || size == 8 ? integer_bits('f', bits, size) : std::to_string(v);
    // The type's signedness decides the character; the number alone tells it
    // unless it is positive and below its size's top bit.
    std::uint64_t sign = std::uint64_t(1) << (size * 8 - 1);
    return as_char(bits, v >= 0 && (bits & sign || reps[hex] == DBG_REP_POINTER_HEX || (is_unsigned && is_unsigned())));
}

namespace {

// A floating-point value whose text tells no number (a NaN or an infinity,
// "nan" or "inf", which leave out the mantissa and take in operands the
// coprocessor refuses) read again from its bits; empty when its text holds
// a number or the bits do not read.
std::string special_real(const u16 *reps, u16 count, u16 current, const char *text,
                         const std::function<u16(std::uint32_t rep, char **text)> &fmt) {
    if (std::strpbrk(text, "0123456789")) return "";
    int hex = pick(reps, count, current, 'x');
    char *bits = nullptr;
    if (hex < 0 || fmt(reps[hex], &bits) != DBG_FORMAT_OK || !bits) return "";
    std::string digits = bits;
    if (digits.compare(0, 2, "0x") != 0 || digits.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return "";
    digits = digits.substr(2);
    if (digits.size() == 8 || digits.size() == 16)
        return real_of_bits(std::strtoull(digits.c_str(), nullptr, 16), static_cast<unsigned>(digits.size() / 2));
    if (digits.size() != 20) return "";
    unsigned char bytes[10];
    for (std::size_t i = 0; i < 10; ++i)
        bytes[i] = static_cast<unsigned char>(std::strtoul(digits.substr(18 - 2 * i, 2).c_str(), nullptr, 16));
    return extended_real(bytes);
}

}  // namespace

std::string leaf(const u16 *reps, u16 count, u16 current, char format, int choice,
                 const std::function<u16(std::uint32_t rep, char **text)> &fmt, const std::function<bool()> &is_unsigned) {
    std::string in_bits = bits_formatted(reps, count, current, format, fmt, is_unsigned);
    if (!in_bits.empty()) return in_bits;
    bool as_character = false;
    if (choice < 0) {
        if (!format) return "<no value>";
        as_character = format == 'c';
        choice = as_character ? pick(reps, count, current, 'd') : -1;
        if (choice < 0) as_character = false, choice = pick(reps, count, current, 0);
        if (choice < 0) return "<no value>";
    } else if ((!format || format == 'c') && reps[choice] == DBG_REP_CHARACTER) {
        // A character reads as its number and its character.
        int decimal = pick(reps, count, current, 'd');
        if (decimal >= 0) choice = decimal, as_character = true;
    }
    char *text = nullptr;
    u16 st = fmt(reps[choice], &text);
    // A number shown as a character is the character of its low byte.
    if (st == DBG_FORMAT_OK && text && as_character && format == 'c') return with_character(low_byte(text));
    if (st == DBG_FORMAT_OK && text && as_character) return with_character(text);
    if (st == DBG_FORMAT_OK && text && reps[choice] == DBG_REP_FLOAT && (!format || format == 'f')) {
        std::string special = special_real(reps, count, current, text, fmt);
        if (!special.empty()) return special;
    }
    if (st == DBG_FORMAT_OK && text) return presented(text, reps[choice], format);
    return "<" + (st == DBG_FORMAT_OK ? std::string("no text") : status_text(st).substr(7)) + ">";
}

// More equal elements than this stand once, with their count.
constexpr std::uint32_t kRepeatsShown = 10;

void Element_List::close_run() {
    if (!run_) return;
    auto put = [&](const std::string &part) { out_ += (out_.size() > 1 ? ", " : "") + part; };
    if (run_ > kRepeatsShown) put(last_ + " <repeats " + std::to_string(run_) + " times>");
    else
        for (std::uint32_t i = 0; i < run_; ++i) put(last_);
    run_ = 0;
}

void Element_List::add(std::string element) {
    if (run_ && element == last_) {
        ++run_;
        return;
    }
    close_run();
    last_ = std::move(element);
    run_ = 1;
}

std::string Element_List::text(bool more) {
    close_run();
    return out_ + (more ? "...}" : "}");
}

std::string literal_elements(const unsigned char *bytes, std::size_t n, char format, std::size_t unit) {
    char text[16];
    auto fmt = [&](std::uint32_t rep, char **out) -> u16 {
        // A wide character is unsigned, its low byte first.
        unsigned c = unit == 2 ? bytes[0] | unsigned(bytes[1]) << 8 : *bytes;
        if (rep == DBG_REP_HEX) std::snprintf(text, sizeof text, unit == 2 ? "0x%4.4X" : "0x%2.2X", c);
        else if (rep == DBG_REP_DECIMAL)
            std::snprintf(text, sizeof text, "%d", unit == 2 ? static_cast<int>(c) : static_cast<signed char>(c));
        else return DBG_FORMAT_BAD_REP;
        *out = text;
        return DBG_FORMAT_OK;
    };
    const u16 reps[] = {DBG_REP_DECIMAL, DBG_REP_HEX};
    Element_List out;
    for (std::size_t i = 0; i < n; ++i, bytes += unit) {
        std::string element = leaf(reps, 2, 0, format, pick(reps, 2, 0, format), fmt);
        // A wide character reads L'a'.
        std::size_t quote = unit == 2 ? element.find(" '") : std::string::npos;
        if (quote != std::string::npos) element.insert(quote + 1, "L");
        out.add(std::move(element));
    }
    return out.text();
}

std::string wide_literal(const unsigned char *bytes, std::size_t n, char format,
                         const std::function<std::string()> &own_text) {
    if (format && format != 's') return literal_elements(bytes, n + 1, format, 2);
    std::string text = own_text();
    if (text.rfind("L\"", 0) == 0) return text;
    text = "L\"";
    for (std::size_t i = 0; i < n; ++i, bytes += 2) {
        unsigned c = bytes[0] | unsigned(bytes[1]) << 8;
        if (c <= 0xFF) {
            text += escaped(static_cast<unsigned char>(c), '"');
            continue;
        }
        char hex[12];
        std::snprintf(hex, sizeof hex, "\\x%X", c);
        text += hex;
    }
    return text + "\"";
}

std::string declared_bits(char format, const std::string &text,
                          const std::function<u16(std::uint32_t rep, char **text)> &fmt) {
    if (!format || !std::strchr("xzotduf", format)) return text;
    char *decimal = nullptr;
    if (fmt(DBG_REP_DECIMAL, &decimal) != DBG_FORMAT_OK || !decimal) return text;
    char *end = nullptr;
    long long v = std::strtoll(decimal, &end, 10);
    if (end == decimal || *end || v < INT32_MIN || v > UINT32_MAX) return text;
    // x and d of a field that is not negative read the same at any size.
    if ((format == 'x' || format == 'd') && v >= 0) return text;
    auto bits = static_cast<std::uint32_t>(v);
    if (format != 'x') return integer_bits(format, bits, 4);
    char out[16];
    std::snprintf(out, sizeof out, "0x%x", bits);
    return out;
}

void each_tag(const std::string& text,
              const std::function<void(const std::string& key, std::size_t key_at, std::size_t name_at,
                                       std::size_t name_end)>& fn) {
    auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t i = 0, at = 0, end = 0; next_word(text, i, at, end, word_char); i = end) {
        const std::string key = text.substr(at, end - at);
        if (key == "struct" || key == "class" || key == "union" || key == "enum") {
            std::size_t name = end;
            while (name < text.size() && text[name] == ' ') ++name;
            std::size_t name_end = name;
            while (name_end < text.size() && word_char(text[name_end])) ++name_end;
            if (name_end > name && !std::isdigit(static_cast<unsigned char>(text[name])) &&
                (name_end == text.size() || text[name_end] != ':'))
                fn(key, at, name, name_end);
        }
    }
}

}  // namespace evalshow
