// Conversion of a value to the type a mangled type string names: the
// conversion engine behind genConvert, the entry points and value update.
#include <cmath>
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

namespace {

// The pointer marks at the front of a type string. A const or volatile
// pointer ("CP" in "PCPi", int * const *) is a level too: its qualifier
// reads the same and is passed over, so the base is what it points at.
u32 pointer_levels(const char *&text) {
    u32 n = 0;
    for (;;) {
        const char *mark = text;
        while (*mark == 'C' || *mark == 'V') ++mark;
        if (*mark != 'O' && *mark != 'P' && *mark != 'R') return n;
        text = mark + 1, ++n;
    }
}

// Floating to integer: toward zero, 0 when out of the 64-bit range.
i64 float_to_int(long double x) {
    if (std::isnan(x) || x >= 9223372036854775808.0L || x <= -9223372036854775809.0L) return 0;
    return static_cast<i64>(x);
}

// A 32-bit integer as float after clearing as many low bits as its top byte
// has significant bits.
float wide_to_float(u32 v, bool is_signed) {
    bool negative = is_signed && static_cast<i32>(v) < 0;
    u32 top = (negative ? ~v : v) >> 24;
    u32 n = 0;
    while (top) ++n, top >>= 1;
    u32 cleared = v & ~((1u << n) - 1);
    return negative ? static_cast<float>(static_cast<i32>(cleared)) : static_cast<float>(cleared);
}

// Source classes of the conversion matrix.
enum class Src { Signed, Unsigned, Floating, Pointer, Other };

Src classify(u32 code, bool pointer) {
    if (pointer) return Src::Pointer;
    if (is_signed_code(code)) return Src::Signed;
    if (is_int_code(code)) return Src::Unsigned;
    if (is_float_code(code)) return Src::Floating;
    return Src::Other;
}

u32 convert_value(StackItem *dst, u32 target, const StackItem *src, u32 code, Src cls) {
    const u8 *v = src->value;
    u32 width = value_size(src);
    auto need = [&](u32 n) { return width >= n; };
    i64 iv = 0;
    long double fv = 0;
    switch (cls) {
    case Src::Signed: case Src::Unsigned:
        if (!need(code_width(code))) return RC_INTERNAL;
        iv = read_int(v, code);
        fv = static_cast<long double>(iv);
        break;
    case Src::Floating:
        if (!need(code == P_FLOAT ? 4 : code == P_DOUBLE ? 8 : 10)) return RC_INTERNAL;
        fv = load_real(v, code);
        iv = float_to_int(fv);
        break;
    case Src::Pointer:
        iv = value32(src);
        fv = static_cast<long double>(static_cast<u32>(iv));
        break;
    case Src::Other: return 1;
    }
    if (is_int_code(target)) {
        write_int(dst->value, target, iv);
    } else if (target == P_FLOAT) {
        float f;
        if (cls == Src::Floating) f = static_cast<float>(fv);
        else if (cls == Src::Pointer || code == P_ULONG) f = wide_to_float(static_cast<u32>(iv), false);
        else if (code == P_LONG) f = wide_to_float(static_cast<u32>(iv), true);
        else f = static_cast<float>(iv);
        std::memcpy(dst->value, &f, 4);
    } else if (target == P_DOUBLE || target == P_LDOUBLE) {
        store_real(dst->value, target, fv);
    } else {
        return RC_INTERNAL;
    }
    return 0;
}

}  // namespace

u32 typecastdata(StackItem *src, StackItem **out, const char *target) {
    *out = nullptr;
    if (!src || !src->mangled || !target) return RC_INTERNAL;
    const char *sbase = src->mangled, *tbase = target;
    u32 slevels = pointer_levels(sbase), tlevels = pointer_levels(tbase);
    bool array_target = tbase[0] == 'A' && tlevels == 0;
    if (sbase[0] == 'A') ++slevels;
    TI ti;
    ScopeRecord *scope = cx.scope_start;
    if (array_target) {
        ti = prim(0xA5);
        tlevels = 1;
    } else if (tlevels) {
        if (tbase[0] == 'L') return 1;
        bool chars = !std::strcmp(tbase, "c") || !std::strcmp(tbase, "Sc") || !std::strcmp(tbase, "Uc");
        ti = prim(chars ? P_CHAR : P_USHORT);
        // The pointee the type string names, when the debuggee has it, so
        // that the result's type and tree are those of the target type
        // ("Uc" an unsigned char; a const or volatile pointee as its plain
        // type, which reads the same); the placeholder stays for the rest.
        u32 rc = cx.rc;
        ScopeRecord *named = scope;
        TI pointee = DemanglePlainType(tbase, &named);
        cx.rc = rc;
        if (pointee.t || pointee.i) ti = pointee;
    } else {
        ti = DemanglePlainType(tbase, &scope);
    }
    u32 size = tlevels ? 4 : gettypesize(0, scope ? scope->context : start_context(), ti);
    if (size == 0) return RC_INTERNAL;
    StackItem *dst = AllocateStackItem(static_cast<int>(size));
    if (!dst) return RC_INTERNAL;
    *out = dst;
    dst->levels = tlevels;
    set_item_ti(dst, ti);
    dst->scope = scope;
    dst->location = array_target ? LOC_MEMORY : LOC_IMMEDIATE;
    dst->size_or_reg = size;
    if (!src->value) {
        std::free(dst->value);
        dst->value = nullptr;
        return 0;
    }
    if (slevels && tlevels) {
        dst->size_or_reg = array_target ? src->size_or_reg : 4;
        dst->address = src->address;
        u32 v = (array_target && src->location == LOC_MEMORY && src->mangled[0] == 'A') ? src->address : value32(src);
        wr32(dst->value, v);
        if (array_target) dst->address = v;
        return 0;
    }
    ScopeRecord *ss = src->scope;
    TI st = DemanglePlainType(sbase, &ss);
    u32 sctx = src->scope ? src->scope->context : start_context();
    if (!st.prim() && st.i) {
        const u8 *e = get_typenode_only(sctx, st);
        if (e && e[0] == K_ENUM) st = rdti(e + 1);
    }
    if (slevels && st.prim()) st.i |= P_NEAR;
    bool src_user = !st.prim() || st.i == 0;
    bool src_pointer = slevels || is_ptr_code(st.i);
    if (tlevels) {
        if (src_user && !slevels) return 1;
        Src cls = classify(st.i, src_pointer);
        if (cls == Src::Other) return 1;
        i64 v = cls == Src::Pointer ? value32(src)
              : cls == Src::Floating ? float_to_int(load_real(src->value, st.i))
                                     : read_int(src->value, st.i);
        wr32(dst->value, static_cast<u32>(v));
        return 0;
    }
    // An enumeration target converts as its underlying integer type; the
    // value keeps the enumeration's type.
    TI code = ti;
    if (!ti.prim()) {
        const u8 *e = get_typenode_only(scope ? scope->context : start_context(), ti);
        if (!e || e[0] != K_ENUM) return RC_INTERNAL;
        code = rdti(e + 1);
        if (!code.prim()) return RC_INTERNAL;
    }
    if (src_user && !slevels) return RC_INTERNAL;
    if (!is_int_code(code.i) && !is_float_code(code.i)) return RC_INTERNAL;
    return convert_value(dst, code.i, src, st.i, classify(st.i, src_pointer));
}

u32 typecastdata2(TI target, StackItem *src, u8 **out, u32 *size) {
    *out = nullptr;
    *size = 0;
    char *text = nullptr;
    u32 ctx = item_context(src);
    if (u32 st = start_mangled_type(target, static_cast<int>(src->levels), &text, ctx)) return st;
    if (!src->mangled && ensure_mangled(src, ctx)) {
        std::free(text);
        return cx.rc;
    }
    StackItem *dst = nullptr;
    u32 st = typecastdata(src, &dst, text);
    std::free(text);
    if (st == 0 && dst) {
        *size = dst->location == LOC_IMMEDIATE ? dst->size_or_reg : gettypesize(dst->levels, ctx, item_ti(dst));
        *out = dst->value;
        dst->value = nullptr;
    }
    FreeStackItem(dst);
    return st;
}

}  // namespace cppeval
