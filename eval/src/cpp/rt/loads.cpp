// Loads, constants and the refused stores of the stack machine: the only
// operations that read debuggee memory, with the object-model checks that
// notice an object of another dynamic class.
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

namespace {

char *static_member_name;   // storage name of the last static member searched

// An item with a zeroed value of size bytes; values larger than any the
// debuggee can hand over are refused.
StackItem *value_item(u32 size) {
    if (size > (16u << 20)) {
        cx.rc = RC_INTERNAL;
        return nullptr;
    }
    return AllocateStackItem(static_cast<int>(size));
}

bool read_value(u32 ctx, u32 addr, StackItem *item, u32 size) {
    u32 got = 0;
    return DbgExprReadMemory(ctx, addr, size, item->value, &got) == 0 && got == size;
}

// A load's read; false when the load fails. Validation works on types: a
// value it cannot read is none (the item keeps no value), as an indirect
// load's, so that an object at an address the debuggee lacks has a type.
bool read_loaded(u32 ctx, u32 addr, StackItem *item, u32 size) {
    if (read_value(ctx, addr, item, size)) return true;
    if (!cx.ValidationPhase) return false;
    std::free(item->value);
    item->value = nullptr;
    return true;
}

// The item's type as loads give it: the resolved built-in type when there is
// one, else the symbol's own.
TI load_type(u32 ctx, TI own) {
    TI resolved = get_datatype(ctx, own);
    return resolved.prim() && resolved.i ? resolved : own;
}

void load_register(SymbolItem *sym, u32 reg) {
    u32 ctx = item_context(nullptr);
    if (sym->scope) ctx = sym->scope->context;
    u32 size = 0;
    if (u32 st = size_register(ctx, reg, &size)) { cx.rc = st; return; }
    StackItem *item = value_item(size);
    if (!item) return;
    if (!cx.ValidationPhase) {
        u32 iv = 0;
        u8 fv[16] = {};
        if (u32 st = value_register(reg, &iv, fv, ctx)) {
            cx.rc = st;
            FreeStackItem(item);
            return;
        }
        if (size == 16) std::memcpy(item->value, fv, 10);
        else std::memcpy(item->value, &iv, size);
    }
    item->location = LOC_REGISTER;
    set_item_ti(item, load_type(ctx, ti_of(sym->TI)));
    item->scope = sym->scope;
    item->size_or_reg = reg;
    PushStack(item);
}

// The search of DoVariableOperand: the host's entry for the symbol from its
// context outwards; status 0, 5 or 99.
u32 locate_entry(SymbolItem *sym, const char *name, u32 flags, bool member, const u8 **entry, u32 *found_ctx) {
    u32 ctx = sym->scope ? sym->scope->context : start_context();
    u16 kind = 0;
    if (DbgExprGetContextType(ctx, &kind)) return RC_INTERNAL;
    bool outermost = kind == 1;
    const u8 *e = nullptr;
    for (u32 step = 0; !outermost; ++step) {
        if (step > 10000) return RC_INTERNAL;
        if (DbgExprSearchForSymbolEntry(ctx, name, SEARCH_MODE, flags, &e) == 0 && e) break;
        e = nullptr;
        u32 outer = 0, is_file = 0;
        if (DbgExprGetContainingContextInfo(ctx, &outer, &is_file)) return RC_INTERNAL;
        ctx = outer;
        if (is_file) {
            outermost = true;
            if (member) flags |= SEARCH_OUTERMOST;
        }
    }
    if (!ctx) return RC_NOT_FOUND;
    if (!e) {
        if (member) flags |= SEARCH_OUTERMOST;
        if (DbgExprSearchForSymbolEntry(ctx, name, SEARCH_MODE, flags, &e) || !e) return RC_NOT_FOUND;
    }
    *entry = e;
    *found_ctx = ctx;
    return 0;
}

}  // namespace

void checkDynamicType(u32 flags, TI cls, u32 class_word, SymbolItem *sym) {
    u32 kept = cx.global_int_rep ? cx.global_int_rep->om_flags : 0;
    if (flags & 0x01) {
        if (!(flags & 0x08)) {
            cx.rc = RC_OM_FAILED;
        } else {
            TI own = sym ? ti_of(sym->TI) : TI{};
            if (flags & 0x20) cx.rc = RC_OM_MISMATCH;
            else if (flags & 0x10) cx.rc = RC_OM_REBUILD;
            else if ((flags & 0x02) && !(kept & 0x08)) cx.rc = RC_OM_REBUILD;
            else if (!(flags & 0x02) && sym && sym->classWord && sym->classWord != class_word) cx.rc = RC_OM_MISMATCH;
            else if (!(flags & 0x02) && own.t && own.i && !(own == cls)) cx.rc = RC_OM_MISMATCH;
            if (sym) sym->classWord = class_word;
        }
        kept = flags;
    }
    kept |= 0x40;
    if (cx.global_int_rep) cx.global_int_rep->om_flags = kept;
}

u32 DoVariableOperand(SymbolItem *sym, u32 *address, u32 *location, u32 *reg) {
    const char *name = sym->name;
    u32 flags = SEARCH_RELOCATE;
    bool member = sym->memberTI.index != 0;
    bool static_member = false;
    if (member) {
        SymInfo *info = symInfo(sym);
        if (!info) return cx.rc ? cx.rc : RC_INTERNAL;
        if (info->flags & 0x01) {
            static_member = true;
            flags = SEARCH_STATIC_MEMBER;
            const u8 *m = get_typenode_only(sym->scope ? sym->scope->context : start_context(), ti_of(sym->memberTI));
            const char *storage = m && m[0] == K_MEMBER ? host_name(m + 19) : nullptr;
            char *copy = storage ? make_asciiz_string(storage) : nullptr;
            if (!copy) return RC_INTERNAL;
            std::free(static_member_name);
            name = static_member_name = copy;
        }
    }
    if (!name) return RC_INTERNAL;
    const u8 *e = nullptr;
    u32 ctx = 0;
    if (u32 st = locate_entry(sym, name, flags, member, &e, &ctx)) return st;
    switch (e[0]) {
    case ST_AUTO: case ST_FRAME_RELATIVE: {
        u32 fctx = 0, base = 0;
        int r = find_frame(e, ctx, e[0] == ST_AUTO, &fctx, &base);
        if (r == 2) return RC_SERVICE;
        if (r == 1) return RC_NO_VALUE;
        *location = LOC_MEMORY;
        *address = base + rd32(e + 5);
        break;
    }
    case ST_STATIC: case ST_PUBLIC: case ST_STATIC2: {
        bool second = e[0] == ST_STATIC2;
        u32 base = 0;
        if (DbgExprMapSection(ctx, rd32(e + (second ? 21 : 5)), &base)) return RC_SERVICE;
        *location = LOC_MEMORY;
        *address = base + rd32(e + (second ? 25 : 9));
        break;
    }
    case ST_REGISTER: {
        const char *rn = host_name(e + 13);
        if (!rn || id_register(ctx, rn, reg)) return RC_UNSUPPORTED;
        *location = LOC_REGISTER;
        *address = 0;
        return 0;
    }
    default: return RC_UNSUPPORTED;
    }
    if (!cx.ValidationPhase && *address) {
        TI cls;
        u32 oflags = 0, cword = 0;
        u32 sctx = sym->scope ? sym->scope->context : start_context();
        if (DbgExprZubObjectSymbolCheck(sctx, *address, e, &cls, &oflags, &cword) == 0) {
            u32 before = cx.rc;
            cx.rc = 0;
            checkDynamicType(oflags, cls, cword, sym);
            u32 outcome = cx.rc;
            cx.rc = before;
            if (outcome == RC_OM_FAILED) {
                const u8 *ce = cls.prim() ? nullptr : type_entry(sctx, cls);
                if (ce && ce[0] != K_REF) outcome = 0;
            }
            if (outcome) return outcome;
        }
    }
    if (static_member) sym->address = *address;
    return 0;
}

void genLoad(SymbolItem *sym) {
    trace("genLoad\n");
    if (cx.rc || !sym) return;
    vtrace(" %s ", sym->name ? sym->name : "");
    u32 ctx = sym->scope ? sym->scope->context : start_context();
    if (sym->storage == LOC_REGISTER) return load_register(sym, sym->regId);
    if (sym->storage == LOC_IMMEDIATE) {
        const u8 *bytes = reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(sym->address));
        if (!bytes) { cx.rc = RC_INTERNAL; trace("CXLOAD Constant error\n"); return; }
        u32 size = gettypesize(0, ctx, ti_of(sym->TI));
        StackItem *item = value_item(size);
        if (!item) return;
        std::memcpy(item->value, bytes, size);
        item->location = LOC_IMMEDIATE;
        set_item_ti(item, ti_of(sym->TI));
        item->scope = sym->scope;
        item->size_or_reg = size;
        PushStack(item);
        return;
    }
    if (sym->storage != LOC_MEMORY) { cx.rc = RC_INTERNAL; return; }
    u32 address = 0, location = LOC_MEMORY, reg = 0, size = 0;
    if (!(cx.ValidationPhase && sym->address == 0)) {
        if (u32 st = DoVariableOperand(sym, &address, &location, &reg)) { cx.rc = st; trace("genLoad E4\n"); return; }
        if (location == LOC_REGISTER) return load_register(sym, reg);
        size = gettypesize(0, ctx, ti_of(sym->TI));
    }
    StackItem *item = value_item(size);
    if (!item) return;
    if (address && !read_loaded(ctx, address, item, size)) {
        FreeStackItem(item);
        cx.rc = RC_NO_VALUE;
        return;
    }
    item->address = address;
    TI own = ti_of(sym->TI), t = load_type(ctx, own);
    set_item_ti(item, t);
    if (!t.prim()) {
        const u8 *e = type_entry(ctx, own);
        if (!e) { FreeStackItem(item); cx.rc = RC_INTERNAL; return; }
        if (e[0] == K_POINTER && (e[1] & 0x02) && item->value && !cx.ValidationPhase && size >= 4 &&
            convert16_32(ctx, item->value, item->value)) {
            FreeStackItem(item);
            trace("genLoad 16bit error\n");
            return;
        }
    }
    item->location = LOC_MEMORY;
    item->scope = sym->scope;
    PushStack(item);
}

void genLoadAddress(SymbolItem *sym) {
    trace("genLoadAddress\n");
    if (cx.rc || !sym) return;
    if (sym->storage != LOC_MEMORY) { cx.rc = RC_UNSUPPORTED; return; }
    if (!cx.ValidationPhase) {
        if (u32 st = DoVariableOperand(sym, &sym->address, &sym->storage, &sym->regId)) { cx.rc = st; return; }
    }
    StackItem *item = value_item(sym->address ? 4 : 0);
    if (!item) return;
    if (item->value) wr32(item->value, sym->address);
    if (sym->type && sym->type[0] == 'A') {
        item->location = LOC_MEMORY;
        item->address = sym->address;
    } else {
        item->location = LOC_IMMEDIATE;
        item->size_or_reg = sym->address ? 4 : 0;
    }
    set_item_ti(item, ti_of(sym->TI));
    item->levels = 1;
    item->scope = sym->scope;
    PushStack(item);
}

void genLoadMember(int offset, SymbolItem *member) {
    trace("genLoadMember\n");
    if (cx.rc) return;
    if (!member) { cx.rc = RC_INTERNAL; return; }
    StackItem *object = PopStack();
    if (!object) return;
    u32 address = 0, size = 0;
    TI om_class;
    bool failed = false;
    ScopeRecord *ms = member->scope;
    u32 mctx = ms ? ms->context : start_context();
    if (object->value) {
        u32 off = static_cast<u32>(offset);
        if (!cx.ValidationPhase && ms && ti_of(ms->CTI).t) {
            ClassInfo *ci = typeClassInfo(ms);
            if (ci && (ci->flags & CLASS_IS_CLASS) && (ci->flags & CLASS_IS_OBJECT_MODEL)) {
                om_class = ti_of(ms->CTI);
                u32 extra = 0;
                if (DbgExprZubCalcClassOffset_v2(mctx, rd32(object->value), om_class, &extra)) failed = true;
                off += extra;
            }
        }
        address = rd32(object->value) + off;
        size = gettypesize(0, mctx, ti_of(member->TI));
    }
    FreeStackItem(object);
    if (!cx.ValidationPhase) {
        TI cls = om_class;
        u32 flags = 0, cword = 0;
        if (DbgExprZubObjectTypeCheck(mctx, address, ti_of(member->memberTI), &cls, &flags, &cword) == 0) {
            checkDynamicType(flags, cls, cword, member);
            if (cx.rc) { trace("GenLoadMember E3\n"); return; }
        }
    }
    if (failed) { cx.rc = RC_OM_FAILED; return; }
    StackItem *item = value_item(size);
    if (!item) return;
    if (address && !read_loaded(start_context(), address, item, size)) {
        FreeStackItem(item);
        cx.rc = RC_NO_VALUE;
        return;
    }
    item->address = address;
    set_item_ti(item, load_type(mctx, ti_of(member->TI)));
    item->location = LOC_MEMORY;
    item->scope = ms;
    PushStack(item);
}

void genLoadIndirect(int offset, const char *target) {
    trace("genLoadIndirect\n");
    if (cx.rc || !target) return;
    StackItem *ptr = cx.stack_top;
    if (!ptr) { cx.rc = RC_UNDERFLOW; return; }
    ScopeRecord *scope = ptr->scope;
    TI ti = DemanglePlainType(target, &scope);
    if (cx.rc) return;
    if (ti.i == 0) { cx.rc = RC_UNSUPPORTED; return; }
    u32 ctx = scope ? scope->context : start_context();
    u32 size = gettypesize(0, ctx, ti), address = 0;
    StackItem *item = nullptr;
    if (ptr->value) {
        address = rd32(ptr->value) + static_cast<u32>(offset);
        if (!cx.ValidationPhase && !ti.prim()) {
            const u8 *e = type_entry(ctx, ti);
            u16 flags = 0;
            if (e && e[0] == K_CLASS && (e[1] & 0x02) &&
                DbgExprZubObjectAddrCheck(start_context(), address, &flags) == 0 && (flags & 0x09) != 0x09) {
                cx.rc = RC_OM_FAILED;
                return;
            }
        }
        item = value_item(size);
        if (!item) return;
        if (!read_value(start_context(), address, item, size)) {
            std::free(item->value);
            item->value = nullptr;
        }
    } else {
        item = value_item(0);
        if (!item) return;
    }
    item->mangled = make_asciiz_string(target);
    if (!item->mangled) { FreeStackItem(item); cx.rc = RC_INTERNAL; return; }
    set_item_ti(item, ti);
    item->location = LOC_MEMORY;
    item->scope = scope;
    item->address = address;
    if (target[0] == 'G' && item->value && size >= 4 && convert16_32(ctx, item->value, item->value)) {
        FreeStackItem(item);
        return;
    }
    FreeStackItem(PopStack());
    PushStack(item);
}

void genLoadIntegralConstant(u32 value, SymbolItem *sym, u8 is_signed, u16 size) {
    trace("genLoadIntegralConstant\n");
    if (cx.rc) return;
    u32 code = size == 1 ? P_CHAR : size == 2 ? P_SHORT : size == 4 ? P_LONG : 0;
    if (!code) { cx.rc = RC_INTERNAL; return; }
    StackItem *item = value_item(size);
    if (!item) return;
    std::memcpy(item->value, &value, size);
    set_item_ti(item, prim(is_signed ? code : code + 4));
    item->location = LOC_IMMEDIATE;
    item->size_or_reg = size;
    if (sym) item->scope = sym->scope;
    PushStack(item);
}

void genLoadRealConstant(long double value, u16 size) {
    trace("genLoadRealConstant\n");
    if (cx.rc) return;
    u32 code = size == 4 ? P_FLOAT : size == 8 ? P_DOUBLE : size == 16 ? P_LDOUBLE : 0;
    if (!code) { cx.rc = RC_INTERNAL; return; }
    StackItem *item = value_item(size);
    if (!item) return;
    store_real(item->value, code, value);
    set_item_ti(item, prim(code));
    item->location = LOC_IMMEDIATE;
    item->size_or_reg = size;
    PushStack(item);
}

void genLoadNULL() {
    trace("genLoadNULL\n");
    if (cx.rc) return;
    StackItem *item = value_item(4);
    if (!item) return;
    set_item_ti(item, prim(P_VOID | P_NEAR));
    item->location = LOC_IMMEDIATE;
    item->size_or_reg = 4;
    PushStack(item);
}

// Pushes an item holding a literal's characters and their terminator.
static void push_literal(StackItem *item, u32 size, u32 code) {
    set_item_ti(item, prim(code));
    item->location = LOC_IMMEDIATE;
    item->string_literal = 1;
    item->size_or_reg = size;
    PushStack(item);
    cx.rc = RC_STRING;
}

void genString(const char *text) {
    trace("genString\n");
    if (cx.rc || !text) return;
    u32 size = static_cast<u32>(std::strlen(text)) + 1;
    StackItem *item = value_item(size);
    if (!item) return;
    std::memcpy(item->value, text, size);
    push_literal(item, size, P_UCHAR);
}

// The literal's units as bytes (the front end keeps them unaligned), up to
// the first zero unit among the given count, and a zero unit after them.
void genWideString(const char *text, u32 units) {
    trace("genWideString\n");
    if (cx.rc || !text) return;
    u32 n = 0;
    while (n < units && (text[2 * n] || text[2 * n + 1])) ++n;
    StackItem *item = value_item(2 * n + 2);
    if (!item) return;
    std::memcpy(item->value, text, 2 * n);
    item->value[2 * n] = item->value[2 * n + 1] = 0;
    push_literal(item, 2 * n + 2, P_WCHAR);
}

int genStore(SymbolItem *) {
    trace("genStore\n");
    if (cx.rc) return 0;
    cx.rc = RC_UNSUPPORTED;
    return 1;
}

int genStoreIndirect() {
    trace("genStoreIndirect\n");
    if (cx.rc) return 0;
    cx.rc = RC_UNSUPPORTED;
    return 1;
}

}  // namespace cppeval
