// The symbol, scope and type bridge under the names and record shapes the
// front end declares (febridge.hpp), over the engine's own operations. Only
// the shared library links this unit: its definitions replace the front
// end's stand-ins there, while programs that link the units keep theirs.
#include <cstdlib>

#include "base/febridge.hpp"
#include "cxint.hpp"

namespace {

cppeval::ScopeRecord *own(ScopeRecord *s) { return reinterpret_cast<cppeval::ScopeRecord *>(s); }
ScopeRecord *fe(cppeval::ScopeRecord *s) { return reinterpret_cast<ScopeRecord *>(s); }
cppeval::SymbolItem *own(StackItem *s) { return reinterpret_cast<cppeval::SymbolItem *>(s); }
StackItem *fe(cppeval::SymbolItem *s) { return reinterpret_cast<StackItem *>(s); }

// The front end's copy of a class description, made on first use and kept
// in it; copies and their base nodes are taken and given back as the
// engine's own records are.
template <typename T>
using Kept_View = cppeval::Recycled<T>;

void free_view(::ClassInfo *v) {
    while (v->bases) {
        ClassBaseInfo *b = v->bases;
        v->bases = b->next;
        Kept_View<ClassBaseInfo>::give(b);
    }
    Kept_View<::ClassInfo>::give(v);
}

void free_view_of(const cppeval::ClassInfo *gone) {
    if (gone->view) free_view(static_cast<::ClassInfo *>(gone->view));
}

}  // namespace

ScopeRecord *scopeFilescope() { return fe(cppeval::scopeFilescope()); }
int scopeIsFile(ScopeRecord *s) { return cppeval::scopeIsFile(own(s)); }
int scopeIsBlock(ScopeRecord *s) { return cppeval::scopeIsBlock(own(s)); }
int scopeIsClass(ScopeRecord *s) { return cppeval::scopeIsClass(own(s)); }
int scopeIsMemberFunc(ScopeRecord *s) { return cppeval::scopeIsMemberFunc(own(s)); }
ScopeRecord *scopeContainer(ScopeRecord *s) { return fe(cppeval::scopeContainer(own(s))); }
ScopeRecord *scopeClass(StackItem *s) { return fe(cppeval::scopeClass(own(s))); }
char *scopeClassName(ScopeRecord *s, int, int) { return const_cast<char *>(cppeval::scopeClassName(own(s))); }

StackItem *symFindVar(const char *name, ScopeRecord *s) { return fe(cppeval::symFindVar(name, own(s))); }
StackItem *symFindType(const char *name, ScopeRecord *s) { return fe(cppeval::symFindType(name, own(s))); }
char *symName(StackItem *s) { return const_cast<char *>(cppeval::symName(own(s))); }
ScopeRecord *symScope(StackItem *s) { return fe(cppeval::symScope(own(s))); }
char *symType(StackItem *s) { return const_cast<char *>(cppeval::symType(own(s))); }

SymInfo *symInfo(StackItem *s) {
    static_assert(offsetof(SymInfo, offset) == offsetof(cppeval::SymInfo, offset));
    static_assert(offsetof(SymInfo, flags) == offsetof(cppeval::SymInfo, flags));
    static_assert(offsetof(SymInfo, bitOffset) == offsetof(cppeval::SymInfo, bitOffset));
    static_assert(offsetof(SymInfo, bitWidth) == offsetof(cppeval::SymInfo, bitWidth));
    return reinterpret_cast<SymInfo *>(cppeval::symInfo(own(s)));
}

ClassInfo *typeClassInfo(ScopeRecord *s) {
    cppeval::ClassInfo *info = cppeval::typeClassInfo(own(s));
    if (!info) return nullptr;
    if (info->view) return static_cast<::ClassInfo *>(info->view);
    auto *v = Kept_View<::ClassInfo>::take();
    if (!v) return nullptr;
    v->size = info->size;
    v->kind = info->flags;
    ClassBaseInfo **tail = &v->bases;
    for (cppeval::BaseNode *b = info->bases; b; b = b->next) {
        auto *n = Kept_View<ClassBaseInfo>::take();
        if (!n) { free_view(v); return nullptr; }
        n->base = fe(b->scope);
        n->offset = static_cast<int32_t>(b->offset);
        n->isVirtual = static_cast<uint8_t>(b->isVirtual);
        *tail = n;
        tail = &n->next;
    }
    info->view = v;
    cppeval::on_class_info_freed = &free_view_of;
    return v;
}

EnumInfo *typeEnumInfo(StackItem *s) {
    static ::EnumInfo view;
    cppeval::EnumInfo *info = cppeval::typeEnumInfo(own(s));
    if (!info) return nullptr;
    view.length = info->length;
    view.flags = info->flags;
    return &view;
}

int optMbcs() { return cppeval::optMbcs(); }
int optSignedChar() { return cppeval::optSignedChar(); }
int optCompat() { return cppeval::optCompat(); }

void errHandler(char *line, int severity, int column) {
    cppeval::errHandler(line, severity, column);
    std::free(line);
}
const char *typeSizeT() { return cppeval::typeSizeT(); }
const char *typePtrdiffT() { return cppeval::typePtrdiffT(); }
