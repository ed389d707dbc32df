// Class and enumeration descriptions for the front end's imports, and the
// mangled types of size_t and ptrdiff_t.
#include <cstdlib>
#include <string>

#include "cxint.hpp"

namespace cppeval {

namespace {

EnumInfo enum_info;

// Adds the node for one base-class entry at the head of the list; false on
// a failure that ends the description.
bool add_base(ClassInfo *info, ScopeRecord *scope, const u8 *base) {
    u32 ctx = start_context();
    TI bti = rdti(base + 6);
    TI end;
    const u8 *be = get_typenode(&end, ctx, bti);
    const char *bname = class_entry_name(be);
    if (!bname) { trace("E9---------\n"); return false; }
    auto *node = Recycled<BaseNode>::take();
    if (!node) { trace("E8---------\n"); return false; }
    node->next = info->bases;
    info->bases = node;
    // The base's own entry (the walk did not move) is the chain's first.
    node->scope = BuildUpClassScopeChain(bti, end == bti ? be : nullptr);
    // The base's import asks for the name just read.
    keep_class_name(node->scope, bti, bname);
    if (base[1] & 0x01) {
        node->isVirtual = 1;
        char *vt = nullptr;
        if (start_mangled_type(bti, 0, &vt, ctx)) return false;
        std::string vbp = std::string("__vbp") + vt;
        free_block(vt);
        SymbolItem *member = symFindVar(vbp.c_str(), scope);
        SymInfo *mi = member ? symInfo(member) : nullptr;
        if (!mi) { trace("E10---------\n"); return false; }
        node->offset = mi->offset;
    } else {
        node->offset = rd32(base + 14);
    }
    return true;
}

// Takes one member of the class's list into the description: its entry m
// (null: the host's status st), a base class added; false on a failure that
// ends the description.
bool add_member(ClassInfo *info, ScopeRecord *scope, const u8 *m, u16 st) {
    if (!m) {
        cx.rc = st ? st : RC_INTERNAL;
        trace("rc=%d  type=%d  E7----------\n", static_cast<int>(cx.rc), 0);
        return false;
    }
    return m[0] != K_BASE || add_base(info, scope, m);
}

}  // namespace

void (*on_class_info_freed)(const ClassInfo *info);

void free_class_info(ClassInfo *info) {
    if (!info) return;
    if (on_class_info_freed) on_class_info_freed(info);
    while (info->bases) {
        BaseNode *n = info->bases;
        info->bases = n->next;
        Recycled<BaseNode>::give(n);
    }
    Recycled<ClassInfo>::give(info);
}

ClassInfo *typeClassInfo(ScopeRecord *scope) {
    trace("typeClassInfo\n");
    if (cx.rc) return nullptr;
    if (!scope) { cx.rc = RC_INTERNAL; return nullptr; }
    vtrace("scope %8.8lx \n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(scope)));
    if (scope->classInfo) return static_cast<ClassInfo *>(scope->classInfo);
    u32 ctx = start_context();
    TI resolved;
    u32 before = cx.rc;
    const u8 *e = get_typenode(&resolved, ctx, ti_of(scope->CTI));
    cx.rc = before;
    if (!e) { trace("E3----------\n"); return nullptr; }
    if (e[0] != K_CLASS && e[0] != K_STRUCT) { trace("E4----------\n"); return nullptr; }
    auto *info = Recycled<ClassInfo>::take();
    if (!info) { trace("E5----------\n"); return nullptr; }
    // The entry is the resolved type's own: its size needs no second fetch.
    info->size = entry_size(ctx, e);
    TI list_ti;
    if (e[0] == K_STRUCT) {
        // A structure record lists its members' types and names only: it has
        // no base classes.
        info->flags = CLASS_IS_STRUCT;
        scope->classInfo = info;
        return info;
    } else {
        info->flags = CLASS_IS_CLASS | ((e[1] & 0x02) ? CLASS_IS_OBJECT_MODEL : 0);
        list_ti = rdti(e + 15);
        // An empty class keeps its size: described with size 0 the front
        // end would take it for a class declared and never defined.
        if (list_ti.t == 0 && list_ti.i == 0 && info->size == 1) {
            trace("empty class -------\n");
            scope->classInfo = info;
            return info;
        }
    }
    const u8 *list = type_entry(ctx, list_ti);
    if (!list || list[0] != K_LIST || list[1] != 3) {
        trace("E6----------\n");
        free_class_info(info);
        return nullptr;
    }
    // The walk is kept for the lookups of the class's members that follow,
    // when they look in the same context.
    const u8 *first = rdptr(list + 2);
    Member_Walk walk(ctx, first, ti_of(scope->CTI), ctx == scope->context);
    bool described = true;
    if (walk.kept()) {
        for (const Member_Slot &s : walk)
            if (!(described = add_member(info, scope, s.entry, s.status))) break;
    } else {
        u32 n = 0;
        for (const u8 *node = first; node && n < LIST_LIMIT && described; node = list_next(node, 8), ++n) {
            u16 st = 0;
            const u8 *m = type_entry(ctx, rdti(node), &st);
            described = add_member(info, scope, m, st);
        }
    }
    if (!described) {
        free_class_info(info);
        return nullptr;
    }
    scope->classInfo = info;
    return info;
}

EnumInfo *typeEnumInfo(SymbolItem *item) {
    trace("typeEnumInfo    ");
    if (cx.rc) return nullptr;
    if (!item) { cx.rc = RC_INTERNAL; return nullptr; }
    u32 ctx = item->scope ? item->scope->context : start_context();
    TI resolved;
    const u8 *e = get_typenode(&resolved, ctx, ti_of(item->TI));
    if (!e || e[0] != K_ENUM) return nullptr;
    enum_info.length = static_cast<u16>(gettypesize(0, ctx, rdti(e + 1)));
    bool non_negative = e[25] && e[30];
    enum_info.flags = static_cast<u8>((non_negative ? 0 : 0x01) | 0x02);
    vtrace("length %d  signed %d  defined %d    ", enum_info.length, enum_info.flags & 1, 1);
    return &enum_info;
}

const char *typePtrdiffT() { return "Si"; }
const char *typeSizeT() { return "Ui"; }

}  // namespace cppeval
