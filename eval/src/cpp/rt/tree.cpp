// The result tree: the root of a result, the representations a node offers,
// and the children of structures, arrays and classes.
#include <cstdlib>
#include <unordered_set>

#include "cxint.hpp"

namespace cppeval {

namespace {

// One entry of a class node's base-class or data-member list.
struct ClassListEntry {
    TI entry;            // base-class entry, or the data member's entry
    TI cls;              // the base class
    u32 vbp_offset;      // offset of the pointer to a virtual base, 0 when none
    ClassListEntry *next;
};

// Shared by all calls: DbgQueryResultType hands out pointers to these arrays, so the next query
// overwrites what an earlier caller still holds.
u16 kinds_list[4], reps_list[4];
std::unordered_set<TreeNodeInfo *> live_roots;  // roots the host has not freed
// Each buffer belongs to one kind of name query. The name returned stays valid only until the next
// query of that kind, which frees it.
char *struct_name_buf, *member_name_buf, *base_name_buf;

// Counts the pairs while add writes them into the shared arrays, so only one set can exist at a
// time. category is the index into ses.CRT_TypeDefaults by which the default representation is
// found; 0 means no default is looked up.
struct Pairs {
    u16 n = 0;
    u32 category = 0;
    void add(u16 rep, u16 kind) {
        if (n < 4) reps_list[n] = rep, kinds_list[n] = kind, ++n;
    }
};

bool is_char_code(u32 code) { return code == P_CHAR || code == P_UCHAR || (code == P_WCHAR && ses.DbcsCp); }

// The order of the calls is the order the host sees, and the reported current representation is an
// index into it. A pointer to characters gets its extra pair first.
void pointer_pairs(Pairs &p, bool to_char) {
    p.category = to_char ? 5 : 4;
    if (to_char) p.add(6, 0);
    p.add(9, 1);
    p.add(10, 1);
}

void array_pairs(Pairs &p, bool of_char) {
    p.category = 6;
    p.add(11, 3);
    if (of_char) {
        p.category = 7;
        p.add(6, 0);
    }
    p.add(9, 1);
    p.add(10, 1);
}

bool primitive_pairs(Pairs &p, u32 code) {
    // Pointer codes are caught before the switch, whose cases name plain types. Removing the mode
    // bits leaves the type pointed to.
    if (code >= 0x80 && (code & P_MODE)) {
        u32 target = code & ~P_MODE;
        pointer_pairs(p, target == P_CHAR || target == P_UCHAR);
        return true;
    }
    switch (code) {
    case P_CHAR: case P_UCHAR: case P_WCHAR:
        p.category = 1; p.add(5, 0); p.add(2, 0); p.add(1, 0); return true;
    case P_SHORT: case P_LONG: case P_USHORT: case P_ULONG: case 0x98: case 0x99: case 0x9A:
        p.category = 3; p.add(2, 0); p.add(1, 0); return true;
    case P_FLOAT: case P_DOUBLE: case P_LDOUBLE:
        p.category = 2; p.add(8, 0); p.add(1, 0); return true;
    default: return false;
    }
}

bool char_type(u32 ctx, TI t) {
    TI r = get_datatype(ctx, t);
    return r.prim() && is_char_code(r.i);
}

// Pairs by the type entry of ti; false when the type is not displayable.
bool type_pairs(Pairs &p, u32 ctx, TI ti, u32 depth) {
    // step bounds the links followed at this level and depth the references nested in one another,
    // so type records that refer back to themselves end as not displayable.
    for (u32 step = 0; step < WALK_LIMIT && depth < WALK_LIMIT; ++step) {
        if (ti.prim()) return primitive_pairs(p, ti.i);
        const u8 *e = type_entry(ctx, ti);
        if (!e || e[0] == K_TYPEDEF || e[0] == K_CLASSDEF) {
            TI r = get_datatype(ctx, ti);
            // A type that resolves to itself or to nothing leads no further; going on would only
            // repeat the same step.
            if (r == ti || (r.t == 0 && r.i == 0)) return false;
            ti = r;
            continue;
        }
        switch (e[0]) {
        case K_ARRAY: array_pairs(p, char_type(ctx, rdti(e + 21))); return true;
        case K_BITS: case K_ENUM: p.category = 3; p.add(2, 0); p.add(1, 0); return true;
        case K_CHARS: p.add(6, 0); return true;
        case K_CLASS: p.add(0, 4); return true;
        case K_STRUCT: p.add(0, 2); return true;
        case K_POINTER: pointer_pairs(p, char_type(ctx, rdti(e + 5))); return true;
        case K_REF: {
            // A reference offers the pairs of its target. inner starts again at index 0 of the
            // shared arrays, which works because p is still empty here. The category is cleared,
            // so no default is looked up, and a target that cannot be displayed still succeeds,
            // with no pairs.
            Pairs inner;
            if (type_pairs(inner, ctx, rdti(e + 1), depth + 1)) p = inner;
            p.category = 0;
            return true;
        }
        default: return false;
        }
    }
    return false;
}

// With a parent the node is appended as its last child, so children stay in the order they were
// asked for. Without one it stands alone and only its holder can reach it.
TreeNodeInfo *new_node(TreeNodeInfo *parent, u8 kind, TI type) {
    auto *n = Recycled<TreeNodeInfo>::take();
    if (!n) return nullptr;
    n->kind = kind;
    n->type = to_ti(type);
    if (parent) {
        n->parent = parent;
        n->prev_sibling = parent->last_child;
        if (parent->last_child) parent->last_child->next_sibling = n;
        else parent->first_child = n;
        parent->last_child = n;
    }
    return n;
}

void free_list(void *head) {
    for (auto *e = static_cast<ClassListEntry *>(head); e;) {
        ClassListEntry *next = e->next;
        free_block(e);
        e = next;
    }
}

u32 count_list(void *head) {
    u32 n = 0;
    for (auto *e = static_cast<ClassListEntry *>(head); e; e = e->next) ++n;
    return n;
}

// Counts from 1, as the host does. Both 0 and a number past the end give null.
ClassListEntry *nth(void *head, u32 n) {
    auto *e = static_cast<ClassListEntry *>(head);
    for (u32 i = 1; e && i < n; ++i) e = e->next;
    return n ? e : nullptr;
}

// Entries go to the end, so that the numbers nth takes follow the order of the type's member list.
bool append(void **head, TI entry, TI cls) {
    auto *e = static_cast<ClassListEntry *>(zalloc(sizeof(ClassListEntry)));
    if (!e) return false;
    e->entry = entry;
    e->cls = cls;
    auto **at = reinterpret_cast<ClassListEntry **>(head);
    while (*at) at = &(*at)->next;
    *at = e;
    return true;
}

// The old text is freed before the new one is copied, so text must not point into the buffer. A
// null text just empties it.
char *replace_text(char **buf, const char *text) {
    free_block(*buf);
    *buf = text ? make_asciiz_string(text) : nullptr;
    return *buf;
}

}  // namespace

bool live_root(TreeNodeInfo *root) { return root && live_roots.count(root); }

u16 DbgBuildRootNodeInfo(EvalResultInfo *r, TreeNodeInfo **root) {
    trace("DbgBuildRootNodeInfo\n");
    forget_member_walks();
    if (!r || !root) return DBG_ROOT_FAILED;
    TreeNodeInfo *n = new_node(nullptr, 5, item_ti(r));
    *root = n;
    if (!n) return DBG_ROOT_FAILED;
    n->levels = static_cast<u8>(r->levels);
    if (r->array && r->mangled && !(n->array_text = make_asciiz_string(r->mangled))) return DBG_ROOT_FAILED;
    // The root is recorded in the result and in live_roots only when it is complete, so live_root
    // does not answer for one whose array text could not be copied.
    r->tree_root = n;
    live_roots.insert(n);
    trace("DbgBuildRootNodeInfo OKAY\n");
    return DBG_ROOT_OK;
}

u16 DbgQueryResultType(EvalResultInfo *r, TreeNodeInfo *node, u16 *count, u16 **kinds, u16 **reps, u16 *current,
                       char **type_name) {
    if (!r || !node) return DBG_RESULT_TYPE_FAILED;
    u32 ctx = result_context(r);
    TI nt = ti_of(node->type);
    // The type lookups below may set cx.rc. It is cleared for them and put back on each way out,
    // so a query leaves the evaluation's own error state as it was.
    u32 saved = cx.rc;
    cx.rc = 0;
    char *name = nullptr;
    if (gettypename(nt, &name, ctx)) {
        cx.rc = saved;
        return DBG_RESULT_TYPE_FAILED;
    }
    Pairs p;
    bool ok = true;
    // The order of the cases matters: what the result or node says about itself comes before its
    // type entry. An array kept as text has its element type in node->type, so the type alone
    // would show it as a single element.
    if (r->string_literal) {
        p.add(6, 0);
    } else if (node->array_text) {
        TI rt = item_ti(r);
        array_pairs(p, rt.prim() && is_char_code(rt.i));
    } else if (node->virtual_base) {
        p.add(0, 4);
    } else if (node->levels && !(r->mangled && r->mangled[0] == 'A')) {
        pointer_pairs(p, nt.prim() && (nt.i == P_CHAR || nt.i == P_UCHAR));
    } else {
        const u8 *e = nt.prim() ? nullptr : type_entry(ctx, nt);
        // A reference is shown under its target's type name. If that name cannot be had, the
        // reference's own name is kept.
        if (e && e[0] == K_REF) {
            char *target = nullptr;
            if (gettypename(rdti(e + 1), &target, ctx) == 0) {
                free_block(name);
                name = target;
            }
        }
        ok = type_pairs(p, ctx, nt, 0);
    }
    cx.rc = saved;
    if (!ok) {
        free_block(name);
        return DBG_RESULT_TYPE_FAILED;
    }
    // The caller takes over the name when it asks for it; otherwise it is freed here.
    if (type_name) *type_name = name;
    else free_block(name);
    *count = p.n;
    *kinds = p.n ? kinds_list : nullptr;
    *reps = p.n ? reps_list : nullptr;
    // Without a category the first pair is current. With one it is the pair equal to the user's
    // default, or p.n, one past the last, when the default is not offered. A pointer to characters
    // offers 6, 9 and 10: default 9 gives 1, default 2 gives 3.
    u16 cur = 0;
    if (p.category) {
        cur = p.n;
        for (u16 i = 0; i < p.n; ++i)
            if (reps_list[i] == ses.CRT_TypeDefaults[p.category]) { cur = i; break; }
    }
    *current = cur;
    return DBG_RESULT_TYPE_OK;
}

u16 DbgQueryStructInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 *count) {
    trace("DbgQueryStructInfo\n");
    if (!r || !node) return DBG_STRUCT_INFO_FAILED;
    const u8 *e = type_entry(result_context(r), ti_of(node->type));
    if (!e || e[0] != K_STRUCT) return DBG_STRUCT_INFO_FAILED;
    *count = rd16(e + 13);
    trace("DbgQueryStructInfo OKAY\n");
    return DBG_STRUCT_INFO_OK;
}

u16 DbgQueryStructElementInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 n, TreeNodeInfo **child, char **name) {
    replace_text(&struct_name_buf, nullptr);
    if (!r || !node || n == 0) return DBG_STRUCT_ELEMENT_FAILED;
    u32 ctx = result_context(r);
    const u8 *e = type_entry(ctx, ti_of(node->type));
    if (!e || e[0] != K_STRUCT) return DBG_STRUCT_ELEMENT_FAILED;
    const u8 *types = type_entry(ctx, rdti(e + 19)), *names = type_entry(ctx, rdti(e + 27));
    if (!types || types[0] != K_LIST || types[1] != 3 || !names || names[0] != K_LIST || names[1] != 1)
        return DBG_STRUCT_ELEMENT_FAILED;
    const u8 *tn = rdptr(types + 2), *nn = rdptr(names + 2);
    // n counts from 1, so n - 1 steps lead to the element in both lists; a list that ends sooner
    // fails the test below.
    for (u32 i = 1; i < n && tn && nn; ++i) tn = list_next(tn, 8), nn = list_next(nn, 9);
    if (!tn || !nn) return DBG_STRUCT_ELEMENT_FAILED;
    // Unlike array elements and class members, the child gets no parent, so the structure node
    // does not list it among its children.
    TreeNodeInfo *c = new_node(nullptr, 0, structure_member_type(ctx, rdti(tn)));
    if (!c) return DBG_STRUCT_ELEMENT_FAILED;
    // With no parent to add up from, the offset includes that of the structure: a member at 4 in a
    // structure at 8 gets 12.
    c->offset = rd32(nn + 4) + node->offset;
    *child = c;
    *name = replace_text(&struct_name_buf, host_name(nn));
    return DBG_STRUCT_ELEMENT_OK;
}

// Multiplies the dimensions at the front of a mangled array type: "A3_A4_i" gives 3, then 12, and
// stops at "i". Text that does not start with 'A', or null, counts as one element, which lets the
// caller multiply by the element size in either case.
u32 ArrayElementCount(const char *text) {
    u32 count = 1;
    for (u32 step = 0; text && *text == 'A' && step < WALK_LIMIT; ++step) {
        count *= static_cast<u32>(std::strtoul(text + 1, nullptr, 10));
        const char *us = std::strchr(text, '_');
        if (!us) break;
        text = us + 1;
    }
    return count;
}

u16 DbgQueryArrayInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 *count, u32 *lower) {
    trace("DbgQueryArrayInfo\n");
    if (!r || !node) return DBG_ARRAY_INFO_FAILED;
    node->kind = 0;
    u32 n = 0;
    if (node->array_text) {
        if (node->array_text[0] != 'A') return DBG_ARRAY_INFO_FAILED;
        // Only the first dimension counts here: "A3_A4_i" has 3 elements, each of them an array of
        // 4.
        n = static_cast<u32>(std::strtoul(node->array_text + 1, nullptr, 10));
    } else {
        u32 ctx = result_context(r);
        const u8 *e = type_entry(ctx, ti_of(node->type));
        if (!e || e[0] != K_ARRAY) return DBG_ARRAY_INFO_FAILED;
        u32 esize = gettypesize(0, ctx, rdti(e + 21));
        if (esize == 0) return DBG_ARRAY_INFO_FAILED;
        // The type entry holds the array's size in bytes, so 40 bytes of 4-byte elements give 10.
        n = rd32(e + 5) / esize;
    }
    if (n == 0) return DBG_ARRAY_INFO_FAILED;
    *count = n;
    if (lower) *lower = 0;
    trace("DbgQueryArrayInfo OKAY\n");
    return DBG_ARRAY_INFO_OK;
}

u16 DbgQueryArrayElementInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 n, TreeNodeInfo **child) {
    trace("DbgQueryArrayElementInfo\n");
    if (!r || !node || n == 0) return DBG_ARRAY_ELEMENT_FAILED;
    u32 ctx = result_context(r);
    TI et;
    u32 esize = 0;
    char *text = nullptr;
    if (node->array_text) {
        if (node->array_text[0] != 'A') return DBG_ARRAY_ELEMENT_FAILED;
        const char *us = std::strchr(node->array_text, '_');
        if (!us) return DBG_ARRAY_ELEMENT_FAILED;
        et = ti_of(node->type);
        // One step covers all the inner dimensions. For "A3_A4_i" with 4-byte elements the rest
        // "A4_i" gives 4 * 4 = 16, so element 2 lies at offset 16.
        esize = ArrayElementCount(us + 1) * gettypesize(0, ctx, et);
        if (esize == 0) return DBG_ARRAY_ELEMENT_FAILED;
        // The child carries the rest of the text only while a dimension is left; without array
        // text it is a plain element of the node's type.
        if (us[1] == 'A' && !(text = make_asciiz_string(us + 1))) return DBG_ARRAY_ELEMENT_FAILED;
    } else {
        const u8 *e = type_entry(ctx, ti_of(node->type));
        if (!e || e[0] != K_ARRAY) return DBG_ARRAY_ELEMENT_FAILED;
        et = rdti(e + 21);
        esize = gettypesize(0, ctx, et);
        if (esize == 0) return DBG_ARRAY_ELEMENT_FAILED;
    }
    TreeNodeInfo *c = new_node(node, 4, et);
    // The text has no owner until it is stored in the child, so it is freed here by hand.
    if (!c) { free_block(text); return DBG_ARRAY_ELEMENT_FAILED; }
    c->array_text = text;
    c->number = n;
    c->offset = esize * (n - 1);
    *child = c;
    return DBG_ARRAY_ELEMENT_OK;
}

// The first successful call builds the node's base and member lists, and later calls only count
// them. DbgQueryClassBaseClassInfo and DbgQueryClassDataMemInfo number into these lists, so they
// find nothing until this has run.
u16 DbgQueryClassInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 *members, u32 *bases, u32 *ctx_out,
                      _TYPE_INDEX *cls) {
    trace("DbgQueryClassInfo");
    if (!r || !node) { trace("\n"); return STATUS_CLASS_INFO_FAILED; }
    vtrace("--%d", static_cast<int>(ti_of(node->type).i));
    trace("\n");
    *members = *bases = 0;
    u32 ctx = result_context(r);
    if (ctx_out) *ctx_out = ctx;
    if (cls) *cls = node->type;
    if (node->base_list || node->member_list) {
        *members = count_list(node->member_list);
        *bases = count_list(node->base_list);
        vtrace("# Base %d  # Members %d  ", static_cast<int>(*bases), static_cast<int>(*members));
        trace("DbgQueryClassInfo OKAY\n");
        return STATUS_CLASS_INFO_OK;
    }
    TI t = ti_of(node->type);
    const u8 *e = type_entry(ctx, t);
    // A reference is answered as the class it refers to, and the node remembers that it was
    // reached that way.
    if (e && e[0] == K_REF) {
        t = rdti(e + 1);
        e = type_entry(ctx, t);
        node->through_reference = 1;
    }
    // A class named through its definition or a typedef (a nested class's
    // member) is that class, as the node's result type says.
    if (e && (e[0] == K_CLASSDEF || e[0] == K_TYPEDEF)) e = get_typenode_only(ctx, t);
    if (!e || e[0] != K_CLASS) return STATUS_CLASS_INFO_FAILED;
    if (e[1] & 0x02) node->om_class = 1;
    const u8 *list = type_entry(ctx, rdti(e + 15));
    if (!list || list[0] != K_LIST || list[1] != 3) return STATUS_CLASS_INFO_FAILED;
    void *vbps = nullptr;
    bool failed = false;
    u32 n = 0;
    for (const u8 *item = rdptr(list + 2); item && n < LIST_LIMIT && !failed; item = list_next(item, 8), ++n) {
        TI mti = rdti(item);
        const u8 *m = type_entry(ctx, mti);
        if (!m) continue;
        if (m[0] == K_BASE) {
            if (!ses.DebugNoBase) failed = !append(&node->base_list, mti, rdti(m + 6));
        } else if (m[0] == K_MEMBER && (m[1] & 0x04)) {
            // A member with flag 0x04 is a pointer to a virtual base. It is not shown as a member
            // but noted in a temporary list, with the class pointed to in entry and the pointer's
            // offset carried in cls.t.
            const u8 *p = type_entry(ctx, rdti(m + 6));
            if (!p || p[0] != K_POINTER) { failed = true; break; }
            failed = !append(&vbps, rdti(p + 5), TI{rd32(m + 14), 0});
        } else if (m[0] == K_MEMBER && !(m[1] & 0x22)) {
            TI mt = rdti(m + 6);
            const u8 *te = mt.prim() ? nullptr : get_typenode_only(ctx, mt);
            if (ses.DebugNoClass && te && te[0] == K_CLASS) continue;
            failed = !append(&node->member_list, mti, TI{});
        }
    }
    u32 virt = 0;
    // Each base is matched by class index with the pointers noted above: if a pointer to the
    // base's class lies at offset 4, the base's vbp_offset becomes 4. This waits until the whole
    // list is read, so the order of bases and pointers in it does not matter.
    for (auto *b = static_cast<ClassListEntry *>(node->base_list); b && !failed; b = b->next)
        for (auto *v = static_cast<ClassListEntry *>(vbps); v; v = v->next)
            if (v->entry == b->cls) { b->vbp_offset = v->cls.t; ++virt; break; }
    free_list(vbps);
    if (failed) {
        free_list(node->base_list);
        free_list(node->member_list);
        // With both lists null again, the next call starts afresh and freeing the node does not
        // free them twice.
        node->base_list = node->member_list = nullptr;
        return STATUS_CLASS_INFO_FAILED;
    }
    *members = count_list(node->member_list);
    *bases = count_list(node->base_list);
    vtrace("# Base %d  # are Virt %d   # Members %d  ", static_cast<int>(*bases), static_cast<int>(virt),
           static_cast<int>(*members));
    trace("DbgQueryClassInfo OKAY\n");
    return STATUS_CLASS_INFO_OK;
}

u16 DbgQueryClassBaseClassInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 n, TreeNodeInfo **child, char **name,
                               u32 *is_virtual) {
    trace("DbgQueryClassBaseClassInfo");
    trace("\n");
    if (!r || !node) return STATUS_BASE_CLASS_FAILED;
    ClassListEntry *b = nth(node->base_list, n);
    u32 ctx = result_context(r);
    const u8 *e = b ? type_entry(ctx, b->entry) : nullptr;
    if (!e) return STATUS_BASE_CLASS_FAILED;
    const u8 *ce = get_typenode_only(ctx, b->cls);
    const char *bn = ce && ce[0] == K_CLASS ? host_name(ce + 23) : nullptr;
    // The name is copied before the node is made, so a failure here leaves no child hanging on the
    // parent. A base without a readable class entry gets an empty name.
    if (!replace_text(&base_name_buf, bn ? bn : "")) return STATUS_BASE_CLASS_FAILED;
    TreeNodeInfo *c = new_node(node, 2, b->cls);
    if (!c) return STATUS_BASE_CLASS_FAILED;
    // Flag 0x02 is tested first and wins over 0x01. A virtual base has no fixed offset, so number
    // carries the offset of the pointer that leads to it; only a plain base takes its offset from
    // the entry.
    if (e[1] & 0x02) {
        c->om_base = c->om_class = 1;
    } else if (e[1] & 0x01) {
        c->virtual_base = 1;
        c->number = b->vbp_offset;
    } else {
        c->offset = rd32(e + 14);
    }
    if (is_virtual) *is_virtual = e[1] & 0x01;
    *child = c;
    *name = base_name_buf;
    trace("DbgQueryClassBaseClassInfo Okay\n");
    return STATUS_BASE_CLASS_OK;
}

u16 DbgQueryClassDataMemInfo(EvalResultInfo *r, TreeNodeInfo *node, u32 n, TreeNodeInfo **child, char **name) {
    replace_text(&member_name_buf, nullptr);
    if (!r || !node) return STATUS_DATA_MEMBER_FAILED;
    ClassListEntry *m = nth(node->member_list, n);
    const u8 *e = m ? type_entry(result_context(r), m->entry) : nullptr;
    if (!e || e[0] != K_MEMBER) return STATUS_DATA_MEMBER_FAILED;
    TreeNodeInfo *c = new_node(node, 3, rdti(e + 6));
    if (!c) return STATUS_DATA_MEMBER_FAILED;
    // A static member is identified by its entry alone, as it has no offset within the object.
    // Other members keep both their entry and their offset.
    if (e[1] & 0x01) {
        c->static_member = to_ti(m->entry);
    } else {
        c->member = to_ti(m->entry);
        c->offset = rd32(e + 14);
    }
    *child = c;
    *name = replace_text(&member_name_buf, host_name(e + 23));
    return STATUS_DATA_MEMBER_OK;
}

// Only this node and what it owns are freed. Its children stay allocated, and each needs its own
// call.
void DbgFreeTreeNodeInfo(TreeNodeInfo *node) {
    trace("DbgFreeTreeNodeInfo\n");
    if (!node) return;
    live_roots.erase(node);
    free_list(node->base_list);
    free_list(node->member_list);
    free_block(node->array_text);
    // The parent's ends and the neighbours' links are mended before the node is given back, so its
    // siblings can be freed in any order.
    if (TreeNodeInfo *p = node->parent) {
        if (p->first_child == node) p->first_child = node->next_sibling;
        if (p->last_child == node) p->last_child = node->prev_sibling;
    }
    if (node->prev_sibling) node->prev_sibling->next_sibling = node->next_sibling;
    if (node->next_sibling) node->next_sibling->prev_sibling = node->prev_sibling;
    for (TreeNodeInfo *c = node->first_child; c;) {
        TreeNodeInfo *next = c->next_sibling;
        // The children lose their links to the parent and to each other, so freeing one later does
        // not touch this node. The next child is read first, as the link to it is cut here.
        c->parent = nullptr;
        c->prev_sibling = c->next_sibling = nullptr;
        c = next;
    }
    Recycled<TreeNodeInfo>::give(node);
    trace("DbgFreeTreeNodeInfo Done\n");
}

}  // namespace cppeval
