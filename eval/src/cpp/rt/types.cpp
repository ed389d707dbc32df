// Helpers over the host's type entries: link resolution, sizes, printable
// names, bit fields, truth values and 16:16 conversion. Every walk over host
// links is bounded, so a type that refers to itself ends as a failure.
#include <cstdlib>
#include <string>

#include "cxint.hpp"

namespace cppeval {

namespace {

bool is_link(u8 kind) { return kind == K_CLASSDEF || kind == K_TYPEDEF; }
TI link_of(const u8 *e) { return e[0] == K_CLASSDEF ? rdti(e + 2) : rdti(e + 1); }

struct PrimName {
    u32 code;
    const char *name, *near_ptr, *far_ptr;
};
// The 16-bit character has a name too (the engine's own addition), so that a
// wide value can be shown and a wide text can be written.
const PrimName kPrimNames[] = {
    {0x50, "wchar_t", "wchar_t *", "far wchar_t *"},
    {0x80, "char", "char *", "far char *"},
    {0x81, "short", "short *", "far short *"},
    {0x82, "long", "long *", "far long *"},
    {0x84, "unsigned char", "unsigned char *", "far unsigned char *"},
    {0x85, "unsigned short", "unsigned short *", "far unsigned short *"},
    {0x86, "unsigned long", "unsigned long *", "far unsigned long *"},
    {0x88, "float", "float *", "far float *"},
    {0x89, "double", "double *", "far double *"},
    {0x8A, "long double", "long double *", "far long double *"},
    {0x97, "void", "void *", "far void *"},
};

const char *kind_name(u8 kind) {
    switch (kind) {
    case K_ARRAY: return "Array";
    case K_BITS: return "Bit String";
    case K_CHARS: return "character String";
    case K_CLASS: return "Class";
    case K_LABEL9: return "Code Label";
    case K_FUNC10: case K_FUNC15: case K_FUNC26: return "Unknown Function()";
    case K_ENUM: return "Enum";
    case K_LABEL: return "Label";
    case K_MEMFUNC: return "Member Function";
    case K_REF: return "Reference";
    case K_SCALAR: return "Scalar";
    case K_SET: return "Set";
    case K_STACK: return "Stack";
    case K_STRUCT: return "Structure";
    case K_SUBRANGE: return "Subrange";
    default: return "Unknown";
    }
}

// Offset of the name of the kinds that carry one.
int name_offset(u8 kind) {
    switch (kind) {
    case K_ARRAY: return 29;
    case K_CLASS: return 23;
    case K_ENUM: case K_SET: return 9;
    case K_STACK: return 5;
    case K_STRUCT: return 35;
    case K_SUBRANGE: return 19;
    default: return -1;
    }
}

// The printable name of a type into out; status 0 or 99.
u32 type_name(TI ti, std::string &out, u32 ctx, u32 depth) {
    if (depth > WALK_LIMIT) return RC_INTERNAL;
    if (ti.prim()) {
        for (const auto &p : kPrimNames)
            if (p.code == ti.i) { out += p.name; return 0; }
        if (ti.i < 0x80 || !(ti.i & P_MODE)) return RC_INTERNAL;
        u32 base = ti.i & 0x9F;
        for (const auto &p : kPrimNames)
            if (p.code == base) { out += (ti.i & P_MODE) == P_NEAR ? p.near_ptr : p.far_ptr; return 0; }
        out += "Unknown";
        return 0;
    }
    u16 st = 0;
    const u8 *e = nullptr;
    st = DbgExprGetTypeEntry(ctx, ti, &e);
    if (st) { out += "Unknown"; return 0; }
    if (!e) return RC_INTERNAL;
    switch (e[0]) {
    case K_CLASSDEF: case K_TYPEDEF: return type_name(link_of(e), out, ctx, depth + 1);
    case K_POINTER: {
        u32 levels = 1;
        TI target = rdti(e + 5);
        while (!target.prim() && levels < WALK_LIMIT) {
            const u8 *t = type_entry(ctx, target);
            if (!t || t[0] != K_POINTER) break;
            target = rdti(t + 5);
            ++levels;
        }
        u32 s = type_name(target, out, ctx, depth + 1);
        if (s == 0) out.append(levels, '*');
        return s;
    }
    case K_REF: {
        u32 s = type_name(rdti(e + 1), out, ctx, depth + 1);
        if (s == 0) out += "&";
        return s;
    }
    case K_MEMFUNC: {
        const char *n = host_name(e + 23);
        out += n ? n : "";
        out += "()";
        return 0;
    }
    default: {
        int off = name_offset(e[0]);
        const char *n = off >= 0 ? host_name(e + off) : nullptr;
        out += n ? n : kind_name(e[0]);
        return 0;
    }
    }
}

}  // namespace

const u8 *walk_links_from(u32 ctx, TI ti, const u8 *e, u16 st, TI *end) {
    for (u32 step = 0;;) {
        if (!e) {
            cx.rc = st ? st : RC_INTERNAL;
            return nullptr;
        }
        if (!is_link(e[0])) {
            *end = ti;
            return e;
        }
        TI next = link_of(e);
        if (next.prim()) {
            *end = next;
            if (ses.DbcsCp && e[0] == K_TYPEDEF) {
                const char *n = host_name(e + 9);
                if (n && std::strcmp(n, wchar_string) == 0) *end = prim(P_WCHAR);
            }
            return e;
        }
        ti = next;
        if (++step == WALK_LIMIT) break;
        e = type_entry(ctx, ti, &st);
    }
    cx.rc = RC_INTERNAL;
    return nullptr;
}

static u32 typesize(u32 levels, u32 ctx, TI ti, u32 depth) {
    if (levels) return 4;
    if (ti.prim()) {
        u32 mode = ti.i & P_MODE;
        if (ti.i >= 0x80 && mode == P_NEAR) return 4;
        if (ti.i >= 0x80 && mode) return 6;
        switch (ti.i) {
        case P_CHAR: case P_UCHAR: return 1;
        case P_SHORT: case P_USHORT: return 2;
        case P_LONG: case P_ULONG: case P_FLOAT: return 4;
        case P_DOUBLE: return 8;
        case P_LDOUBLE: return 16;
        case P_WCHAR: return 2;
        default: return 0;
        }
    }
    if (depth > WALK_LIMIT) return 0;
    return entry_size(ctx, type_entry(ctx, ti), depth);
}

u32 entry_size(u32 ctx, const u8 *e, u32 depth) {
    if (!e) return 0;
    switch (e[0]) {
    case K_AREA: case K_CHARS: case K_GRAPHIC: case K_STACK: return rd32(e + 1);
    case K_ARRAY: case K_CLASS: return rd32(e + 5);
    case K_BITS: {
        u32 len = rd32(e + 6);
        if (len > 32) return 0;
        return (e[5] + len + 7) / 8;
    }
    case K_CLASSDEF: return typesize(0, ctx, rdti(e + 2), depth + 1);
    case K_ENUM: case K_TYPEDEF: return typesize(0, ctx, rdti(e + 1), depth + 1);
    case K_SCALAR: return typesize(0, ctx, rdti(e + 5), depth + 1);
    case K_POINTER: return (e[1] & 0x03) ? 4 : 2;
    case K_REF: return 4;
    case K_STRUCT: return rd32(e + 15);
    default: return 0;
    }
}

u32 gettypesize(u32 levels, u32 ctx, TI ti) { return typesize(levels, ctx, ti, 0); }

u32 gettypename(TI ti, char **out, u32 ctx) {
    *out = nullptr;
    std::string name;
    u32 st = type_name(ti, name, ctx, 0);
    if (st) return st;
    *out = make_asciiz_string(name.c_str());
    return *out ? 0 : RC_INTERNAL;
}

u32 bitstring_code(const u8 *entry) {
    u32 len = rd32(entry + 6), off = entry[5];
    if (len == 0 || len > 32 || off > 7) return 0;
    bool is_signed = !(entry[1] & 0x08) && len != 1;
    u32 code = len <= 8 ? P_CHAR : len <= 16 ? P_SHORT : P_LONG;
    return is_signed ? code : code + 4;
}

u32 get_bitstring(const u8 *entry, const u8 *value, TI *out_ti, TI ti, const u32 **out, u32 ctx) {
    static u32 field;
    u32 len = rd32(entry + 6), off = entry[5];
    u32 code = bitstring_code(entry);
    if (!code) return 1;
    bool is_signed = code < P_UCHAR;
    *out_ti = prim(code);
    u32 size = gettypesize(0, ctx, ti);
    if (size == 0) return 3;
    u8 bytes[5] = {};
    std::memcpy(bytes, value, size < 5 ? size : 5);
    u64 raw = static_cast<u64>(rd32(bytes)) | (static_cast<u64>(bytes[4]) << 32);
    u32 v = static_cast<u32>((raw >> off) & ((len == 32) ? 0xFFFFFFFFull : ((1ull << len) - 1)));
    if (is_signed && len < 32 && (v >> (len - 1)) & 1) v |= ~((1u << len) - 1);
    field = v;
    *out = &field;
    return 0;
}

u32 get_boolean_value(StackItem *item, int *truth) {
    u32 code = 0;
    switch (item->location) {
    case LOC_MEMORY: case LOC_IMMEDIATE: {
        TI t = item->location == LOC_MEMORY ? get_datatype(item_context(item), item_ti(item)) : item_ti(item);
        if (!t.prim()) return 1;
        code = t.i;
        break;
    }
    case LOC_REGISTER: {
        u32 iv = 0;
        u8 fv[16] = {};
        u32 st = value_register(item->size_or_reg, &iv, fv, item_context(item));
        if (st) { cx.rc = st; return st; }
        *truth = (item->size_or_reg >= 0x80 && item->size_or_reg <= 0x87) ? load_real(fv, P_LDOUBLE) != 0.0L : iv != 0;
        return 0;
    }
    default: return RC_INTERNAL;
    }
    if (!item->value) return RC_NO_VALUE;
    const u8 *v = item->value;
    switch (code) {
    case P_CHAR: case P_UCHAR: *truth = v[0] != 0; return 0;
    case P_SHORT: case P_USHORT: *truth = rd16(v) != 0; return 0;
    case P_LONG: case P_ULONG: *truth = rd32(v) != 0; return 0;
    case P_FLOAT: case P_DOUBLE: case P_LDOUBLE: *truth = load_real(v, code) != 0.0L; return 0;
    default: return 1;
    }
}

u32 getpointeraddr(u32 addr, u32 kind, u32 *out, u32 ctx) {
    u8 buf[6] = {};
    u32 len = kind == 2 ? 6 : 4, got = 0;
    if (DbgExprReadMemory(ctx, addr, len, buf, &got)) return RC_READ;
    if (got < len) return RC_INTERNAL;
    *out = rd32(buf);
    return 0;
}

u32 convert16_32(u32 ctx, const u8 *value, u8 *out) {
    u32 v = rd32(value), flat = 0;
    u16 st = DbgExprConvertSegOffToAddr(ctx, static_cast<u16>(v >> 16), static_cast<u16>(v & 0xFFFF), &flat);
    if (st) {
        cx.rc = st;
        return RC_SERVICE;
    }
    wr32(out, flat);
    return 0;
}

int is_pointer(const char *text, int arrays_excluded) {
    if (!text) return 0;
    char c = text[0];
    return c == 'O' || c == 'P' || c == 'R' || (c == 'A' && !arrays_excluded);
}

int compare_std_string(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

char *make_asciiz_string(const char *text) { return make_text(text, std::strlen(text)); }

char *make_text(const char *text, size_t length) {
    auto *s = static_cast<char *>(block(length + 1));
    if (s) std::memcpy(s, text, length), s[length] = 0;
    return s;
}

long double load_real(const u8 *p, u32 code) {
    if (code == P_FLOAT) { float f; std::memcpy(&f, p, 4); return f; }
    if (code == P_DOUBLE) { double d; std::memcpy(&d, p, 8); return d; }
    long double x = 0;
    std::memcpy(&x, p, 10);
    return x;
}

void store_real(u8 *p, u32 code, long double v) {
    if (code == P_FLOAT) { float f = static_cast<float>(v); std::memcpy(p, &f, 4); return; }
    if (code == P_DOUBLE) { double d = static_cast<double>(v); std::memcpy(p, &d, 8); return; }
    std::memcpy(p, &v, 10);
}

}  // namespace cppeval
