// Wrappers over the host's service table. A null slot answers 1 without a
// call; memory values are byte-reversed here while the byte-order flag of the
// evaluation is set (strings go through the non-reversing pair).
#include "cxint.hpp"

namespace cppeval {

// The wrappers below take the service table and the trace file from ses, and the byte-order flag
// and the result code of the evaluation live in cx.
Cx cx;
Session ses;

namespace {

// The slot is cast without a check, so Fn has to match the signature the host put there. A null
// slot comes back as a null pointer, which the wrappers test before calling.
template <typename Fn>
Fn svc(unsigned slot) {
    return reinterpret_cast<Fn>(ses.service_functions[slot]);
}

void vwrite(const char *fmt, va_list ap) {
    if (ses.output_file) std::vfprintf(ses.output_file, fmt, ap);
}

}  // namespace

void trace_line(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwrite(fmt, ap);
    va_end(ap);
}

void vtrace_line(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwrite(fmt, ap);
    va_end(ap);
}

// Null for a null pointer or a string with no end within NAME_LIMIT characters; the longest name
// accepted has NAME_LIMIT - 1. The result is the host's own string, not a copy.
const char *host_name(const u8 *p) {
    const char *s = reinterpret_cast<const char *>(rdptr(p));
    if (!s || strnlen(s, NAME_LIMIT) >= NAME_LIMIT) return nullptr;
    return s;
}

// Swaps from both ends inwards: 12 34 56 78 becomes 78 56 34 12. With an odd n the middle byte
// stays, and n of 0 or 1 changes nothing.
void reverse(u8 *buf, u32 n) {
    for (u32 i = 0; i < n / 2; ++i) {
        u8 t = buf[i];
        buf[i] = buf[n - 1 - i];
        buf[n - 1 - i] = t;
    }
}

// A result of 0 guarantees that *e is not null. RC_SERVICE means the host refused; RC_INTERNAL
// means too deep a recursion or a success without an entry.
u32 dispatch_entry(u32 ctx, TI ti, u32 depth, const u8 **e) {
    *e = nullptr;
    if (depth > WALK_LIMIT) return RC_INTERNAL;
    if (DbgExprGetTypeEntry(ctx, ti, e)) return RC_SERVICE;
    return *e ? 0 : RC_INTERNAL;
}

u16 DbgExprQueryRegisterId(u32 ctx, const char *name, u32 *id) {
    auto f = svc<SvcQueryRegisterId>(1);
    return f ? f(ctx, name, id) : 1;
}

u16 DbgExprQueryRegisterInfo(u32 ctx, u32 id, u16 *cls, u16 *bits) {
    auto f = svc<SvcQueryRegisterInfo>(2);
    return f ? f(ctx, id, cls, bits) : 1;
}

u16 DbgExprGetRegisterValue(u32 ctx, u32 id, u8 *buf16) {
    auto f = svc<SvcGetRegisterValue>(3);
    return f ? f(ctx, id, buf16) : 1;
}

u16 DbgExprSetRegisterValue(u32 ctx, u32 id, const u8 *value) {
    auto f = svc<SvcSetRegisterValue>(4);
    return f ? f(ctx, id, value) : 1;
}

u16 DbgExprMapSection(u32 ctx, u32 section, u32 *base) {
    auto f = svc<SvcMapSection>(5);
    return f ? f(ctx, section, base) : 1;
}

u16 DbgExprConvertSegOffToAddr(u32 ctx, u16 sel, u16 off, u32 *flat) {
    auto f = svc<SvcConvertSegOffToAddr>(6);
    return f ? f(ctx, sel, off, flat) : 1;
}

u16 DbgExprConvertAddrToSegOff(u32 ctx, const u32 *flat, u16 *sel, u16 *off) {
    auto f = svc<SvcConvertAddrToSegOff>(7);
    return f ? f(ctx, flat, sel, off) : 1;
}

u16 DbgExprReadMemory2(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread) {
    *nread = 0;
    auto f = svc<SvcReadMemory>(8);
    if (!f) return 1;
    u16 st = f(ctx, addr, len, buf, nread);
    // DbgExprReadMemory reverses *nread bytes of the buffer, so a larger count would make it run
    // past the end.
    if (*nread > len) *nread = len;  // a host may not claim more than was asked
    return st;
}

u16 DbgExprReadMemory(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread) {
    u16 st = DbgExprReadMemory2(ctx, addr, len, buf, nread);
    // The whole read is reversed as one value, over the bytes that arrived: if 2 of 4 were read,
    // just those 2 change places.
    if (cx.ReverseBytes && (st == 0 || st == SVC_PARTIAL_READ)) reverse(static_cast<u8 *>(buf), *nread);
    return st;
}

u16 DbgExprWriteMemory2(u32 ctx, u32 addr, u32 len, const void *data, u32 *nwritten) {
    *nwritten = 0;
    auto f = svc<SvcWriteMemory>(9);
    return f ? f(ctx, addr, len, data, nwritten) : 1;
}

u16 DbgExprWriteMemory(u32 ctx, u32 addr, u32 len, void *data, u32 *nwritten) {
    // Tested before the reversal, so that without the service the caller's data stays as it was.
    if (!svc<SvcWriteMemory>(9)) {
        *nwritten = 0;
        return 1;
    }
    // Reverses the caller's own buffer and leaves it so. Passing the same buffer again while the
    // flag is set would turn the bytes back.
    if (cx.ReverseBytes) reverse(static_cast<u8 *>(data), len);
    return DbgExprWriteMemory2(ctx, addr, len, data, nwritten);
}

u16 DbgExprGetContextLocationType(u32 ctx, u16 *type) {
    auto f = svc<SvcGetContextLocationType>(10);
    return f ? f(ctx, type) : 1;
}

u16 DbgExprGetContextType(u32 ctx, u16 *type) {
    auto f = svc<SvcGetContextType>(11);
    return f ? f(ctx, type) : 1;
}

u16 DbgExprGetContainingContextInfo(u32 ctx, u32 *enclosing, u32 *is_file) {
    auto f = svc<SvcGetContainingContextInfo>(12);
    return f ? f(ctx, enclosing, is_file) : 1;
}

u16 DbgExprGetCUContextInfo(u32 ctx, void *info) {
    auto f = svc<SvcGetCUContextInfo>(13);
    return f ? f(ctx, info) : 1;
}

u16 DbgExprGetNumCallStackItems(u32 ctx, u16 *n) {
    auto f = svc<SvcGetNumCallStackItems>(14);
    return f ? f(ctx, n) : 1;
}

u16 DbgExprGetCallStackEntry(u32 ctx, u16 frame, u32 *frame_ctx, u32 *frame_base) {
    auto f = svc<SvcGetCallStackEntry>(15);
    if (!f) return 1;
    // Starts at zero, so a host that fails without filling it yields a zero context and base. With
    // no service the two outputs are not written at all.
    DbgCallStackEntry e{};
    u16 st = f(ctx, frame, &e);
    *frame_ctx = e.context;
    *frame_base = e.base;
    return st;
}

u16 DbgExprSearchForSymbolEntry(u32 ctx, const char *name, u32 mode, u32 flags, const u8 **out) {
    *out = nullptr;
    auto f = svc<SvcSearchForSymbolEntry>(16);
    if (!f) return 1;
    const _SYMBOL_ENTRY *e = nullptr;
    // The entry is handed on whatever the status, so callers test the status as well as the
    // pointer.
    u16 st = f(ctx, name, mode, flags, &e);
    *out = reinterpret_cast<const u8 *>(e);
    return st;
}

u16 DbgExprSearchForClass(u32 ctx, TI cls, u32 *class_ctx) {
    auto f = svc<SvcSearchForClass>(17);
    return f ? f(ctx, to_ti(cls), class_ctx) : 1;
}

u16 DbgExprGetBlockSymbol(u32 ctx, const u8 **out) {
    *out = nullptr;
    auto f = svc<SvcGetBlockSymbol>(18);
    if (!f) return 1;
    const _SYMBOL_ENTRY *e = nullptr;
    u16 st = f(ctx, &e);
    *out = reinterpret_cast<const u8 *>(e);
    return st;
}

u16 DbgExprSymbolEntryWithinContext(const u8 *sym, u32 ctx) {
    auto f = svc<SvcSymbolEntryWithinContext>(19);
    return f ? f(reinterpret_cast<const _SYMBOL_ENTRY *>(sym), ctx) : 1;
}

// A question to the object model ends the kept member walks: it may complete
// a class's records in place.
u16 DbgExprZubObjectTypeCheck(u32 ctx, u32 object, TI member, TI *cls, u32 *flags, u32 *class_word) {
    // Comes before the slot test, so the walks are dropped even when there is no service. A caller
    // in the middle of a walk can go on, as forgetting only stops the slots from being found
    // again.
    forget_member_walks();
    auto f = svc<SvcZubObjectTypeCheck>(20);
    if (!f) return 1;
    // The host gets a converted copy to read and change. It is written back to *cls even when the
    // call fails, so a caller that needs its old index keeps one.
    _TYPE_INDEX c = to_ti(*cls);
    u16 st = f(ctx, object, to_ti(member), &c, flags, class_word);
    *cls = ti_of(c);
    return st;
}

u16 DbgExprZubObjectAddrCheck(u32 ctx, u32 addr, u16 *flags) {
    forget_member_walks();
    auto f = svc<SvcZubObjectAddrCheck>(21);
    if (!f) return 1;
    // The host writes 32 bits and the caller gets the low 16: 0x00010003 arrives as 0x0003.
    // Without the service *flags is not written.
    u32 word = 0;
    u16 st = f(ctx, addr, &word);
    *flags = static_cast<u16>(word);
    return st;
}

u16 DbgExprZubCalcClassOffset_v1(u32 ctx, TI cls, u32 *off) {
    forget_member_walks();
    auto f = svc<SvcZubCalcClassOffset_v1>(22);
    if (!f) return 1;
    // The service takes a pointer, so it gets a local copy; anything it writes there is dropped,
    // unlike in the type check above.
    _TYPE_INDEX c = to_ti(cls);
    return f(ctx, &c, off);
}

u16 DbgExprZubCalcClassOffset_v2(u32 ctx, u32 object, TI cls, u32 *off) {
    forget_member_walks();
    auto f = svc<SvcZubCalcClassOffset_v2>(23);
    if (!f) return 1;
    _TYPE_INDEX c = to_ti(cls);
    return f(ctx, object, &c, off);
}

u16 DbgExprZubCalcClassOffset_v3(u32 ctx, TI outer, TI inner, u32 *off) {
    forget_member_walks();
    auto f = svc<SvcZubCalcClassOffset_v3>(24);
    if (!f) return 1;
    // Both indexes are copies, and only the offset comes back to the caller.
    _TYPE_INDEX o = to_ti(outer), i = to_ti(inner);
    return f(ctx, &o, &i, off);
}

u16 DbgExprZubObjectSymbolCheck(u32 ctx, u32 addr, const u8 *sym, TI *cls, u32 *flags, u32 *class_word) {
    forget_member_walks();
    auto f = svc<SvcZubObjectSymbolCheck>(26);
    if (!f) return 1;
    // As in the object type check, cls goes in and comes out: the host starts from the caller's
    // index and may replace it.
    _TYPE_INDEX c = to_ti(*cls);
    u16 st = f(ctx, addr, reinterpret_cast<const _SYMBOL_ENTRY *>(sym), &c, flags, class_word);
    *cls = ti_of(c);
    return st;
}

}  // namespace cppeval
