// Addresses of the objects behind result-tree nodes, offsets refreshed after
// a rebuild, the full-name texts and the categories and representations.
#include <cstdlib>
#include <string>

#include "cxint.hpp"

namespace cppeval {

namespace {

char *name_bufs[7];   // one per name operation, freed by its next call

char *keep(int slot, const std::string &text) {
    free_block(name_bufs[slot]);
    name_bufs[slot] = make_asciiz_string(text.c_str());
    return name_bufs[slot];
}

void drop(int slot) {
    free_block(name_bufs[slot]);
    name_bufs[slot] = nullptr;
}

bool read_pointer(u32 ctx, u32 addr, u32 *out) {
    u8 buf[4] = {};
    u32 got = 0;
    if (DbgExprReadMemory(ctx, addr, 4, buf, &got) || got != 4) return false;
    *out = rd32(buf);
    return true;
}

u32 object_address(TreeNodeInfo *node, EvalResultInfo *r, u32 ctx, u32 depth) {
    if (depth > 10000) return 0;
    u32 addr = 0, off = 0;
    TI nt = ti_of(node->type);
    if (node->parent) {
        u32 base = object_address(node->parent, r, ctx, depth + 1);
        if (!base) return 0;
        if (node->virtual_base) {
            if (!read_pointer(ctx, base + node->number, &addr)) return 0;
        } else if (node->static_member.index) {
            addr = StaticMemberAddress(node, ctx);
        } else if (node->om_base) {
            TreeNodeInfo *outer = node;
            for (TreeNodeInfo *a = node->parent; a; a = a->parent)
                if (a->om_class) outer = a;
            if (DbgExprZubCalcClassOffset_v3(ctx, ti_of(outer->type), nt, &off)) return 0;
            addr = r->address + node->offset + off;
        } else if (node->om_class && !node->through_reference) {
            if (DbgExprZubCalcClassOffset_v1(ctx, nt, &off)) return 0;
            addr = base + node->offset + off;
        } else {
            addr = base + node->offset;
        }
    } else if (node->virtual_base) {
        if (!read_pointer(ctx, r->address + node->number, &addr)) return 0;
    } else if (node->static_member.index) {
        addr = StaticMemberAddress(node, ctx);
    } else {
        addr = r->address;
        if (node->om_class) {
            if (DbgExprZubCalcClassOffset_v2(ctx, addr, nt, &off)) return 0;
            addr += off;
        }
    }
    if (addr && node->through_reference) {
        u32 p = 0;
        if (!read_pointer(ctx, addr, &p)) return 0;
        addr = p;
        if (node->om_class) {
            const u8 *e = type_entry(ctx, nt);
            const u8 *c = e && e[0] == K_REF ? type_entry(ctx, rdti(e + 1)) : nullptr;
            TI cls = e ? rdti(e + 1) : TI{};
            if (c && c[0] == K_CLASSDEF) cls = rdti(c + 2), c = type_entry(ctx, cls);
            if (!c || c[0] != K_CLASS || DbgExprZubCalcClassOffset_v1(ctx, cls, &off)) return 0;
            addr += off;
        }
    }
    return addr;
}

}  // namespace

u32 NodeObjectAddress(TreeNodeInfo *node, EvalResultInfo *r, u32 ctx) {
    return node && r ? object_address(node, r, ctx, 0) : 0;
}

u32 StaticMemberAddress(TreeNodeInfo *node, u32 ctx) {
    ScopeRecord *tmp = new_scope(ctx);
    if (!tmp) return 0;
    tmp->CTI = to_ti(TI{1, 1});
    SymbolItem sym{};
    sym.TI = node->type;
    sym.memberTI = node->static_member;
    sym.scope = tmp;
    sym.storage = LOC_MEMORY;
    ScopeRecord *saved = cx.scope_start;
    cx.scope_start = tmp;
    u32 addr = 0, loc = 0, reg = 0;
    u32 st = DoVariableOperand(&sym, &addr, &loc, &reg);
    if (st) cx.rc = st;
    Recycled<SymInfo>::give(sym.info);
    cx.scope_start = saved;
    Recycled<ScopeRecord>::give(tmp);
    return st ? 0 : addr;
}

u32 node_target_address(TreeNodeInfo *node, EvalResultInfo *r, u32 ctx) {
    if (node->static_member.index) return StaticMemberAddress(node, ctx);
    if (node->parent) {
        u32 base = NodeObjectAddress(node->parent, r, ctx);
        if (!base) return 0;
        if (node->parent->om_class && node->member.index) {
            const u8 *m = type_entry(ctx, ti_of(node->member));
            return m ? base + rd32(m + 14) : 0;
        }
        return base + node->offset;
    }
    return r->address + node->offset;
}

u16 DbgCalcStackItemAddress(u32, EvalResultInfo *r, TreeNodeInfo *node, u32 *addr, _TYPE_INDEX *ti) {
    if (!r || !node) return DBG_STACK_ITEM_OK + 1;
    if (r->status != DBG_EVAL_OK && !node->static_member.index) return static_cast<u16>(r->status);
    u32 ctx = result_context(r);
    cx.rc = 0;
    u32 a = 0;
    if (node->static_member.index) {
        a = StaticMemberAddress(node, ctx);
    } else if (node->parent) {
        a = NodeObjectAddress(node->parent, r, ctx);
        if (a) a += node->offset;
    } else {
        a = r->address + node->offset;
        TI nt = ti_of(node->type);
        const u8 *e = nt.prim() ? nullptr : type_entry(ctx, nt);
        if (e && e[0] == K_REF && !read_pointer(ctx, a, &a)) a = 0;
    }
    if (!a) return STATUS_STACK_ITEM_FAILED;
    *addr = a;
    *ti = node->type;
    return DBG_STACK_ITEM_OK;
}

void UpdateTreeOffsets(TreeNodeInfo *root) {
    if (!live_root(root)) return;
    u32 ctx = cx.pContext_Info;
    for (TreeNodeInfo *n = root; n;) {
        if ((n->kind == 0 || n->kind == 4) && n->number) {
            u32 size = n->array_text ? ArrayElementCount(n->array_text) * gettypesize(0, ctx, ti_of(n->type))
                                     : gettypesize(n->levels, ctx, ti_of(n->type));
            n->offset = size * (n->number - 1);
        } else if (n->kind == 3 && n->member.index) {
            if (const u8 *m = type_entry(ctx, ti_of(n->member))) n->offset = rd32(m + 14);
        }
        if (n->first_child) { n = n->first_child; continue; }
        while (n && n != root && !n->next_sibling) n = n->parent;
        n = n && n != root ? n->next_sibling : nullptr;
    }
}

char *DbgStructElementFullName(u32, u32, const char *parent, const char *member) {
    if (!parent || !member) return drop(0), nullptr;
    return keep(0, std::string(parent) + "." + member);
}

char *DbgClassDataMemberFullName(u32, u32, const char *parent, const char *member) {
    if (!parent || !member) return drop(1), nullptr;
    return keep(1, std::string(parent) + "." + member);
}

char *DbgClassBaseClassFullName(u32, u32, const char *parent, const char *base) {
    if (!parent || !base) return drop(2), nullptr;
    return keep(2, std::string("((") + base + " &)" + parent + ")");
}

char *DbgArrayElementFullName(u32, u32, const char *parent, u32 n) {
    if (!parent) return drop(3), nullptr;
    return keep(3, std::string(parent) + "[" + std::to_string(static_cast<long>(n) - 1) + "]");
}

char *DbgDerefPointerFullName(u32, u32, const char *text) {
    if (!text) return drop(4), nullptr;
    return keep(4, std::string("*") + text);
}

char *DbgMakeUnambiguousFullName(const char *text) {
    if (!text) return drop(5), nullptr;
    return keep(5, std::string("(") + text + ")");
}

char *DbgBuildTypeFullName(u32 ctx, _TYPE_INDEX ti) {
    drop(6);
    u32 saved = cx.rc;
    cx.rc = 0;
    char *name = nullptr;
    if (gettypename(ti_of(ti), &name, ctx)) name = nullptr;
    cx.rc = saved;
    name_bufs[6] = name;
    return name;
}

u16 DbgQueryTypes(u32 *count, u32 **list) {
    static u32 categories[8] = {1, 2, 3, 4, 5, 6, 7, 15};
    *count = 8;
    *list = categories;
    return DBG_TYPES_OK;
}

u16 DbgQueryTypeRepresentations(u32 category, u32 *count, u32 **list) {
    static u32 reps[4];
    static const u32 table[16][5] = {
        {0}, {3, 5, 2, 1}, {2, 8, 1}, {2, 2, 1}, {2, 9, 10}, {3, 6, 9, 10}, {3, 11, 9, 10}, {4, 6, 11, 9, 10},
        {0}, {0}, {0}, {0}, {0}, {0}, {0}, {4, 12, 13, 14, 15}};
    *count = 0;
    *list = reps;
    if (category >= 16 || table[category][0] == 0) return DBG_REPS_FAILED;
    *count = table[category][0];
    for (u32 i = 0; i < *count; ++i) reps[i] = table[category][i + 1];
    return DBG_REPS_OK;
}

u16 DbgSetDefaultRep(u32 category, u32 rep) {
    u32 count = 0, *list = nullptr;
    if (DbgQueryTypeRepresentations(category, &count, &list) != DBG_REPS_OK) return DBG_DEFAULT_REP_FAILED;
    bool allowed = false;
    for (u32 i = 0; i < count; ++i) allowed = allowed || list[i] == rep;
    if (!allowed) return DBG_DEFAULT_REP_FAILED;
    ses.CRT_TypeDefaults[category] = static_cast<u16>(rep);
    if (category == CAT_CLASS_OPTIONS) {
        ses.DebugNoBase = rep == REP_HIDE_BASES || rep == REP_HIDE_BOTH;
        ses.DebugNoClass = rep == REP_HIDE_CLASS_MEMBERS || rep == REP_HIDE_BOTH;
    }
    return DBG_DEFAULT_REP_OK;
}

}  // namespace cppeval
