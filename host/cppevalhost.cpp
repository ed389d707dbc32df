#include "cppevalhost.hpp"

#include <cstring>
#include <string>

#include "evalbytes.hpp"
#include "rdromr.hpp"
#include "rdrtypes.hpp"
#include "zubhost.hpp"

CPP_Eval_Host *CPP_Eval_Host::current = nullptr;

namespace {

using evalbytes::rd32;
using evalbytes::text_at;

using namespace cppeval;

template <typename T>
u32 w(T *p) {
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p));
}

bool same(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// What a flag word of SearchForSymbolEntry asks for.
enum class Want { Variables, Storage, Types, Nothing };

Want want_of(u32 flags) {
    switch (flags & ~u32(SEARCH_OUTERMOST)) {
        case SEARCH_VARIABLE:
        case SEARCH_RELOCATE: return Want::Variables;
        case SEARCH_STATIC_MEMBER: return Want::Storage;
        case SEARCH_TYPE: return Want::Types;
        default: return Want::Nothing;
    }
}

// Automatic and register variables by their name; statics by the name they
// are recorded under (a static data member's storage name is its mangled
// name); type names by their name.
bool found(const u8 *e, const char *name, Want want) {
    switch (e[0]) {
        case ST_AUTO:
        case ST_REGISTER: return want == Want::Variables && same(text_at(e + 1), name);
        case ST_STATIC:
        case ST_PUBLIC:
            return (want == Want::Variables || want == Want::Storage) &&
                   same(text_at(e + offsetof(Symbol_Static, name)), name);
        case ST_TYPEDEF:
        case ST_TAG: return want == Want::Types && same(text_at(e + 1), name);
        default: return false;
    }
}

bool same_type(const _TYPE_INDEX &a, const _TYPE_INDEX &b) { return a.table == b.table && a.index == b.index; }

template <typename F>
DbgAnyFn fn(F f) {
    return reinterpret_cast<DbgAnyFn>(f);
}

CPP_Eval_Host &H() { return *CPP_Eval_Host::current; }

// The answers of the serving host while it keeps no log: the engine's most
// frequent call finds an entry answered before through them alone. Without
// them (no host, or a log kept) an empty table answers nothing, so that the
// call tests no pointer first.
CPP_Host_Answers g_none;
CPP_Host_Answers *g_quick = &g_none;

// Apart, so that the engine's most frequent call does not lay out its
// arguments for a log that is seldom kept.
[[gnu::cold, gnu::noinline]] void log_type_entry(u32 ctx, _TYPE_INDEX ti, const _TYPE_ENTRY **out) {
    H().log(0, {ctx, w(ti.table), ti.index, w(out)});
}

// With the usual calling convention (GCC would pass its arguments in
// registers of its choosing, which the caller would then have to keep).
#if defined(__clang__)
#define CALLED_AS_DECLARED gnu::noinline
#else
#define CALLED_AS_DECLARED gnu::noipa
#endif
[[CALLED_AS_DECLARED, gnu::cold]] u16 type_entry_logged(u32 ctx, _TYPE_INDEX ti, const _TYPE_ENTRY **out) {
    CPP_Eval_Host &h = H();
    if (h.logging()) log_type_entry(ctx, ti, out);
    return out ? h.type_entry(ti, out) : 1;
}

u16 svc_type_entry(u32 ctx, _TYPE_INDEX ti, const _TYPE_ENTRY **out) {
    if (const _TYPE_ENTRY *e = CPP_Eval_Host::answered(*g_quick, ti); e && out) [[likely]] {
        *out = e;
        return 0;
    }
    // Called, not jumped to: the answered path then keeps no registers for
    // the arguments of the other (the empty asm ends the tail position).
    u16 st = type_entry_logged(ctx, ti, out);
    __asm__ volatile("");
    return st;
}

u16 svc_register_id(u32 ctx, const char *name, u32 *id) {
    H().log(1, {ctx, w(name), w(id)}, name);
    return name && id && H().target().register_id(name, id) ? 0 : 1;
}

u16 svc_register_info(u32 ctx, u32 id, u16 *cls, u16 *bits) {
    H().log(2, {ctx, id, w(cls), w(bits)});
    return cls && bits && H().target().register_info(id, cls, bits) ? 0 : 1;
}

u16 svc_get_register(u32 ctx, u32 id, void *buf) {
    H().log(3, {ctx, id, w(buf)});
    return buf ? H().get_register(id, buf) : 1;
}

u16 svc_set_register(u32 ctx, u32 id, const void *value) {
    H().log(4, {ctx, id, w(value)});
    return value ? H().set_register(id, value) : 1;
}

u16 svc_map_section(u32 ctx, u32 section, u32 *base) {
    H().log(5, {ctx, section, w(base)});
    return base ? H().map_section(section, base) : 1;
}

u16 svc_seg_to_flat(u32 ctx, u16 sel, u16 off, u32 *flat) {
    H().log(6, {ctx, sel, off, w(flat)});
    return flat && H().target().seg_off_to_flat(sel, off, flat) ? 0 : 1;
}

u16 svc_flat_to_seg(u32 ctx, const u32 *flat, u16 *sel, u16 *off) {
    H().log(7, {ctx, w(flat), w(sel), w(off)});
    return flat && sel && off && H().target().flat_to_seg_off(*flat, sel, off) ? 0 : 1;
}

u16 svc_read(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread) {
    H().log(8, {ctx, addr, len, w(buf), w(nread)});
    if (!buf || !nread) return 1;
    Eval_Target &t = H().target();
    u16 st = t.read(addr, len, buf, nread);
    // Where a partial read stopped, else where it began.
    if (st != 0) t.note_unread(addr + (st == 6 && *nread < len ? *nread : 0));
    return st;
}

u16 svc_write(u32 ctx, u32 addr, u32 len, const void *data, u32 *nwritten) {
    H().log(9, {ctx, addr, len, w(data), w(nwritten)});
    return data && nwritten ? H().target().write(addr, len, data, nwritten) : 1;
}

u16 svc_location_type(u32 ctx, u16 *lt) {
    H().log(10, {ctx, w(lt)});
    if (!lt) return 1;
    *lt = H().location_type();
    return 0;
}

u16 svc_context_type(u32 ctx, u16 *kind) {
    H().log(11, {ctx, w(kind)});
    return kind ? H().context_kind(ctx, kind) : 1;
}

u16 svc_containing(u32 ctx, u32 *outer, u32 *is_file) {
    H().log(12, {ctx, w(outer), w(is_file)});
    return outer && is_file ? H().containing(ctx, outer, is_file) : 1;
}

u16 svc_num_frames(u32 ctx, u16 *n) {
    H().log(14, {ctx, w(n)});
    if (!n) return 1;
    *n = H().frame_count();
    return 0;
}

u16 svc_frame(u32 ctx, u16 frame, DbgCallStackEntry *e) {
    H().log(15, {ctx, frame, w(e)});
    return e ? H().stack_entry(frame, e) : 1;
}

u16 svc_search(u32 ctx, const char *name, u32 mode, u32 flags, const _SYMBOL_ENTRY **out) {
    H().log(16, {ctx, w(name), mode, flags, w(out)}, name);
    return name && out ? H().search(ctx, name, mode, flags, out) : 1;
}

u16 svc_search_class(u32 ctx, _TYPE_INDEX cls, u32 *out) {
    H().log(17, {ctx, w(cls.table), cls.index, w(out)});
    return out ? H().class_context(ctx, cls, out) : 1;
}

u16 svc_block_symbol(u32 ctx, const _SYMBOL_ENTRY **out) {
    H().log(18, {ctx, w(out)});
    return out ? H().block_symbol(ctx, out) : 1;
}

u16 svc_within(const _SYMBOL_ENTRY *sym, u32 ctx) {
    H().log(19, {w(sym), ctx});
    return H().within(reinterpret_cast<const std::uint8_t *>(sym), ctx);
}

// The object-model services, answered through the plug-in when the host holds
// it; without it nothing is an object of the object model and no class's
// offset in an object is known.
Host_Object_Model object_model() { return Host_Object_Model(H().unit(), H().target().dsl_thread()); }

u16 svc_object_type(u32 ctx, u32 object, _TYPE_INDEX member, _TYPE_INDEX *cls, u32 *flags, u32 *word) {
    H().log(20, {ctx, object, w(member.table), member.index, w(cls), w(flags), w(word)});
    // The value checked is the member's: the type of a class-member record,
    // the class given only when there is no member.
    _TYPE_INDEX stat = member.table ? member : cls ? *cls : member;
    const _TYPE_ENTRY *record = nullptr;
    if (member.table && H().type_entry(member, &record) == 0 && record->kind == TT_CLASS_MEMBER)
        std::memcpy(&stat, reinterpret_cast<const u8 *>(record) + 6, sizeof stat);
    return object_model().type_check(object, stat, cls, flags, word);
}

u16 svc_object_addr(u32 ctx, u32 addr, u32 *flags) {
    H().log(21, {ctx, addr, w(flags)});
    return object_model().addr_check(addr, flags);
}

u16 svc_class_offset_v1(u32 ctx, const _TYPE_INDEX *cls, u32 *off) {
    H().log(22, {ctx, w(cls), w(off)});
    return object_model().class_offset(cls, off);
}

u16 svc_class_offset_v2(u32 ctx, u32 object, const _TYPE_INDEX *cls, u32 *off) {
    H().log(23, {ctx, object, w(cls), w(off)});
    return object_model().class_offset(object, cls, off);
}

u16 svc_class_offset_v3(u32 ctx, const _TYPE_INDEX *outer, const _TYPE_INDEX *inner, u32 *off) {
    H().log(24, {ctx, w(outer), w(inner), w(off)});
    return object_model().class_offset(outer, inner, off);
}

u16 svc_object_symbol(u32 ctx, u32 addr, const _SYMBOL_ENTRY *sym, _TYPE_INDEX *cls, u32 *flags, u32 *word) {
    H().log(26, {ctx, addr, w(sym), w(cls), w(flags), w(word)});
    return object_model().symbol_check(addr, reinterpret_cast<const std::uint8_t *>(sym), cls, flags, word);
}

// Each slot in the type the engine calls it with.
template <typename Slot>
DbgAnyFn slot(Slot f) {
    return fn(f);
}

}  // namespace

CPP_Eval_Host::CPP_Eval_Host(RDR_Object_Module_Reader &unit, Eval_Target &target, u16 location_type, Answers *kept)
    : Eval_Contexts(unit, target, location_type), own_table_(unit.debug_type_table()),
      own_answers_(kept ? nullptr : std::make_unique<Answers>()),
      answers_(kept ? *kept : *own_answers_) {
    table_[DBG_SVC_GET_TYPE_ENTRY] = slot<SvcGetTypeEntry>(&svc_type_entry);
    table_[DBG_SVC_QUERY_REGISTER_ID] = slot<SvcQueryRegisterId>(&svc_register_id);
    table_[DBG_SVC_QUERY_REGISTER_INFO] = slot<SvcQueryRegisterInfo>(&svc_register_info);
    table_[DBG_SVC_GET_REGISTER_VALUE] = slot<SvcGetRegisterValue>(&svc_get_register);
    table_[DBG_SVC_SET_REGISTER_VALUE] = slot<SvcSetRegisterValue>(&svc_set_register);
    table_[DBG_SVC_MAP_SECTION] = slot<SvcMapSection>(&svc_map_section);
    table_[DBG_SVC_SEGOFF_TO_ADDR] = slot<SvcConvertSegOffToAddr>(&svc_seg_to_flat);
    table_[DBG_SVC_ADDR_TO_SEGOFF] = slot<SvcConvertAddrToSegOff>(&svc_flat_to_seg);
    table_[DBG_SVC_READ_MEMORY] = slot<SvcReadMemory>(&svc_read);
    table_[DBG_SVC_WRITE_MEMORY] = slot<SvcWriteMemory>(&svc_write);
    table_[DBG_SVC_CONTEXT_LOCATION_TYPE] = slot<SvcGetContextLocationType>(&svc_location_type);
    table_[DBG_SVC_CONTEXT_TYPE] = slot<SvcGetContextType>(&svc_context_type);
    table_[DBG_SVC_CONTAINING_CONTEXT] = slot<SvcGetContainingContextInfo>(&svc_containing);
    // Slot 13 stays empty: the C++ engine never asks for it.
    table_[DBG_SVC_NUM_CALL_STACK_ITEMS] = slot<SvcGetNumCallStackItems>(&svc_num_frames);
    table_[DBG_SVC_CALL_STACK_ENTRY] = slot<SvcGetCallStackEntry>(&svc_frame);
    table_[DBG_SVC_SEARCH_SYMBOL] = slot<SvcSearchForSymbolEntry>(&svc_search);
    table_[DBG_SVC_SEARCH_CLASS] = slot<SvcSearchForClass>(&svc_search_class);
    table_[DBG_SVC_BLOCK_SYMBOL] = slot<SvcGetBlockSymbol>(&svc_block_symbol);
    table_[DBG_SVC_SYMBOL_WITHIN_CONTEXT] = slot<SvcSymbolEntryWithinContext>(&svc_within);
    table_[DBG_SVC_ZUB_TYPE_CHECK] = slot<SvcZubObjectTypeCheck>(&svc_object_type);
    table_[DBG_SVC_ZUB_ADDR_CHECK] = slot<SvcZubObjectAddrCheck>(&svc_object_addr);
    table_[DBG_SVC_ZUB_CLASS_OFFSET_V1] = slot<SvcZubCalcClassOffset_v1>(&svc_class_offset_v1);
    table_[DBG_SVC_ZUB_CLASS_OFFSET_V2] = slot<SvcZubCalcClassOffset_v2>(&svc_class_offset_v2);
    table_[DBG_SVC_ZUB_CLASS_OFFSET_V3] = slot<SvcZubCalcClassOffset_v3>(&svc_class_offset_v3);
    table_[DBG_SVC_ZUB_SYMBOL_CHECK] = slot<SvcZubObjectSymbolCheck>(&svc_object_symbol);
    activate();
}

CPP_Eval_Host::~CPP_Eval_Host() {
    if (current == this) current = nullptr, g_quick = &g_none;
}

void CPP_Eval_Host::activate() {
    current = this;
    g_quick = logging_ ? &g_none : &answers_;
}

void CPP_Eval_Host::log_calls(bool on) {
    logging_ = on;
    if (current == this) g_quick = logging_ ? &g_none : &answers_;
}

void CPP_Eval_Host::record(unsigned slot, std::initializer_list<u32> args, const char *name) {
    calls_.push_back({slot, std::vector<u32>(args), name ? name : ""});
}

bool CPP_Eval_Host::ours(const _TYPE_INDEX &ti) {
    return ti.table && (ti.table == own_table_ || answers_.other_tables.count(ti.table));
}

u16 CPP_Eval_Host::type_entry_anew(_TYPE_INDEX ti, const _TYPE_ENTRY **out) {
    Answers::Entry &a = answers_.entry(ti);
    if (a.entry && a.table == ti.table && a.index == ti.index) {
        // Asked again after the object model was: it may have completed the
        // record in place, naming a table it did not name before.
        learn_tables(reinterpret_cast<const u8 *>(a.entry));
        a.asked = Host_Object_Model::asked();
        *out = a.entry;
        return 0;
    }
    *out = nullptr;
    if (!ours(ti)) return 1;
    RDR_Debug_Type *t = ti.table->get_type(ti.index);
    const _TYPE_ENTRY *e = t ? t->type_entry() : nullptr;
    if (!e) return 1;
    learn_tables(reinterpret_cast<const u8 *>(e));
    a = {ti.table, ti.index, e, Host_Object_Model::asked()};
    *out = e;
    return 0;
}

// The object-model plug-in completes classes with records of a table of its
// own: a table that a record of a known table names is known too, so the
// engine can follow those records, while a table index it makes up is not.
void CPP_Eval_Host::learn_tables(const u8 *e) {
    auto learn = [&](std::size_t at) {
        _TYPE_INDEX t;
        std::memcpy(&t, e + at, sizeof t);
        if (t.table && !ours(t)) answers_.other_tables.insert(t.table);
    };
    switch (e[0]) {
    case TT_ARRAY: learn(21); break;
    case TT_BASE_CLASS: learn(6); break;
    case TT_CLASS: learn(15); break;
    case TT_CLASS_DEF: learn(2); learn(10); break;
    case TT_CLASS_MEMBER: learn(6); break;
    case TT_POINTER: learn(5); break;
    case TT_ENUM: learn(1); learn(13); break;
    case TT_REFERENCE: learn(1); break;
    case TT_TYPEDEF: learn(1); break;
    case TT_LIST:
        if (e[1] == 3) {
            const u8 *node = nullptr;
            std::memcpy(&node, e + 2, sizeof node);
            for (int n = 0; node && n < kMaxSymbols; ++n) {
                _TYPE_INDEX t;
                std::memcpy(&t, node, sizeof t);
                if (t.table && !ours(t)) answers_.other_tables.insert(t.table);
                std::memcpy(&node, node + 8, sizeof node);
            }
        }
        break;
    default: break;
    }
}

const _SYMBOL_ENTRY *CPP_Eval_Host::find_among(const RDR_Symbol *first, const char *name, u32 flags, bool statics_only) {
    const Want want = want_of(flags);
    const RDR_Symbol *s = first;
    for (int n = 0; s && n < kMaxSymbols; s = s->next_sibling(), ++n) {
        const _SYMBOL_ENTRY *e = s->symbol_entry();
        const auto *b = reinterpret_cast<const u8 *>(e);
        const bool is_static = e && (e->kind == ST_STATIC || e->kind == ST_PUBLIC);
        if (!e || (statics_only && !is_static) || !found(b, name, want)) continue;
        if (is_static) answers_.section_names.insert(rd32(b + offsetof(Symbol_Static, section)));
        return e;
    }
    // An enumerator is a constant of the scope that names its enumeration: the
    // variable search answers with that type name, whose enumeration holds it.
    if (statics_only || (flags & ~u32(SEARCH_OUTERMOST)) != SEARCH_VARIABLE) return nullptr;
    s = first;
    for (int n = 0; s && n < kMaxSymbols; s = s->next_sibling(), ++n) {
        const _SYMBOL_ENTRY *e = s->symbol_entry();
        if (e && (e->kind == ST_TYPEDEF || e->kind == ST_TAG) &&
            has_enumerator(reinterpret_cast<const Symbol_Typed_Name *>(e)->type, name))
            return e;
    }
    return nullptr;
}

bool CPP_Eval_Host::has_enumerator(_TYPE_INDEX ti, const char *name) {
    const _TYPE_ENTRY *e = nullptr;
    for (int depth = 0; depth < kMaxSymbols && type_entry(ti, &e) == 0 && e->kind == TT_TYPEDEF; ++depth)
        ti = reinterpret_cast<const Type_Typedef *>(e)->type;
    if (!e || e->kind != TT_ENUM) return false;
    const _TYPE_ENTRY *list = nullptr;
    if (type_entry(reinterpret_cast<const Type_Enumeration *>(e)->enumerator_list, &list) != 0 ||
        list->kind != TT_LIST || reinterpret_cast<const Type_List *>(list)->sub_kind != 2)
        return false;
    const auto *node = static_cast<const List_Node_Named *>(reinterpret_cast<const Type_List *>(list)->first);
    for (int n = 0; node && n < kMaxSymbols; node = node->next, ++n)
        if (same(node->name, name)) return true;
    return false;
}

u16 CPP_Eval_Host::search(u32 ctx, const char *name, u32 mode, u32 flags, const _SYMBOL_ENTRY **out) {
    // An expression asks for the same few names again and again (each class
    // it imports by name at the file level, several times).
    // The file level's context is the host's own; another is its scope.
    const RDR_Symbol *scope = nullptr;
    if (mode != SEARCH_MODE || want_of(flags) == Want::Nothing || marked_register(name) ||
        !scope_if_context(ctx, scope))
        return 1;
    // The name is measured and hashed in one pass.
    std::uint32_t hash = 2166136261u ^ flags ^ static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(scope));
    std::size_t length = 0;
    for (; name[length]; ++length) hash = (hash ^ static_cast<unsigned char>(name[length])) * 16777619u;
    // A slot not yet used has no flags, which no search has. Each hash has a
    // set of slots, so that searches that alternate keep their answers.
    Answers::Searched *set = &answers_.searched[hash % Answers::kSets * Answers::kWays];
    const bool fits = length < sizeof set->name;
    for (std::size_t way = 0; fits && way < Answers::kWays; ++way) {
        const Answers::Searched &k = set[way];
        if (k.hash != hash || k.scope != scope || k.flags != flags) continue;
        std::size_t i = 0;
        while (i < length && k.name[i] == name[i]) ++i;
        if (i < length || k.name[i]) continue;
        if (k.entry) *out = k.entry;
        return k.entry ? 0 : SVC_NOT_FOUND;
    }
    const _SYMBOL_ENTRY *e = find_in(ctx, name, flags);
    if (fits) {
        Answers::Searched &s = set[answers_.next_way[hash % Answers::kSets]++ % Answers::kWays];
        s.scope = scope;
        s.flags = flags;
        s.hash = hash;
        s.entry = e;
        std::memcpy(s.name, name, length + 1);
    }
    if (!e) return SVC_NOT_FOUND;
    *out = e;
    return 0;
}

const _SYMBOL_ENTRY *CPP_Eval_Host::find_in(u32 ctx, const char *name, u32 flags) {
    const Want want = want_of(flags);
    const _SYMBOL_ENTRY *e = find_among(first_in(ctx), name, flags, false);
    // A variable of the file level may be defined by another unit of the module.
    if (!e && ctx == file_context() && want != Want::Types) {
        // A search that found nothing in any unit of the module is not made again.
        std::unordered_set<std::string> *absent = answers_.units ? &answers_.units->of(&unit()).absent_cpp : nullptr;
        const std::string searched = absent ? std::to_string(flags) + ' ' + name : std::string();
        if (!absent || !absent->count(searched)) {
            for (RDR_Object_Module_Reader *u : target().module_units()) {
                if (!u || u == &unit() || !file_level_may_have(*u, name) ||
                    !(e = find_among(u->first_symbol_entry(), name, flags, true)))
                    continue;
                if (RDR_Debug_Type_Table *t = u->debug_type_table()) answers_.other_tables.insert(t);
                break;
            }
            if (!e && absent) absent->insert(searched);
        }
        // The modules loaded change from stop to stop: another module's
        // variable is looked for whatever the module's units lack.
        if (!e && want == Want::Variables)
            if (const Foreign_Globals::Global *g = answers_.foreign.find(target(), name)) {
                answers_.section_names.insert(rd32(g->entry + offsetof(Symbol_Static, section)));
                if (RDR_Debug_Type_Table *t = g->unit->debug_type_table()) answers_.other_tables.insert(t);
                e = reinterpret_cast<const _SYMBOL_ENTRY *>(g->entry);
            }
    }
    return e;
}

u16 CPP_Eval_Host::class_context(u32 ctx, _TYPE_INDEX cls, u32 *out) {
    const _TYPE_ENTRY *e = nullptr;
    const RDR_Symbol *from = nullptr;
    if (!scope_if_context(ctx, from) || type_entry(cls, &e) != 0) return 1;
    if (e->kind != TT_CLASS && e->kind != TT_STRUCTURE && e->kind != TT_CLASS_DEF && e->kind != TT_TYPEDEF) return 1;
    for (const Answers::Classed &c : answers_.classed)
        if (c.used && c.scope == from && c.table == cls.table && c.index == cls.index) {
            *out = context_of(c.holder);
            return 0;
        }
    u32 found = holder_context(ctx, cls);
    Answers::Classed &c = answers_.classed[answers_.next_classed++ % Answers::kClassed];
    c = {from, cls.table, cls.index, scope_of(found), true};
    *out = found;
    return 0;
}

u32 CPP_Eval_Host::holder_context(u32 ctx, _TYPE_INDEX cls) {
    u32 at = ctx;
    for (int depth = 0; depth < kMaxSymbols; ++depth) {
        const RDR_Symbol *s = first_in(at);
        for (int n = 0; s && n < kMaxSymbols; s = s->next_sibling(), ++n) {
            const _SYMBOL_ENTRY *se = s->symbol_entry();
            if (se && (se->kind == ST_TYPEDEF || se->kind == ST_TAG) &&
                same_type(reinterpret_cast<const Symbol_Typed_Name *>(se)->type, cls))
                return at;
        }
        u32 outer = 0, is_file = 0;
        if (at == file_context() || containing(at, &outer, &is_file) != 0) break;
        at = outer;
    }
    // A class that no scope names is the unit's own.
    return file_context();
}

u16 CPP_Eval_Host::block_symbol(u32 ctx, const _SYMBOL_ENTRY **out) {
    const RDR_Symbol *s = scope_of(ctx);
    const _SYMBOL_ENTRY *e = s ? s->symbol_entry() : nullptr;
    if (!e) return 1;
    *out = e;
    return 0;
}

u16 CPP_Eval_Host::map_section(u32 section, u32 *base) {
    if (const Foreign_Globals::Global *g =
            answers_.foreign.of_section(reinterpret_cast<const void *>(static_cast<std::uintptr_t>(section))))
        return target().module_section_base(g->module, g->section.c_str(), base) ? 0 : 9;
    std::string name;
    if (answers_.section_names.count(section)) {
        const char *text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(section));
        if (!text) return 9;
        name = text;
    } else if (section > 0 && section < 0x10000) {
        name = std::to_string(section);
    } else {
        return 9;
    }
    return target().section_base(name.c_str(), base) ? 0 : 9;
}

u16 CPP_Eval_Host::get_register(u32 id, void *buf16) {
    std::uint8_t v[12] = {};
    u16 status = target().get_register(id, v);
    std::memset(buf16, 0, 16);
    if (status == 0) std::memcpy(buf16, v, sizeof v);
    return status;
}

u16 CPP_Eval_Host::set_register(u32 id, const void *value) {
    Eval_Target &t = target();
    u16 cls = 0, bits = 0;
    if (!t.register_info(id, &cls, &bits) || bits == 0) return 1;
    // Only the register's own bytes are taken from the engine's value: 10 for
    // an extended floating value, the integer's bytes otherwise.
    std::size_t n = cls == REG_CLASS_FLOAT ? 10 : (bits + 7u) / 8u;
    std::uint8_t v[12] = {};
    std::memcpy(v, value, n < sizeof v ? n : sizeof v);
    return t.set_register(id, v) ? 0 : 1;
}
