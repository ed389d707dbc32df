// The member lists of classes as one walk fetched them, kept for the rest of
// the engine's operation: the lookups of an expression ask one class for
// name after name (its hidden members, then the member the expression
// names), and each would otherwise fetch every member's entry again.
#include <vector>

#include "cxint.hpp"

namespace cppeval {

namespace {

// A list longer than this is walked as it stands each time (a list that
// loops among them), so a kept walk stays small; so is an enumerator list.
constexpr u32 kKeptNodes = 1024;
constexpr u32 kKeptWalks = 8;
// A list this short is looked through one member after another.
constexpr u32 kNamedFrom = 8;
// The room a walk keeps for the next expression once its own has gone: a
// longer list's slots go back to the system.
constexpr std::size_t kRoomKept = 64;

struct Kept_Walk {
    u32 ctx = 0;
    const u8 *first = nullptr;   // null: the slot holds no walk
    TI cls;                      // the class the list is of, when known
    u32 busy = 0;                // callers going through its members now
    enum : u8 { Unnamed, Named, Unnameable } named = Unnamed;
    // Named: for each of the 64 marks of name_mark, the first slot whose data
    // member answers to a name of that mark (its own, or an enumerator's of
    // its enumeration); kNoSlot where none does.
    u16 first_at[64];
    std::vector<Member_Slot> slots;
};

Kept_Walk g_walks[kKeptWalks];
u32 g_next_walk = 0;
// The walk taken last: the lookups of a class come one after another.
Kept_Walk *g_last = nullptr;

// Whether the chain from first ends within kKeptNodes nodes of the given
// size (read in place, without a call of the host).
bool short_chain(const u8 *first, u32 size) {
    u32 n = 0;
    for (const u8 *node = first; node; node = list_next(node, size))
        if (++n > kKeptNodes) return false;
    return true;
}

// A slot free for a new walk, or null when every slot is in use.
Kept_Walk *free_slot() {
    for (u32 tried = 0; tried < kKeptWalks; ++tried) {
        Kept_Walk &w = g_walks[g_next_walk++ % kKeptWalks];
        if (!w.busy) return &w;
    }
    return nullptr;
}

constexpr u16 kNoSlot = 0xFFFF;
constexpr u32 kNoMark = 64;

// One of 64 marks for a name, from its length and its first and last
// characters; kNoMark for a name that does not end within NAME_LIMIT
// characters, which matches no name.
u32 name_mark(const char *name) {
    if (!name) return kNoMark;
    u32 n = 0;
    while (n < NAME_LIMIT && name[n]) ++n;
    if (n == NAME_LIMIT) return kNoMark;
    const u32 first = static_cast<unsigned char>(name[0]), last = n ? static_cast<unsigned char>(name[n - 1]) : 0;
    return ((n * 31u + first) * 31u + last) % 64;
}

// Learns every data member's type and marks the names they answer to;
// Unnameable when a type could not be learnt (the lookups then go member by
// member, as that member's failure belongs to the lookups that reach it) or
// an enumeration has too many enumerators.
void name_slots(Kept_Walk &w) {
    w.named = Kept_Walk::Unnameable;
    const u32 rc = cx.rc;
    u16 first_at[64];
    for (u16 &f : first_at) f = kNoSlot;
    auto mark = [&](const u8 *name_at, u32 slot) {
        u32 m = name_mark(reinterpret_cast<const char *>(rdptr(name_at)));
        if (m != kNoMark && first_at[m] == kNoSlot) first_at[m] = static_cast<u16>(slot);
    };
    for (u32 i = 0; i < w.slots.size(); ++i) {
        Member_Slot &s = w.slots[i];
        if (!s.entry || s.entry[0] != K_MEMBER) continue;
        if (s.enums == Member_Slot::Unknown && !learn_enumerators(w.ctx, s)) {
            cx.rc = rc;
            return;
        }
        if (s.enums == Member_Slot::Ask) return;
        mark(s.entry + 23, i);
        if (s.enums != Member_Slot::Enumeration) continue;
        if (!short_chain(s.enumerators, 9)) return;
        for (const u8 *node = s.enumerators; node; node = list_next(node, 9))
            mark(node, i);
    }
    std::memcpy(w.first_at, first_at, sizeof first_at);
    w.named = Kept_Walk::Named;
}

}  // namespace

Member_Walk::Member_Walk(u32 ctx, const u8 *first, TI cls, bool keep) {
    if (!first) return;
    Kept_Walk *kept = nullptr;
    for (Kept_Walk &w : g_walks)
        if (w.first == first && w.ctx == ctx) kept = &w;
    if (!kept) {
        u32 count = 0;
        for (const u8 *node = first; node && count <= kKeptNodes; node = list_next(node, 8)) ++count;
        if (!keep || count > kKeptNodes || !(kept = free_slot())) return;
        kept->first = nullptr;
        kept->cls = TI{};
        kept->named = Kept_Walk::Unnamed;
        kept->slots.resize(count);
        const SvcGetTypeEntry service = type_entry_service();
        Member_Slot *s = kept->slots.data();
        for (const u8 *node = first; node; node = list_next(node, 8), ++s) {
            *s = Member_Slot{};
            s->node = node;
            s->entry = type_entry_at(service, ctx, node, &s->status);
        }
        kept->ctx = ctx;
        kept->first = first;
    }
    if (cls.t) kept->cls = cls;
    take(kept);
}

Member_Walk::Member_Walk(u32 ctx, TI cls) {
    if (!cls.t) return;
    if (Kept_Walk *w = g_last; w && w->first && w->cls == cls && w->ctx == ctx) {
        take(w);
        return;
    }
    for (Kept_Walk &w : g_walks)
        if (w.first && w.cls == cls && w.ctx == ctx) {
            take(&w);
            return;
        }
}

void Member_Walk::take(void *walk) {
    auto *kept = static_cast<Kept_Walk *>(walk);
    g_last = kept;
    ++kept->busy;
    walk_ = kept;
    slots_ = kept->slots.data();
    count_ = static_cast<u32>(kept->slots.size());
}

Member_Walk::~Member_Walk() {
    if (walk_) --static_cast<Kept_Walk *>(walk_)->busy;
}

Member_Slot *Member_Walk::first_named(const char *name) {
    auto &w = *static_cast<Kept_Walk *>(walk_);
    if (count_ < kNamedFrom) return begin();
    if (w.named == Kept_Walk::Unnamed) name_slots(w);
    if (w.named != Kept_Walk::Named) return begin();
    const u32 m = name_mark(name);
    return m == kNoMark || w.first_at[m] == kNoSlot ? end() : slots_ + w.first_at[m];
}

void forget_member_walks() {
    for (Kept_Walk &w : g_walks) w.first = nullptr;
    forget_judged_types();
}

void release_member_walks() {
    forget_member_walks();
    // A walk some caller still goes through keeps its slots; a short one
    // keeps its room for the next expression's.
    for (Kept_Walk &w : g_walks)
        if (!w.busy && w.slots.capacity() > kRoomKept) std::vector<Member_Slot>().swap(w.slots);
}

bool enumerator_among(const u8 *first, const char *name, u32 *value) {
    u32 n = 0;
    for (const u8 *node = first; node && n < LIST_LIMIT; node = list_next(node, 9), ++n) {
        if (host_name_is(node, name)) {
            *value = rd32(node + 4);
            return true;
        }
    }
    return false;
}

bool learn_enumerators(u32 ctx, Member_Slot &s) {
    const u8 *type_at = s.entry + 6;
    s.enums = Member_Slot::None;
    if (rdti(type_at).prim()) return true;
    u16 st = 0;
    const u8 *e = type_entry_at(type_entry_service(), ctx, type_at, &st);
    if (e && e[0] != K_ENUM && e[0] != K_CLASSDEF && e[0] != K_TYPEDEF) return true;
    TI etype;
    const u8 *en = e && e[0] == K_ENUM ? e : walk_links_from(ctx, rdti(type_at), e, st, &etype);
    if (!en) {
        s.enums = Member_Slot::Ask;
        return false;
    }
    if (en[0] != K_ENUM) return true;
    // A missing or malformed enumerator list holds no name.
    const u8 *list = type_entry(ctx, rdti(en + 13));
    if (!list || list[0] != K_LIST || list[1] != 2) return true;
    s.enums = Member_Slot::Enumeration;
    s.enumeration = en;
    s.enumerators = rdptr(list + 2);
    return true;
}

}  // namespace cppeval
