// Value update of a result-tree node from expression text, and reading,
// sizing and writing registers.
#include <cstdlib>

#include "ceval.hpp"

namespace cev {

// ---- registers --------------------------------------------------------------

u16 register_type(u32 ctx, u32 id, TI *type) {
    u16 cls = 0, bits = 0;
    if (DbgExprQueryRegisterInfo(ctx, id, &cls, &bits) != 0) return RC_SERVICE;
    if (cls == 1) {
        if (bits >= 1 && bits <= 8) { *type = prim(0x84); return RC_OK; }
        if (bits == 16) { *type = prim(0x85); return RC_OK; }
        if (bits == 32) { *type = prim(0x86); return RC_OK; }
        return RC_UNSUPPORTED;
    }
    if (cls == 2) {
        *type = prim(0x8A);
        return RC_OK;
    }
    return RC_UNSUPPORTED;
}

u16 value_register(u32 id, u32 *ival, long double *rval, u32 ctx) {
    u8 buf[12] = {};
    *ival = 0;
    *rval = 0;
    u16 st = DbgExprGetRegisterValue(ctx, id, buf);
    if (st == 10) std::memset(buf, 0, sizeof buf);
    else if (st == 12) return RC_NO_REGISTER;
    else if (st != 0) return RC_SERVICE;
    u16 cls = 0, bits = 0;
    if (DbgExprQueryRegisterInfo(ctx, id, &cls, &bits) != 0) return RC_SERVICE;
    if (cls == 2 && (bits == 80 || bits == 128)) {
        std::memcpy(rval, buf, 10);
        return RC_OK;
    }
    if (cls == 1) {
        if (bits >= 1 && bits <= 8) { *ival = buf[0] & ((1u << bits) - 1); return RC_OK; }
        if (bits == 16) { *ival = rd16(buf); return RC_OK; }
        if (bits == 32) { *ival = rd32(buf); return RC_OK; }
    }
    return RC_UNSUPPORTED;
}

u16 size_register(u32 ctx, u32 id, u32 *size) {
    u16 cls = 0, bits = 0;
    if (DbgExprQueryRegisterInfo(ctx, id, &cls, &bits) != 0) return RC_SERVICE;
    if (bits >= 8 && bits % 8) return RC_UNSUPPORTED;
    u32 bytes = (bits + 7u) / 8u;
    if (cls == 1 && (bytes == 1 || bytes == 2 || bytes == 4)) { *size = bytes; return RC_OK; }
    if (cls == 2 && (bytes == 10 || bytes == 16)) { *size = 16; return RC_OK; }
    return RC_UNSUPPORTED;
}

u16 updateregister(u32 id, const u8 *bytes, u32 size, u32 ctx) {
    u32 rsize = 0;
    u16 rc = size_register(ctx, id, &rsize);
    if (rc) return rc;
    if (rsize < size) return RC_INTERNAL;
    u16 cls = 0, bits = 0;
    if (DbgExprQueryRegisterInfo(ctx, id, &cls, &bits) != 0) return RC_SERVICE;
    u8 buf[12] = {};
    switch (size) {
    case 1: case 2: case 4: std::memcpy(buf, bytes, size); break;
    // A real's 16-byte value holds the 10-byte extended real the register takes.
    case 10: case 16: std::memcpy(buf, bytes, 10); break;
    default: return RC_INTERNAL;
    }
    if (bits >= 1 && bits <= 7) buf[0] = static_cast<u8>(buf[0] << (8 - bits));
    return DbgExprSetRegisterValue(ctx, id, buf) ? RC_INTERNAL : RC_OK;
}

namespace {

// The new value as a work record over the evaluation result of its text.
WorkSlot view_of(const EvalResultInfo *r) {
    WorkSlot s;
    s.kind = r->kind;
    s.type = ti_of(r->type);
    s.levels = r->levels;
    s.extra = r->extra;
    s.object = r->object;
    if (r->kind == LOC_VALUE) s.value = reinterpret_cast<u8 *>(static_cast<std::uintptr_t>(r->address));
    else s.address = r->address;
    return s;
}

bool is_string_value(const EvalResultInfo *nv, u32 code) {
    TI t = ti_of(nv->type);
    if (nv->kind != LOC_VALUE || nv->levels != STRING_LEVELS || !nv->address || !t.prim()) return false;
    if (code == 0x50) return t.index == 0x50;
    return t.index == 0x80 || t.index == 0x84;
}

const u8 *value_bytes(const EvalResultInfo *nv) {
    return reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(nv->address));
}

// Bytes of a string value with its terminator.
u32 string_bytes(const EvalResultInfo *nv) {
    TI t = ti_of(nv->type);
    return t.index == 0x50 ? nv->extra + 2 : nv->extra + 1;
}

u16 write_exact(u32 addr, u32 len, void *buf, bool reversing) {
    u32 n = 0;
    u16 st = reversing ? DbgExprWriteMemory(pContext_Info, addr, len, buf, &n)
                       : DbgExprWriteMemory2(pContext_Info, addr, len, buf, &n);
    if (st) return RC_WRITE;
    return n == len ? RC_OK : RC_INTERNAL;
}

// Writes a string value (with its terminator) at the target itself.
u16 updatestring2(u32 addr, const EvalResultInfo *nv) {
    if (!addr || !nv || !nv->address) return RC_INTERNAL;
    return write_exact(addr, string_bytes(nv), const_cast<u8 *>(value_bytes(nv)), false);
}

// Writes a string value where the pointer at the target points.
u16 updatestring(u32 addr, u32 pcode, const EvalResultInfo *nv) {
    u32 size = GetTypeSize(prim(pcode));
    if (!size) return RC_INTERNAL;
    u8 b[8] = {};
    u16 rc = read_exact(addr, size, b);
    if (rc) return rc;
    u32 flat = 0;
    bool wide = ti_of(nv->type).index == 0x50;
    if (ptr_mode(pcode) == 0x20 || wide) {
        if (size == 2) {
            if (ReadPointerAddr(addr, 1, &flat)) return RC_NOT_LIVE;
        } else if (ctx16() && size == 4) {
            if (DbgExprConvertSegOffToAddr(pContext_Info, rd16(b + 2), rd16(b), &flat)) return RC_SERVICE;
        } else {
            flat = rd32(b);
        }
    } else if (DbgExprConvertSegOffToAddr(pContext_Info, rd16(b + 2), rd16(b), &flat)) {
        return RC_SERVICE;
    }
    if (!flat) return RC_NOT_LIVE;
    return updatestring2(flat, nv);
}

u16 updatepointer(u32 addr, const EvalResultInfo *nv, u32 pcode) {
    if (!is_ptr_code(pcode)) return RC_UNSUPPORTED;
    // A string literal is written as characters where the pointer points; any
    // other value, a char pointer included, becomes the pointer's new value.
    if (is_string_value(nv, 0x84) || is_string_value(nv, 0x50)) return updatestring(addr, pcode, nv);
    WorkSlot src = view_of(nv), dst;
    u16 rc = simple_cast(&src, pcode, &dst);
    if (rc == 0) {
        if (!ctx16() && ptr_mode(pcode) == 0x20) {
            rc = write_exact(addr, 4, dst.value, true);
            if (rc == RC_INTERNAL) rc = RC_UNSUPPORTED;
        } else if (nv->levels) {
            rc = RC_UNSUPPORTED;
        } else {
            u16 sel = 0, off = 0;
            if (DbgExprConvertAddrToSegOff(pContext_Info, rd32(dst.value), &sel, &off)) {
                rc = RC_SERVICE;
            } else {
                u8 o[2], s[2];
                wr16(o, off);
                wr16(s, sel);
                rc = write_exact(addr, 2, o, true);
                if (rc == 0 && ptr_mode(pcode) != 0x20) {
                    rc = write_exact(addr + 2, 2, s, true);
                    if (rc == RC_INTERNAL) rc = RC_UNSUPPORTED;
                }
            }
        }
    }
    std::free(dst.value);
    return rc;
}

u16 updateprimitive(u32 addr, const EvalResultInfo *nv, u32 code) {
    if (is_ptr_code(code)) return updatepointer(addr, nv, code);
    WorkSlot src = view_of(nv), dst;
    u16 rc = simple_cast(&src, code, &dst);
    if (rc == 0) {
        u32 size = GetTypeSize(prim(code));
        if (ExprType == LOC_MEMORY) rc = write_exact(addr, size, dst.value, true);
        else if (ExprType == LOC_REGISTER) rc = updateregister(RegisterId, dst.value, size, pContext_Info);
        else rc = RC_INTERNAL;
    }
    std::free(dst.value);
    return rc;
}

u16 updatebitstring(u32 addr, const EvalResultInfo *nv, const u8 *rec, TI type) {
    u32 size = GetTypeSize(type);
    if (!size) return RC_BAD_TYPE;
    u32 len = rd32(rec + 6), off = rec[5];
    if (size > 8 || len < 1 || len > 32 || off > 7) return RC_UNSUPPORTED;
    u8 b[8] = {};
    u16 rc = read_exact(addr, size, b);
    if (rc) return rc;
    WorkSlot src = view_of(nv), dst;
    if ((rc = simple_cast(&src, 0x82, &dst)) != 0) {
        std::free(dst.value);
        return rc;
    }
    u32 v = rd32(dst.value);
    std::free(dst.value);
    bool is_signed = len != 1 && rd32(rec + 1) == 0;
    if (is_signed) {
        i64 sv = static_cast<i32>(v);
        i64 lim = static_cast<i64>(1) << (len - 1);
        if (sv < -lim || sv > lim - 1) return RC_BAD_VALUE;
    } else if (len < 32 && static_cast<u64>(v) >= (static_cast<u64>(1) << len)) {
        return RC_BAD_VALUE;
    }
    u64 word = 0;
    for (u32 i = 0; i < size; ++i) word |= static_cast<u64>(b[i]) << (8 * i);
    u64 mask = (len == 32 ? 0xFFFFFFFFull : ((1ull << len) - 1)) << off;
    word = (word & ~mask) | ((static_cast<u64>(v) << off) & mask);
    for (u32 i = 0; i < size; ++i) b[i] = static_cast<u8>(word >> (8 * i));
    return write_exact(addr, size, b, true);
}

u16 updatecomplex(u32 addr, const EvalResultInfo *nv, TI type, u32 rep, int depth) {
    if (type.prim()) return updateprimitive(addr, nv, type.index);
    if (depth > 4096) return RC_INTERNAL;
    const u8 *rec = nullptr;
    if (DbgExprGetTypeEntry(pContext_Info, &rec, type) != 0) return RC_SERVICE;
    switch (rec[0]) {
    case K_ARRAY: {
        if (rep != 6) return RC_UNSUPPORTED;
        bool wide = DbcsCp && GetDataType(rdti(rec + 21)) == prim(0x50);
        if (!is_string_value(nv, wide ? 0x50 : 0x84)) return RC_BAD_VALUE;
        // The string and its terminator must fit into the array.
        if (string_bytes(nv) > rd32(rec + 5)) return RC_BAD_VALUE;
        return updatestring2(addr, nv);
    }
    case K_BITSTRING: return updatebitstring(addr, nv, rec, type);
    case K_ENUM: return updateprimitive(addr, nv, GetDataType(rdti(rec + 1)).index);
    case K_POINTER: {
        TI target = rdti(rec + 5);
        u32 pcode = target.prim() && is_ptr_code(target.index) ? target.index
                    : (rd32(rec + 1) & 2) ? 0xC0 : 0xA0;
        if (ExprType != LOC_MEMORY) return RC_UNSUPPORTED;
        if (DbcsCp && is_string_value(nv, 0x84) && GetDataType(target) == prim(0x50)) return RC_BAD_VALUE;
        return updatepointer(addr, nv, pcode);
    }
    case K_TYPEDEF: return updatecomplex(addr, nv, rdti(rec + 1), rep, depth + 1);
    default: return RC_UNSUPPORTED;
    }
}

u16 update_node(u32 ctx, const EvalResultInfo *r, const TreeNodeInfo *node, u32 rep, const char *text,
                u16 *status) {
    ReverseBytes = r->byte_order;
    ExprType = r->kind;
    pContext_Info = ctx;
    if (DbgExprGetContextLocationType(ctx, &ModuleType)) return RC_INTERNAL;
    u32 target = 0;
    if (node_address(r, node, &target, RC_INTERNAL)) return RC_INTERNAL;
    TI ntype = ti_of(node->type);
    if (r->kind == LOC_VALUE) {
        if (rep != 6) return RC_UNSUPPORTED;
        bool ok = ntype.prim() ? is_ptr_code(ntype.index) || node->levels == 1 : node->levels == 1;
        if (!ok) return RC_UNSUPPORTED;
        // The value held is the pointer; the string goes where it points.
        if (!r->address || r->extra < 4 || node->offset > r->extra - 4) return RC_UNSUPPORTED;
        target = rd32(value_bytes(r) + node->offset);
    } else if (r->kind == LOC_REGISTER) {
        // A register holds no string: representation 6 is refused.
        if (node->levels || rep == 6) return RC_UNSUPPORTED;
        RegisterId = r->extra;
    }

    ExprNode *tree = nullptr;
    u16 st = forward_build(text, ctx, &tree);
    if (st) {
        *status = st == 1 ? DBG_UPDATE_BAD_VALUE : DBG_UPDATE_FAILED;
        return RC_OK;
    }
    forward_reset(tree);
    TypeResultInfo *tr = nullptr;
    EvalResultInfo *nv = nullptr;
    TreeNodeInfo *root = nullptr;
    u16 rc = RC_BAD_VALUE;
    if (validate_expr(tree, ctx, &tr) == DBG_VALID) {
        forward_reset(tree);
        char *ntext = nullptr;
        if (evaluate_expr(tree, ctx, &nv, &ntext, r->byte_order, true) == DBG_EVAL_OK) {
            forward_reset(tree);
            u16 count = 0, current = 0;
            u16 *kinds = nullptr, *reps = nullptr;
            char *tn = nullptr;
            if (DbgBuildRootNodeInfo(tr, &root) == DBG_ROOT_OK &&
                DbgQueryResultType(tr, root, &count, &kinds, &reps, &current, &tn) == DBG_RESULT_TYPE_OK)
                rc = RC_OK;
        }
        std::free(ntext);
    }
    forward_free(tree);
    pContext_Info = ctx;
    ReverseBytes = r->byte_order;
    ExprType = r->kind;
    if (DbgExprGetContextLocationType(ctx, &ModuleType)) rc = RC_INTERNAL;
    if (rc == RC_OK) {
        if (r->kind == LOC_VALUE) rc = is_string_value(nv, 0x84) || is_string_value(nv, 0x50) ? updatestring2(target, nv)
                                                                                               : RC_BAD_VALUE;
        else if (node->levels) rc = updatepointer(target, nv, ntype.prim() ? ntype.index : 0);
        else rc = updatecomplex(target, nv, ntype, rep, 0);
    }
    DbgFreeTreeNodeInfo(root);
    std::free(tr);
    free_eval_result(nv);
    return rc;
}

}  // namespace

}  // namespace cev

using namespace cev;

extern "C" __attribute__((visibility("default"))) u16 DbgUpdateTreeValue(u32 ctx, const EvalResultInfo *r,
                                                                         const TreeNodeInfo *node, u32 rep,
                                                                         const char *text) {
    if (!r || !node || !text) return DBG_UPDATE_FAILED;
    u16 status = 0;
    u16 rc = update_node(ctx, r, node, rep, text, &status);
    if (status) return status;
    switch (rc) {
    case RC_OK: return DBG_UPDATE_OK;
    case RC_UNSUPPORTED: return DBG_UPDATE_NOT_POSSIBLE;
    case RC_BAD_VALUE: return DBG_UPDATE_BAD_VALUE;
    default: return DBG_UPDATE_FAILED;
    }
}
