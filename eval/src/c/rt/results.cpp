// Value-tree queries over the result records, the full-name builders, and the
// category and representation tables offered to the host.
#include <cstdio>
#include <cstdlib>

#include "ceval.hpp"

namespace cev {

namespace {

struct Category {
    // How many entries of reps are in use; the rest are zero.
    u32 count;
    u32 reps[4];
};

// Indexed by category number. Entry 0 is empty and means "no category". As DbgQueryResultType
// assigns them, 1 is for characters, 2 for reals, 3 for integers and enumerations, 4 for pointers,
// 5 for pointers to characters, 6 for arrays and 7 for character arrays.
const Category kCategories[8] = {
    {0, {}}, {3, {5, 2, 1}}, {2, {8, 1}}, {2, {2, 1}}, {2, {9, 10}}, {3, {6, 9, 10}}, {3, {11, 9, 10}},
    {4, {6, 11, 9, 10}},
};

// Display kind of each representation in the result-type pairs.
u16 kind_of_rep(u32 rep) {
    // Turns a representation number into the shape the host should draw. For category 7, the list
    // 6, 11, 9, 10 becomes value, array, pointer, pointer.
    switch (rep) {
    case 9: case 10: return DBG_SHOW_POINTER;
    case 11: return DBG_SHOW_ARRAY;
    default: return DBG_SHOW_VALUE;
    }
}

char *g_type_name = nullptr;   // in held_type_name, or null
Held_Text held_type_name;
// The texts from here to g_full_paren are handed to the host but stay owned here: the function
// that returned one frees it on its next call.
char *g_member_name = nullptr;
char *g_full_struct = nullptr;
char *g_full_array = nullptr;
char *g_full_deref = nullptr;
char *g_full_paren = nullptr;
// Shared by successive calls of DbgQueryResultType, so the host must copy the pairs it wants to
// keep. The longest category fills four of the eight places.
u16 g_kinds[8];
u16 g_reps[8];
u32 g_types_list[17];
u32 g_rep_list[4];

// Takes ownership of text, which must come from malloc or be null. Calling it with null at the
// start of a query makes a later failure leave null, not a pointer to freed text.
void replace(char **buf, char *text) {
    std::free(*buf);
    *buf = text;
}

bool is_char_code(TI t) { return t.prim() && (t.index == 0x80 || t.index == 0x84); }

}  // namespace

// Makes the result's context current for the type and memory lookups that follow, so queries call
// it before they touch a type. The context is read from the first four bytes, which means each
// result record passed here must begin with it. Non-zero is failure, also for a null result.
u16 set_query_context(const void *result) {
    if (!result) return 1;
    pContext_Info = rd32(result);
    return DbgExprGetContextLocationType(pContext_Info, &ModuleType) ? 1 : 0;
}

// Computes where a node lies in the debuggee. The plain answer is the result's address plus the
// node's offset, which already includes the offsets of its parents. Below a node marked
// object_model, the class offset has to be asked from the host instead.
u16 node_address(const EvalResultInfo *r, const TreeNodeInfo *node, u32 *addr, u16 fail_code) {
    *addr = r->address + node->offset;
    int guard = 0;
    // The search starts at the parent, so a node's own mark does not affect its address. The guard
    // ends the walk if the parent chain should loop.
    for (const TreeNodeInfo *a = node->parent; a && guard < 65536; a = a->parent, ++guard) {
        if (!a->object_model) continue;
        TI cls = ti_of(a->type);
        u32 off = 0;
        // The failure code is the caller's choice. *addr already holds the plain address at this
        // point, so it may be used only after a zero return.
        if (DbgExprZubCalcClassOffset_v2(pContext_Info, r->object, &cls, &off) != 0) return fail_code;
        *addr = r->object + off + node->offset;
        // The nearest marked ancestor decides. With the object at 0x2000, a class offset of 8 and
        // a node offset of 4, the address is 0x200C.
        break;
    }
    return RC_OK;
}

}  // namespace cev

using namespace cev;

extern "C" {

__attribute__((visibility("default"))) u16 DbgBuildRootNodeInfo(const TypeResultInfo *r, TreeNodeInfo **node) {
    if (!node) return DBG_ROOT_FAILED;
    *node = nullptr;
    if (!r) return DBG_ROOT_FAILED;
    // The node comes from kept_tree_nodes and is the host's to hand back through
    // DbgFreeTreeNodeInfo. Type and levels are set here; other fields stay as take delivers them.
    TreeNodeInfo *n = kept_tree_nodes.take();
    if (!n) return DBG_ROOT_FAILED;
    n->type = r->type;
    n->levels = r->levels;
    *node = n;
    return DBG_ROOT_OK;
}

// Child nodes keep a bare pointer to their parent, and node_address follows it, so a parent should
// be freed after its children.
__attribute__((visibility("default"))) u16 DbgFreeTreeNodeInfo(TreeNodeInfo *node) {
    kept_tree_nodes.give(node);
    return 0;
}

// Lists the ways a node can be shown, as parallel arrays of kinds and representations, and says
// which is the default. A type either gets a category, whose list is expanded near the end, or a
// single fixed pair.
__attribute__((visibility("default"))) u16 DbgQueryResultType(const TypeResultInfo *r, const TreeNodeInfo *node,
                                                               u16 *count, u16 **kinds, u16 **reps, u16 *current,
                                                               char **type_name) {
    if (!r || !node || !count || !kinds || !reps || !current || !type_name) return DBG_RESULT_TYPE_FAILED;
    if (set_query_context(r)) return DBG_RESULT_TYPE_FAILED;
    TI t = ti_of(node->type);
    std::string name;
    g_type_name = TypeNameText(t, name) ? held_type_name.hold(name.data(), name.size()) : nullptr;
    // A cat of 0 means that no category applies and that the branch has written its own pair.
    u32 n = 0, cat = 0;
    auto pair = [&](u16 k, u16 rep) {
        g_kinds[n] = k;
        g_reps[n] = rep;
        ++n;
    };
    if (r->display == 3) {
        pair(DBG_SHOW_VALUE, 6);
    } else if (node->levels) {
        // One level on a character type is a pointer to text; more levels, or another type, make a
        // plain pointer.
        cat = node->levels == 1 && is_char_code(t) ? 5 : 4;
    } else {
        TI rt;
        const u8 *rec = GetTypeNode(t, &rt);
        if (!rt.prim()) {
            if (!rec) return DBG_RESULT_TYPE_FAILED;
            switch (rec[0]) {
            case K_ARRAY: {
                // The element type is resolved before the test, so that a named type for a
                // character is recognised too.
                TI et = GetDataType(rdti(rec + 21));
                cat = is_char_code(et) ? 7 : 6;
                break;
            }
            case K_BITSTRING: case K_ENUM: cat = 3; break;
            case K_CHARSTRING: pair(DBG_SHOW_VALUE, 6); break;
            case K_POINTER: cat = is_char_code(GetDataType(rdti(rec + 5))) ? 5 : 4; break;
            case K_STRUCT: pair(DBG_SHOW_STRUCT, 0); break;
            default: return DBG_RESULT_TYPE_FAILED;
            }
        } else {
            u32 c = rt.index;
            if (is_ptr_code(c)) cat = base_code(c) == 0x80 || base_code(c) == 0x84 ? 5 : 4;
            else if (c == 0x50 || c == 0x80 || c == 0x84) cat = 1;
            else if (c == 0x51) pair(DBG_SHOW_VALUE, 6);
            else if (c == 0x81 || c == 0x82 || c == 0x85 || c == 0x86 || c == 0x98 || c == 0x99 || c == 0x9A) cat = 3;
            else if (c == 0x88 || c == 0x89 || c == 0x8A) cat = 2;
            else return DBG_RESULT_TYPE_FAILED;
        }
    }
    // The pairs of a category come in the order its representation list has,
    // so an index means the same representation in both lists.
    for (u32 i = 0; cat && i < kCategories[cat].count; ++i) pair(kind_of_rep(kCategories[cat].reps[i]),
                                                                static_cast<u16>(kCategories[cat].reps[i]));
    *count = static_cast<u16>(n);
    *kinds = n ? g_kinds : nullptr;
    *reps = n ? g_reps : nullptr;
    *current = 0;
    // The default is reported as an index into the pairs, not as a representation. With category
    // 3, whose list is 2, 1, a default of 1 gives index 1.
    if (cat) {
        u32 i = 0;
        while (i < n && g_reps[i] != CRT_TypeDefaults[cat]) ++i;
        *current = static_cast<u16>(i);
    }
    *type_name = g_type_name;
    return DBG_RESULT_TYPE_OK;
}

// Besides counting the members, this marks the node when its class uses the object model.
// node_address depends on that mark, so it must be set before the addresses of the members are
// asked for.
__attribute__((visibility("default"))) u16 DbgQueryStructInfo(const void *r, TreeNodeInfo *node, u32 *count) {
    if (!r || !node || !count || set_query_context(r)) return DBG_STRUCT_INFO_FAILED;
    TI rt;
    const u8 *rec = GetTypeNode(ti_of(node->type), &rt);
    if (!rec || rt.prim() || rec[0] != K_STRUCT) return DBG_STRUCT_INFO_FAILED;
    *count = rd16(rec + 13);
    if (is_object_class(rec)) node->object_model = 1;
    return DBG_STRUCT_INFO_OK;
}

__attribute__((visibility("default"))) u16 DbgQueryArrayInfo(const void *r, const TreeNodeInfo *node, u32 *count,
                                                              u32 *lower) {
    if (!r || !node || !count || !lower || set_query_context(r)) return DBG_ARRAY_INFO_FAILED;
    TI rt;
    const u8 *rec = GetTypeNode(ti_of(node->type), &rt);
    if (!rec || rt.prim() || rec[0] != K_ARRAY) return DBG_ARRAY_INFO_FAILED;
    // The record holds the array's size in bytes, so the count is a division, and an element of
    // size zero must be refused first. 40 bytes of 4-byte elements give 10.
    u32 esize = GetTypeSize(rdti(rec + 21));
    if (!esize) return DBG_ARRAY_INFO_FAILED;
    *count = rd32(rec + 5) / esize;
    *lower = 0;
    return DBG_ARRAY_INFO_OK;
}

// Builds the node for member n, counted from 1.
__attribute__((visibility("default"))) u16 DbgQueryStructElementInfo(const void *r, TreeNodeInfo *parent, u32 n,
                                                                      TreeNodeInfo **node, char **name) {
    if (!r || !parent || !node || !name || n == 0) return DBG_STRUCT_ELEMENT_FAILED;
    *node = nullptr;
    *name = nullptr;
    replace(&g_member_name, nullptr);
    if (set_query_context(r)) return DBG_STRUCT_ELEMENT_FAILED;
    TI rt;
    const u8 *rec = GetTypeNode(ti_of(parent->type), &rt);
    if (!rec || rt.prim() || rec[0] != K_STRUCT) return DBG_STRUCT_ELEMENT_FAILED;
    const u8 *types, *names;
    if (struct_lists(rec, &types, &names)) return DBG_STRUCT_ELEMENT_FAILED;
    // Types and names are two lists that run in parallel and must be stepped together; n = 3 takes
    // two steps. If either one ends early, its pointer turns null and the query fails below.
    for (u32 i = 1; i < n && types && names; ++i) {
        types = list_next3(types);
        names = list_next1(names);
    }
    if (!types || !names) return DBG_STRUCT_ELEMENT_FAILED;
    TreeNodeInfo *c = kept_tree_nodes.take();
    if (!c) return DBG_STRUCT_ELEMENT_FAILED;
    // A member without a name is still returned, with a null name.
    if (rdname(names)) {
        g_member_name = dup_text(rdname(names));
        if (!g_member_name) {
            // The node has not reached the host yet, so it has to be given back here or it would
            // be lost.
            kept_tree_nodes.give(c);
            return DBG_STRUCT_ELEMENT_FAILED;
        }
    }
    c->parent = parent;
    c->type = to_ti(GetDataType(rdti(types)));
    // Offsets add up from the root: a member at 4 inside a parent at 8 gets 12.
    c->offset = rd32(names + 4) + parent->offset;
    *node = c;
    *name = g_member_name;
    return DBG_STRUCT_ELEMENT_OK;
}

__attribute__((visibility("default"))) u16 DbgQueryArrayElementInfo(const void *r, TreeNodeInfo *parent, u32 n,
                                                                     TreeNodeInfo **node) {
    if (!r || !parent || !node || n == 0) return DBG_ARRAY_ELEMENT_FAILED;
    *node = nullptr;
    if (set_query_context(r)) return DBG_ARRAY_ELEMENT_FAILED;
    TI rt;
    const u8 *rec = GetTypeNode(ti_of(parent->type), &rt);
    if (!rec || rt.prim() || rec[0] != K_ARRAY) return DBG_ARRAY_ELEMENT_FAILED;
    TI et = rdti(rec + 21);
    u32 esize = GetTypeSize(et);
    if (!esize) return DBG_ARRAY_ELEMENT_FAILED;
    TreeNodeInfo *c = kept_tree_nodes.take();
    if (!c) return DBG_ARRAY_ELEMENT_FAILED;
    c->parent = parent;
    c->type = to_ti(GetDataType(et));
    // n counts from 1, so element 3 of 4-byte elements in a parent at offset 8 lies at 16.
    c->offset = (n - 1) * esize + parent->offset;
    *node = c;
    return DBG_ARRAY_ELEMENT_OK;
}

__attribute__((visibility("default"))) char *DbgStructElementFullName(u32, u32, const char *parent,
                                                                      const char *member) {
    replace(&g_full_struct, nullptr);
    if (!parent || !member) return nullptr;
    // The extra two bytes are the dot and the terminator.
    size_t n = std::strlen(parent) + std::strlen(member) + 2;
    g_full_struct = static_cast<char *>(std::malloc(n));
    if (g_full_struct) std::snprintf(g_full_struct, n, "%s.%s", parent, member);
    return g_full_struct;
}

__attribute__((visibility("default"))) char *DbgArrayElementFullName(u32, u32, const char *parent, u32 n) {
    replace(&g_full_array, nullptr);
    if (!parent) return nullptr;
    size_t len = std::strlen(parent) + 15;
    g_full_array = static_cast<char *>(std::malloc(len));
    // The host counts elements from 1 and the source text from 0, so n = 3 is written as [2]. The
    // 15 spare bytes hold the brackets, the number and the terminator.
    if (g_full_array) std::snprintf(g_full_array, len, "%s[%ld]", parent, static_cast<long>(n) - 1);
    return g_full_array;
}

__attribute__((visibility("default"))) char *DbgDerefPointerFullName(u32, u32, const char *text) {
    replace(&g_full_deref, nullptr);
    if (!text) return nullptr;
    size_t len = std::strlen(text) + 4;
    g_full_deref = static_cast<char *>(std::malloc(len));
    if (g_full_deref) std::snprintf(g_full_deref, len, "*%s", text);
    return g_full_deref;
}

// Parentheses let a suffix apply to the whole text: *p becomes (*p), and a member added to that
// reads (*p).m, where *p.m would bind the other way.
__attribute__((visibility("default"))) char *DbgMakeUnambiguousFullName(const char *text) {
    replace(&g_full_paren, nullptr);
    if (!text) return nullptr;
    size_t len = std::strlen(text) + 4;
    g_full_paren = static_cast<char *>(std::malloc(len));
    if (g_full_paren) std::snprintf(g_full_paren, len, "(%s)", text);
    return g_full_paren;
}

__attribute__((visibility("default"))) u16 DbgClassBaseClassFullName() { return 0; }

// The return code is the same on each path; an address of 0 is what tells the host that there is
// none. With a null argument nothing is written at all.
__attribute__((visibility("default"))) u16 DbgCalcStackItemAddress(u32, const EvalResultInfo *r,
                                                                    const TreeNodeInfo *node, u32 *address,
                                                                    _TYPE_INDEX *type) {
    if (!r || !node || !address || !type) return DBG_STACK_ITEM_OK;
    *type = node->type;
    *address = 0;
    // Only a result in debuggee memory has a debuggee address; the node's is
    // found as formatting and update find it.
    if (r->kind == LOC_MEMORY && set_query_context(r) == 0) {
        u32 a = 0;
        if (node_address(r, node, &a, 1) == 0) *address = a;
    }
    return DBG_STACK_ITEM_OK;
}

__attribute__((visibility("default"))) u16 DbgQueryTypes(u32 *count, u32 **list) {
    // The list has a fixed length of 17, of which the first seven entries are the categories 1 to
    // 7 and the others are 0.
    for (u32 i = 0; i < 17; ++i) g_types_list[i] = i < 7 ? i + 1 : 0;
    if (count) *count = 17;
    if (list) *list = g_types_list;
    return DBG_TYPES_OK;
}

__attribute__((visibility("default"))) u16 DbgQueryTypeRepresentations(u32 category, u32 *count, u32 **list) {
    // Both outputs are cleared first, so a refused category leaves an empty list behind.
    if (count) *count = 0;
    if (list) *list = nullptr;
    if (category < 1 || category > 7) return DBG_REPS_FAILED;
    const Category &c = kCategories[category];
    // The host is given a copy, because its pointer is writable and the table is shared with the
    // other queries. The next call overwrites it.
    std::memcpy(g_rep_list, c.reps, sizeof g_rep_list);
    if (count) *count = c.count;
    if (list) *list = g_rep_list;
    return DBG_REPS_OK;
}

// Accepts a representation only if the category lists it. DbgQueryResultType relies on this when
// it searches the list for the default.
__attribute__((visibility("default"))) u16 DbgSetDefaultRep(u32 category, u32 rep) {
    if (category < 1 || category > 7) return DBG_DEFAULT_REP_FAILED;
    const Category &c = kCategories[category];
    for (u32 i = 0; i < c.count; ++i) {
        if (c.reps[i] == rep) {
            CRT_TypeDefaults[category] = static_cast<u16>(rep);
            return DBG_DEFAULT_REP_OK;
        }
    }
    return DBG_DEFAULT_REP_FAILED;
}

}  // extern "C"
