// Formatting the value behind a result-tree node in a representation:
// numbers, characters and strings as C++ literals, pointers, enumerators.
#include <algorithm>
#include <cstdlib>
#include <climits>
#include <cwchar>
#include <string>

#include "cxint.hpp"

namespace cppeval {

namespace {

// Formatted text is returned as a pointer into one of these buffers, so a later call may overwrite
// it. A caller that needs the text for longer must copy it.
char prim_text[100], ptr_text[80], default_text[100];
char *string_text;

// CHUNK counts characters, not bytes: a read takes 506 bytes of a narrow string and 1012 of a wide
// one.
constexpr u32 VALUE_MAX = 96, STRING_MAX = 2000, CHUNK = 506;

// The evaluator's own copy of a string literal (the result's value buffer
// from the node on). Every other string is read from the debuggee, whatever
// the value's location: a pointer value is a debuggee address.
struct Literal {
    // The bytes are borrowed from the result and need not end with a zero, so readers must stop at
    // size.
    const u8 *bytes;
    u32 size;
};

// The most bytes a string display may take: a character array's string ends
// with the array, terminated or not.
u32 string_limit = UINT32_MAX;

u32 formatcomplex(const u8 *value, TI ti, const Literal *lit, u32 rep, char **out, u32 depth);

// Null means that the character has no escape of its own. Both kinds of quote are escaped in
// character and string literals alike, which C++ accepts.
const char *escape_of(u8 c) {
    switch (c) {
    case 7: return "\\a";
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 11: return "\\v";
    case 12: return "\\f";
    case 13: return "\\r";
    case 39: return "\\'";
    case 63: return "\\?";
    case 92: return "\\\\";
    case 34: return "\\\"";
    default: return nullptr;
    }
}

// The range is fixed, so the answer does not depend on the locale as isprint would. Bytes from
// 0x7F up are shown in hexadecimal.
bool printable(u8 c) { return c >= 0x20 && c < 0x7F; }

void char_literal(u8 c, char *out, size_t n) {
    if (const char *e = escape_of(c)) std::snprintf(out, n, "'%s'", e);
    else if (printable(c)) std::snprintf(out, n, "'%c'", c);
    else std::snprintf(out, n, "'\\x%2.2X'", c);
}

void wide_literal(u16 v, char *out, size_t n) {
    u8 l = v & 0xFF, h = v >> 8;
    // A high byte marked in dbcsTable is the first half of a double-byte character: 0x8140 is then
    // written as the bytes 0x81 and 0x40. With a zero second half both bytes appear in
    // hexadecimal.
    if (ses.dbcsTable[h]) {
        if (l) std::snprintf(out, n, "L'%c%c'", h, l);
        else std::snprintf(out, n, "L'\\x%2.2X%2.2X'", h, l);
    } else if (const char *e = escape_of(l)) {
        std::snprintf(out, n, "L'%s'", e);
    } else if (printable(l)) {
        std::snprintf(out, n, "L'%c'", l);
    } else {
        std::snprintf(out, n, "L'\\x%2.2X'", l);
    }
}

// Numbers as "%lu", "%li" and "0x%N.NX" write them, without the printf
// family: every number shown takes one.
void put_unsigned(char *out, u32 v) {
    // Ten digits hold the largest value, 4294967295. They are collected from the last to the first
    // and then written out in reverse.
    char digits[10];
    int n = 0;
    // The body runs before the test so that zero still gives one digit.
    do digits[n++] = static_cast<char>('0' + v % 10);
    while (v /= 10);
    while (n) *out++ = digits[--n];
    *out = 0;
}

void put_signed(char *out, i32 v) {
    if (v >= 0) return put_unsigned(out, static_cast<u32>(v));
    *out = '-';
    // The negation is done unsigned, because -2147483648 has no positive counterpart in i32. Here
    // it becomes 2147483648.
    put_unsigned(out + 1, 0u - static_cast<u32>(v));
}

// "0x" and the low `digits` hexadecimal digits of v, upper case.
char *put_hex(char *out, u32 v, int digits) {
    *out++ = '0';
    *out++ = 'x';
    // The highest digit comes first: for v = 0x4F and two digits the shifts are 4 and 0, giving
    // "0x4F".
    for (int i = digits; i-- > 0;) *out++ = "0123456789ABCDEF"[(v >> (4 * i)) & 0xF];
    *out = 0;
    // Returns the position of the closing zero, so that hex_bytes can go on writing from there.
    return out;
}

void hex_bytes(u32 n, const u8 *value, char *out) {
    // With no digits asked for, this writes just the "0x" prefix.
    char *p = put_hex(out, 0, 0);
    // The bytes are stored lowest first, so they are walked from the end: 00 00 80 3F shows as
    // 0x3F800000.
    for (u32 i = n; i-- > 0;) {
        *p++ = "0123456789ABCDEF"[value[i] >> 4];
        *p++ = "0123456789ABCDEF"[value[i] & 0xF];
    }
    *p = 0;
}

// Writes the literal of count bytes into out (cap bytes), escaping as
// string literals do; double-byte pairs are kept whole when dbcs is set.
void make_literal(const u8 *bytes, u32 count, char *out, u32 cap, bool dbcs, bool wide) {
    u32 o = 0;
    // The two spare bytes are for the closing quote and the zero, which are written after the loop
    // without a check.
    auto room = [&](u32 n) { return o + n + 2 <= cap; };
    auto put = [&](const char *s) {
        u32 n = static_cast<u32>(std::strlen(s));
        // A piece goes in whole or not at all, so an escape or a double-byte pair is never cut in
        // half.
        if (!room(n)) return false;
        std::memcpy(out + o, s, n);
        o += n;
        return true;
    };
    if (wide) put("L");
    put("\"");
    // A zero byte ends the literal even before count is reached, and so does output that has grown
    // past 1995 characters.
    for (u32 i = 0; i < count && bytes[i] && o <= 1995;) {
        u8 c = bytes[i];
        char tmp[16];
        if (dbcs && ses.dbcsTable[c]) {
            // A first half at the very end of the text has no partner. It is then written in
            // hexadecimal with a zero second byte, and the step of two ends the loop.
            u8 t = i + 1 < count ? bytes[i + 1] : 0;
            if (t) tmp[0] = static_cast<char>(c), tmp[1] = static_cast<char>(t), tmp[2] = 0;
            else std::snprintf(tmp, sizeof tmp, wide ? "\\x%2.2X%2.2X" : "\\x%2.2X\\x%2.2X", c, t);
            if (!put(tmp)) break;
            i += 2;
            continue;
        }
        if (const char *e = escape_of(c)) std::snprintf(tmp, sizeof tmp, "%s", e);
        else if (printable(c)) tmp[0] = static_cast<char>(c), tmp[1] = 0;
        else std::snprintf(tmp, sizeof tmp, "\\x%2.2X", c);
        if (!put(tmp)) break;
        ++i;
    }
    out[o++] = '"';
    out[o] = 0;
}

u32 finish_string(const std::string &text, bool wide, char **out) {
    // Frees the previous string, so a pointer returned for it earlier is dead from here on.
    std::free(string_text);
    // The longest form of a byte is four characters, as in \x01, and ten more cover the prefix,
    // quotes and end. Three bytes of text give 22. The sum is 64 bits wide so that it cannot wrap
    // before it is capped.
    u64 want = 4ull * text.size() + 10;
    u32 cap = want > STRING_MAX ? STRING_MAX : static_cast<u32>(want);
    string_text = static_cast<char *>(std::malloc(cap + 2));
    if (!string_text) return RC_INTERNAL;
    make_literal(reinterpret_cast<const u8 *>(text.data()), static_cast<u32>(text.size()), string_text, cap,
                 ses.DbcsCp != 0, wide);
    *out = string_text;
    return 0;
}

// Collects the characters of a narrow or wide string from the debuggee.
u32 collect(u32 address, u32 unit, std::string &bytes) {
    u32 ctx = cx.pContext_Info;
    u8 chunk[2 * CHUNK + 2];
    // The size is tested between reads, so the text may pass STRING_MAX by part of a chunk: a long
    // narrow string stops after four reads with 2024 bytes.
    for (u32 at = address; bytes.size() <= STRING_MAX;) {
        u32 got = 0;
        u16 st = DbgExprReadMemory2(ctx, at, CHUNK * unit, chunk, &got);
        if (st != 0 && st != SVC_PARTIAL_READ) return RC_READ;
        // Nothing readable at the start is an error, but after some characters it merely ends the
        // string.
        if (got == 0) return bytes.empty() ? RC_STRING_UNREADABLE : 0;
        // Half a wide character at the end of a partial read is dropped, which keeps chunk[i + 1]
        // within the bytes received.
        got -= got % unit;
        for (u32 i = 0; i < got; i += unit) {
            // The limit is in bytes. With a limit of 10, a narrow string stops after ten
            // characters even if no zero has been met.
            if (bytes.size() + unit > string_limit) return 0;
            // A wide string ends at a character whose two bytes are both zero. A single zero byte
            // is normal there, as in 41 00.
            if (chunk[i] == 0 && (unit == 1 || chunk[i + 1] == 0)) return 0;
            bytes.append(reinterpret_cast<char *>(chunk + i), unit);
        }
        // A short read means that the readable memory ends here, so the string is shown as far as
        // it goes.
        if (got < CHUNK * unit) return 0;
        at += got;
    }
    return 0;
}

u32 formatstring(u32 address, const Literal *lit, char **out) {
    std::string text;
    if (lit) {
        // strnlen keeps the scan inside the literal when it has no closing zero.
        text.assign(reinterpret_cast<const char *>(lit->bytes), strnlen(reinterpret_cast<const char *>(lit->bytes),
                                                                        std::min<u32>(lit->size, STRING_MAX)));
    } else {
        if (!address) return RC_NO_VALUE;
        if (cx.ExprType == LOC_REGISTER) return 1;
        if (u32 st = collect(address, 1, text)) return st;
    }
    return finish_string(text, false, out);
}

u32 formatWTstring(u32 address, const Literal *lit, char **out) {
    std::string units;
    if (lit) {
        // The test on 2 * i + 1 makes sure that both bytes of the unit lie in the literal, so an
        // odd last byte is ignored.
        for (u32 i = 0; 2 * i + 1 < lit->size && i < STRING_MAX && (lit->bytes[2 * i] || lit->bytes[2 * i + 1]); ++i)
            units.append(reinterpret_cast<const char *>(lit->bytes + 2 * i), 2);
    } else {
        if (!address) return RC_NO_VALUE;
        if (cx.ExprType == LOC_REGISTER) return 1;
        if (u32 st = collect(address, 2, units)) return st;
    }
    std::string text;
    std::mbstate_t state{};
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        wchar_t w = static_cast<wchar_t>(rd16(reinterpret_cast<const u8 *>(units.data() + i)));
        char mb[MB_LEN_MAX];
        // Units are converted one at a time to the multibyte encoding of the current locale, which
        // is what make_literal then escapes.
        size_t n = std::wcrtomb(mb, w, &state);
        if (n == static_cast<size_t>(-1)) {
            text += '?';
            // After a failed conversion the state is unspecified, so it is reset before the next
            // character. The failed one shows as a question mark.
            state = std::mbstate_t{};
        } else {
            text.append(mb, n);
        }
    }
    return finish_string(text, true, out);
}

u32 derefstring(const u8 *value, TI target, const Literal *lit, char **out) {
    // Wide text needs both a double-byte code page and a P_WCHAR target. In other cases the string
    // is read byte by byte.
    bool wide = ses.DbcsCp && target.prim() && target.i == P_WCHAR;
    if (lit) return wide ? formatWTstring(0, lit, out) : formatstring(0, lit, out);
    // A missing value and a null pointer are told apart: DbgFormatTreeValue reports the first as
    // unreadable and the second as a null string.
    if (!value) return RC_NO_VALUE;
    u32 address = rd32(value);
    if (!address) return RC_NULL_STRING;
    return wide ? formatWTstring(address, nullptr, out) : formatstring(address, nullptr, out);
}

u32 formatpointer(const u8 *value, bool flat, TI target, const Literal *lit, u32 rep, char **out) {
    *out = ptr_text;
    // A literal has no address in the debuggee: it shows as its text only.
    if (lit) return rep == 6 ? derefstring(value, target, lit, out) : 1;
    // A private copy, because the segmented case below may replace the pointer by its flat
    // address.
    u8 v[4] = {};
    if (value) std::memcpy(v, value, 4);
    u16 sel = 0, off = 0;
    if (!flat) {
        // An immediate holds a flat address that must be split. Elsewhere the selector is already
        // in the high half and the offset in the low: 0x00171234 gives 0x0017 and 0x1234.
        if (cx.ExprType == LOC_IMMEDIATE) {
            u32 f = rd32(v);
            if (DbgExprConvertAddrToSegOff(cx.pContext_Info, &f, &sel, &off)) return RC_SERVICE;
        } else {
            sel = static_cast<u16>(rd32(v) >> 16);
            off = static_cast<u16>(rd32(v));
            // Strings are read by flat address, so only this representation needs the conversion.
            // The others show selector and offset as they are.
            if (rep == 6) {
                u32 f = 0;
                if (DbgExprConvertSegOffToAddr(cx.pContext_Info, sel, off, &f)) return RC_SERVICE;
                wr32(v, f);
            }
        }
    }
    switch (rep) {
    // The original pointer is tested, not the copy, so that a missing value is not mistaken for a
    // null pointer.
    case 6: return derefstring(value ? v : nullptr, target, nullptr, out);
    case 9:
        if (flat) put_hex(ptr_text, rd32(v), 8);
        else std::snprintf(ptr_text, sizeof ptr_text, "0x%4.4x:0x%4.4x", sel, off);
        return 0;
    case 10:
        if (flat) put_unsigned(ptr_text, rd32(v));
        else std::snprintf(ptr_text, sizeof ptr_text, "%hu:%hu", sel, off);
        return 0;
    default: return 1;
    }
}

u32 formatprimitive(const u8 *v, TI ti, u32 rep, char **out) {
    u32 code = ti.i;
    // Codes from 0x80 up with a P_MODE bit are pointers to basic types, and are shown as flat
    // pointers.
    if (code >= 0x80 && (code & P_MODE)) return formatpointer(v, true, ti, nullptr, rep, out);
    *out = prim_text;
    char *t = prim_text;
    size_t n = sizeof prim_text;
    switch (code) {
    case P_CHAR: case P_UCHAR:
        // The byte 0xFF shows as 0xFF in representation 1. In representation 2 it is -1 for P_CHAR
        // and 255 for P_UCHAR.
        if (rep == 1) put_hex(t, v[0], 2);
        else if (rep == 2 && code == P_CHAR) put_signed(t, static_cast<std::int8_t>(v[0]));
        else if (rep == 2) put_unsigned(t, v[0]);
        else if (rep == 5) char_literal(v[0], t, n);
        else return 1;
        return 0;
    case P_SHORT: case P_USHORT: case P_WCHAR:
        if (rep == 1) put_hex(t, rd16(v), 4);
        else if (rep == 2 && code == P_SHORT) put_signed(t, static_cast<std::int16_t>(rd16(v)));
        else if (rep == 2) put_unsigned(t, rd16(v));
        else if (rep == 5 && code == P_WCHAR) wide_literal(rd16(v), t, n);
        else return 1;
        return 0;
    case P_LONG: case P_ULONG:
        if (rep == 1) put_hex(t, rd32(v), 8);
        else if (rep == 2 && code == P_LONG) put_signed(t, static_cast<i32>(rd32(v)));
        else if (rep == 2) put_unsigned(t, rd32(v));
        else return 1;
        return 0;
    case P_FLOAT: case P_DOUBLE: case P_LDOUBLE: {
        // The stored sizes, which decide how many bytes the hexadecimal form shows. The long
        // double takes ten, whatever size the host's own type has.
        u32 bytes = code == P_FLOAT ? 4 : code == P_DOUBLE ? 8 : 10;
        if (rep == 1) hex_bytes(bytes, v, t);
        else if (rep == 8 && code == P_FLOAT) std::snprintf(t, n, "%.8e", static_cast<double>(load_real(v, code)));
        else if (rep == 8 && code == P_DOUBLE) std::snprintf(t, n, "%.16le", static_cast<double>(load_real(v, code)));
        else if (rep == 8) std::snprintf(t, n, "%.19Le", load_real(v, code));
        else return 1;
        return 0;
    }
    default: return 1;
    }
}

u32 formatenum(const u8 *v, const u8 *entry, char *text) {
    i64 value;
    // Widened by the signedness of the underlying type, so that the comparison with the
    // enumerators in 64 bits is exact.
    switch (rdti(entry + 1).i) {
    case P_WCHAR: case P_USHORT: value = rd16(v); break;
    case P_CHAR: value = static_cast<std::int8_t>(v[0]); break;
    case P_SHORT: value = static_cast<std::int16_t>(rd16(v)); break;
    case P_LONG: value = static_cast<i32>(rd32(v)); break;
    case P_UCHAR: value = v[0]; break;
    case P_ULONG: value = rd32(v); break;
    default: return 1;
    }
    const u8 *list = type_entry(cx.pContext_Info, rdti(entry + 13));
    if (!list || list[0] != K_LIST || list[1] != 2) return RC_SERVICE;
    u32 n = 0;
    // The count guards against a damaged chain that would otherwise be followed without end.
    for (const u8 *node = rdptr(list + 2); node && n < LIST_LIMIT; node = list_next(node, 9), ++n) {
        u32 raw = rd32(node + 4);
        // The byte at 8 chooses how the stored word is widened: 0xFFFFFFFF becomes 4294967295 when
        // it is nonzero, and -1 when it is zero.
        i64 ev = node[8] ? static_cast<i64>(raw) : static_cast<i64>(static_cast<i32>(raw));
        if (ev != value) continue;
        const char *name = host_name(node);
        size_t have = std::strlen(text);
        if (name && std::strlen(name) < 170 && have + std::strlen(name) + 8 < sizeof prim_text)
            std::snprintf(text + have, sizeof prim_text - have, "  /* %s */", name);
        return 0;
    }
    // A value that matches no enumerator is no error: it stays a plain number.
    return 0;
}

u32 formatcomplex(const u8 *value, TI ti, const Literal *lit, u32 rep, char **out, u32 depth) {
    // Starts out empty, so a path that writes nothing ends as a failure in DbgFormatTreeValue
    // instead of showing old text.
    default_text[0] = 0;
    *out = default_text;
    if (ti.prim()) return formatprimitive(value, ti, rep, out);
    u32 ctx = cx.pContext_Info;
    const u8 *e = nullptr;
    if (u32 st = dispatch_entry(ctx, ti, depth, &e)) return st;
    switch (e[0]) {
    case K_ARRAY:
        if (rep == 6) string_limit = rd32(e + 5);
        return formatpointer(value, true, get_datatype(ctx, rdti(e + 21)), lit, rep, out);
    case K_BITS: {
        TI pt;
        const u32 *field = nullptr;
        if (u32 st = get_bitstring(e, value, &pt, ti, &field, ctx)) return st;
        u8 bytes[4];
        // The extracted field is stored as four bytes again, because formatprimitive reads its
        // value from memory in the type pt.
        wr32(bytes, *field);
        return formatprimitive(bytes, pt, rep, out);
    }
    case K_CHARS: return rep == 6 ? derefstring(value, ti, lit, out) : 1;
    case K_CLASSDEF: return formatcomplex(value, rdti(e + 2), lit, rep, out, depth + 1);
    case K_ENUM: {
        TI under = rdti(e + 1);
        // The number must come first, since formatenum appends the name to the text already there.
        if (u32 st = formatprimitive(value, prim(under.i), rep, out)) return st;
        return formatenum(value, e, *out);
    }
    case K_POINTER: {
        // Either the flag in the entry or a ModuleType of 1 makes the pointer segmented.
        bool flat = !(e[1] & 0x02) && cx.ModuleType != 1;
        return formatpointer(value, flat, get_datatype(ctx, rdti(e + 5)), lit, rep, out);
    }
    case K_REF: {
        TI target = rdti(e + 1);
        u32 size = gettypesize(0, ctx, target);
        // An unknown size is read as four bytes, and a large object is cut to the 96 that the
        // buffer holds.
        if (size == 0 || size > VALUE_MAX) size = size ? VALUE_MAX : 4;
        u8 bytes[VALUE_MAX] = {};
        u32 got = 0;
        if (DbgExprReadMemory(ctx, rd32(value), size, bytes, &got) || got < size) return RC_SERVICE;
        // The bytes now come from the debuggee, so the literal is not passed on.
        return formatcomplex(bytes, target, nullptr, rep, out, depth + 1);
    }
    case K_TYPEDEF: {
        const char *name = host_name(e + 9);
        // Compares just the first wchar_len characters. With a double-byte code page such a
        // typedef is shown as a wide character, not as the integer type beneath it.
        if (ses.DbcsCp && name && std::strncmp(name, wchar_string, wchar_len) == 0)
            return formatprimitive(value, prim(P_WCHAR), rep, out);
        return formatcomplex(value, rdti(e + 1), lit, rep, out, depth + 1);
    }
    default: return 1;
    }
}

}  // namespace

u16 DbgFormatTreeValue(TreeNodeInfo *node, u32 rep, EvalResultInfo *r, char **text) {
    trace("DbgFormatTreeValue\n");
    if (!node || !r || !text) return DBG_FORMAT_FAILED;
    cx.rc = 0;
    // The limit is shared by the formatters and must be reset, or an array shown earlier would cut
    // this string short.
    string_limit = UINT32_MAX;
    cx.ReverseBytes = r->byte_order;
    u32 ctx = result_context(r);
    bool is_static = node->static_member.index != 0;
    // A static member has storage of its own, so it can be shown even when the object itself has
    // no value.
    if (r->status != DBG_EVAL_OK && !is_static) return static_cast<u16>(r->status);
    u32 address = node_target_address(node, r, ctx);
    // A missing address is acceptable just for the root, whose value may sit in a register or in
    // the result.
    if (!address && (is_static || node->parent)) return DBG_FORMAT_FAILED;
    TI nt = ti_of(node->type);
    const u8 *ne = nt.prim() ? nullptr : type_entry(ctx, nt);
    bool flat = !(r->location != LOC_IMMEDIATE && ne && ne[0] == K_POINTER && ((ne[1] & 0x02) || r->seg16));
    bool array = node->array_text || (ne && ne[0] == K_ARRAY);
    if (node->array_text && node->array_text[0] == 'A' && rep == 6)
        string_limit = ArrayElementCount(node->array_text) * gettypesize(0, ctx, nt);
    u8 value[148] = {};
    Literal literal{};
    u32 location = is_static ? LOC_MEMORY : r->location;
    cx.ExprType = location;
    switch (location) {
    case LOC_MEMORY:
        if (r->reference) {
            wr32(value, r->address);
        } else if (array && (rep == 6 || rep == 9 || rep == 10)) {
            // An array is represented by its address here, just as a pointer would be, so its
            // contents are not read at this point.
            wr32(value, address);
        } else {
            u32 size = gettypesize(node->levels, ctx, nt), got = 0;
            if (size == 0) return DBG_FORMAT_FAILED;
            if (size > VALUE_MAX) size = VALUE_MAX;
            if (DbgExprReadMemory(ctx, address, size, value, &got) || got < size) return DBG_FORMAT_UNREADABLE;
        }
        break;
    case LOC_REGISTER: {
        u32 iv = 0;
        u8 fv[16] = {};
        u32 st = value_register(r->size_or_reg, &iv, fv, ctx);
        if (st) return st == RC_NO_REGISTER ? DBG_FORMAT_NO_REGISTER : DBG_FORMAT_FAILED;
        // Ten bytes cover the longest floating-point type. Anything else comes from the 32-bit
        // integer value.
        if (nt.prim() && is_float_code(nt.i)) std::memcpy(value, fv, 10);
        else wr32(value, iv);
        break;
    }
    case LOC_IMMEDIATE: {
        // The offset is checked before the subtraction below, which would otherwise wrap to a huge
        // length.
        if (!r->value || node->offset >= r->size_or_reg) return DBG_FORMAT_UNREADABLE;
        const u8 *at = r->value + node->offset;
        u32 n = r->size_or_reg - node->offset;
        // The literal is referred to in place, not copied, so its text may be longer than the 96
        // bytes a value can take.
        if (r->string_literal) literal = Literal{at, n};
        else std::memcpy(value, at, n < VALUE_MAX ? n : VALUE_MAX);
        break;
    }
    default: return DBG_FORMAT_FAILED;
    }
    cx.pContext_Info = ctx;
    char *out = nullptr;
    const Literal *lit = literal.bytes ? &literal : nullptr;
    // A string shown from a pointer or array entry goes by the entry, which
    // names the element type (narrow or wide characters).
    bool by_pointer = node->levels || (rep == 6 && (nt.prim() || lit));
    cx.rc = by_pointer ? formatpointer(value, flat, nt, lit, rep, &out) : formatcomplex(value, nt, lit, rep, &out, 0);
    switch (cx.rc) {
    case 0:
        // An empty text counts as a failure even though the formatter returned 0.
        if (!out || !*out) return DBG_FORMAT_FAILED;
        *text = out;
        trace("DbgFormatTreeValue OK\n");
        return DBG_FORMAT_OK;
    case RC_UNSUPPORTED: return DBG_FORMAT_BAD_REP;
    case RC_NO_VALUE: return DBG_FORMAT_UNREADABLE;
    case RC_NULL_STRING: return DBG_FORMAT_NULL_STRING;
    case RC_NO_REGISTER: return DBG_FORMAT_NO_REGISTER;
    case RC_STRING_UNREADABLE: return DBG_FORMAT_NOTHING_READABLE;
    default: return DBG_FORMAT_FAILED;
    }
}

}  // namespace cppeval
