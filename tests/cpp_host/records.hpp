// The C++ host's service table as the engine calls it: each slot cast to its
// type, and walks over the type records it hands out (members of a class,
// enumerators), for tests over the C++ test program.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "cppevalhost.hpp"

namespace cpphost {

using namespace cppeval;

// The services of a table, called through their slots.
struct Services {
    DbgAnyFn *t;

    template <typename F>
    F at(unsigned slot) const { return reinterpret_cast<F>(t[slot]); }

    const _TYPE_ENTRY *type(u32 ctx, _TYPE_INDEX ti) const {
        const _TYPE_ENTRY *e = nullptr;
        return at<SvcGetTypeEntry>(0)(ctx, ti, &e) == 0 ? e : nullptr;
    }
    const _SYMBOL_ENTRY *symbol(u32 ctx, const char *name, u32 flags, u16 *status = nullptr) const {
        const _SYMBOL_ENTRY *e = nullptr;
        u16 st = at<SvcSearchForSymbolEntry>(16)(ctx, name, SEARCH_MODE, flags, &e);
        if (status) *status = st;
        return st == 0 ? e : nullptr;
    }
    u32 read32(u32 ctx, u32 addr) const {
        u32 v = 0, n = 0;
        return at<SvcReadMemory>(8)(ctx, addr, 4, &v, &n) == 0 && n == 4 ? v : 0xDEADBEEF;
    }
    bool write32(u32 ctx, u32 addr, u32 v) const {
        u32 n = 0;
        return at<SvcWriteMemory>(9)(ctx, addr, 4, &v, &n) == 0 && n == 4;
    }
    u32 frame_base(u32 ctx, u16 frame) const {
        DbgCallStackEntry e{};
        return at<SvcGetCallStackEntry>(15)(ctx, frame, &e) == 0 ? e.base : 0;
    }
    // The address of a static symbol entry: its section's base plus its offset.
    u32 static_address(u32 ctx, const _SYMBOL_ENTRY *e) const {
        auto *s = reinterpret_cast<const Symbol_Static *>(e);
        u32 word = 0, base = 0;
        std::memcpy(&word, reinterpret_cast<const u8 *>(e) + 5, 4);
        return at<SvcMapSection>(5)(ctx, word, &base) == 0 ? base + s->offset : 0;
    }
    // The class a type index names, through typedefs, class definitions and pointers.
    const Type_Class *class_of(u32 ctx, _TYPE_INDEX ti) const {
        for (int i = 0; i < 16; ++i) {
            const _TYPE_ENTRY *e = type(ctx, ti);
            if (!e) return nullptr;
            switch (e->kind) {
                case TT_CLASS: return reinterpret_cast<const Type_Class *>(e);
                case TT_POINTER: ti = reinterpret_cast<const Type_Pointer *>(e)->target; break;
                case TT_CLASS_DEF: ti = reinterpret_cast<const Type_Class_Def *>(e)->defined_type; break;
                case TT_TYPEDEF: ti = reinterpret_cast<const Type_Typedef *>(e)->type; break;
                default: return nullptr;
            }
        }
        return nullptr;
    }
    // The entry of a class's member list that a test picks, in list order.
    template <typename Pick>
    const _TYPE_ENTRY *member(u32 ctx, const Type_Class *c, Pick pick) const {
        const _TYPE_ENTRY *l = c ? type(ctx, c->member_list) : nullptr;
        if (!l || l->kind != TT_LIST) return nullptr;
        int n = 0;
        for (auto *node = static_cast<const List_Node_Type *>(reinterpret_cast<const Type_List *>(l)->first);
             node && n < 1000; node = node->next, ++n) {
            const _TYPE_ENTRY *e = type(ctx, node->type);
            if (e && pick(e)) return e;
        }
        return nullptr;
    }
    // A data member by its name.
    const Type_Class_Member *data_member(u32 ctx, const Type_Class *c, const char *name) const {
        return reinterpret_cast<const Type_Class_Member *>(member(ctx, c, [&](const _TYPE_ENTRY *e) {
            auto *m = reinterpret_cast<const Type_Class_Member *>(e);
            return e->kind == TT_CLASS_MEMBER && m->second_name && std::strcmp(m->second_name, name) == 0;
        }));
    }
    // The value of an enumerator of an enumeration type, or -1.
    long long enumerator(u32 ctx, _TYPE_INDEX ti, const char *name) const {
        const _TYPE_ENTRY *e = type(ctx, ti);
        if (e && e->kind == TT_CLASS_DEF) e = type(ctx, reinterpret_cast<const Type_Class_Def *>(e)->defined_type);
        if (!e || e->kind != TT_ENUM) return -1;
        const _TYPE_ENTRY *l = type(ctx, reinterpret_cast<const Type_Enumeration *>(e)->enumerator_list);
        if (!l || l->kind != TT_LIST) return -1;
        int n = 0;
        for (auto *node = static_cast<const List_Node_Named *>(reinterpret_cast<const Type_List *>(l)->first);
             node && n < 1000; node = node->next, ++n)
            if (node->name && std::strcmp(node->name, name) == 0) return node->value;
        return -1;
    }
};

}  // namespace cpphost
