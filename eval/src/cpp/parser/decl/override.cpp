// A new member function against the virtual functions of the bases that its
// name hides: each one it matches is overridden, which makes the new
// function virtual and records what it overrides and, for a differing
// return type, the final overrider that needs its result adjusted.
#include "funcsem.hpp"

#include "../base/diag.hpp"
#include "../base/xref.hpp"
#include "../sym/overrides.hpp"

namespace decl {

namespace {

// The base class of `derived` in which a virtual function was found: the
// class of its base record, the virtual-base record's class for a virtual
// base.
ClassType* foundIn(ClassType* derived, FuncName* f)
{
    ClassType* declaring = f->scope && f->scope->IsClassObject() ? f->scope->TheClass() : nullptr;
    if (!declaring)
        return nullptr;
    BaseClass* rec = FindBaseClass(derived, declaring, 0, 0, nullptr, nullptr);
    if (!rec || !rec->base)
        return declaring;
    if (rec->IsVirtual())
        if (BaseClass* v = derived->vBases.Find(rec->base))
            return v->base;
    return rec->base;
}

// A non-virtual symbol becomes virtual in its place in the variant chain;
// its cross-reference record goes with it.
VirtualFuncName* makeVirtual(FuncName* fn, VarChain* link)
{
    VirtualFuncName* v = new VirtualFuncName(*static_cast<NonVirtualFuncName*>(fn));
    v->ReplaceVariant(fn, link);
    if (XrefInfo* x = v->xref)
        x->varSymbol = v;
    fn->xref = nullptr;
    delete fn;
    return v;
}

// The result adjustment of an overrider whose return type differs: the
// path from its result class to that of the overridden function.
AppOverride adjustment(FuncType* overrider, FuncType* overridden)
{
    AppOverride a;
    ClassType* r = GetTheClass(overrider->ReturnType());
    ClassType* q = GetTheClass(overridden->ReturnType());
    if (r && q && r != q) {
        ClassType* lastVirtual = nullptr;
        if (FindBaseClass(r, q, 0, 0, &lastVirtual, nullptr) && lastVirtual)
            a.flags |= 2;
    }
    return a;
}

} // namespace

void OverrideBaseVirtuals(IdDeclarator& id, VarChain* link, FuncName*& fn, PgmObject* declScope)
{
    if (!IsClassScope(declScope) || !link || !link->IsMember())
        return;
    auto* m = static_cast<MemberVarChain*>(link);
    ClassType* cls = declScope->TheClass();
    ScopeChain** at = &m->hiddenVirtuals;
    while (ScopeChain* h = *at) {
        VarName* cand = static_cast<VarChain*>(h)->Var();
        if (!cand || !cand->IsFuncName() || !cand->IsVirtual() || !cand->type ||
            !cand->type->IsFuncType()) {
            at = &h->globalNext;
            continue;
        }
        auto* base = static_cast<VirtualFuncName*>(cand);
        auto* f = static_cast<FuncType*>(fn->type);
        if (base->MatchOneVariant(f, f->linkage, declScope, id.line, id.column, 1, 0) != MV_Same) {
            at = &h->globalNext;
            continue;
        }
        if (fn->storageToken == ST_Static) {
            error(M_WordsCannotUsedTogether, id.file, id.line, Spelling(ST_Static), Spelling(KWvirtual), nullptr);
            fn->storageToken = 0;
        }
        if (!fn->IsVirtual())
            fn = makeVirtual(fn, link);
        auto* v = static_cast<VirtualFuncName*>(fn);
        auto* bt = static_cast<FuncType*>(base->type);
        if (EqualType(f->ReturnType(), bt->ReturnType()) == 18) {
            if (base->overrides && base->overrides->head) {
                for (FuncName* o = base->overrides->First(); o; o = base->overrides->Next())
                    v->overrides->Add(o, foundIn(cls, o));
            } else {
                v->overrides->Add(base, foundIn(cls, base));
            }
        } else {
            v->finalOverriders->Add(base, adjustment(f, bt));
        }
        if (base->finalOverriders)
            *v->finalOverriders += *base->finalOverriders;
        *at = h->globalNext;
        delete h;
    }
}

void CheckOverriderReturns(IdDeclarator& id, FuncName* fn, PgmObject* declScope)
{
    if (!fn->IsVirtual())
        return;
    auto* v = static_cast<VirtualFuncName*>(fn);
    if (!v->finalOverriders || !v->finalOverriders->head || !fn->type || !fn->type->IsFuncType())
        return;
    Type* ret = static_cast<FuncType*>(fn->type)->ReturnType();
    ClassType* rc = GetTheClass(ret);
    if (!rc || (!(rc->classFlags & 0x40000000) && rc->vBases.Empty()))
        return;
    ClassType* own = IsClassScope(declScope) ? declScope->TheClass() : nullptr;
    error(M_CannotReturnDependsVirtualBase, id.file, id.line, fn->Print(1, declScope), Printed(ret), own ? Printed(own) : "");
}

} // namespace decl
