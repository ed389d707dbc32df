// Scope chains: declaring symbols into the chain of their name and into the
// list of their scope (file, class or block), and taking them out again.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../cxxobj.hpp"
#include "../base/driver.hpp"
#include "../base/options.hpp"
#include "../base/hashtab.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"
#include "../base/xref.hpp"

namespace {

// Declared symbols get a cross-reference record while a compilation is
// cross-referenced without browse output; an expression never is.
bool wantsXref(Symbol* s)
{
    // A symbol that already has a record is passed over, so linking it into further scopes does
    // not make a second one.
    return globStruct.crossReference && !Options.optBrowse && !(s->kind & SK_Generated) &&
           !s->xref;
}

// Overwrites globalNext, so the link must not be on another scope list at the time. The tail must
// be the real last link, which is why code that unlinks from the middle also repairs it.
void append(ScopeChain* link, ScopeChain*& head, ScopeChain*& tail)
{
    link->globalNext = nullptr;
    if (!head) {
        head = link;
    } else {
        FE_ASSERT(tail != nullptr);
        tail->globalNext = link;
    }
    tail = link;
}

// Puts the link at the front, so a walk of the name's chain meets the latest declaration first.
void enterChain(ScopeChain* link, ScopeChain*& head)
{
    link->nameNext = head;
    link->namePrev = nullptr;
    if (head)
        head->namePrev = link;
    head = link;
}

void leaveChain(ScopeChain* link, ScopeChain*& head)
{
    // A link with no predecessor that is not the head is taken to be outside the chain. Because
    // both pointers are cleared on leaving, removing a link twice does nothing the second time.
    if (link->namePrev)
        link->namePrev->nameNext = link->nameNext;
    else if (head == link)
        head = link->nameNext;
    else
        return;   // not in the chain
    if (link->nameNext)
        link->nameNext->namePrev = link->namePrev;
    link->nameNext = link->namePrev = nullptr;
}

// Counts only links in the name's chain, so callers take their own link out first; otherwise it
// would always find itself.
bool referredTo(VarName* v)
{
    for (ScopeChain* l = v->name->varChain; l; l = l->nameNext)
        if (static_cast<VarChain*>(l)->var == v)
            return true;
    return false;
}

bool isFuncType(Type* t)
{
    return t && t->IsFunc();
}

// Records in `link` what an inherited link it replaces hides.
void recordHidden(MemberVarChain* link, MemberVarChain* inherited)
{
    // Each record is a fresh link put on hiddenVirtuals alone. It does not enter the name's chain,
    // so lookup by name does not meet it.
    auto push = [&](VarName* v, uint8_t usage) {
        MemberVarChain* h = new MemberVarChain;
        h->var = v;
        h->declScope = v->scope;
        h->usage = usage;
        h->globalNext = link->hiddenVirtuals;
        link->hiddenVirtuals = h;
    };
    VarName* sym = inherited->var;
    if (isFuncType(sym->type))
        for (VarName* f = sym->FirstVariant(); f; f = f->NextVariant())
            if (f->IsVirtual())
                push(f, inherited->usage);
    if (inherited->hiddenVirtuals) {
        for (ScopeChain* h = inherited->hiddenVirtuals; h; h = h->globalNext)
            push(static_cast<VarChain*>(h)->var, h->usage);
    } else if (!isFuncType(sym->type)) {
        // A link replaced by something other than a function gets no hiddenVirtuals, since
        // recording is done for functions only. The virtual functions behind such a link are
        // therefore dug out of the inherited links it hid.
        for (ScopeChain* h = inherited->hiddenInherited; h; h = h->globalNext)
            for (VarName* f = static_cast<VarChain*>(h)->var->FirstVariant(); f;
                 f = f->NextVariant())
                if (f->IsVirtual())
                    push(f, h->usage);
    }
}

void addVarToScope(VarChain* link, PgmObject* scope, uint8_t replace)
{
    GlobalState& g = globStruct;
    if (!scope) {
        append(link, g.globalVars, g.lastGlobalVar);
        return;
    }
    if (scope->IsClassObject()) {
        ClassType* c = scope->TheClass();
        // Inherited links of the same name leave the class's list before the new one is appended,
        // and move to its hiddenInherited list rather than being freed.
        if (replace) {
            MemberVarChain* own = static_cast<MemberVarChain*>(link);
            ScopeChain* prev = nullptr;
            for (ScopeChain* l = c->varScope; l;) {
                // Saved first because moving the link to hiddenInherited overwrites its
                // globalNext.
                ScopeChain* next = l->globalNext;
                if (l->usage > 1 && static_cast<VarChain*>(l)->var->name == link->var->name) {
                    MemberVarChain* inh = static_cast<MemberVarChain*>(l);
                    if (isFuncType(link->var->type))
                        recordHidden(own, inh);
                    (prev ? prev->globalNext : c->varScope) = next;
                    // If the link removed was the only one, head and tail both become null and the
                    // append below starts a new list.
                    if (c->lastVarScope == l)
                        c->lastVarScope = prev;
                    // Passing 0 keeps the variable, which the base class still declares; just this
                    // class's link leaves the name's chain.
                    RemoveVar(inh, 0);
                    inh->globalNext = own->hiddenInherited;
                    own->hiddenInherited = inh;
                } else {
                    prev = l;
                }
                l = next;
            }
        }
        append(link, c->varScope, c->lastVarScope);
        return;
    }
    FE_ASSERT(scope->IsBlockObject());
    CompoundStatement* b = static_cast<CompoundStatement*>(scope);
    ParameterName* p = link->var->IsParameter() ? static_cast<ParameterName*>(link->var) : nullptr;
    // Numbered parameters are kept in order at the front of the block's list, whatever else it
    // already holds; other variables go to the end.
    if (p && p->number > 0) {
        if (p->number == 1) {
            link->globalNext = b->varScope;
            b->varScope = link;
            if (!b->lastVarScope)
                b->lastVarScope = link;
            return;
        }
        // Walks to the link of the preceding parameter and inserts after it. For number 4 the loop
        // takes two steps, from the first link to the third; for number 2 it takes none. The
        // lower-numbered parameters must already be in place.
        ScopeChain* parm1 = b->varScope;
        for (int i = 2; i < p->number; ++i) {
            FE_ASSERT(parm1 != nullptr);
            FE_ASSERT(parm1->NextInScope() != nullptr);
            parm1 = parm1->globalNext;
        }
        FE_ASSERT(parm1 != nullptr);
        link->globalNext = parm1->globalNext;
        parm1->globalNext = link;
        // Inserting after the last link makes the new one the tail; without this a later append
        // would cut it off.
        if (b->lastVarScope == parm1)
            b->lastVarScope = link;
        return;
    }
    append(link, b->varScope, b->lastVarScope);
}

void addTypeToScope(TypeChain* link, PgmObject* scope, uint8_t replace)
{
    GlobalState& g = globStruct;
    if (!scope) {
        append(link, g.globalTypes, g.lastGlobalType);
        return;
    }
    if (scope->IsClassObject()) {
        ClassType* c = scope->TheClass();
        if (replace) {
            ScopeChain* prev = nullptr;
            for (ScopeChain* l = c->typeScope; l;) {
                ScopeChain* next = l->globalNext;
                if (l->usage > 1 && static_cast<TypeChain*>(l)->tname->name == link->tname->name) {
                    (prev ? prev->globalNext : c->typeScope) = next;
                    if (c->lastTypeScope == l)
                        c->lastTypeScope = prev;
                    // Unlike a variable's, a replaced type link is not kept as hidden. It has to
                    // leave the name's chain before it is deleted, or the chain would point at
                    // freed memory.
                    RemoveType(static_cast<TypeChain*>(l));
                    delete l;
                } else {
                    prev = l;
                }
                l = next;
            }
        }
        append(link, c->typeScope, c->lastTypeScope);
        return;
    }
    FE_ASSERT(scope->IsBlockObject());
    CompoundStatement* b = static_cast<CompoundStatement*>(scope);
    append(link, b->typeScope, b->lastTypeScope);
}

} // namespace

ScopeChain* LastLink(ScopeChain* head)
{
    while (head && head->globalNext)
        head = head->globalNext;
    return head;
}

// With an existing link, the function joins it as another variant and that link is returned;
// scope, replace and usage are then not used. Otherwise a new link enters both the name's chain
// and the scope's list.
VarChain* AddVar(VarName* var, ScopeChain* existing, PgmObject* scope, uint8_t replace,
                 uint8_t usage)
{
    FE_ASSERT(var != nullptr);
    FE_ASSERT(var->name != nullptr);
    if (existing) {
        FE_ASSERT(var->IsFuncName());
        static_cast<FuncName*>(var)->AddVariant(existing);
        return static_cast<VarChain*>(existing);
    }
    bool member = scope && scope->IsClassObject();
    // Inherited links exist in class scopes only; file and block scopes take nothing but V_LOCAL.
    FE_ASSERT(member || usage == V_LOCAL);
    VarChain* link = member ? new MemberVarChain : new VarChain;
    link->var = var;
    link->declScope = scope;
    link->usage = usage;
    enterChain(link, var->name->varChain);
    addVarToScope(link, scope, replace);
    // A function declared inside a block gets no cross-reference record here.
    if (wantsXref(var) && !(var->IsFuncName() && scope && scope->IsBlockObject()))
        var->xref = new XrefInfo(var, nullptr, nullptr);
    return link;
}

TypeChain* AddType(TypeName* tname, PgmObject* scope, uint8_t replace, uint8_t usage)
{
    FE_ASSERT(tname != nullptr);
    FE_ASSERT(tname->name != nullptr);
    bool member = scope && scope->IsClassObject();
    FE_ASSERT(member || usage == V_LOCAL);
    TypeChain* link = member ? new MemberTypeChain : new TypeChain;
    link->tname = tname;
    link->declScope = scope;
    link->usage = usage;
    enterChain(link, tname->name->typeChain);
    addTypeToScope(link, scope, replace);
    if (wantsXref(tname))
        tname->xref = new XrefInfo(nullptr, tname, nullptr);
    return link;
}

// Takes the link out of the name's chain but not out of its scope's list, which is left to the
// caller. Returns null if the variable was deleted, otherwise the variable, still alive.
VarName* RemoveVar(VarChain* link, int destroy)
{
    FE_ASSERT(link != nullptr);
    VarName* v = link->var;
    FE_ASSERT(v != nullptr && v->name != nullptr);
    leaveChain(link, v->name->varChain);
    if (destroy && !v->DoNotDestroy() && !referredTo(v)) {
        delete v;
        link->var = nullptr;
        return nullptr;
    }
    return v;
}

// The type name stays alive and the link stays on its scope's list; the caller deals with both.
void RemoveType(TypeChain* link)
{
    FE_ASSERT(link != nullptr);
    FE_ASSERT(link->TName() != nullptr);
    FE_ASSERT(link->TName()->name != nullptr);
    leaveChain(link, link->tname->name->typeChain);
}

// Deletes a variable once its declaring link has been released and no other link names it, in
// either order. If a base goes first, ownerReleased is set but the derived class's link keeps the
// variable until that is released too; if the derived class goes first, the base's release deletes
// it.
void ReleaseVarLink(VarChain* link)
{
    VarName* v = link->var;
    FE_ASSERT(v != nullptr);
    leaveChain(link, v->name->varChain);
    if (link->usage < 2)
        v->ownerReleased = 1;
    if (v->ownerReleased && !v->DoNotDestroy() && !referredTo(v))
        delete v;
    link->var = nullptr;
}

// Re-enters the name's chain only, so the link must not be in it already; AddVarToScope is the
// counterpart for the scope's list.
void AddVarToSymtab(VarChain* link)
{
    FE_ASSERT(link->var != nullptr);
    enterChain(link, link->var->name->varChain);
}

void AddTypeToSymtab(TypeChain* link)
{
    FE_ASSERT(link->tname != nullptr);
    enterChain(link, link->tname->name->typeChain);
}

void AddVarToScope(VarChain* link, PgmObject* scope)
{
    addVarToScope(link, scope, 0);
}

void AddTypeToScope(TypeChain* link, PgmObject* scope)
{
    addTypeToScope(link, scope, 0);
}

void AddVarToGlobClassMem(VarName* var)
{
    DummyScopeChain* d = new DummyScopeChain;
    d->symbol = var;
    append(d, globStruct.globClassMem, globStruct.lastGlobClassMem);
    // The mark stops RemoveVar and ReleaseVarLink from deleting a variable this list still points
    // to.
    var->DoNotDestroy(true);
}

void AddMemberToOrderedList(MemberType* entry, PgmObject* scope)
{
    FE_ASSERT(scope && scope->IsClassObject());
    // Walking the address of each next pointer lets an empty list and a filled one be handled
    // alike.
    MemberType** at = &scope->TheClass()->orderedMembers;
    while (*at)
        at = &(*at)->next;
    entry->next = nullptr;
    *at = entry;
}

void VarName::SaveMemberInfo(PgmObject* container)
{
    if (!globStruct.generateCode)
        return;
    PgmObject* s = container;
    // Climbs out of nested classes to the enclosing block. A class at file scope ends at null, and
    // its member goes on the file-wide list.
    while (s && s->IsClassObject())
        s = s->container;
    if (!s || Options.bufferInlines) {
        AddVarToGlobClassMem(this);
        return;
    }
    FE_ASSERT(s->IsBlockObject());
    CompoundStatement* b = static_cast<CompoundStatement*>(s);
    if (b->funcBlock)
        b = b->funcBlock;
    DummyScopeChain* d = new DummyScopeChain;
    d->symbol = this;
    // Goes in front, so a block's list runs newest first, while the file-wide list keeps the order
    // of entry.
    d->globalNext = b->memberFuncs;
    b->memberFuncs = d;
    DoNotDestroy(true);
}

// Own type links are parked on discardedTypes instead of freed, while variable links and inherited
// type links are deleted.
void ReleaseScopeLists(PgmObject* owner, ScopeChain*& vars, ScopeChain*& lastVar,
                       ScopeChain*& types, ScopeChain*& lastType)
{
    for (ScopeChain* l = vars; l;) {
        ScopeChain* next = l->globalNext;
        VarChain* v = static_cast<VarChain*>(l);
        FE_ASSERT(v->Var() != nullptr);
        // Must come before ReleaseVarLink, which may delete the variable. An inherited link leaves
        // the scope alone, since it names the base.
        if (v->Var()->scope == owner && l->usage < 2)
            v->Var()->scope = nullptr;
        l->declScope = nullptr;
        ReleaseVarLink(v);
        delete l;
        l = next;
    }
    vars = lastVar = nullptr;
    for (ScopeChain* l = types; l;) {
        ScopeChain* next = l->globalNext;
        TypeChain* t = static_cast<TypeChain*>(l);
        FE_ASSERT(t->TName() != nullptr);
        RemoveType(t);
        if (l->usage >= 2) {
            delete l;
            l = next;
            continue;
        }
        TypeName* tn = t->TName();
        Type* type = tn->type;
        // Members are destroyed only through the class's own name; a typedef for the class has a
        // different TypeName and leaves them intact.
        if (type && type->IsClassType() && static_cast<ClassType*>(type)->typeName == tn)
            static_cast<ClassType*>(type)->DestroyMembers();
        if (type && (type->IsClassType() || type->IsEnumType()) && type->Scope() == owner)
            type->Scope(nullptr);
        if (tn->scope == owner)
            tn->scope = nullptr;
        l->declScope = nullptr;
        // Reuses globalNext for the discarded list, which is why the successor was read at the top
        // of the loop.
        l->globalNext = globStruct.discardedTypes;
        globStruct.discardedTypes = l;
        l = next;
    }
    types = lastType = nullptr;
}

void DestroyMembers(ClassType* cls)
{
    cls->DestroyMembers();
}

void PgmObject::Destroy()
{
    // The object must have been created with new, and must not be used after this call.
    delete this;
}

