// The conversion engine: any evaluated operand (memory, register, value) to a
// value of a requested type. Operands in debuggee memory are read here.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ceval.hpp"

namespace cev {

// A size of 0 still gets a one-byte block, so null can only mean exhaustion. The block is zeroed
// because writers may fill less than it holds. The old buffer is gone on return, so nothing may
// still be reading from it.
u8 *alloc_value(WorkSlot *s, u32 size) {
    std::free(s->value);
    s->value = static_cast<u8 *>(std::calloc(size ? size : 1, 1));
    s->extra = size;
    return s->value;
}

// Extracts a field of 1 to 32 bits that starts 0 to 7 bits into raw, and widens it to 32 bits.
// With length 3, offset 2, a signed record and raw byte 0x14, the shift and mask give 5; its top
// bit is set, so the result becomes 0xFFFFFFFD, or -3, with code 0x80.
u16 get_bitstring(TI t, const u8 *rec, const u8 *raw, u32 *code, u32 *value) {
    u32 len = rd32(rec + 6);
    u32 off = rec[5];
    if (len < 1 || len > 32 || off > 7) return RC_UNSUPPORTED;
    u32 size = GetTypeSize(t);
    if (!size) return RC_BAD_TYPE;
    // A one-bit field counts as unsigned whatever the record says, so a set bit reads as 1 and not
    // -1.
    bool is_signed = len != 1 && rd32(rec + 1) == 0;
    *code = len <= 8 ? (is_signed ? 0x80 : 0x84) : len <= 16 ? (is_signed ? 0x81 : 0x85) : (is_signed ? 0x82 : 0x86);
    // Four bytes are read even when the type is smaller, so raw must have at least that many
    // readable; read_source passes a zeroed 16-byte buffer.
    u64 word = rd32(raw);
    // A 32-bit field at offset 7 ends at bit 38, which only a fifth byte can supply.
    if (size >= 5) word |= static_cast<u64>(raw[4]) << 32;
    u64 mask = len == 32 ? 0xFFFFFFFFull : ((1ull << len) - 1);
    u32 v = static_cast<u32>((word >> off) & mask);
    if (is_signed && len < 32 && (v & (1u << (len - 1)))) v |= ~static_cast<u32>(mask);
    *value = v;
    return RC_OK;
}

namespace {

enum class Src { Int, Real, Ptr };

// Int and Ptr both carry their number in ival; rval counts only for Real. ival is wide enough to
// keep signed and unsigned apart: bytes FF FF FF FF become -1 under code 0x82 but 4294967295 under
// 0x86.
struct Source {
    Src what = Src::Int;
    i64 ival = 0;
    long double rval = 0;
};

bool int_code(u32 c) { return c == 0x80 || c == 0x81 || c == 0x82 || c == 0x84 || c == 0x85 || c == 0x86; }
bool real_code(u32 c) { return c == 0x88 || c == 0x89 || c == 0x8A; }

// Decodes bytes of a primitive code into a source value; false for codes
// without a rule.
bool decode(u32 code, const u8 *b, Source *s) {
    switch (code) {
    // The integer cases leave what alone, so they rely on the caller passing a fresh Source, whose
    // default is Int.
    case 0x80: s->ival = static_cast<std::int8_t>(b[0]); return true;
    case 0x84: s->ival = b[0]; return true;
    case 0x81: s->ival = static_cast<std::int16_t>(rd16(b)); return true;
    case 0x85: s->ival = rd16(b); return true;
    case 0x82: s->ival = static_cast<i32>(rd32(b)); return true;
    case 0x86: s->ival = rd32(b); return true;
    case 0x88: { float f; std::memcpy(&f, b, 4); s->rval = f; s->what = Src::Real; return true; }
    case 0x89: { double d; std::memcpy(&d, b, 8); s->rval = d; s->what = Src::Real; return true; }
    case 0x8A: { long double x = 0; std::memcpy(&x, b, 10); s->rval = x; s->what = Src::Real; return true; }
    default: return false;
    }
}

// Reals are truncated toward zero through a 64-bit integer; values outside
// its range (and NaN) saturate instead of being undefined.
i64 truncate_real(long double x) {
    // NaN fails both range comparisons below and would reach the cast, so it gets a result of its
    // own, 0.
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0L) return std::numeric_limits<i64>::max();
    if (x <= -9223372036854775808.0L) return std::numeric_limits<i64>::min();
    return static_cast<i64>(x);
}

// The type an operand's bytes are read as, with its record: an enumeration
// reads as the integer type that holds it.
const u8 *value_type_node(TI t, TI *r) {
    // For an enumeration the record returned is null and only *r is meaningful, so callers test
    // r->prim() before they look at the record.
    const u8 *rec = GetTypeNode(t, r);
    if (r->prim() || !rec || rec[0] != K_ENUM) return rec;
    *r = GetDataType(rdti(rec + 1));
    return nullptr;
}

u16 read_source(const WorkSlot *src, Source *out, u32 *code) {
    u8 buf[16] = {};
    u16 rc;
    // While validating, nothing is read from the debuggee: the zeroed buffer is decoded instead,
    // so unsupported types are still reported.
    bool live = !validating();
    switch (src->kind) {
    case LOC_MEMORY: {
        // With extra levels the operand is itself a pointer, whatever its type. It is reported
        // under 0xA4, a code that is_ptr_code accepts, which is how complex_cast recognises it
        // later.
        if (src->levels) {
            TI r = GetDataType(src->type);
            u32 flat = 0;
            if (live && (rc = ReadPointerAddr(src->address, r.prim() && is_ptr_code(r.index) && ptr_mode(r.index) == 0x40 ? 2 : 1, &flat)) != 0)
                return rc;
            out->what = Src::Ptr;
            out->ival = flat;
            *code = 0xA4;
            return RC_OK;
        }
        TI r;
        const u8 *rec = value_type_node(src->type, &r);
        if (r.prim()) {
            if (is_ptr_code(r.index)) {
                u32 flat = 0;
                if (live && (rc = ReadPointerAddr(src->address, ptr_mode(r.index) == 0x40 ? 2 : 1, &flat)) != 0)
                    return rc;
                out->what = Src::Ptr;
                out->ival = flat;
                *code = 0xA4;
                return RC_OK;
            }
            u32 size = GetTypeSize(r);
            if (!size) return RC_INTERNAL;
            if (live && (rc = read_exact(src->address, size, buf)) != 0) return rc;
            *code = r.index;
            return decode(r.index, buf, out) ? RC_OK : RC_UNSUPPORTED;
        }
        if (!rec) return RC_UNSUPPORTED;
        if (rec[0] == K_POINTER) {
            u32 flat = 0;
            if (live && (rc = ReadPointerAddr(src->address, (rd32(rec + 1) & 2) ? 2 : 1, &flat)) != 0) return rc;
            out->what = Src::Ptr;
            out->ival = flat;
            *code = 0xA4;
            return RC_OK;
        }
        if (rec[0] == K_BITSTRING) {
            u32 size = GetTypeSize(r);
            if (size < 1 || size > 8) return RC_UNSUPPORTED;
            if (live && (rc = read_exact(src->address, size, buf)) != 0) return rc;
            u32 v = 0;
            if ((rc = get_bitstring(r, rec, buf, code, &v)) != 0) return rc;
            // The widened field goes back through bytes so that decode can apply the code's own
            // width: -3 is stored as FD FF FF FF, and code 0x80 reads just FD. The result needs no
            // check, since get_bitstring yields only integer codes that decode knows.
            u8 vb[4];
            wr32(vb, v);
            decode(*code, vb, out);
            return RC_OK;
        }
        return RC_UNSUPPORTED;
    }
    case LOC_REGISTER: {
        u32 iv = 0;
        long double rv = 0;
        TI r = GetDataType(src->type);
        *code = r.index;
        if (live && (rc = value_register(src->extra, &iv, &rv, pContext_Info)) != 0) return rc;
        // These register ids deliver their value in rv, so the slot's type is not used to decode
        // it; other ids deliver 32 bits in iv.
        if (src->extra >= 128 && src->extra <= 135) {
            out->what = Src::Real;
            out->rval = rv;
            return RC_OK;
        }
        wr32(buf, iv);
        return decode(r.index, buf, out) ? RC_OK : RC_UNSUPPORTED;
    }
    case LOC_VALUE: {
        const u8 *b = src->value;
        // A missing value is an error only when live; while validating, zeros stand in for it.
        if (!b) {
            if (live) return RC_NOT_LIVE;
            b = buf;
        }
        TI r;
        const u8 *rec = value_type_node(src->type, &r);
        if (src->levels || (r.prim() && is_ptr_code(r.index)) || (!r.prim() && rec && rec[0] == K_POINTER)) {
            out->what = Src::Ptr;
            // held_pointer matters for string literals, where the pointer is the address of the
            // characters and not their first four bytes.
            out->ival = src->value ? held_pointer(src) : rd32(b);
            *code = r.prim() && is_ptr_code(r.index) ? r.index : 0xA4;
            return RC_OK;
        }
        if (!r.prim()) return RC_UNSUPPORTED;
        *code = r.index;
        return decode(r.index, b, out) ? RC_OK : RC_UNSUPPORTED;
    }
    default:
        return RC_INTERNAL;
    }
}

// Writes the low bytes first and drops those that don't fit: 300 (0x12C) stored in one byte leaves
// 0x2C, or 44.
void store_int(u8 *dst, u32 size, u64 v) {
    for (u32 i = 0; i < size && i < 8; ++i) dst[i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

// The destination buffer is replaced before the source is read, so src and dst must be different
// slots. On a later failure dst already has its kind, type and zeroed value.
u16 complex_cast(const WorkSlot *src, const CastRec *cast, WorkSlot *dst) {
    if (!src || !cast || !dst) return RC_INTERNAL;
    u32 size;
    // A cast with pointer levels is sized by the kind of pointer, not by the type pointed to.
    if (cast->levels) {
        if (cast->ptrtype == 1) size = GetTypeSize(prim(0xB7));
        else if (cast->ptrtype == 2) size = GetTypeSize(prim(0xD7));
        else return RC_INTERNAL;
    } else {
        size = GetTypeSize(cast->type);
    }
    if (!size) return RC_INTERNAL;
    if (!alloc_value(dst, size)) return RC_INTERNAL;
    dst->kind = LOC_VALUE;
    dst->type = cast->type;
    dst->levels = cast->levels;

    Source s;
    u32 scode = 0;
    u16 rc = read_source(src, &s, &scode);
    if (rc) return rc;

    // An enumeration is converted to as the integer type that holds it; the
    // value keeps the enumeration's type.
    TI tr;
    // Only tr is wanted here, so the returned record is ignored.
    value_type_node(cast->type, &tr);
    bool target_ptr_code = tr.prim() && is_ptr_code(tr.index);
    bool source_ptr = s.what == Src::Ptr;
    // With ModuleType 1, pointer codes are refused on either side of the conversion.
    if (ctx16() && (target_ptr_code || is_ptr_code(scode))) return RC_UNSUPPORTED;

    u8 *out = dst->value;
    if (target_ptr_code || cast->levels) {
        u32 number;
        if (source_ptr || s.what == Src::Int) number = static_cast<u32>(s.ival);
        else number = static_cast<u32>(truncate_real(s.rval));
        store_int(out, size == 2 ? 2 : 4, number);
        return RC_OK;
    }
    if (!tr.prim()) return RC_UNSUPPORTED;
    u32 t = tr.index;
    // A pointer converts as an unsigned 32-bit number, so 0x80000000 becomes 2147483648.0 as a
    // real, never a negative value.
    if (source_ptr) {
        u32 number = static_cast<u32>(s.ival);
        if (int_code(t)) store_int(out, size, number);
        else if (t == 0x88) { float f = static_cast<float>(number); std::memcpy(out, &f, 4); }
        else if (t == 0x89) { double d = number; std::memcpy(out, &d, 8); }
        else if (t == 0x8A) { long double x = number; std::memcpy(out, &x, 10); }
        else return RC_UNSUPPORTED;
        return RC_OK;
    }
    if (int_code(t)) {
        // Reals lose their fraction first and are then cut to the target's size: 300.7 becomes
        // 300, and 44 in a one-byte target.
        i64 v = s.what == Src::Int ? s.ival : truncate_real(s.rval);
        store_int(out, size, static_cast<u64>(v));
        return RC_OK;
    }
    if (real_code(t)) {
        long double x = s.what == Src::Int ? static_cast<long double>(s.ival) : s.rval;
        if (t == 0x88) { float f = static_cast<float>(x); std::memcpy(out, &f, 4); }
        else if (t == 0x89) { double d = static_cast<double>(x); std::memcpy(out, &d, 8); }
        else std::memcpy(out, &x, 10);
        return RC_OK;
    }
    return RC_UNSUPPORTED;
}

// levels stays 0, so complex_cast takes the size from the code and never looks at ptrtype.
u16 simple_cast(const WorkSlot *src, u32 code, WorkSlot *dst) {
    CastRec c;
    c.type = prim(code);
    return complex_cast(src, &c, dst);
}

u16 DoTypecast(ExprNode *node) {
    if (!node->TypeCast) return RC_INTERNAL;
    WorkSlot *c;
    u16 rc = eval_child(node->Right, &c);
    if (rc) return rc;
    CastRec cast;
    cast.type = ti_of(node->TypeCast->DataType);
    cast.levels = node->TypeCast->LevelIndirect;
    cast.ptrtype = node->TypeCast->PointerType;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    if ((rc = complex_cast(c, &cast, s)) != 0) return rc;
    // The text is built only when evaluating. It embeds the operand's own name, so nested casts
    // read like (int)(char)x.
    if (evaluating()) {
        char *tn = nullptr;
        GetTypeName(cast.type, &tn);
        // One '*' stands for the pointer levels of the cast, whatever their number.
        set_name(s, BuildName(4, "(", tn ? tn : "Unknown type", cast.levels ? "*)" : ")", c->name));
        std::free(tn);
    }
    return RC_OK;
}

}  // namespace cev
