// Wrappers over the host's service table. An empty slot fails with 1 without a
// call; memory values are byte-reversed here while the byte-order flag is set.
#include "ceval.hpp"

namespace cev {

namespace {

// Fetches a slot of the host's table as a function of type Fn. The compiler cannot check the
// pairing, so Fn must match the slot's real signature. An empty slot comes back as null, which the
// callers test.
template <typename Fn>
Fn svc(unsigned slot) {
    return reinterpret_cast<Fn>(service_functions[slot]);
}

}  // namespace

// Reverses n bytes in place and returns the same buffer: 1 2 3 4 becomes 4 3 2 1. The middle byte
// of an odd length stays, and lengths 0 and 1 change nothing.
u8 *reverse(u8 *buf, u32 n) {
    for (u32 i = 0; i < n / 2; ++i) {
        u8 t = buf[i];
        buf[i] = buf[n - 1 - i];
        buf[n - 1 - i] = t;
    }
    return buf;
}

u16 DbgExprGetTypeEntry(u32 ctx, const u8 **out, TI ti) {
    auto f = svc<DbgSvcGetTypeEntry>(DBG_SVC_GET_TYPE_ENTRY);
    if (!f) return 1;
    _TYPE_ENTRY *rec = nullptr;
    u16 rc = f(ctx, &rec, to_ti(ti));
    *out = reinterpret_cast<const u8 *>(rec);
    // Success without a record is turned into a failure, so a zero return guarantees a record.
    // With an empty slot *out is not written.
    if (rc == 0 && !rec) return 1;
    return rc;
}

u16 DbgExprQueryRegisterId(u32 ctx, const char *name, u32 *id) {
    auto f = svc<DbgSvcQueryRegisterId>(DBG_SVC_QUERY_REGISTER_ID);
    return f ? f(ctx, name, id) : 1;
}

u16 DbgExprQueryRegisterInfo(u32 ctx, u32 id, u16 *cls, u16 *bits) {
    auto f = svc<DbgSvcQueryRegisterInfo>(DBG_SVC_QUERY_REGISTER_INFO);
    return f ? f(ctx, id, cls, bits) : 1;
}

// No length is passed with buf, so the caller must provide room for the whole register.
u16 DbgExprGetRegisterValue(u32 ctx, u32 id, u8 *buf) {
    auto f = svc<DbgSvcGetRegisterValue>(DBG_SVC_GET_REGISTER_VALUE);
    return f ? f(ctx, id, buf) : 1;
}

u16 DbgExprSetRegisterValue(u32 ctx, u32 id, const u8 *buf) {
    auto f = svc<DbgSvcSetRegisterValue>(DBG_SVC_SET_REGISTER_VALUE);
    return f ? f(ctx, id, buf) : 1;
}

u16 DbgExprMapSection(u32 ctx, const char *section, u32 *base) {
    auto f = svc<DbgSvcMapSection>(DBG_SVC_MAP_SECTION);
    return f ? f(ctx, section, base) : 1;
}

u16 DbgExprConvertSegOffToAddr(u32 ctx, u16 sel, u32 off, u32 *flat) {
    auto f = svc<DbgSvcConvertSegOffToAddr>(DBG_SVC_SEGOFF_TO_ADDR);
    return f ? f(ctx, sel, off, flat) : 1;
}

u16 DbgExprConvertAddrToSegOff(u32 ctx, u32 flat, u16 *sel, u16 *off) {
    auto f = svc<DbgSvcConvertAddrToSegOff>(DBG_SVC_ADDR_TO_SEGOFF);
    return f ? f(ctx, flat, sel, off) : 1;
}

// Delivers the bytes in the order the host gives them. The count is cleared before the slot is
// tested, so it is valid on failure as well.
u16 DbgExprReadMemory2(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread) {
    auto f = svc<DbgSvcReadMemory>(DBG_SVC_READ_MEMORY);
    *nread = 0;
    if (!f) return 1;
    u16 rc = f(ctx, addr, len, buf, nread);
    if (*nread > len) *nread = len;  // a host may not claim more than was asked
    return rc;
}

u16 DbgExprReadMemory(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread) {
    u16 rc = DbgExprReadMemory2(ctx, addr, len, buf, nread);
    // The bytes that arrived are reversed as one unit, which suits a single number; a run of
    // several values would come out in reverse order. Code 6 is handled like success here, over
    // the count actually read.
    if (ReverseBytes && (rc == 0 || rc == 6)) reverse(static_cast<u8 *>(buf), *nread);
    return rc;
}

u16 DbgExprWriteMemory2(u32 ctx, u32 addr, u32 len, const void *buf, u32 *nwritten) {
    auto f = svc<DbgSvcWriteMemory>(DBG_SVC_WRITE_MEMORY);
    *nwritten = 0;
    return f ? f(ctx, addr, len, buf, nwritten) : 1;
}

// Reverses the caller's own buffer and does not turn it back, so after the call buf may no longer
// hold the value in its earlier order.
u16 DbgExprWriteMemory(u32 ctx, u32 addr, u32 len, void *buf, u32 *nwritten) {
    if (ReverseBytes) reverse(static_cast<u8 *>(buf), len);
    return DbgExprWriteMemory2(ctx, addr, len, buf, nwritten);
}

u16 DbgExprGetContextLocationType(u32 ctx, u16 *lt) {
    auto f = svc<DbgSvcGetContextLocationType>(DBG_SVC_CONTEXT_LOCATION_TYPE);
    return f ? f(ctx, lt) : 1;
}

u16 DbgExprGetContextType(u32 ctx, u16 *kind) {
    auto f = svc<DbgSvcGetContextType>(DBG_SVC_CONTEXT_TYPE);
    return f ? f(ctx, kind) : 1;
}

u16 DbgExprGetContainingContextInfo(u32 ctx, u32 *outer, u32 *is_file) {
    auto f = svc<DbgSvcGetContainingContextInfo>(DBG_SVC_CONTAINING_CONTEXT);
    return f ? f(ctx, outer, is_file) : 1;
}

u16 DbgExprGetNumCallStackItems(u32 ctx, u16 *n) {
    auto f = svc<DbgSvcGetNumCallStackItems>(DBG_SVC_NUM_CALL_STACK_ITEMS);
    return f ? f(ctx, n) : 1;
}

u16 DbgExprGetCallStackEntry(u32 ctx, u16 i, DbgCallStackEntry *e) {
    auto f = svc<DbgSvcGetCallStackEntry>(DBG_SVC_CALL_STACK_ENTRY);
    return f ? f(ctx, i, e) : 1;
}

u16 DbgExprSearchForSymbolEntry(u32 ctx, const char *name, u32 flags, const u8 **sym) {
    auto f = svc<DbgSvcSearchForSymbolEntry>(DBG_SVC_SEARCH_SYMBOL);
    *sym = nullptr;
    if (!f) return 1;
    u8 *s = nullptr;
    u16 rc = f(ctx, name, 1, flags, &s);
    *sym = s;
    // As with type entries, success without a symbol is reported as a failure.
    if (rc == 0 && !s) return 1;
    return rc;
}

u16 DbgExprSymbolEntryWithinContext(const u8 *sym, u32 ctx) {
    auto f = svc<DbgSvcSymbolEntryWithinContext>(DBG_SVC_SYMBOL_WITHIN_CONTEXT);
    return f ? f(sym, ctx) : 1;
}

// cls goes in and comes out: it is converted to the host's index form for the call, and the host's
// answer is stored back even when the call fails.
u16 DbgExprZubObjectTypeCheck(u32 ctx, u32 addr, TI *cls, TI stype, u32 *flags, u32 *inst) {
    auto f = svc<DbgSvcZubObjectTypeCheck>(DBG_SVC_ZUB_TYPE_CHECK);
    if (!f) return 1;
    _TYPE_INDEX c = to_ti(*cls);
    u16 rc = f(ctx, addr, &c, to_ti(stype), flags, inst);
    *cls = ti_of(c);
    return rc;
}

u16 DbgExprZubCalcClassOffset_v2(u32 ctx, u32 obj, TI *cls, u32 *offset) {
    auto f = svc<DbgSvcZubCalcClassOffset_v2>(DBG_SVC_ZUB_CLASS_OFFSET_V2);
    if (!f) return 1;
    // The host works on a copy, and any change it makes to the class is not passed back; the
    // caller gets the offset alone.
    _TYPE_INDEX c = to_ti(*cls);
    return f(ctx, obj, &c, offset);
}

u16 DbgExprZubObjectSymbolCheck(u32 ctx, u32 addr, const u8 *sym, TI *cls, u32 *flags, u32 *inst) {
    auto f = svc<DbgSvcZubObjectSymbolCheck>(DBG_SVC_ZUB_SYMBOL_CHECK);
    if (!f) return 1;
    _TYPE_INDEX c = to_ti(*cls);
    u16 rc = f(ctx, addr, sym, &c, flags, inst);
    *cls = ti_of(c);
    return rc;
}

// Reads len bytes in the current context or fails. A host error gives RC_READ, and a short count,
// such as 2 bytes of 4, gives RC_INTERNAL. pContext_Info must be set beforehand.
u16 read_exact(u32 addr, u32 len, void *buf) {
    u32 n = 0;
    u16 rc = DbgExprReadMemory(pContext_Info, addr, len, buf, &n);
    if (rc != 0 && rc != 6) return RC_READ;
    return n == len ? RC_OK : RC_INTERNAL;
}

}  // namespace cev
