// Names resolved from inside a class: a link of the found symbol in each
// class between the use and the declaration, newest group first.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/sysserv.hpp"

ScopeChain* usedNames;
uint8_t nameUsedInClass;

void SetUsedInClass(ScopeChain* found, PgmObject* scope)
{
    nameUsedInClass = 1;
    if (!scope || !scope->IsClassObject() || scope == found->Scope())
        return;
    for (PgmObject* s = scope; s && s->IsClassObject() && s != found->Scope(); s = s->container) {
        ScopeChain* link;
        if (found->IsVar()) {
            MemberVarChain* v = new MemberVarChain;
            v->var = static_cast<VarChain*>(found)->var;
            link = v;
        } else {
            MemberTypeChain* t = new MemberTypeChain;
            t->tname = static_cast<TypeChain*>(found)->tname;
            link = t;
        }
        link->declScope = s;
        link->nameNext = usedNames;
        usedNames = link;
    }
}

bool IsUsedInClass(NameTableEntry* name, ClassType* cls)
{
    for (ScopeChain* l = usedNames; l; l = l->nameNext)
        if (l->declScope == cls && l->Name() == name)
            return true;
    return false;
}

void RemoveLastNameUsedInClass()
{
    FE_ASSERT(usedNames != nullptr);
    ScopeChain* gone = usedNames;
    usedNames = gone->nameNext;
    NameTableEntry* name = gone->Name();
    PgmObject* outer = gone->declScope;
    delete gone;
    while (usedNames && usedNames->Name() == name && usedNames->declScope &&
           usedNames->declScope->container == outer) {
        gone = usedNames;
        usedNames = gone->nameNext;
        outer = gone->declScope;
        delete gone;
    }
}

void RemoveUsedInClass(ClassType* cls)
{
    for (ScopeChain** p = &usedNames; *p;) {
        ScopeChain* l = *p;
        if (l->declScope == cls) {
            *p = l->nameNext;
            delete l;
        } else {
            p = &l->nameNext;
        }
    }
}
