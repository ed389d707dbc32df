// Writing a new value, given as expression text, into the object behind a
// result-tree node: the only changes the evaluator makes to the debuggee.
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

namespace {

// Declared ahead of its helpers; updatecomplex calls itself while it follows typedefs, class
// definitions and references.
u32 updatecomplex(u32 address, StackItem *nv, TI ti, u32 rep, u32 depth);

// Scalar values and bit fields go through DbgExprWriteMemory, text through DbgExprWriteMemory2. A
// refused write and a short one get different codes, since DbgUpdateTreeValue reports RC_WRITE as
// a failed update and RC_INTERNAL as a bad value.
u32 write_all(u32 address, u8 *bytes, u32 n, bool reversing) {
    u32 done = 0;
    u16 st = reversing ? DbgExprWriteMemory(cx.pContext_Info, address, n, bytes, &done)
                       : DbgExprWriteMemory2(cx.pContext_Info, address, n, bytes, &done);
    if (st) return RC_WRITE;
    return done < n ? RC_INTERNAL : 0;
}

// The levels test keeps a pointer to the type from passing as the type itself.
bool new_value_is(const StackItem *nv, u32 code) {
    TI t = item_ti(nv);
    return t.prim() && t.i == code && nv->levels == 0;
}

bool narrow_text(const StackItem *nv) { return new_value_is(nv, P_CHAR) || new_value_is(nv, P_UCHAR); }

// Byte count of the new text with its terminator, never more than the item holds. Text that is not
// immediate gives 0, which updatestring2 refuses.
u32 text_bytes(const StackItem *nv, bool wide) {
    u32 cap = nv->location == LOC_IMMEDIATE ? nv->size_or_reg : 0;
    if (!nv->value || !cap) return 0;
    // The search stops one byte short of the capacity, so adding the terminator cannot pass it:
    // "abc" in 4 bytes gives 3 + 1 = 4.
    if (!wide) return static_cast<u32>(strnlen(reinterpret_cast<const char *>(nv->value), cap - 1)) + 1;
    u32 n = 0;
    while (2 * n + 1 < cap && (nv->value[2 * n] || nv->value[2 * n + 1])) ++n;
    // A wide text of two characters in 6 bytes stops at n = 2 and gives 6. With an odd capacity of
    // 5 and no zero pair, n is again 2 but 6 does not fit, so 5 is returned.
    return 2 * n + 2 <= cap ? 2 * n + 2 : cap;
}

// The characters of the new value at the address itself.
u32 updatestring2(u32 address, StackItem *nv, bool wide) {
    u32 n = text_bytes(nv, wide);
    if (!address || !n) return RC_INTERNAL;
    return write_all(address, nv->value, n, false);
}

// The characters of the new value where the pointer at the address points.
u32 updatestring(u32 address, TI ptr_type, StackItem *nv, bool wide) {
    if (!address || !nv->value) return RC_INTERNAL;
    u32 size = gettypesize(0, cx.pContext_Info, ptr_type), got = 0;
    // The pointer is read into eight bytes, so a larger size must be turned away before the read.
    if (size == 0 || size > 8) return RC_INTERNAL;
    u8 buf[8] = {};
    if (DbgExprReadMemory(cx.pContext_Info, address, size, buf, &got)) return RC_READ;
    if (got < size) return RC_INTERNAL;
    u32 target = rd32(buf);
    // A null pointer has no text to overwrite, so nothing is written.
    if (!target) return RC_NO_VALUE;
    return updatestring2(target, nv, wide);
}

// Assigning text to a pointer changes the characters it points to and leaves the pointer alone.
// Other values are converted to the pointer type and replace its four bytes.
u32 updatepointer(u32 address, StackItem *nv, TI ti) {
    if (!ti.prim() || !is_ptr_code(ti.i)) return 1;
    if (narrow_text(nv)) return updatestring(address, ti, nv, false);
    if (new_value_is(nv, P_WCHAR)) return updatestring(address, ti, nv, true);
    u8 *bytes = nullptr;
    u32 size = 0;
    if (typecastdata2(ti, nv, &bytes, &size) || !bytes) {
        // The conversion may fail with or without a buffer; free accepts null, so one call covers
        // both.
        std::free(bytes);
        return RC_RANGE;
    }
    // Pointers of the P_FAR16 mode are refused with status 1 before any write.
    u32 st = (ti.i & P_MODE) == P_FAR16 ? 1 : 0;
    if (!st) {
        u32 done = 0;
        if (DbgExprWriteMemory(cx.pContext_Info, address, 4, bytes, &done)) st = RC_WRITE;
        else if (done < 4) st = 1;
    }
    std::free(bytes);
    return st;
}

// Converts to the target's type, then writes where cx.ExprType says the object lives.
// DbgUpdateTreeValue sets that field and cx.RegisterId beforehand; for other locations st stays
// RC_INTERNAL and nothing is written.
u32 updateprimitive(u32 address, StackItem *nv, TI ti) {
    if (is_ptr_code(ti.i)) return updatepointer(address, nv, ti);
    u8 *bytes = nullptr;
    u32 size = 0;
    if (typecastdata2(ti, nv, &bytes, &size) || !bytes) {
        std::free(bytes);
        return RC_RANGE;
    }
    u32 st = RC_INTERNAL;
    if (cx.ExprType == LOC_MEMORY) st = write_all(address, bytes, size, true);
    else if (cx.ExprType == LOC_REGISTER) st = updateregister(cx.RegisterId, bytes, static_cast<u16>(size), cx.pContext_Info);
    std::free(bytes);
    return st;
}

// Replaces w bits starting at bit p of the object. The surrounding bytes are read first, because
// neighbouring fields share them and must be written back unchanged. The value is checked before
// the write, so a value out of range leaves the memory as it was.
u32 updatebitstring(u32 address, StackItem *nv, const u8 *entry, TI ti) {
    u32 w = rd32(entry + 6), p = entry[5];
    if (w == 0 || w > 32 || p > 7) return RC_WRONG_TYPE;
    // A one-bit field counts as unsigned, so it takes 0 and 1 and not -1.
    bool is_unsigned = w == 1 || (entry[1] & 0x08);
    u32 n = gettypesize(0, cx.pContext_Info, ti), got = 0;
    // Five bytes are enough: 32 bits starting at bit 7 end within 39 bits.
    if (n == 0 || n > 5) return RC_WRONG_TYPE;
    u8 buf[8] = {};
    if (DbgExprReadMemory(cx.pContext_Info, address, n, buf, &got)) return RC_READ;
    if (got < n) return RC_INTERNAL;
    if (!nv->value) return RC_RANGE;
    u32 v = value32(nv);
    // A full 32-bit field accepts every value, and 1u << 32 would be undefined. For w = 3 the
    // unsigned range is 0 to 7 and the signed one -4 to 3.
    if (w < 32) {
        if (is_unsigned && v >= (1u << w)) return RC_RANGE;
        i64 s = static_cast<i32>(v), lim = 1ll << (w - 1);
        if (!is_unsigned && !(-lim <= s && s < lim)) return RC_RANGE;
    }
    u64 old = static_cast<u64>(rd32(buf)) | (static_cast<u64>(buf[4]) << 32);
    // With w = 3, p = 2, v = 5 and an old byte of 0xFF, the mask is 0x1C, the kept bits are 0xE3,
    // the new bits 0x14, and the merged byte is 0xF7.
    u64 mask = ((w == 32 ? 0xFFFFFFFFull : ((1ull << w) - 1))) << p;
    u64 merged = (old & ~mask) | ((static_cast<u64>(v) << p) & mask);
    wr32(buf, static_cast<u32>(merged));
    buf[4] = static_cast<u8>(merged >> 32);
    return write_all(address, buf, n, true);
}

// Peels the target type one entry at a time until a kind that can be written is reached. Each link
// followed raises depth, which dispatch_entry is given together with the type.
u32 updatecomplex(u32 address, StackItem *nv, TI ti, u32 rep, u32 depth) {
    if (ti.prim()) return updateprimitive(address, nv, ti);
    u32 ctx = cx.pContext_Info;
    const u8 *e = nullptr;
    if (u32 st = dispatch_entry(ctx, ti, depth, &e)) return st;
    switch (e[0]) {
    case K_ARRAY: {
        // An array can be assigned as a whole just in representation 6, and then just from text.
        if (rep != 6) return 1;
        TI elem = get_datatype(ctx, rdti(e + 21));
        // Wide elements need wide text when ses.DbcsCp is set. In all other cases narrow text is
        // required.
        if (ses.DbcsCp && elem.prim() && elem.i == P_WCHAR)
            return new_value_is(nv, P_WCHAR) ? updatestring2(address, nv, true) : RC_RANGE;
        return narrow_text(nv) ? updatestring2(address, nv, false) : RC_RANGE;
    }
    case K_BITS: return updatebitstring(address, nv, e, ti);
    case K_CLASSDEF: return updatecomplex(address, nv, rdti(e + 2), rep, depth + 1);
    case K_ENUM: return updateprimitive(address, nv, prim(rdti(e + 1).i));
    case K_POINTER: {
        TI target = rdti(e + 5), used = target;
        if (!(target.prim() && is_ptr_code(target.i))) {
            // updatepointer takes built-in pointer codes alone, so for another target a fixed
            // built-in code is passed, unless the entry's flag rules the update out.
            if (e[1] & 0x02) return 1;
            used = prim(0xA0);
        }
        if (cx.ExprType != LOC_MEMORY) return 1;
        TI tr = get_datatype(ctx, target);
        // Refused here because updatepointer would accept the narrow text and store single bytes
        // over wide characters.
        if (ses.DbcsCp && tr.prim() && tr.i == P_WCHAR && narrow_text(nv)) return RC_RANGE;
        return updatepointer(address, nv, used);
    }
    case K_REF: {
        u8 buf[4] = {};
        u32 got = 0;
        if (DbgExprReadMemory(ctx, address, 4, buf, &got) || got < 4) return RC_SERVICE;
        // The four bytes at the address are the referred object's own address, so the update
        // continues there with the referred type.
        return updatecomplex(rd32(buf), nv, rdti(e + 1), rep, depth + 1);
    }
    case K_TYPEDEF: return updatecomplex(address, nv, rdti(e + 1), rep, depth + 1);
    default: return 1;
    }
}

// The address a new value goes to; 0 with the status to return.
u32 target_address(TreeNodeInfo *node, EvalResultInfo *r, u32 rep, u32 ctx, u16 *status) {
    TI nt = ti_of(node->type);
    const u8 *e = nt.prim() ? nullptr : type_entry(ctx, nt);
    bool array = node->array_text || (e && e[0] == K_ARRAY);
    bool as_pointer = array && (rep == 9 || rep == 10);
    u32 address = node_target_address(node, r, ctx);
    // Static members and nodes below a parent use the node's address directly, and a zero address
    // is a failure. Of these, just a static array in representation 9 or 10 is refused.
    if (node->static_member.index || node->parent) {
        if (!address) { *status = DBG_UPDATE_FAILED; return 0; }
        if (node->static_member.index && as_pointer) { *status = DBG_UPDATE_NOT_POSSIBLE; return 0; }
        return address;
    }
    if (e && e[0] == K_REF) {
        u8 buf[4] = {};
        u32 got = 0;
        if (DbgExprReadMemory(ctx, address, 4, buf, &got) || got < 4) { *status = DBG_UPDATE_FAILED; return 0; }
        return rd32(buf);
    }
    if (as_pointer) { *status = DBG_UPDATE_NOT_POSSIBLE; return 0; }
    return address;
}

}  // namespace

// Works out the target, evaluates the text as an expression of its own, then converts and stores
// the result. Nothing is written unless the text was built, validated and evaluated without error.
u16 DbgUpdateTreeValue(u32 ctx, EvalResultInfo *r, TreeNodeInfo *node, u32 rep, const char *text) {
    trace("DbgUpdateTreeValue\n");
    if (!r || !node || !text) return DBG_UPDATE_BAD_VALUE;
    CxSaved outer;
    cx.rc = 0;
    cx.ReverseBytes = r->byte_order;
    u16 status = DBG_UPDATE_BAD_VALUE;
    u32 address = target_address(node, r, rep, result_context(r), &status);
    // A zero address ends the update only when target_address also changed the status. A register
    // target is written without using the address.
    if (!address && status != DBG_UPDATE_BAD_VALUE) return status;
    // updateprimitive and the pointer case of updatecomplex read cx.ExprType later to choose how
    // to store.
    cx.ExprType = r->location;
    if (r->reference || r->seg16 || r->location == LOC_IMMEDIATE) return DBG_UPDATE_NOT_POSSIBLE;
    if (r->location == LOC_REGISTER) cx.RegisterId = r->size_or_reg;
    ExprIntRep *form = nullptr;
    TypeResultInfo *tr = nullptr;
    EvalResultInfo *er = nullptr;
    u16 st;
    {
        CxSaved nested;
        st = DbgBuildExprIntRep(text, ctx, &form);
        // Each stage runs only if the one before succeeded, with the differing status codes
        // reduced to 0 or 1.
        if (st == 0) st = DbgValidateExpr(form, ctx, &tr) == DBG_VALID ? 0 : 1;
        if (st == 0) {
            cx.SaveEvalResult = 1;
            char *etext = nullptr;
            u16 es = DbgEvaluateExpr(form, ctx, &er, &etext, cx.ReverseBytes);
            cx.SaveEvalResult = 0;
            if (es != DBG_EVAL_OK || !er || er->status != DBG_EVAL_OK) st = 1;
        }
    }
    DbgFreeExprIntRep(form);
    TreeNodeInfo *root = nullptr;
    if (st == 0 && DbgBuildRootNodeInfo(tr, &root) == DBG_ROOT_OK) {
        u16 count = 0, *kinds = nullptr, *reps = nullptr, cur = 0;
        char *tname = nullptr;
        // Only the status matters here: a result whose type cannot be queried is not used as a new
        // value.
        if (DbgQueryResultType(tr, root, &count, &kinds, &reps, &cur, &tname) != DBG_RESULT_TYPE_OK) st = 1;
        std::free(tname);
    } else {
        st = 1;
    }
    u32 rc = RC_INTERNAL;
    if (st == 0) {
        cx.pContext_Info = ctx;
        // The conversion runs in the scope of the new value. The former file scope is cleared
        // before scopeFilescope() is asked for the matching one.
        cx.scope_start = er->scope;
        cx.scope_base = nullptr;
        cx.scope_filescope = nullptr;
        cx.scope_filescope_valid = 0;
        cx.scope_filescope = scopeFilescope();
        unpack_bits(er);  // a bit field's value is its field
        rc = updatecomplex(address, er, ti_of(node->type), rep, 0);
        // Records the conversion made hang from scope_base; the result's own
        // record is freed with the result below.
        FreeScopeChain();
    }
    DbgFreeTreeNodeInfo(root);
    DbgFreeTypeResultInfo(tr);
    DbgFreeEvalResultInfo(er);
    if (st) return DBG_UPDATE_BAD_VALUE;
    // Codes without a status of their own, such as RC_RANGE or a short write, are reported as a
    // bad value.
    return rc == 0 ? DBG_UPDATE_OK : rc == RC_UNSUPPORTED ? DBG_UPDATE_NOT_POSSIBLE
                                   : rc == RC_WRITE ? DBG_UPDATE_FAILED : DBG_UPDATE_BAD_VALUE;
}

}  // namespace cppeval
