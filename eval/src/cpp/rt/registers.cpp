// Register operands: the host's register descriptions turned into sizes,
// built-in types and values, and register writes.
#include "cxint.hpp"

namespace cppeval {

namespace {

// The class and bit count of a register; 9 when the host cannot say.
u32 reg_info(u32 ctx, u32 id, u16 *cls, u16 *bits) {
    return DbgExprQueryRegisterInfo(ctx, id, cls, bits) ? RC_SERVICE : 0;
}

// The class and byte count of a register whose width the engine handles:
// 0, 9 when the host cannot say, 1 for widths of odd bits above 7.
u32 reg_shape(u32 ctx, u32 id, u16 *cls, u32 *bytes) {
    u16 bits = 0;
    if (reg_info(ctx, id, cls, &bits)) return RC_SERVICE;
    if (bits > 7 && bits % 8) return 1;
    *bytes = (bits + 7u) / 8u;
    return 0;
}

}  // namespace

u32 id_register(u32 ctx, const char *name, u32 *id) {
    return DbgExprQueryRegisterId(ctx, name, id) ? RC_INTERNAL : 0;
}

u32 size_register(u32 ctx, u32 id, u32 *size) {
    u16 cls = 0;
    u32 bytes = 0;
    if (u32 st = reg_shape(ctx, id, &cls, &bytes)) return st;
    if (cls == REG_CLASS_INTEGER) {
        if (bytes != 1 && bytes != 2 && bytes != 4) return 1;
        *size = bytes;
        return 0;
    }
    if (cls == REG_CLASS_FLOAT) {
        if (bytes != 10 && bytes != 16) return 1;
        *size = 16;
        return 0;
    }
    return 1;
}

u32 datatype_register(u32 ctx, u32 id, TI *out) {
    u16 cls = 0;
    u32 bytes = 0;
    if (u32 st = reg_shape(ctx, id, &cls, &bytes)) return st;
    if (cls == REG_CLASS_INTEGER) {
        if (bytes == 1) *out = prim(P_UCHAR);
        else if (bytes == 2) *out = prim(P_USHORT);
        else if (bytes == 4) *out = prim(P_ULONG);
        else return 1;
        return 0;
    }
    if (cls == REG_CLASS_FLOAT) {
        *out = prim(P_LDOUBLE);
        return 0;
    }
    return 1;
}

u32 value_register(u32 id, u32 *ivalue, u8 *fvalue10, u32 ctx) {
    u8 buf[16] = {};
    u16 st = DbgExprGetRegisterValue(ctx, id, buf);
    if (st == SVC_NO_VALUE) {
        *ivalue = 0;
        long double zero = 0.0L;
        std::memcpy(fvalue10, &zero, 10);
        return 0;
    }
    if (st == SVC_REGISTER_UNAVAILABLE) return RC_NO_REGISTER;
    if (st) return RC_SERVICE;
    u16 cls = 0, bits = 0;
    if (reg_info(ctx, id, &cls, &bits)) return RC_SERVICE;
    if (cls == REG_CLASS_INTEGER) {
        if (bits >= 1 && bits <= 8) *ivalue = buf[0] & ((1u << bits) - 1);
        else if (bits == 16) *ivalue = rd16(buf);
        else if (bits == 32) *ivalue = rd32(buf);
        else return 1;
        return 0;
    }
    if (cls == REG_CLASS_FLOAT) {
        // Floating registers are 80 bits; a count of 128 is the same value
        // in a 16-byte slot.
        if (bits != 80 && bits != 128 && bits != 16) return 1;
        std::memcpy(fvalue10, buf, 10);
        return 0;
    }
    return 1;
}

u32 updateregister(u32 id, const u8 *value, u16 size, u32 ctx) {
    u32 regsize = 0;
    u32 st = size_register(ctx, id, &regsize);
    if (st) {
        cx.rc = st;
        return st;
    }
    if (size > regsize) return RC_INTERNAL;
    u16 cls = 0, bits = 0;
    if (reg_info(ctx, id, &cls, &bits)) return RC_SERVICE;
    if (size != 1 && size != 2 && size != 4 && size != 10 && size != 16) return RC_INTERNAL;
    u8 buf[16] = {};
    std::memcpy(buf, value, size);
    if (bits >= 1 && bits <= 7) buf[0] = static_cast<u8>(buf[0] << (8 - bits));
    DbgExprSetRegisterValue(ctx, id, buf);
    return 0;
}

}  // namespace cppeval
