// Scope records: the host's contexts as the front end sees them (file,
// block, member-function block and class scopes), made on demand and kept in
// one chain per expression.
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

namespace {

const char *yn(int v) { return v ? "  Y\n" : "  N\n"; }

// Follows class-definition links from a class index to the class entry.
const u8 *class_through_defs(TI *ti, bool *moved) {
    *moved = false;
    // Each pass replaces *ti with the index the link holds at offset 10, the field
    // build_class_chain reads as the enclosing class, so a nested class ends at its outermost
    // class. On success *ti is the index of the returned entry. The bound ends a chain of links
    // that loops.
    for (u32 step = 0; step < WALK_LIMIT; ++step) {
        const u8 *e = type_entry(start_context(), *ti);
        if (!e) return nullptr;
        if (e[0] == K_CLASS) return e;
        if (e[0] != K_CLASSDEF) return nullptr;
        *ti = rdti(e + 10);
        *moved = true;
    }
    return nullptr;
}

// Whether a member function's procedure symbol names a static member
// function; -1 when the entries do not tell.
int member_function_is_static(const u8 *sym) {
    u32 ctx = start_context();
    TI ftype = rdti(sym + 21);
    const u8 *f = type_entry(ctx, ftype);
    if (!f) return -1;
    // This kind of entry carries the static bit itself. A K_FUNC15 entry does not, so the code
    // below looks for the function in its class's member list.
    if (f[0] == K_MEMFUNC) return f[1] & 0x01;
    if (f[0] != K_FUNC15) return -1;
    const u8 *c = type_entry(ctx, rdti(sym + 13));
    if (c && c[0] == K_CLASSDEF) c = type_entry(ctx, rdti(c + 2));
    if (!c || c[0] != K_CLASS) return -1;
    const u8 *list = type_entry(ctx, rdti(c + 15));
    // A class without a usable list answers 0 (not static), as does a list without a match; -1 is
    // kept for entries that cannot be read or are of the wrong kind.
    if (!list || list[0] != K_LIST || list[1] != 3) return 0;
    const char *pname = host_name(sym + 1);
    u32 n = 0;
    for (const u8 *node = rdptr(list + 2); node && n < LIST_LIMIT; node = rdptr(node + 8), ++n) {
        const u8 *m = type_entry(ctx, rdti(node));
        // Both type and name must agree: overloads share a name and differ in type, and unrelated
        // functions can share a type.
        if (!m || m[0] != K_MEMFUNC || !(rdti(m + 7) == ftype)) continue;
        const char *mname = host_name(m + 27);
        if (pname && mname && std::strcmp(pname, mname) == 0) return m[1] & 0x01;
    }
    return 0;
}

// Makes up to two records: one for the context the class was found in (the shared file record when
// that context is of kind 1), and a class record contained in it. The class record takes its
// identity from CTI, as both may carry the same context.
ScopeRecord *member_function_container(ScopeRecord *scope) {
    const u8 *sym = nullptr;
    if (DbgExprGetBlockSymbol(scope->context, &sym) || !sym) {
        cx.rc = RC_INTERNAL;
        trace("err 1---------\n");
        return nullptr;
    }
    TI own = rdti(sym + 13), cls = own;
    bool moved = false;
    if (!class_through_defs(&cls, &moved)) {
        cx.rc = RC_INTERNAL;
        trace("err 2---------\n");
        return nullptr;
    }
    u32 where = 0;
    u16 kind = 0;
    // A failure here returns null and leaves cx.rc as it was, unlike the two failures above.
    if (DbgExprSearchForClass(scope->context, cls, &where) || DbgExprGetContextType(where, &kind)) {
        trace("err 3---------\n");
        return nullptr;
    }
    ScopeRecord *holder = kind == 1 ? scopeFilescope() : new_scope(where);
    if (!holder) return nullptr;
    // From here the chain owns the holder, so the early return below does not lose it:
    // FreeScopeChain frees it.
    if (kind != 1) AddScopeToChain(holder);
    ScopeRecord *rec = new_scope(where);
    if (!rec) return nullptr;
    rec->CTI = to_ti(cls);
    rec->contain = holder;
    AddScopeToChain(rec);
    // For a nested class the record just made is the outermost class's. BuildUpClassScopeChain
    // then starts from the function's own class index and finds that record on the chain when it
    // needs the enclosing class.
    return moved ? BuildUpClassScopeChain(own) : rec;
}

// A record whose block symbol is a member function's procedure is that
// member function's block; false when its type cannot be read.
bool mark_member_function(ScopeRecord *rec, const u8 *sym) {
    if (sym[0] != ST_MEMBER_FUNCTION) return true;
    int st = member_function_is_static(sym);
    if (st < 0) return false;
    // memberFunc makes scopeContainer look for the class rather than the enclosing block; Static
    // tells block_container whether there is a "this" to look up.
    rec->memberFunc = 1;
    rec->Static = st;
    return true;
}

// Asks the host for the enclosing context and stores the answer in scope->contain, so
// scopeContainer comes here again for the same scope only if that stayed null.
ScopeRecord *block_container(ScopeRecord *scope) {
    u32 outer = 0, is_file = 0;
    if (DbgExprGetContainingContextInfo(scope->context, &outer, &is_file)) {
        cx.rc = RC_INTERNAL;
        trace("err 4---------\n");
        return nullptr;
    }
    if (is_file) return scope->contain = scopeFilescope();
    ScopeRecord *rec = new_scope(outer);
    if (!rec) return nullptr;
    const u8 *sym = nullptr;
    if (DbgExprGetBlockSymbol(outer, &sym) || !sym) {
        // The record is not on the chain yet, so each failure up to that point has to give it back
        // here.
        Recycled<ScopeRecord>::give(rec);
        cx.rc = RC_INTERNAL;
        trace("err 5---------\n");
        return nullptr;
    }
    if (!mark_member_function(rec, sym)) {
        Recycled<ScopeRecord>::give(rec);
        cx.rc = RC_INTERNAL;
        trace("err 6-------\n");
        return nullptr;
    }
    scope->contain = rec;
    AddScopeToChain(rec);
    // A static member function has no "this", so only the others get the lookup.
    if (rec->memberFunc && !rec->Static) {
        // The flag is off during the lookup because the item found is linked by hand below, at the
        // head of rec->vars, where free_scope_record later frees it. Afterwards it is set to 1,
        // whatever it was before.
        cx.AddSymbolHandleToChain = 0;
        // "this" is a parameter of the member function's own block.
        SymbolItem *self = symFindVar("this", rec);
        cx.AddSymbolHandleToChain = 1;
        if (self) {
            self->chain = static_cast<SymbolItem *>(rec->vars);
            rec->vars = self;
        }
    }
    return rec;
}

}  // namespace

// A failure is ignored on purpose of the return type: when the symbol is missing or its type
// cannot be read, the record just stays unmarked and scopeContainer treats it as a plain block.
void mark_start_scope(ScopeRecord *start) {
    const u8 *sym = nullptr;
    if (DbgExprGetBlockSymbol(start->context, &sym) == 0 && sym) mark_member_function(start, sym);
}

// The new record belongs to the caller until it is passed to AddScopeToChain or given back to
// Recycled. On failure cx.rc is set, so callers only return null.
ScopeRecord *new_scope(u32 ctx) {
    auto *s = Recycled<ScopeRecord>::take();
    if (!s) {
        cx.rc = RC_INTERNAL;
        return nullptr;
    }
    s->context = ctx;
    return s;
}

// Puts the record at the head, so searches meet the newest first. A record may be added only once:
// adding the head again would make it its own successor.
void AddScopeToChain(ScopeRecord *scope) {
    scope->next = cx.scope_base;
    cx.scope_base = scope;
    TI c = ti_of(scope->CTI);
    trace("scope %8.8lx contain %8.8lx CTI.T %5.5u CTI.I %5.5u Static %1.1u context %8.8lx\n",
          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(scope)),
          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(scope->contain)), c.t, c.i,
          static_cast<unsigned>(scope->Static), static_cast<unsigned long>(scope->context));
}

// Frees what the record owns before the record itself. The contain pointer is left alone, as it
// refers to another record that the chain frees in its turn.
void free_scope_record(ScopeRecord *s) {
    FreeSymbolChain(static_cast<SymbolItem *>(s->vars));
    FreeSymbolChain(static_cast<SymbolItem *>(s->types));
    free_block(s->className);
    free_class_info(static_cast<ClassInfo *>(s->classInfo));
    Recycled<ScopeRecord>::give(s);
}

void FreeScopeChain() {
    trace("Freeing SCOPE Chain\n");
    forget_member_walks();
    while (cx.scope_base) {
        ScopeRecord *s = cx.scope_base;
        // The head moves on first, as next cannot be read once the record has been given back.
        cx.scope_base = s->next;
        free_scope_record(s);
    }
    trace("Done Freeing SCOPE Chain\n");
}

ScopeRecord *scopeFilescope() {
    if (cx.scope_filescope_valid && cx.scope_filescope) return cx.scope_filescope;
    trace("scopeFilescope  1st call\n");
    u32 ctx = cx.pContext_Info;
    u16 kind = 0;
    if (DbgExprGetContextType(ctx, &kind)) return nullptr;
    // The kind is read once, for the starting context. If that is 1, no step is taken and the
    // record is made for that context; otherwise only is_file ends the walk, and the step bound
    // stops contexts that enclose each other.
    for (u32 step = 0; kind != 1; ++step) {
        u32 outer = 0, is_file = 0;
        if (step > 10000 || DbgExprGetContainingContextInfo(ctx, &outer, &is_file)) return nullptr;
        ctx = outer;
        if (is_file) break;
    }
    ScopeRecord *s = new_scope(ctx);
    if (!s) return nullptr;
    cx.scope_filescope = s;
    cx.scope_filescope_valid = 1;
    AddScopeToChain(s);
    return s;
}

// Once cx.rc is set this answers null without asking the host.
ScopeRecord *scopeContainer(ScopeRecord *scope) {
    if (cx.rc || !scope) return nullptr;
    if (scope->contain) return scope->contain;
    ScopeRecord *c = scope->memberFunc ? member_function_container(scope) : block_container(scope);
    trace("container for scope %8.8lx is %8.8lx\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(scope)),
          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(c)));
    return c;
}

// A 0 means either "no" or "could not tell"; cx.rc separates them. A null scope sets cx.rc, so the
// predicates asked after it answer 0 too.
static int predicate(ScopeRecord *scope, const char *name, int (*test)(ScopeRecord *)) {
    if (cx.rc) { trace("%s E1\n", name); return 0; }
    if (!scope) { cx.rc = RC_INTERNAL; trace("%s E2\n", name); return 0; }
    int v = test(scope);
    trace("%s%s", name, yn(v));
    return v;
}

int scopeIsFile(ScopeRecord *scope) {
    // Compares the record, not its context: a class record can carry the file's context and still
    // is not the file scope.
    return predicate(scope, "scopeIsFile", [](ScopeRecord *s) { return s == cx.scope_filescope ? 1 : 0; });
}

int scopeIsBlock(ScopeRecord *scope) {
    return predicate(scope, "scopeIsBlock",
                     [](ScopeRecord *s) { return ti_of(s->CTI).t == 0 && s != cx.scope_filescope ? 1 : 0; });
}

int scopeIsClass(ScopeRecord *scope) {
    return predicate(scope, "scopeIsClass", [](ScopeRecord *s) { return ti_of(s->CTI).t != 0 ? 1 : 0; });
}

int scopeIsMemberFunc(ScopeRecord *scope) {
    return predicate(scope, "scopeIsMemberFunc", [](ScopeRecord *s) { return s->Static == 0 ? 1 : 0; });
}

// The name sits at offset 23 or 35 depending on the entry's kind. The result points into the
// host's data, so whoever keeps it makes a copy.
const char *class_entry_name(const u8 *e) {
    return !e ? nullptr : e[0] == K_CLASS ? host_name(e + 23) : e[0] == K_STRUCT ? host_name(e + 35) : nullptr;
}

// Fills the name early from an entry the caller has already read. If the copy fails, className
// stays null and scopeClassName tries again.
void keep_class_name(ScopeRecord *scope, TI cls, const char *name) {
    if (scope && name && !scope->className && ti_of(scope->CTI) == cls) scope->className = make_asciiz_string(name);
}

const char *scopeClassName(ScopeRecord *scope) {
    if (cx.rc) return nullptr;
    if (!scope) { cx.rc = RC_INTERNAL; return nullptr; }
    if (scope->className) return scope->className;
    TI cls = ti_of(scope->CTI);
    if (cls.t == 0) return nullptr;
    TI end;
    const char *n = class_entry_name(get_typenode(&end, start_context(), cls));
    if (!n) return nullptr;
    // The copy belongs to the record and is freed with it in free_scope_record.
    scope->className = make_asciiz_string(n);
    if (!scope->className) cx.rc = RC_INTERNAL;
    return scope->className;
}

ScopeRecord *scopeClass(SymbolItem *item) {
    if (cx.rc) return nullptr;
    if (!item) { cx.rc = RC_INTERNAL; return nullptr; }
    return item->scope;
}

ScopeRecord *SearchForClassScopeByType(TI cls) {
    for (ScopeRecord *s = cx.scope_base; s; s = s->next)
        if (ti_of(s->CTI) == cls) return s;
    return nullptr;
}

ScopeRecord *ClassIsGlobal(const char *name, TI cls) {
    SymbolItem *it = SymbolIsGlobal(name, cls);
    return it ? it->scope : nullptr;
}

// known: the entry of cls in the starting context, when the caller has it.
static ScopeRecord *build_class_chain(TI cls, u32 depth, const u8 *known = nullptr) {
    // The depth counts links followed through the recursion, so definitions that refer back to
    // each other end in an error.
    if (depth > WALK_LIMIT) { cx.rc = RC_INTERNAL; return nullptr; }
    u16 st = 0;
    const u8 *e = known ? known : type_entry(start_context(), cls, &st);
    // A host that reports success but gives no entry leaves st at 0, and RC_INTERNAL stands in for
    // it.
    if (!e) { cx.rc = st ? st : RC_INTERNAL; trace("err1\n"); return nullptr; }
    if (e[0] == K_CLASS) {
        if (ScopeRecord *s = SearchForClassScopeByType(cls)) return s;
        const char *n = host_name(e + 23);
        if (!n) { cx.rc = RC_INTERNAL; trace("err2\n"); return nullptr; }
        if (ScopeRecord *s = ClassIsGlobal(n, cls)) return s;
        SymbolItem *it = SearchForTypeByIndex(n, cls, cx.scope_start);
        return it ? it->scope : nullptr;
    }
    if (e[0] == K_CLASSDEF) {
        // Offset 2 names the class itself and offset 10 the class around it. Records are kept
        // under the class's own index, so the search uses that one.
        TI defined = rdti(e + 2);
        if (ScopeRecord *s = SearchForClassScopeByType(defined)) return s;
        ScopeRecord *outer = build_class_chain(rdti(e + 10), depth + 1);
        // An enclosing class that was merely not found becomes an error here, as the nested name
        // can only be looked up inside its scope.
        if (!outer || cx.rc) { if (!cx.rc) cx.rc = RC_INTERNAL; trace("err3\n"); return nullptr; }
        const u8 *d = type_entry(start_context(), defined, &st);
        if (!d || d[0] != K_CLASS) { cx.rc = st ? st : RC_INTERNAL; trace("err4\n"); return nullptr; }
        const char *n = host_name(d + 23);
        if (!n) { cx.rc = RC_INTERNAL; trace("err5\n"); return nullptr; }
        SymbolItem *it = symFindType(n, outer);
        return it ? it->scope : nullptr;
    }
    if (e[0] == K_TYPEDEF) return build_class_chain(rdti(e + 1), depth + 1);
    cx.rc = RC_INTERNAL;
    trace("err6\n");
    return nullptr;
}

ScopeRecord *BuildUpClassScopeChain(TI cls, const u8 *known) {
    trace("BuildUpClassScopeChain*******\n");
    ScopeRecord *s = build_class_chain(cls, 0, known);
    trace("completed*************\n");
    return s;
}

}  // namespace cppeval
