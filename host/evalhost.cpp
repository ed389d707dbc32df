#include <algorithm>
#include "evalhost.hpp"

#include <cstring>
#include <iterator>

#include "evalbytes.hpp"
#include "rdromr.hpp"
#include "rdrtypes.hpp"
#include "zubhost.hpp"

Eval_Target::~Eval_Target() = default;

std::vector<RDR_Object_Module_Reader *> Eval_Target::module_units() { return {}; }

std::vector<Eval_Target::Module_Unit> Eval_Target::other_module_units() { return {}; }

bool Eval_Target::module_section_base(const void *, const char *, std::uint32_t *) { return false; }

DSL_Thread *Eval_Target::dsl_thread() { return nullptr; }

bool Eval_Target::seg_off_to_flat(std::uint16_t, std::uint32_t off, std::uint32_t *flat) {
    *flat = off;
    return true;
}

bool Eval_Target::flat_to_seg_off(std::uint32_t flat, std::uint16_t *sel, std::uint16_t *off) {
    *sel = static_cast<std::uint16_t>(flat >> 16);
    *off = static_cast<std::uint16_t>(flat);
    return true;
}

C_Eval_Host *C_Eval_Host::current = nullptr;

namespace {

using evalbytes::rd32;
using evalbytes::text_at;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr int kMaxSymbols = Eval_Contexts::kMaxSymbols;

const u8 *entry_of(const RDR_Symbol *s) { return s ? reinterpret_cast<const u8 *>(s->symbol_entry()) : nullptr; }

// Symbols found by a name search: data names (variables and procedures;
// blocks and labels name no value) or, for the type-name flag word, typedefs
// and tags.
bool matches(const u8 *e, const char *name, bool types) {
    if (!e || e[0] == 0 || e[0] == 5) return false;
    bool type_kind = e[0] == 9 || e[0] == 12;
    if (type_kind != types) return false;
    const char *n = text_at(e + 1);
    return n && std::strcmp(n, name) == 0;
}

// A service as its slot's type F: a function of another type is refused when
// compiled instead of being called through the wrong type.
template <typename F>
DbgAnyFn fn(F f) {
    return reinterpret_cast<DbgAnyFn>(f);
}

C_Eval_Host &H() { return *C_Eval_Host::current; }

u16 svc_type_entry(u32, _TYPE_ENTRY **out, _TYPE_INDEX ti) { return H().type_entry(out, ti); }

u16 svc_register_id(u32, const char *name, u32 *id) { return name && H().target().register_id(name, id) ? 0 : 1; }

u16 svc_register_info(u32, u32 id, u16 *cls, u16 *bits) { return H().target().register_info(id, cls, bits) ? 0 : 1; }

u16 svc_get_register(u32, u32 id, u8 *buf) { return H().target().get_register(id, buf); }

u16 svc_set_register(u32, u32 id, const u8 *buf) { return H().target().set_register(id, buf) ? 0 : 1; }

u16 svc_map_section(u32, const char *section, u32 *base) { return section ? H().map_section(section, base) : 9; }

u16 svc_seg_to_flat(u32, u16 sel, u32 off, u32 *flat) { return H().target().seg_off_to_flat(sel, off, flat) ? 0 : 1; }

u16 svc_flat_to_seg(u32, u32 flat, u16 *sel, u16 *off) { return H().target().flat_to_seg_off(flat, sel, off) ? 0 : 1; }

u16 svc_read(u32, u32 addr, u32 len, void *buf, u32 *nread) {
    Eval_Target &t = H().target();
    u16 st = t.read(addr, len, buf, nread);
    if (st == 0) t.note_read(addr, len);
    return st;
}

u16 svc_write(u32, u32 addr, u32 len, const void *buf, u32 *nwritten) {
    return H().target().write(addr, len, buf, nwritten);
}

u16 svc_location_type(u32, u16 *lt) {
    *lt = H().location_type();
    return 0;
}

u16 svc_context_type(u32 ctx, u16 *kind) { return H().context_kind(ctx, kind); }

u16 svc_containing(u32 ctx, u32 *outer, u32 *is_file) { return H().containing(ctx, outer, is_file); }

u16 svc_num_frames(u32, u16 *n) {
    *n = H().frame_count();
    return 0;
}

u16 svc_frame(u32, u16 i, DbgCallStackEntry *e) { return H().stack_entry(i, e); }

u16 svc_search(u32 ctx, const char *name, u32 one, u32 flags, u8 **sym) {
    return one == 1 && name ? H().search(ctx, name, flags, sym) : 1;
}

u16 svc_within(const u8 *sym, u32 ctx) { return H().within(sym, ctx); }

// The object-model services, answered through the plug-in when the host holds it.
// The C evaluator builds no expression again: it goes on with static types.
Host_Object_Model object_model() { return Host_Object_Model(H().unit(), H().target().dsl_thread(), false); }
u16 svc_object_type(u32, u32 addr, _TYPE_INDEX *cls, _TYPE_INDEX type, u32 *flags, u32 *word) {
    return object_model().type_check(addr, type, cls, flags, word);
}
u16 svc_class_offset(u32, u32 object, _TYPE_INDEX *cls, u32 *off) { return object_model().class_offset(object, cls, off); }
u16 svc_object_symbol(u32, u32 addr, const u8 *sym, _TYPE_INDEX *cls, u32 *flags, u32 *word) {
    return object_model().symbol_check(addr, sym, cls, flags, word);
}

// The services every C host hands: they answer for the current host, so one
// table serves them all; it is made once and never changes.
struct C_Service_Table {
    DbgAnyFn slots[DBG_SERVICE_SLOTS] = {};
    C_Service_Table() {
        slots[DBG_SVC_GET_TYPE_ENTRY] = fn<DbgSvcGetTypeEntry>(&svc_type_entry);
        slots[DBG_SVC_QUERY_REGISTER_ID] = fn<DbgSvcQueryRegisterId>(&svc_register_id);
        slots[DBG_SVC_QUERY_REGISTER_INFO] = fn<DbgSvcQueryRegisterInfo>(&svc_register_info);
        slots[DBG_SVC_GET_REGISTER_VALUE] = fn<DbgSvcGetRegisterValue>(&svc_get_register);
        slots[DBG_SVC_SET_REGISTER_VALUE] = fn<DbgSvcSetRegisterValue>(&svc_set_register);
        slots[DBG_SVC_MAP_SECTION] = fn<DbgSvcMapSection>(&svc_map_section);
        slots[DBG_SVC_SEGOFF_TO_ADDR] = fn<DbgSvcConvertSegOffToAddr>(&svc_seg_to_flat);
        slots[DBG_SVC_ADDR_TO_SEGOFF] = fn<DbgSvcConvertAddrToSegOff>(&svc_flat_to_seg);
        slots[DBG_SVC_READ_MEMORY] = fn<DbgSvcReadMemory>(&svc_read);
        slots[DBG_SVC_WRITE_MEMORY] = fn<DbgSvcWriteMemory>(&svc_write);
        slots[DBG_SVC_CONTEXT_LOCATION_TYPE] = fn<DbgSvcGetContextLocationType>(&svc_location_type);
        slots[DBG_SVC_CONTEXT_TYPE] = fn<DbgSvcGetContextType>(&svc_context_type);
        slots[DBG_SVC_CONTAINING_CONTEXT] = fn<DbgSvcGetContainingContextInfo>(&svc_containing);
        slots[DBG_SVC_NUM_CALL_STACK_ITEMS] = fn<DbgSvcGetNumCallStackItems>(&svc_num_frames);
        slots[DBG_SVC_CALL_STACK_ENTRY] = fn<DbgSvcGetCallStackEntry>(&svc_frame);
        slots[DBG_SVC_SEARCH_SYMBOL] = fn<DbgSvcSearchForSymbolEntry>(&svc_search);
        slots[DBG_SVC_SYMBOL_WITHIN_CONTEXT] = fn<DbgSvcSymbolEntryWithinContext>(&svc_within);
        // The object-model services this evaluator calls; without the plug-in
        // they answer that nothing is an object of the object model.
        slots[DBG_SVC_ZUB_TYPE_CHECK] = fn<DbgSvcZubObjectTypeCheck>(&svc_object_type);
        slots[DBG_SVC_ZUB_CLASS_OFFSET_V2] = fn<DbgSvcZubCalcClassOffset_v2>(&svc_class_offset);
        slots[DBG_SVC_ZUB_SYMBOL_CHECK] = fn<DbgSvcZubObjectSymbolCheck>(&svc_object_symbol);
    }
};

}  // namespace

DbgAnyFn *C_Eval_Host::shared_services() {
    static C_Service_Table table;
    return table.slots;
}

C_Eval_Host::C_Eval_Host(RDR_Object_Module_Reader &unit, Eval_Target &target, u16 location_type,
                         C_Host_Answers *answers)
    : Eval_Contexts(unit, target, location_type), answers_(answers), table_(shared_services()) {
    activate();
}

C_Eval_Host::~C_Eval_Host() {
    if (current == this) current = nullptr;
}

void C_Eval_Host::activate() { current = this; }

u16 C_Eval_Host::type_entry(_TYPE_ENTRY **out, _TYPE_INDEX ti) {
    *out = nullptr;
    if (!ti.table) return 1;
    RDR_Debug_Type *t = ti.table->get_type(ti.index);
    const _TYPE_ENTRY *e = t ? t->type_entry() : nullptr;
    if (!e) return 1;
    *out = const_cast<_TYPE_ENTRY *>(e);
    return 0;
}

bool file_level_may_have(RDR_Object_Module_Reader &unit, const char *name) {
    const RDR_Object_Module_Reader::File_Level_Names *names = unit.file_level_names();
    return !names || names->may_have(name);
}

namespace {

// The first symbol among the siblings from s on that matches.
const u8 *find_among(const RDR_Symbol *s, const char *name, bool types, bool variables_only) {
    for (int n = 0; s && n < kMaxSymbols; s = s->next_sibling(), ++n) {
        const u8 *e = entry_of(s);
        if (matches(e, name, types) && (!variables_only || e[0] == 3 || e[0] == 4)) return e;
    }
    return nullptr;
}

// Whether an enumeration record lists an enumerator of the name.
// Calls fn(name) for each enumerator of an enumeration's record until it
// returns true; whether one did.
template <typename Fn>
bool each_enumerator(const u8 *rec, Fn fn) {
    _TYPE_INDEX li;
    std::memcpy(&li, rec + 13, sizeof li);
    RDR_Debug_Type *t = li.table ? li.table->get_type(li.index) : nullptr;
    const u8 *l = t ? reinterpret_cast<const u8 *>(t->type_entry()) : nullptr;
    if (!l || l[0] != 18 || l[1] != 2) return false;
    int n = 0;
    for (const u8 *e = reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(rd32(l + 2))); e && n < kMaxSymbols;
         e = reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(rd32(e + 9))), ++n) {
        const char *en = text_at(e);
        if (en && fn(en)) return true;
    }
    return false;
}

bool has_enumerator(const u8 *rec, const char *name) {
    return each_enumerator(rec, [&](const char *en) { return std::strcmp(en, name) == 0; });
}

}  // namespace

namespace {

// The name of a structure's or an enumeration's record; null for any other.
const char *tag_name(const _TYPE_ENTRY *rec) {
    if (rec->kind == TT_ENUM) return reinterpret_cast<const Type_Enumeration *>(rec)->name;
    if (rec->kind == TT_STRUCTURE) return reinterpret_cast<const Type_Structure *>(rec)->name;
    return nullptr;
}

// The index of the first structure or enumeration record of the unit from
// `from` on that `wanted` picks (0 for none), with its name; only: the one
// kind of the two to look at (0 for both). Where the reader tells which
// records are structures and enumerations, only those are built, and one
// that cannot be read is passed over; elsewhere every record is built in
// turn up to the first that cannot be.
unsigned long first_tagged(RDR_Object_Module_Reader &unit,
                           const std::function<bool(const _TYPE_ENTRY *rec, const char *name)> &wanted,
                           const char **name_out, unsigned long from, TYPE_TYPE only = 0) {
    RDR_Debug_Type_Table *table = unit.debug_type_table();
    if (!table) return 0;
    const unsigned long last = 512 + static_cast<unsigned long>(kMaxSymbols);
    // Whether record i is picked; false, with readable false, for one that cannot be read.
    auto picks = [&](unsigned long i, bool &readable) {
        RDR_Debug_Type *t = table->get_type(i);
        const _TYPE_ENTRY *rec = t ? t->type_entry() : nullptr;
        readable = rec != nullptr;
        if (!rec || (only && rec->kind != only)) return false;
        const char *name = tag_name(rec);
        if (!name || !wanted(rec, name)) return false;
        *name_out = name;
        return true;
    };
    bool readable = true;
    if (const std::vector<RDR_Object_Module_Reader::Tagged_Type> *tagged = unit.tagged_types()) {
        auto at = std::lower_bound(
            tagged->begin(), tagged->end(), from,
            [](const RDR_Object_Module_Reader::Tagged_Type &t, unsigned long n) { return t.number < n; });
        for (; at != tagged->end() && at->number < last; ++at)
            if ((!only || at->kind == only) && picks(at->number, readable)) return at->number;
        return 0;
    }
    for (unsigned long i = from; i < last; ++i) {
        if (picks(i, readable)) return i;
        if (!readable) break;
    }
    return 0;
}

}  // namespace

std::vector<std::string> enumerations_listing(RDR_Object_Module_Reader &unit, const char *enumerator) {
    std::vector<std::string> names;
    const char *name = nullptr;
    auto lists = [&](const _TYPE_ENTRY *rec, const char *) {
        return has_enumerator(reinterpret_cast<const u8 *>(rec), enumerator);
    };
    for (unsigned long i = first_tagged(unit, lists, &name, 512, TT_ENUM); i && names.size() < 64;
         i = first_tagged(unit, lists, &name, i + 1, TT_ENUM))
        names.push_back(name);
    return names;
}

// A tag record (kind 12: its name, then its type index) for the first
// structure or enumeration of the unit that `wanted` picks; null when it
// picks none.
const u8 *C_Eval_Host::tag_of(RDR_Object_Module_Reader &unit,
                              const std::function<bool(const _TYPE_ENTRY *rec, const char *name)> &wanted,
                              TYPE_TYPE only) const {
    const char *name = nullptr;
    unsigned long i = first_tagged(unit, wanted, &name, 512, only);
    if (!i) return nullptr;
    std::vector<u8> tag(13, 0);
    tag[0] = 12;
    std::memcpy(&tag[1], &name, 4);
    _TYPE_INDEX ti{unit.debug_type_table(), static_cast<u32>(i)};
    std::memcpy(&tag[5], &ti, sizeof ti);
    // One record a type, however often it is asked for.
    std::vector<std::vector<u8>> &tags = answers().tags;
    for (const std::vector<u8> &made : tags)
        if (made == tag) return made.data();
    tags.push_back(std::move(tag));
    return tags.back().data();
}

// The enumeration that has an enumerator of the name.
const u8 *C_Eval_Host::enumeration_of(RDR_Object_Module_Reader &unit, const char *name) const {
    // A unit none of whose enumerations lists the name is not walked again.
    if (C_Unit_Enumerators *known = answers().enumerators.get()) {
        C_Unit_Enumerators::Unit &u = known->of(&unit);
        std::unordered_set<std::string> &names = u.names;
        if (!u.read) {
            const char *tag = nullptr;
            first_tagged(
                unit,
                [&](const _TYPE_ENTRY *rec, const char *) {
                    each_enumerator(reinterpret_cast<const u8 *>(rec), [&](const char *en) {
                        names.insert(en);
                        return false;
                    });
                    return false;
                },
                &tag, 512, TT_ENUM);
            u.read = true;
        }
        if (!names.count(name)) return nullptr;
    }
    return tag_of(
        unit, [&](const _TYPE_ENTRY *rec, const char *) { return has_enumerator(reinterpret_cast<const u8 *>(rec), name); },
        TT_ENUM);
}

// The structure, union or enumeration the tag names.
const u8 *C_Eval_Host::tagged_type(RDR_Object_Module_Reader &unit, const char *name) const {
    return tag_of(unit, [&](const _TYPE_ENTRY *, const char *tag) { return std::strcmp(tag, name) == 0; });
}

C_Host_Answers &C_Eval_Host::own_answers() const {
    own_answers_ = std::make_unique<C_Host_Answers>();
    answers_ = own_answers_.get();
    return *answers_;
}

u16 C_Eval_Host::search(u32 ctx, const char *name, u32 flags, u8 **sym) const {
    const RDR_Symbol *scope = nullptr;
    if (marked_register(name) || !scope_if_context(ctx, scope)) return 1;
    C_Host_Answers &kept = answers();
    for (const C_Host_Answers::Search *r : kept.recent) {
        if (!r || r->scope != scope || r->flags != flags) continue;
        std::size_t k = 0;
        while (r->name[k] && r->name[k] == name[k]) ++k;
        if (r->name[k] || name[k]) continue;
        if (!r->found) return 1;
        *sym = const_cast<u8 *>(r->found);
        return 0;
    }
    // The name's length and a hash of the search, in one pass over the name.
    u32 h = 2166136261u ^ flags ^ static_cast<u32>(reinterpret_cast<std::uintptr_t>(scope));
    std::size_t length = 0;
    for (; name[length]; ++length) h = (h ^ static_cast<u8>(name[length])) * 16777619u;
    h |= 1;  // 0 marks an unused slot
    using Search = C_Host_Answers::Search;
    Search *slots = kept.searches;
    Search *room = nullptr;
    const Search *known = nullptr;
    for (unsigned i = 0; i < C_Host_Answers::kProbes && !known; ++i) {
        Search &s = slots[(((h * 0x9e3779b9u) >> 26) + i) % C_Host_Answers::kSearches];
        if (!s.hash) {
            room = &s;
            break;
        }
        if (s.hash != h || s.scope != scope || s.flags != flags || length >= sizeof s.name) continue;
        std::size_t k = 0;
        while (k < length && s.name[k] == name[k]) ++k;
        if (k == length && !s.name[k]) known = &s;
    }
    const u8 *e = known ? known->found : find(ctx, name, flags);
    if (!known && room && length < sizeof room->name) {
        *room = {scope, flags, e, h, {}};
        std::memcpy(room->name, name, length + 1);
        known = room;
    }
    if (known) kept.recent[kept.next_recent++ % C_Host_Answers::kRecent] = known;
    if (!e) return 1;
    *sym = const_cast<u8 *>(e);
    return 0;
}

const u8 *C_Eval_Host::find(u32 ctx, const char *name, u32 flags) const {
    const RDR_Symbol *scope = scope_of(ctx);
    if (flags == DBG_SEARCH_TAGS) return search_tag(ctx, scope, name);
    bool types = flags == DBG_SEARCH_TYPES;
    const u8 *e = find_among(first_in(ctx), name, types, false);
    if (!e && !scope && flags == DBG_SEARCH_DATA_LAST) {
        C_Unit_Enumerators *known = answers().enumerators.get();
        std::unordered_set<std::string> *absent = known ? &known->of(&unit()).absent : nullptr;
        if (!absent || !absent->count(name)) {
            std::vector<RDR_Object_Module_Reader *> units = target().module_units();
            for (RDR_Object_Module_Reader *u : units)
                if (!e && u && u != &unit() && file_level_may_have(*u, name))
                    e = find_among(u->first_symbol_entry(), name, false, true);
            if (!e) e = enumeration_of(unit(), name);
            for (RDR_Object_Module_Reader *u : units)
                if (!e && u && u != &unit()) e = enumeration_of(*u, name);
            if (!e && absent) absent->insert(name);
        }
        // The modules loaded change from stop to stop: another module's
        // variable is looked for whatever the module's units lack.
        if (!e)
            if (const Foreign_Globals::Global *g = answers().foreign.find(target(), name)) e = g->entry;
    }
    return e;
}

u16 C_Eval_Host::map_section(const char *section, u32 *base) const {
    if (const Foreign_Globals::Global *g = answers().foreign.of_section(section))
        return target().module_section_base(g->module, g->section.c_str(), base) ? 0 : 9;
    return target().section_base(section, base) ? 0 : 9;
}

const Foreign_Globals::Global *Foreign_Globals::find(Eval_Target &target, const char *name) {
    for (const std::unique_ptr<Global> &g : made)
        if (matches(g->entry, name, false)) return g.get();
    for (const Eval_Target::Module_Unit &mu : target.other_module_units()) {
        const u8 *e = mu.unit && file_level_may_have(*mu.unit, name)
                          ? find_among(mu.unit->first_symbol_entry(), name, false, true)
                          : nullptr;
        const char *section = e ? text_at(e + offsetof(Symbol_Static, section)) : nullptr;
        if (!section) continue;
        auto g = std::make_unique<Global>();
        static_assert(sizeof g->entry == sizeof(Symbol_Static));
        std::memcpy(g->entry, e, sizeof g->entry);
        g->section = section;
        const char *own = g->section.c_str();
        std::memcpy(g->entry + offsetof(Symbol_Static, section), &own, sizeof own);
        g->module = mu.module;
        g->unit = mu.unit;
        made.push_back(std::move(g));
        return made.back().get();
    }
    return nullptr;
}

const Foreign_Globals::Global *Foreign_Globals::of_section(const void *section) const {
    for (const std::unique_ptr<Global> &g : made)
        if (g->section.c_str() == section) return g.get();
    return nullptr;
}

// A tag: a tag symbol of the context; at the file level, where the debug
// information keeps no tag symbols, the structure, union or enumeration of
// that name among the types of the unit, then of the module's other units.
const u8 *C_Eval_Host::search_tag(u32 ctx, const RDR_Symbol *scope, const char *name) const {
    const u8 *e = nullptr;
    int n = 0;
    for (const RDR_Symbol *s = first_in(ctx); !e && s && n < kMaxSymbols; s = s->next_sibling(), ++n) {
        const u8 *at = entry_of(s);
        if (matches(at, name, true) && at[0] == 12) e = at;
    }
    if (!e && !scope) e = tagged_type(unit(), name);
    if (!e && !scope)
        for (RDR_Object_Module_Reader *u : target().module_units())
            if (!e && u && u != &unit()) e = tagged_type(*u, name);
    return e;
}
