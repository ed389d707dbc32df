// Symbol lookup for the front end: variables and type names of block, file
// and class scopes, answered as symbol items chained to the scope asked.
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

namespace {

// AddSymbolToChain puts new items at the head, so of two items with one name the newer is found.
// Items without a name are passed over.
SymbolItem *find_in_chain(SymbolItem *first, const char *name) {
    for (SymbolItem *it = first; it; it = it->chain)
        if (it->name && std::strcmp(it->name, name) == 0) return it;
    return nullptr;
}

// The slot goes to f by reference, so what f learns about a member can stay in the slot. A null
// from f means "go on" unless *stop is set; an item that f returns wins over *stop, because it is
// tested first.
template <typename F>
SymbolItem *scan_slots(Member_Slot *from, Member_Slot *end, u8 kind, F f, bool *stop) {
    for (Member_Slot *s = from; s != end; ++s) {
        if (!s->entry || s->entry[0] != kind) continue;
        if (SymbolItem *it = f(*s)) return it;
        if (stop && *stop) return nullptr;
    }
    return nullptr;
}

// Calls f with the slot (list node and entry) of each member of the given
// kind of a class record's member list until f gives an item (or sets
// *stop). The walk is kept for the record's next lookups; a list not kept is
// walked as it stands, its members' enumerators looked for each time. named:
// a data member's name, by which a kept walk starts where it can answer.
// kept: the walk kept for the record's class, when the caller looked for it;
// entry: the class's entry, when the caller fetched it through its links.
template <typename F>
SymbolItem *scan_members(ScopeRecord *rec, u8 kind, F f, bool *stop = nullptr, const char *named = nullptr,
                         Member_Walk *kept = nullptr, const u8 *entry = nullptr) {
    const u32 ctx = rec->context;
    const TI cls = ti_of(rec->CTI);
    if (kept && kept->kept())
        return scan_slots(named ? kept->first_named(named) : kept->begin(), kept->end(), kind, f, stop);
    // A caller that passes kept has already looked for the class's walk without success, so that
    // look is not repeated here.
    if (!kept) {
        Member_Walk walk(ctx, cls);
        if (walk.kept()) return scan_slots(walk.begin(), walk.end(), kind, f, stop);
    }
    TI resolved;
    bool is_class = false;
    const u8 *node = entry ? member_list_in(ctx, entry, &is_class) : member_list_of(ctx, cls, &resolved, &is_class);
    // Only a class passes its type index on to the walk; a structure's list goes in with an empty
    // index.
    Member_Walk walk(ctx, node, is_class ? cls : TI{});
    if (walk.kept()) return scan_slots(named ? walk.first_named(named) : walk.begin(), walk.end(), kind, f, stop);
    const SvcGetTypeEntry service = type_entry_service();
    // LIST_LIMIT ends the walk even when the links of a damaged list run in a circle.
    for (u32 n = 0; node && n < LIST_LIMIT; node = list_next(node, 8), ++n) {
        // This slot lives for one round only. Marked Ask, it sends enumerator_of_member straight
        // to enumerator_at, with no attempt to learn enumerators that would be lost with the slot.
        Member_Slot s{node, type_entry_at(service, ctx, node), 0, Member_Slot::Ask, nullptr, nullptr};
        if (!s.entry || s.entry[0] != kind) continue;
        if (SymbolItem *it = f(s)) return it;
        if (stop && *stop) return nullptr;
    }
    return nullptr;
}

// Whether ctx or (walk_out) one of its containing contexts below the file
// level holds the entry; -1 on a host failure.
int chain_holds(const u8 *sym, u32 ctx, bool walk_out) {
    // The step limit keeps contexts that contain each other from looping for ever; running out of
    // steps counts as not held. The file-level context ends the walk before it is tested itself.
    for (u32 step = 0; step < 10000; ++step) {
        if (DbgExprSymbolEntryWithinContext(sym, ctx) == 0) return 1;
        if (!walk_out) return 0;
        u32 outer = 0, is_file = 0;
        if (DbgExprGetContainingContextInfo(ctx, &outer, &is_file)) return -1;
        if (is_file) return 0;
        ctx = outer;
    }
    return 0;
}

// 1 when the frame's context is the file level, -1 on failure.
int is_file_level(u32 ctx) {
    u16 kind = 0;
    if (DbgExprGetContextType(ctx, &kind)) return -1;
    return kind == 1 ? 1 : 0;
}

// Gives 1 when the frame holds the entry, 0 when not and -1 on a host failure. With walk_out, a
// frame whose own context is the file level is ruled out first, because chain_holds tests its
// starting context without asking what kind it is.
int test_frame(const u8 *sym, u32 fctx, bool walk_out) {
    if (walk_out) {
        int f = is_file_level(fctx);
        if (f) return f < 0 ? -1 : 0;
    }
    return chain_holds(sym, fctx, walk_out);
}

SymbolItem *variable_item(const char *name, ScopeRecord *rec, u32 storage, TI ti, u32 address) {
    SymbolItem *it = new_symbol(name);
    if (!it) return nullptr;
    it->storage = storage;
    it->TI = to_ti(ti);
    it->address = address;
    it->scope = rec;
    return it;
}

// A name that is no register gives null and sets no error here, so it reads as "not found". A
// register whose type the host cannot tell is an error and goes into cx.rc. With type_from_host
// the ti passed in is only a placeholder that datatype_register overwrites.
SymbolItem *register_item(const char *name, ScopeRecord *rec, const char *regname, TI ti, bool type_from_host) {
    u32 id = 0;
    if (!regname || id_register(rec->context, regname, &id)) return nullptr;
    if (type_from_host) {
        u32 st = datatype_register(rec->context, id, &ti);
        if (st) { cx.rc = st; return nullptr; }
    }
    SymbolItem *it = variable_item(name, rec, LOC_REGISTER, ti, 0);
    if (it) it->regId = id;
    return it;
}

// The value of an enumerator of an enumeration entry; false when none of
// its enumerators has the name.
bool enumerator_value(u32 ctx, const u8 *en, const char *name, u32 *value, bool *malformed) {
    *malformed = false;
    // malformed separates an entry whose list is not an enumerator list from a list that lacks the
    // name. SearchClassScopeForType ends its scan on the first, while enumerator_of_entry takes
    // both as no match.
    const u8 *list = type_entry(ctx, rdti(en + 13));
    if (!list || list[0] != K_LIST || list[1] != 2) { *malformed = true; return false; }
    return enumerator_among(rdptr(list + 2), name, value);
}

// The item's address points to a block in this process that holds the constant, not to a place in
// the program being debugged. LOC_IMMEDIATE marks this, and free_symbol relies on it to release
// the block. Types of size 0 or above 4 are refused, as the block and raw hold four bytes.
SymbolItem *enumerator_item(const char *name, ScopeRecord *rec, TI member, u32 code, u32 raw) {
    u32 size = gettypesize(0, rec->context, prim(code));
    if (size == 0 || size > 4) return nullptr;
    SymbolItem *it = variable_item(name, rec, LOC_IMMEDIATE, prim(code), 0);
    if (!it) return nullptr;
    auto *buf = static_cast<u8 *>(zalloc(4));
    if (!buf) { free_symbol(it); cx.rc = RC_INTERNAL; return nullptr; }
    std::memcpy(buf, &raw, size);
    it->address = static_cast<u32>(reinterpret_cast<std::uintptr_t>(buf));
    // memberTI has to be set before symInfo is called: symInfo reads it once, for the static flag,
    // and keeps its answer in the item.
    it->memberTI = to_ti(member);
    if (SymInfo *info = symInfo(it)) info->flags |= 0x01;
    return it;
}

// The constant of the enumerator of the name when the type, whose entry e was
// fetched (null: status st), is an enumeration or leads to one that has it
// (member_at: where the data-member entry it was found through is named, if any).
[[gnu::noinline]] SymbolItem *enumerator_of_entry(const char *name, ScopeRecord *rec, const u8 *member_at,
                                                  TI type, const u8 *e, u16 st) {
    TI etype;
    // An enumeration entry is used as it is; anything else is followed through its links, starting
    // from the entry and status already fetched so that the first fetch is not made twice.
    const u8 *en = e && e[0] == K_ENUM ? e : walk_links_from(rec->context, type, e, st, &etype);
    if (!en || en[0] != K_ENUM) return nullptr;
    u32 raw = 0;
    bool malformed = false;
    if (!enumerator_value(rec->context, en, name, &raw, &malformed)) return nullptr;
    trace("Variable is an enumerated type\n");
    return enumerator_item(name, rec, member_at ? rdti(member_at) : TI{}, rdti(en + 1).i, raw);
}

// Asked for every member that is not the one named, with the type index
// where it is held (type_at): a primitive type, which is no enumeration,
// costs no call, and a type entry that is neither an enumeration nor a link
// to a type is answered here.
inline SymbolItem *enumerator_at(const char *name, ScopeRecord *rec, const u8 *member_at, const u8 *type_at) {
    if (rdti(type_at).prim()) return nullptr;
    u16 st = 0;
    const u8 *e = type_entry_at(type_entry_service(), rec->context, type_at, &st);
    if (e && e[0] != K_ENUM && e[0] != K_CLASSDEF && e[0] != K_TYPEDEF) return nullptr;
    return enumerator_of_entry(name, rec, member_at, rdti(type_at), e, st);
}

// The constant of the enumerator of the name when the data member's type is
// an enumeration, or leads to one, that has it.
SymbolItem *enumerator_of_member(const char *name, ScopeRecord *rec, Member_Slot &s) {
    // The switch below reads enums again after learn_enumerators has had its turn, so a slot that
    // was Unknown is answered in the same call. A slot it cannot settle counts as no match.
    if (s.enums == Member_Slot::Unknown && !learn_enumerators(rec->context, s)) return nullptr;
    switch (s.enums) {
    case Member_Slot::Ask: return enumerator_at(name, rec, s.node, s.entry + 6);
    case Member_Slot::Enumeration: {
        u32 raw = 0;
        if (!enumerator_among(s.enumerators, name, &raw)) return nullptr;
        trace("Variable is an enumerated type\n");
        return enumerator_item(name, rec, rdti(s.node), rdti(s.enumeration + 1).i, raw);
    }
    default: return nullptr;
    }
}

// enumerator_at reads a type index from raw entry bytes through rdti, so the index is copied into
// a byte buffer to give it the same form.
inline SymbolItem *enumerator_of(const char *name, ScopeRecord *rec, TI type) {
    u8 at[sizeof type];
    std::memcpy(at, &type, sizeof type);
    return enumerator_at(name, rec, nullptr, at);
}

SymbolItem *SearchBlockScopeForVariable(const char *name, ScopeRecord *rec) {
    const u8 *e = nullptr;
    if (DbgExprSearchForSymbolEntry(rec->context, name, SEARCH_MODE, SEARCH_VARIABLE, &e) || !e) {
        // Register names are tried only at the file scope and only after the symbol search has
        // failed there. A variable therefore hides a register of the same name, and inner scopes
        // simply answer "not found".
        if (rec != cx.scope_filescope) return nullptr;
        return register_item(name, rec, name, TI{}, true);
    }
    switch (e[0]) {
    case ST_AUTO: case ST_FRAME_RELATIVE: {
        u32 address = 0;
        // In the validation phase an ST_AUTO variable keeps address 0 and no frame is looked for.
        // Otherwise find_frame decides: 2 gives up, 1 (no frame holds the variable) also leaves
        // address 0, and 0 adds the offset to the frame base. The sum wraps in 32 bits, so base
        // 0x1000 with offset 0xFFFFFFF8 gives 0xFF8, eight bytes below the base.
        if (!(e[0] == ST_AUTO && cx.ValidationPhase)) {
            u32 fctx = 0, base = 0;
            int r = find_frame(e, rec->context, e[0] == ST_AUTO, &fctx, &base);
            if (r == 2) return nullptr;
            if (r == 0) address = base + rd32(e + 5);
        }
        return variable_item(name, rec, LOC_MEMORY, rdti(e + 9), address);
    }
    case ST_STATIC: case ST_PUBLIC: case ST_STATIC2: {
        // The entry kinds share the place of the type, at 13, but ST_STATIC2 holds its section and
        // offset at 21 and 25 where the others hold them at 5 and 9.
        bool second = e[0] == ST_STATIC2;
        u32 base = 0;
        if (DbgExprMapSection(rec->context, rd32(e + (second ? 21 : 5)), &base)) return nullptr;
        return variable_item(name, rec, LOC_MEMORY, rdti(e + 13), base + rd32(e + (second ? 25 : 9)));
    }
    case ST_REGISTER: return register_item(name, rec, host_name(e + 13), rdti(e + 5), false);
    // The type name of an enumeration that holds an enumerator of the name.
    case ST_TYPEDEF: case ST_TAG: return enumerator_at(name, rec, nullptr, e + 5);
    default: return nullptr;
    }
}

// A member of a structure record, whose type list holds the members' types
// and whose name list their names and offsets, in the same order; an
// enumerator of an enumeration member's type is its constant.
SymbolItem *structure_member(const char *name, ScopeRecord *rec, const u8 *e) {
    u32 ctx = rec->context;
    const u8 *types = type_entry(ctx, rdti(e + 19)), *names = type_entry(ctx, rdti(e + 27));
    if (!types || types[0] != K_LIST || types[1] != 3 || !names || names[0] != K_LIST || names[1] != 1) return nullptr;
    const u8 *tn = rdptr(types + 2), *nn = rdptr(names + 2);
    // Both lists advance together, because position is all that ties a name to its type; the
    // shorter list ends the search.
    for (u32 n = 0; tn && nn && n < LIST_LIMIT; tn = list_next(tn, 8), nn = list_next(nn, 9), ++n) {
        TI type = structure_member_type(ctx, rdti(tn));
        if (host_name_is(nn, name)) {
            SymbolItem *it = variable_item(name, rec, LOC_MEMORY, type, rd32(nn + 4));
            // The info is built at once, and an item that cannot have it is dropped, so a caller
            // never gets a structure member without its info.
            if (it && !symInfo(it)) { free_symbol(it); return nullptr; }
            return it;
        }
        // Enumerators are tried member by member, not after all the names. An enumerator of the
        // first member's type is thus found before a second member of the same name.
        if (SymbolItem *it = enumerator_of(name, rec, type)) return it;
    }
    return nullptr;
}

SymbolItem *SearchClassScopeForVariable(const char *name, ScopeRecord *rec) {
    trace("SearchClassScopeForVariable\n");
    // A class whose walk is kept had its entry read: it is no structure.
    Member_Walk kept(rec->context, ti_of(rec->CTI));
    TI resolved;
    // The entry is fetched only when no walk is kept, and is then handed to scan_members, which
    // would otherwise follow the same links again.
    const u8 *e = kept.kept() ? nullptr : get_typenode(&resolved, rec->context, ti_of(rec->CTI));
    if (e && e[0] == K_STRUCT) return structure_member(name, rec, e);
    return scan_members(rec, K_MEMBER, [&](Member_Slot &s) -> SymbolItem * {
        const u8 *node = s.node, *m = s.entry;
        if (host_name_is(m + 23, name)) {
            SymbolItem *it = variable_item(name, rec, LOC_MEMORY, rdti(m + 6), rd32(m + 14));
            if (!it) return nullptr;
            // symInfo takes the static flag from the entry that memberTI names, so this must be
            // stored before the call below.
            it->memberTI = to_ti(rdti(node));
            SymInfo *info = symInfo(it);
            if (!info) { free_symbol(it); return nullptr; }
            vtrace("  %s  offset %d  static %d\n", name, static_cast<int>(info->offset), info->flags & 1);
            // A static member has no place inside the object, so DoVariableOperand replaces
            // address, storage and register in the item. This comes after symInfo, whose offset
            // was copied from the address as it stood in the member entry.
            if (m[1] & 0x01) {
                u32 st = DoVariableOperand(it, &it->address, &it->storage, &it->regId);
                if (st) { cx.rc = st; free_symbol(it); return nullptr; }
            }
            trace("getapplstructelem Done\n");
            return it;
        }
        return enumerator_of_member(name, rec, s);
    }, nullptr, name, &kept, e);
}

// A class has one record, reused for later lookups. Its container is set to the asking scope each
// time, so a walk outward from the class goes on from the scope that asked last. A new record
// takes the asking scope's context.
ScopeRecord *class_record_for(TI cls, ScopeRecord *asked) {
    if (ScopeRecord *s = SearchForClassScopeByType(cls)) {
        s->contain = asked;
        return s;
    }
    ScopeRecord *s = new_scope(asked->context);
    if (!s) return nullptr;
    s->CTI = to_ti(cls);
    s->contain = asked;
    AddScopeToChain(s);
    return s;
}

// declaredTI keeps the index as the symbol states it and TI the type it leads to. A class or
// structure type gets its class record as scope, so that member lookups can start from the item;
// primitive types and enumerations keep the scope asked.
SymbolItem *SearchBlockScopeForType(const char *name, ScopeRecord *rec) {
    trace("SearchBlockScopeForType\n");
    const u8 *e = nullptr;
    if (DbgExprSearchForSymbolEntry(rec->context, name, SEARCH_MODE, SEARCH_TYPE, &e) || !e) return nullptr;
    SymbolItem *it = new_symbol(name);
    if (!it) return nullptr;
    it->storage = LOC_MEMORY;
    it->scope = rec;
    TI resolved;
    const u8 *r = nullptr;
    if (e[0] == ST_TYPEDEF || e[0] == ST_TAG) {
        it->declaredTI = to_ti(rdti(e + 5));
        resolved = get_datatype(rec->context, rdti(e + 5), &r);
        it->TI = to_ti(resolved);
    }
    // An entry that is neither ST_TYPEDEF nor ST_TAG leaves resolved at zero, so it is dropped
    // here together with types that do not resolve.
    if (resolved.i == 0) { free_symbol(it); return nullptr; }
    if (resolved.prim()) return it;
    if (!r) r = type_entry(rec->context, resolved);
    if (r && (r[0] == K_CLASS || r[0] == K_STRUCT)) {
        it->scope = class_record_for(resolved, rec);
        if (it->scope) return it;
    } else if (r && r[0] == K_ENUM) {
        return it;
    }
    free_symbol(it);
    return nullptr;
}

SymbolItem *SearchClassScopeForType(const char *name, ScopeRecord *rec) {
    trace("SearchClassScopeForType\n");
    u32 ctx = rec->context;
    bool stop = false;
    SymbolItem *found = scan_members(rec, K_CLASSDEF, [&](Member_Slot &s) -> SymbolItem * {
        const u8 *node = s.node, *m = s.entry;
        TI defined = rdti(m + 2), rt = defined;
        u16 st = 0;
        const u8 *d = type_entry(ctx, defined, &st);
        // A definition that cannot be read might have been the one asked for, so the scan ends
        // with an error instead of going on to a later match.
        if (!d) { cx.rc = st ? st : RC_INTERNAL; stop = true; return nullptr; }
        bool match = false, is_class = false;
        if (d[0] == K_ENUM) {
            u32 raw = 0;
            bool malformed = false;
            // An enumeration matches by its own name or by that of one of its enumerators. The
            // list is read only when the first test fails, so a malformed list does no harm to a
            // match by name.
            match = host_name_is(d + 9, name) || enumerator_value(ctx, d, name, &raw, &malformed);
            if (!match && malformed) { stop = true; return nullptr; }
        } else if (d[0] == K_TYPEDEF) {
            match = host_name_is(d + 9, name);
            if (match) {
                const u8 *c = nullptr;
                // The typedef is resolved only once its name matches, which spares the host calls
                // for all others. get_datatype may give no entry, so one is fetched for a type
                // that is not primitive before its kind is tested.
                rt = get_datatype(ctx, defined, &c);
                if (!c && !rt.prim()) c = type_entry(ctx, rt);
                is_class = c && (c[0] == K_CLASS || c[0] == K_STRUCT);
            }
        } else if (d[0] == K_CLASS) {
            match = is_class = host_name_is(d + 23, name);
        }
        if (!match) return nullptr;
        SymbolItem *it = new_symbol(name);
        if (!it) return nullptr;
        it->TI = to_ti(rt);
        it->declaredTI = to_ti(rdti(node));
        it->scope = is_class ? class_record_for(rt, rec) : rec;
        if (!it->scope) { free_symbol(it); return nullptr; }
        trace("SearchClassScopeForType Done\n");
        return it;
    }, &stop);
    return found;
}

}  // namespace

// Gives 0 with the frame's context and base, 1 when no frame holds the symbol and 2 on a host
// failure; the outputs are written only for 0. The current frame is asked for by ctx, the outer
// ones by the start context, and the innermost frame that holds the symbol wins, which in
// recursion is the latest call.
int find_frame(const u8 *sym, u32 ctx, bool walk_out, u32 *frame_ctx, u32 *base) {
    u32 fctx = 0, fbase = 0;
    if (DbgExprGetCallStackEntry(ctx, 0, &fctx, &fbase)) return 2;
    int held = test_frame(sym, fctx, walk_out);
    if (held < 0) return 2;
    if (!held) {
        u16 count = 0;
        u32 sctx = start_context();
        if (DbgExprGetNumCallStackItems(sctx, &count)) return 2;
        // Frames are numbered from 0 (the current one) to count - 1.
        for (u16 i = 1; i < count && !held; ++i) {
            if (DbgExprGetCallStackEntry(sctx, i, &fctx, &fbase)) return 2;
            held = test_frame(sym, fctx, walk_out);
            if (held < 0) return 2;
        }
        if (!held) return 1;
    }
    *frame_ctx = fctx;
    *base = fbase;
    return 0;
}

const u8 *member_list_of(u32 ctx, TI cls, TI *resolved, bool *is_class) {
    return member_list_in(ctx, get_typenode(resolved, ctx, cls), is_class);
}

// A null result has two meanings, told apart by cx.rc: RC_WRONG_TYPE or RC_INTERNAL is set for an
// entry or list of the wrong kind, while an empty class leaves cx.rc as it was. is_class is
// written only once the entry is known to be a class or structure.
const u8 *member_list_in(u32 ctx, const u8 *e, bool *is_class) {
    if (!e || (e[0] != K_CLASS && e[0] != K_STRUCT)) {
        cx.rc = RC_WRONG_TYPE;
        return nullptr;
    }
    if (is_class) *is_class = e[0] == K_CLASS;
    TI list_ti = rdti(e + (e[0] == K_CLASS ? 15 : 19));
    // A class without a member list (an empty class) has nothing to find.
    if (list_ti.t == 0 && list_ti.i == 0) return nullptr;
    const u8 *list = type_entry(ctx, list_ti);
    if (!list || list[0] != K_LIST || list[1] != 3) {
        cx.rc = RC_INTERNAL;
        return nullptr;
    }
    return rdptr(list + 2);
}

// A structure's type list may hold a member's type directly or an entry describing the member.
// Only the second needs the further step to the type at 6.
TI structure_member_type(u32 ctx, TI element) {
    if (element.prim()) return element;
    const u8 *m = type_entry(ctx, element);
    return m && m[0] == K_MEMBER ? rdti(m + 6) : element;
}

// A null name gives a nameless item, which is no failure. When the copy of a given name fails, the
// item goes back to the recycler, so the caller has nothing to free.
SymbolItem *new_symbol(const char *name) {
    auto *it = Recycled<SymbolItem>::take();
    if (it && name) it->name = make_asciiz_string(name);
    if (!it || (name && !it->name)) {
        Recycled<SymbolItem>::give(it);
        cx.rc = RC_INTERNAL;
        return nullptr;
    }
    return it;
}

// The item owns its name, type text and info, but not its scope. Its address is a block to free
// only for LOC_IMMEDIATE, where enumerator_item allocated it; for other storage it is an address
// or offset and must be left alone.
void free_symbol(SymbolItem *it) {
    if (!it) return;
    if (it->storage == LOC_IMMEDIATE) free_block(reinterpret_cast<void *>(static_cast<std::uintptr_t>(it->address)));
    free_block(it->name);
    free_block(it->type);
    Recycled<SymInfo>::give(it->info);
    Recycled<SymbolItem>::give(it);
}

void FreeSymbolChain(SymbolItem *first) {
    if (!first) return;
    trace("Freeing SYMBOL Chain\n");
    while (first) {
        SymbolItem *next = first->chain;
        free_symbol(first);
        first = next;
    }
    trace("Done Freeing SYMBOL Chain\n");
}

// isType selects the chain and must be set before the call. Nothing is checked for duplicates, so
// callers look in the chain first.
void AddSymbolToChain(SymbolItem *item, ScopeRecord *scope) {
    if (!scope) return;
    void **head = item->isType ? &scope->types : &scope->vars;
    item->chain = static_cast<SymbolItem *>(*head);
    *head = item;
}

// An error already in cx.rc blocks the lookup, even one that the chain could answer. A record with
// a class type index is searched through its members, any other through the host's symbol search.
// Unless AddSymbolHandleToChain is set, no chain holds the new item, so FreeSymbolChain will not
// reach it.
SymbolItem *symFindVar(const char *name, ScopeRecord *scope) {
    if (cx.rc) { trace("symFindVar E1\n"); return nullptr; }
    if (!scope) { cx.rc = RC_INTERNAL; trace("symFindVar E2\n"); return nullptr; }
    if (!name) { cx.rc = RC_INTERNAL; trace("symFindVar E3\n"); return nullptr; }
    if (SymbolItem *hit = find_in_chain(static_cast<SymbolItem *>(scope->vars), name)) {
        trace("found quick-------\n");
        return hit;
    }
    SymbolItem *it = ti_of(scope->CTI).t ? SearchClassScopeForVariable(name, scope)
                                         : SearchBlockScopeForVariable(name, scope);
    if (!it) { trace("not found---\n"); return nullptr; }
    if (start_mangled_type(ti_of(it->TI), 0, &it->type, scope->context)) {
        trace("type err----\n");
        free_symbol(it);
        return nullptr;
    }
    it->scope = scope;
    if (cx.AddSymbolHandleToChain) AddSymbolToChain(it, scope);
    trace("found-------\n");
    return it;
}

SymbolItem *symFindType(const char *name, ScopeRecord *scope) {
    if (cx.rc) { trace("symFindType E1\n"); return nullptr; }
    if (!scope) { cx.rc = RC_INTERNAL; trace("symFindType E2\n"); return nullptr; }
    if (!name) { cx.rc = RC_INTERNAL; trace("symFindType E3\n"); return nullptr; }
    if (SymbolItem *hit = find_in_chain(static_cast<SymbolItem *>(scope->types), name)) {
        trace("found type quick\n");
        return hit;
    }
    SymbolItem *it = ti_of(scope->CTI).t ? SearchClassScopeForType(name, scope) : SearchBlockScopeForType(name, scope);
    if (!it) { trace("not found---\n"); return nullptr; }
    // An item that is not chained is returned early, without its type text and without isType set.
    if (!cx.AddSymbolHandleToChain) return it;
    // The text is made from the declared type, not the resolved one, and in the context of the
    // item's own scope, which for a class is its class record.
    if (start_mangled_type(ti_of(it->declaredTI), 0, &it->type, it->scope->context)) {
        trace("type err----\n");
        free_symbol(it);
        return nullptr;
    }
    it->isType = 1;
    AddSymbolToChain(it, scope);
    trace("found type\n");
    return it;
}

// The answer is computed once and kept in the item, so later changes to its address or type do not
// show in it. It is attached only when complete; a member entry that cannot be read returns the
// block and sets RC_INTERNAL.
SymInfo *symInfo(SymbolItem *item) {
    if (cx.rc) { trace("symInfo E1\n"); return nullptr; }
    if (!item) { trace("symInfo E2\n"); return nullptr; }
    if (item->info) return item->info;
    auto *info = Recycled<SymInfo>::take();
    if (!info) { cx.rc = RC_INTERNAL; return nullptr; }
    u32 ctx = item->scope ? item->scope->context : start_context();
    info->size = gettypesize(0, ctx, ti_of(item->TI));
    if (item->scope && ti_of(item->scope->CTI).t) {
        // Within a class scope the address is still the member's offset at this point. Outside
        // one, offset and bit fields are not filled in.
        info->offset = item->address;
        // A structure's member has no member entry: it is never static.
        TI member = ti_of(item->memberTI);
        if (member.t || member.i) {
            const u8 *m = type_entry(ctx, member);
            if (!m) { Recycled<SymInfo>::give(info); cx.rc = RC_INTERNAL; return nullptr; }
            info->flags = m[1] & 0x01;
        }
        const u8 *t = ti_of(item->TI).prim() ? nullptr : type_entry(ctx, ti_of(item->TI));
        if (t && t[0] == K_BITS && bitstring_code(t)) {
            info->flags |= 0x02;
            info->bitOffset = t[5];
            info->bitWidth = static_cast<u8>(rd32(t + 6));
        }
    }
    item->info = info;
    return info;
}

const char *symName(SymbolItem *item) {
    if (!item) { cx.rc = RC_INTERNAL; trace("symName E1\n"); return nullptr; }
    return item->name;
}

const char *symType(SymbolItem *item) {
    if (!item) { cx.rc = RC_INTERNAL; trace("symType E1\n"); return nullptr; }
    return item->type;
}

ScopeRecord *symScope(SymbolItem *item) {
    if (cx.rc) { trace("symScope E1\n"); return nullptr; }
    if (!item) { cx.rc = RC_INTERNAL; trace("symScope E2\n"); return nullptr; }
    return item->scope;
}

// A type of the right name but another index does not end the search, as the wanted one may be
// hidden behind it in an outer scope. The file scope is searched too and is the last. Once a
// lookup sets cx.rc, the remaining steps find nothing.
SymbolItem *SearchForTypeByIndex(const char *name, TI ti, ScopeRecord *scope) {
    ScopeRecord *s = scope;
    for (u32 step = 0; s && step < WALK_LIMIT; ++step) {
        SymbolItem *it = symFindType(name, s);
        if (it && ti_of(it->TI) == ti) return it;
        if (scopeIsFile(s)) break;
        s = scopeContainer(s);
    }
    return nullptr;
}

SymbolItem *SymbolIsGlobal(const char *name, TI ti) {
    ScopeRecord *file = scopeFilescope();
    SymbolItem *it = file ? symFindType(name, file) : nullptr;
    return it && ti_of(it->TI) == ti ? it : nullptr;
}

}  // namespace cppeval
