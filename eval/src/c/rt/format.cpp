// Formatting the value of a result-tree node in one of the representations:
// hexadecimal, decimal, character, string, floating point and pointers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ceval.hpp"

namespace cev {

namespace {

constexpr u32 kDisplaySize = 65535;
constexpr u32 kChunk = 506;

std::vector<u8> g_value(100);
std::string g_text;           // primitive, enumeration and pointer texts
char *g_narrow = nullptr;     // the last narrow string display
char *g_wide = nullptr;       // the last wide string display

// A text of the buffer becomes the text shown, appended to the emptied one
// (a shorter path than an assignment, its room kept).
void set_text(const char *b) {
    g_text.clear();
    g_text.append(b);
}

u16 formatcomplex(u8 *bytes, TI type, u32 rep, int depth);

void hex_bytes(u32 count, const u8 *bytes) {
    char b[4];
    g_text = "0x";
    for (u32 i = count; i-- > 0;) {
        std::snprintf(b, sizeof b, "%2.2X", bytes[i]);
        g_text += b;
    }
}

// Character form of a byte, with the given prefix ("" or "L").
void char_form(u8 c, const char *prefix) {
    static const char *const esc[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
    char b[16];
    if (c >= 7 && c <= 13) std::snprintf(b, sizeof b, "%s'%s'", prefix, esc[c - 7]);
    else if (c == 39) std::snprintf(b, sizeof b, "%s'\\''", prefix);
    else if (c == 63) std::snprintf(b, sizeof b, "%s'\\?'", prefix);
    else if (c == 92) std::snprintf(b, sizeof b, "%s'\\\\'", prefix);
    else if (c == 34) std::snprintf(b, sizeof b, "%s'\\\"'", prefix);
    else if (std::isprint(c)) std::snprintf(b, sizeof b, "%s'%c'", prefix, c);
    else std::snprintf(b, sizeof b, "%s'\\x%2.2X'", prefix, c);
    set_text(b);
}

// v in decimal, as the printf family writes it.
void decimal(char *b, long long v) {
    char digits[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do digits[n++] = static_cast<char>('0' + u % 10); while (u /= 10);
    if (v < 0) *b++ = '-';
    while (n) *b++ = digits[--n];
    *b = 0;
}

u16 formatprimitive(u8 *bytes, u32 code, u32 rep) {
    char b[100];
    if (is_ptr_code(code)) return RC_UNSUPPORTED;   // handled by the caller as a pointer
    switch (code) {
    case 0x50:
        if (rep == 1) std::snprintf(b, sizeof b, "0x%4.4X", rd16(bytes));
        else if (rep == 2) decimal(b, rd16(bytes));
        else if (rep == 5) {
            u16 w = rd16(bytes);
            u8 hi = static_cast<u8>(w >> 8), lo = static_cast<u8>(w);
            if (DBCSTable[hi]) {
                if (lo) std::snprintf(b, sizeof b, "L'%c%c'", hi, lo);
                else std::snprintf(b, sizeof b, "L'\\x%2.2X%2.2X'", hi, lo);
                set_text(b);
            } else {
                char_form(lo, "L");
            }
            return RC_OK;
        } else return RC_UNSUPPORTED;
        break;
    case 0x80: case 0x84:
        if (rep == 1) std::snprintf(b, sizeof b, "0x%2.2X", bytes[0]);
        else if (rep == 2) decimal(b, code == 0x80 ? static_cast<std::int8_t>(bytes[0]) : bytes[0]);
        else if (rep == 5) { char_form(bytes[0], ""); return RC_OK; }
        else return RC_UNSUPPORTED;
        break;
    case 0x81: case 0x85:
        if (rep == 1) std::snprintf(b, sizeof b, "0x%4.4X", rd16(bytes));
        else if (rep == 2 && code == 0x81) decimal(b, static_cast<std::int16_t>(rd16(bytes)));
        else if (rep == 2) decimal(b, rd16(bytes));
        else return RC_UNSUPPORTED;
        break;
    case 0x82: case 0x86:
        if (rep == 1) std::snprintf(b, sizeof b, "0x%8.8X", rd32(bytes));
        else if (rep == 2 && code == 0x82) decimal(b, static_cast<i32>(rd32(bytes)));
        else if (rep == 2) decimal(b, rd32(bytes));
        else return RC_UNSUPPORTED;
        break;
    case 0x88: case 0x89: case 0x8A: {
        u32 n = code == 0x88 ? 4 : code == 0x89 ? 8 : 10;
        if (rep == 1) { hex_bytes(n, bytes); return RC_OK; }
        if (rep != 8) return RC_UNSUPPORTED;
        if (code == 0x88) { float f; std::memcpy(&f, bytes, 4); std::snprintf(b, sizeof b, "%.8e", static_cast<double>(f)); }
        else if (code == 0x89) { double d; std::memcpy(&d, bytes, 8); std::snprintf(b, sizeof b, "%.16le", d); }
        else { long double x = 0; std::memcpy(&x, bytes, 10); std::snprintf(b, sizeof b, "%.19Le", x); }
        break;
    }
    default:
        return RC_UNSUPPORTED;
    }
    set_text(b);
    return RC_OK;
}

// The most bytes a string display may take from the debuggee: a character
// array's string ends with the array, terminated or not.
u32 g_string_limit = UINT32_MAX;

// Collects a string from the debuggee (or the evaluator's own copy of a
// literal) into `out`: narrow when unit is 1, wide when 2.
u16 collect_string(u32 address, bool own_copy, u32 unit, std::string *out) {
    if (!address) return RC_NOT_LIVE;
    if (ExprType == LOC_VALUE && own_copy) {
        const u8 *p = reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(address));
        for (u32 i = 0; out->size() < kDisplaySize; i += unit) {
            if (p[i] == 0 && (unit == 1 || p[i + 1] == 0)) break;
            out->append(reinterpret_cast<const char *>(p + i), unit);
        }
        return RC_OK;
    }
    if (ExprType != LOC_MEMORY && ExprType != LOC_VALUE) return RC_UNSUPPORTED;
    std::vector<u8> chunk(kChunk * unit + 2);
    while (out->size() <= kDisplaySize) {
        u32 n = 0;
        u16 rc = DbgExprReadMemory2(pContext_Info, address, kChunk * unit, chunk.data(), &n);
        if (rc != 0 && rc != 6) return RC_READ;
        if (n == 0) return out->empty() ? RC_NOTHING_READ : RC_OK;
        n -= n % unit;
        for (u32 i = 0; i < n; i += unit) {
            if (out->size() + unit > g_string_limit) return RC_OK;
            if (chunk[i] == 0 && (unit == 1 || chunk[i + 1] == 0)) return RC_OK;
            out->append(reinterpret_cast<const char *>(chunk.data() + i), unit);
        }
        // A partial read ends the string at the end of what is readable.
        if (n < kChunk * unit) return RC_OK;
        address += n;
    }
    return RC_OK;
}

u16 formatstring(u32 address, bool own_copy, bool wide) {
    std::string s;
    u16 rc = collect_string(address, own_copy, wide ? 2 : 1, &s);
    if (rc) return rc;
    char **buf = wide ? &g_wide : &g_narrow;
    std::free(*buf);
    *buf = static_cast<char *>(std::malloc(kDisplaySize));
    if (!*buf) return RC_INTERNAL;
    if (wide) {
        std::string mb = wide_to_multibyte(reinterpret_cast<const u8 *>(s.data()), static_cast<u32>(s.size() / 2));
        MakeDBString(reinterpret_cast<const u8 *>(mb.data()), static_cast<u32>(mb.size()), *buf, kDisplaySize, 1);
    } else if (DbcsCp) {
        MakeDBString(reinterpret_cast<const u8 *>(s.data()), static_cast<u32>(s.size()), *buf, kDisplaySize, 0);
    } else {
        MakeString(reinterpret_cast<const u8 *>(s.data()), static_cast<u32>(s.size()), *buf, kDisplaySize);
    }
    g_text = *buf;
    return RC_OK;
}

u16 derefstring(const u8 *bytes, TI target, bool own_copy) {
    if (!bytes) return RC_NOT_LIVE;
    u32 address = rd32(bytes);
    if (!address) return RC_NULL_STRING;
    bool wide = false;
    if (DbcsCp) {
        TI r = GetDataType(target);
        wide = !target.prim() || (r.prim() && r.index == 0x50);
    }
    return formatstring(address, own_copy, wide);
}

u16 formatpointer(u8 *bytes, bool near_, TI target, bool own_copy, u32 rep) {
    bool far_ = !near_ || (target.prim() && is_ptr_code(target.index) && ptr_mode(target.index) == 0x40);
    char b[80];
    if (rep == 6) {
        if (far_ && !Pointer16Only) {
            if (!ctx16() && ExprType != LOC_VALUE) {
                u32 flat = 0;
                if (DbgExprConvertSegOffToAddr(pContext_Info, rd16(bytes + 2), rd16(bytes), &flat)) return RC_SERVICE;
                wr32(bytes, flat);
            } else {
                own_copy = false;
            }
        }
        return derefstring(bytes, target, own_copy);
    }
    if (rep != 9 && rep != 10) return RC_UNSUPPORTED;
    if (!ctx16() && !far_) {
        if (rep == 9) std::snprintf(b, sizeof b, "0x%8.8X", rd32(bytes));
        else std::snprintf(b, sizeof b, "%lu", static_cast<unsigned long>(rd32(bytes)));
    } else {
        u16 sel, off;
        if (Pointer16Only || (!ctx16() && ExprType != LOC_VALUE)) {
            off = rd16(bytes);
            sel = rd16(bytes + 2);
        } else if (DbgExprConvertAddrToSegOff(pContext_Info, rd32(bytes), &sel, &off)) {
            return RC_SERVICE;
        }
        if (rep == 9) std::snprintf(b, sizeof b, "0x%4.4X:0x%4.4X", sel, off);
        else std::snprintf(b, sizeof b, "%hu:%hu", sel, off);
    }
    set_text(b);
    return RC_OK;
}

u16 formatenum(const u8 *bytes, const u8 *rec) {
    TI et = GetDataType(rdti(rec + 1));
    i64 v;
    switch (et.prim() ? et.index : 0) {
    case 0x50: case 0x85: v = rd16(bytes); break;
    case 0x80: v = static_cast<std::int8_t>(bytes[0]); break;
    case 0x81: v = static_cast<std::int16_t>(rd16(bytes)); break;
    case 0x82: v = static_cast<i32>(rd32(bytes)); break;
    case 0x84: v = bytes[0]; break;
    case 0x86: v = rd32(bytes); break;
    default: return RC_UNSUPPORTED;
    }
    const u8 *list = nullptr;
    if (DbgExprGetTypeEntry(pContext_Info, &list, rdti(rec + 13)) != 0 || list[0] != K_LIST || list[1] != 2)
        return RC_SERVICE;
    int guard = 0;
    for (const u8 *n = rdptr(list + 2); n && guard < 65536; n = rdptr(n + 9), ++guard) {
        u32 raw = rd32(n + 4);
        i64 ev = n[8] ? static_cast<i64>(raw) : static_cast<i64>(static_cast<i32>(raw));
        if (ev != v) continue;
        const char *name = rdname(n);
        if (name) {
            std::string t = g_text + "  /* " + name + " */";
            if (t.size() < 100) g_text = t;
        }
        break;
    }
    return RC_OK;
}

u16 formatcomplex(u8 *bytes, TI type, u32 rep, int depth) {
    if (type.prim()) {
        if (is_ptr_code(type.index)) return formatpointer(bytes, true, prim(base_code(type.index)), false, rep);
        return formatprimitive(bytes, type.index, rep);
    }
    if (depth > 4096) return RC_INTERNAL;
    const u8 *rec = nullptr;
    if (DbgExprGetTypeEntry(pContext_Info, &rec, type) != 0) return RC_SERVICE;
    switch (rec[0]) {
    case K_ARRAY:
        if (ctx16()) Pointer16Only = 1;
        return formatpointer(bytes, !ctx16(), rdti(rec + 21), false, rep);
    case K_BITSTRING: {
        u32 code = 0, v = 0;
        u16 rc = get_bitstring(type, rec, bytes, &code, &v);
        if (rc) return rc;
        u8 vb[4];
        wr32(vb, v);
        return formatprimitive(vb, code, rep);
    }
    case K_ENUM: {
        u16 rc = formatcomplex(bytes, rdti(rec + 1), rep, depth + 1);
        return rc ? rc : formatenum(bytes, rec);
    }
    case K_POINTER:
        return formatpointer(bytes, !(rd32(rec + 1) & 2), rdti(rec + 5), false, rep);
    case K_TYPEDEF:
        if (DbcsCp && CompareStrings(rdname(rec + 9), "wchar_t")) return formatprimitive(bytes, 0x50, rep);
        return formatcomplex(bytes, rdti(rec + 1), rep, depth + 1);
    default:
        return RC_UNSUPPORTED;
    }
}

// A pointer just read: a 2-byte near pointer becomes its flat address; in a
// 16-bit context a 4-byte 16:16 pointer too, unless shown raw.
u16 convert16_32(u32 size, u32 levels, TI type, u32 address, u8 *bytes) {
    TI r;
    const u8 *rec = GetTypeNode(type, &r);
    bool record_ptr = !r.prim() && rec && rec[0] == K_POINTER;
    bool prim_ptr = type.prim() && is_ptr_code(type.index);
    if (size == 2 && (levels || (prim_ptr && ptr_mode(type.index) == 0x20) || record_ptr)) {
        u32 flat = 0;
        if (ReadPointerAddr(address, 1, &flat)) return RC_NOT_LIVE;
        wr32(bytes, flat);
        return RC_OK;
    }
    if (!ctx16() || Pointer16Only) return RC_OK;
    if (size == 4 && (levels || prim_ptr || record_ptr)) {
        u32 flat = 0;
        if (DbgExprConvertSegOffToAddr(pContext_Info, rd16(bytes + 2), rd16(bytes), &flat)) return RC_SERVICE;
        wr32(bytes, flat);
    }
    return RC_OK;
}

u16 format_node(const TreeNodeInfo *node, u32 rep, const EvalResultInfo *r) {
    ExprType = r->kind;
    if (DbgExprGetContextLocationType(pContext_Info, &ModuleType)) return RC_INTERNAL;
    u32 addr = 0;
    if (node_address(r, node, &addr, RC_INTERNAL)) return RC_INTERNAL;
    TI type = ti_of(node->type);
    Pointer16Only = r->display == 6 && rep != 6;
    g_string_limit = UINT32_MAX;
    bool converted_ok = true;
    switch (ExprType) {
    case LOC_MEMORY: {
        TI rt;
        const u8 *rec = GetTypeNode(type, &rt);
        if (!node->levels && !rt.prim() && rec && rec[0] == K_ARRAY && (rep == 6 || rep == 9 || rep == 10)) {
            wr32(g_value.data(), addr);
            if (rep == 6) g_string_limit = GetTypeSize(type);
            break;
        }
        u32 size = node->levels ? GetTypeSize(prim(0xA0)) : GetTypeSize(type);
        if (!size) return RC_INTERNAL;
        if (g_value.size() < size + 4) g_value.assign(size + 4, 0);
        std::fill(g_value.begin(), g_value.end(), 0);
        if (read_exact(addr, size, g_value.data())) return RC_NOT_LIVE;
        u16 rc = convert16_32(size, node->levels, type, addr, g_value.data());
        if (rc == RC_NOT_LIVE) return RC_NOT_LIVE;
        converted_ok = rc == 0;
        break;
    }
    case LOC_REGISTER: {
        u32 iv = 0;
        long double rv = 0;
        u16 rc = value_register(r->extra, &iv, &rv, pContext_Info);
        if (rc == RC_NO_REGISTER) return rc;
        if (rc) return RC_INTERNAL;
        std::fill(g_value.begin(), g_value.end(), 0);
        if (r->extra >= 128 && r->extra <= 135) std::memcpy(g_value.data(), &rv, 10);
        else wr32(g_value.data(), iv);
        break;
    }
    case LOC_VALUE: {
        std::fill(g_value.begin(), g_value.end(), 0);
        if (r->display == 3) {
            wr32(g_value.data(), r->address);
            break;
        }
        if (g_value.size() < r->extra + 4) g_value.assign(r->extra + 4, 0);
        if (r->address && r->extra)
            std::memcpy(g_value.data(), reinterpret_cast<const void *>(static_cast<std::uintptr_t>(r->address)), r->extra);
        break;
    }
    default:
        return RC_INTERNAL;
    }
    Pointer16Only = r->display == 6 || !converted_ok;
    if (node->levels) return formatpointer(g_value.data(), true, type, r->display == 3, rep);
    return formatcomplex(g_value.data(), type, rep, 0);
}

}  // namespace

}  // namespace cev

using namespace cev;

extern "C" __attribute__((visibility("default"))) u16 DbgFormatTreeValue(const TreeNodeInfo *node, u32 rep,
                                                                         const EvalResultInfo *r, char **text) {
    if (!text) return DBG_FORMAT_FAILED;
    *text = nullptr;
    if (!node || !r) return DBG_FORMAT_FAILED;
    ReverseBytes = r->byte_order;
    pContext_Info = r->context;
    g_text.clear();
    u16 rc = format_node(node, rep, r);
    switch (rc) {
    case RC_OK:
        if (g_text.empty()) return DBG_FORMAT_FAILED;
        *text = g_text.data();
        return DBG_FORMAT_OK;
    case RC_UNSUPPORTED: return DBG_FORMAT_BAD_REP;
    case RC_NOT_LIVE: return DBG_FORMAT_UNREADABLE;
    case RC_NULL_STRING: return DBG_FORMAT_NULL_STRING;
    case RC_NO_REGISTER: return DBG_FORMAT_NO_REGISTER;
    case RC_NOTHING_READ: return DBG_FORMAT_NOTHING_READABLE;
    default: return DBG_FORMAT_FAILED;
    }
}
