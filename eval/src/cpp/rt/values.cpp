// Reading and writing the value bytes of stack items in the debuggee's
// representation (i386, little-endian).
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

// An immediate carries its byte count in size_or_reg. For a register item the size comes from the
// type instead.
u32 value_size(const StackItem *item) {
    if (!item->value) return 0;
    if (item->location == LOC_IMMEDIATE) return item->size_or_reg;
    return gettypesize(item->levels, item_context(item), item_ti(item));
}

// Ensures a buffer of at least n bytes. The old bytes are copied without extending the sign, and
// location and size_or_reg stay as they were, so callers such as step set them afterwards. On
// failure the old buffer is kept.
bool widen(StackItem *item, u32 n) {
    u32 have = value_size(item);
    if (item->value && have >= n) return true;
    auto *buf = static_cast<u8 *>(zalloc(n));
    if (!buf) {
        cx.rc = RC_INTERNAL;
        return false;
    }
    if (item->value) std::memcpy(buf, item->value, have < n ? have : n);
    std::free(item->value);
    item->value = buf;
    return true;
}

// Returns 64 bits so that signed and unsigned values both fit: the bytes FF FF FF FF read as -1
// for P_LONG and as 4294967295 for an unsigned four-byte code.
i64 read_int(const u8 *p, u32 code) {
    switch (code) {
    case P_CHAR: return static_cast<std::int8_t>(p[0]);
    case P_UCHAR: return p[0];
    case P_SHORT: return static_cast<std::int16_t>(rd16(p));
    case P_USHORT: case P_WCHAR: return rd16(p);
    case P_LONG: return static_cast<i32>(rd32(p));
    default: return rd32(p);
    }
}

// Stores the low bytes that fit the type, so 300 written as P_UCHAR becomes 0x2C, or 44.
void write_int(u8 *p, u32 code, i64 v) {
    u32 w = code_width(code), bits = static_cast<u32>(v);
    std::memcpy(p, &bits, w);
}

// Short built-in values are extended by their sign: a byte 0xFF gives 0xFFFFFFFF when signed and
// 0xFF when not. A missing value gives 0.
u32 value32(const StackItem *item) {
    if (!item->value) return 0;
    u32 n = value_size(item);
    if (n >= 4 || !item_ti(item).prim()) return n >= 4 ? rd32(item->value) : 0;
    u32 code = item->type_index;
    if (n == 2) return static_cast<u32>(read_int(item->value, is_signed_code(code) ? P_SHORT : P_USHORT));
    if (n == 1) return static_cast<u32>(read_int(item->value, is_signed_code(code) ? P_CHAR : P_UCHAR));
    return 0;
}

void unpack_bits(StackItem *item) {
    TI ti = item_ti(item);
    if (item->levels || ti.prim()) return;
    u32 ctx = item_context(item);
    const u8 *e = type_entry(ctx, ti);
    u32 code = e && e[0] == K_BITS ? bitstring_code(e) : 0;
    if (!code) return;
    if (item->value) {
        TI field_ti;
        const u32 *field = nullptr;
        if (get_bitstring(e, item->value, &field_ti, ti, &field, ctx)) return;
        // Taken out before widen, which may free the item's old buffer.
        u32 v = *field;
        if (!widen(item, 4)) return;
        wr32(item->value, v);
    }
    set_item_ti(item, prim(code < P_UCHAR ? P_LONG : P_ULONG));
    std::free(item->mangled);
    // The mangled name described the bit field, so it goes with the old type.
    item->mangled = nullptr;
    item->location = LOC_IMMEDIATE;
    item->size_or_reg = 4;
}

StackItem *long_item(bool has_value, u32 v) {
    StackItem *item = AllocateStackItem(has_value ? 4 : 0);
    if (!item) return nullptr;
    if (has_value) wr32(item->value, v);
    set_item_ti(item, prim(P_LONG));
    item->location = LOC_IMMEDIATE;
    item->size_or_reg = 4;
    return item;
}

}  // namespace cppeval
