// Name lookup: what is declared under a name in one scope, and on a miss
// what the debuggee knows there, declared for the rest of the expression.
// Class scopes search their bases and record how a member was inherited.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/driver.hpp"
#include "../base/febridge.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"

namespace {

ScopeRecord* dbg(PgmObject* s)
{
    if (!s)
        return nonLocalFileScope;
    if (s->IsBlockObject())
        return static_cast<CompoundStatement*>(s)->debugScope;
    if (s->IsClassObject())
        return s->TheClass()->debugScope;
    return nullptr;
}

void checkName(NameTableEntry* name)
{
    FE_ASSERT(name != nullptr);
    FE_ASSERT(name->length > 0);
}

ScopeChain* exact(ScopeChain* head, PgmObject* scope)
{
    for (ScopeChain* l = head; l; l = l->nameNext)
        if (l->declScope == scope)
            return l;
    return nullptr;
}

// The first base path that declares the name supplies the link; a later
// path is a conflict unless it comes through the same virtual base.
struct BaseHit {
    ScopeChain* first = nullptr;
    ClassType* vb = nullptr;
    ClassType* witness = nullptr;
    int32_t offset = 0;
};

template <class Find>
BaseHit searchBases(ClassType* cls, NameTableEntry* name, bool withOffsets, Find find)
{
    BaseHit hit;
    for (BaseClass* b = cls->bases; b; b = b->next) {
        ScopeChain* found = find(name, b->base);
        if (!found)
            continue;
        if (!hit.first) {
            hit.first = found;
            if (b->IsVirtual()) {
                hit.vb = b->base;
                hit.offset = found->MemberOffset();
            } else if (found->usage == V_VIRTUAL_INHERITED) {
                hit.vb = found->VirtualBase();
                hit.offset = found->MemberOffset();
            } else if (withOffsets) {
                FE_ASSERT(b->varName != nullptr);
                hit.offset = b->varName->Offset() + found->MemberOffset();
            }
            continue;
        }
        if (b->IsVirtual()) {
            if (b->base != hit.vb) {
                hit.witness = b->base;
                break;
            }
        } else if (found->usage == V_VIRTUAL_INHERITED) {
            if (found->VirtualBase() != hit.vb) {
                hit.witness = found->VirtualBase();
                break;
            }
        } else {
            hit.witness = b->base;
            break;
        }
    }
    return hit;
}

VarChain* varMiss(NameTableEntry* name, PgmObject* s)
{
    ScopeRecord* rec = dbg(s);
    if (!rec)
        return nullptr;
    bool inClass = s && s->IsClassObject();
    if (StackItem* item = symFindVar(name->text, rec)) {
        SymInfo* info = inClass ? symInfo(item) : nullptr;
        FE_ASSERT(!inClass || info != nullptr);
        // A bit field of the debuggee's class is a bit-field member, so that
        // its address and size are refused as the language refuses them.
        bool bits = info && (info->flags & 2) && info->bitWidth;
        MemberName* m = bits ? new BitfieldName(name, s) : new MemberName(name, s);
        m->debugItem = item;
        m->kind |= SK_Set;
        VarChain* link = nullptr;
        try {
            m->type = DemangleType(symType(item), s);
            if (info) {
                if (info->flags & 1)
                    m->storageToken = ST_Static;
                m->Offset(info->offset);
                if (bits) {
                    m->bitWidth = info->bitWidth;
                    m->bitOffset = info->bitOffset;
                }
            }
        } catch (...) {
            delete m;
            throw;
        }
        link = AddVar(m, nullptr, s, 0, V_LOCAL);
        if (inClass)
            link->MemberOffset(m->Offset());
        return link;
    }
    if (!inClass)
        return nullptr;
    BaseHit hit = searchBases(s->TheClass(), name, true, FindVar);
    if (!hit.first)
        return nullptr;
    VarChain* link = AddVar(static_cast<VarChain*>(hit.first)->var, nullptr, s, 0,
                            hit.vb ? V_VIRTUAL_INHERITED : V_INHERITED);
    link->AmbigBase(hit.witness);
    if (hit.vb)
        link->VirtualBase(hit.vb);
    link->MemberOffset(hit.offset);
    return link;
}

TypeChain* typeMiss(NameTableEntry* name, PgmObject* s)
{
    ScopeRecord* rec = dbg(s);
    if (!rec)
        return nullptr;
    bool inClass = s && s->IsClassObject();
    if (StackItem* item = symFindType(name->text, rec)) {
        Type* t = DemangleType(symType(item), s);
        bool own = (t->IsClassType() && static_cast<ClassType*>(t)->name == name) ||
                   (t->IsEnumType() && static_cast<EnumType*>(t)->name == name);
        if (own) {
            // The import declares the type where the debuggee declares it;
            // when the engine answered a type of an enclosing scope, that
            // declaration is the answer.
            ScopeChain* tc = exact(name->typeChain, s);
            for (ScopeChain* l = name->typeChain; !tc && l; l = l->nameNext)
                if (static_cast<TypeChain*>(l)->tname->type == t && l->usage < 2)
                    tc = l;
            FE_ASSERT(tc != nullptr);
            return static_cast<TypeChain*>(tc);
        }
        TypeName* tn = new TypeName(name, s);
        tn->kind |= SK_TypedefAlias;
        tn->debugItem = item;
        tn->type = t;
        return AddType(tn, s, 0, V_LOCAL);
    }
    if (!inClass)
        return nullptr;
    BaseHit hit = searchBases(s->TheClass(), name, false, FindType);
    if (!hit.first)
        return nullptr;
    TypeChain* link = AddType(static_cast<TypeChain*>(hit.first)->tname, s, 0,
                              hit.vb ? V_VIRTUAL_INHERITED : V_INHERITED);
    link->AmbigBase(hit.witness);
    if (hit.vb)
        link->VirtualBase(hit.vb);
    return link;
}

} // namespace

VarChain* FindVar(NameTableEntry* name, PgmObject* scope)
{
    checkName(name);
    if (ScopeChain* l = exact(name->varChain, scope))
        return static_cast<VarChain*>(l);
    return varMiss(name, scope);
}

TypeChain* FindType(NameTableEntry* name, PgmObject* scope)
{
    checkName(name);
    if (ScopeChain* l = exact(name->typeChain, scope))
        return static_cast<TypeChain*>(l);
    return typeMiss(name, scope);
}

ScopeChain* FindName(NameTableEntry* name, PgmObject* scope, uint8_t& isType)
{
    if (VarChain* v = FindVar(name, scope)) {
        isType = 0;
        return v;
    }
    TypeChain* t = FindType(name, scope);
    isType = t ? 1 : 0;
    return t;
}

VarChain* FindAnyVar(NameTableEntry* name, PgmObject* scope)
{
    for (PgmObject* s = scope;; s = s->container) {
        if (VarChain* v = FindVar(name, s))
            return v;
        if (!s)
            return nullptr;
    }
}

TypeChain* FindAnyType(NameTableEntry* name, PgmObject* scope)
{
    for (PgmObject* s = scope;; s = s->container) {
        if (TypeChain* t = FindType(name, s))
            return t;
        if (!s)
            return nullptr;
    }
}

ScopeChain* FindAnyName(NameTableEntry* name, PgmObject* scope, uint8_t& isType)
{
    for (PgmObject* s = scope;; s = s->container) {
        if (ScopeChain* l = FindName(name, s, isType))
            return l;
        if (!s)
            return nullptr;
    }
}

ClassType* ResolveDtorName(NameTableEntry* name, PgmObject* scope, uint8_t exactOnly)
{
    PgmObject* s = scope;
    while (s && !s->IsClassObject())
        s = s->container;
    if (!s)
        return nullptr;
    ClassType* c = s->TheClass();
    if (c->ctorName == name)
        return c;
    TypeChain* t = exactOnly ? FindType(name, scope) : FindAnyType(name, scope);
    if (t && t->TName()->type && t->TName()->type->IsClassType() &&
        static_cast<ClassType*>(t->TName()->type)->ctorName == c->ctorName)
        return c;
    return nullptr;
}

PgmObject* SelectRefscope(Type* qualifier, Symbol* sym, PgmObject* from)
{
    while (from && from->IsBlockObject())
        from = from->container;
    PgmObject* symScope = sym->scope;
    if (qualifier) {
        FE_ASSERT(qualifier->IsClassType());
        ClassType* q = static_cast<ClassType*>(qualifier);
        if (symScope && symScope->IsClassObject() && EqualType(q, symScope->TheClass()) == 18)
            return nullptr;
        return q;
    }
    if (from && from->IsClassObject() && symScope && symScope->IsClassObject() &&
        FindBaseClass(from->TheClass(), symScope->TheClass(), 0, 0, nullptr, nullptr))
        return from;
    return symScope;
}
