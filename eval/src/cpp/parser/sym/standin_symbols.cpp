// Stand-in of the symbol tables until the symbols and types subsystem
// exists: declaration into scopes and the per-expression lists, and the
// lookups with import of debuggee names and classes through the engine.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/driver.hpp"
#include "../base/febridge.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"
#include "standin_demangle.hpp"
#include "../cxxcurs.hpp"

namespace {

// Keeps declared names on lists and fills them from the debug information on demand. AddVar and
// AddType put a link on the chain of its name, which lookups walk, and on a global list in
// globStruct in order of declaration. FindType and FindVar try the chain first; on a miss they ask
// the debug scope from recordOf, build a type or variable and add it, so the next lookup finds it
// on the chain.
void appendGlobal(ScopeChain* link, ScopeChain*& head, ScopeChain*& tail)
{
    if (!head) {
        head = link;
    } else {
        // A list whose tail is not known yet is walked to its end.
        if (!tail)
            tail = LastLink(head);
        tail->globalNext = link;
    }
    tail = link;
}

ScopeRecord* recordOf(PgmObject* scope)
{
    if (!scope)
        return nonLocalFileScope;
    if (scope->IsBlockObject())
        return static_cast<CompoundStatement*>(scope)->debugScope;
    return static_cast<ClassType*>(scope->TheClass())->debugScope;
}

} // namespace

ScopeChain* LastLink(ScopeChain* head)
{
    while (head && head->globalNext)
        head = head->globalNext;
    return head;
}

VarChain* AddVar(VarName* var, PgmObject* scope)
{
    VarChain* link = new VarChain;
    link->var = var;
    link->declScope = scope;
    var->scope = scope;
    // Put in front, so a later declaration of the same name in the same scope is found before an
    // earlier one.
    link->nameNext = var->name->varChain;
    var->name->varChain = link;
    GlobalState& g = globStruct;
    if (scope && scope->IsClassObject())
        appendGlobal(link, g.globClassMem, g.lastGlobClassMem);
    else
        appendGlobal(link, g.globalVars, g.lastGlobalVar);
    return link;
}

TypeChain* AddType(TypeName* tname, PgmObject* scope)
{
    TypeChain* link = new TypeChain;
    link->tname = tname;
    link->declScope = scope;
    tname->scope = scope;
    link->nameNext = tname->name->typeChain;
    tname->name->typeChain = link;
    appendGlobal(link, globStruct.globalTypes, globStruct.lastGlobalType);
    return link;
}

void RemoveVar(VarChain* link, int flag)
{
    NameTableEntry* n = link->var->name;
    for (ScopeChain** p = &n->varChain; *p; p = &(*p)->nameNext)
        if (*p == link) {
            *p = link->nameNext;
            break;
        }
    if (flag)
        delete link->var;
    // The link is off the chain of its name but stays allocated and on its global list, where it
    // now has a null var.
    link->var = nullptr;
}

void RemoveType(TypeChain* link)
{
    NameTableEntry* n = link->tname->name;
    for (ScopeChain** p = &n->typeChain; *p; p = &(*p)->nameNext)
        if (*p == link) {
            *p = link->nameNext;
            break;
        }
}

void DeleteTypeName(TypeName* tname)
{
    if (!tname)
        return;
    if (!tname->IsTypedefAlias() && tname->type && tname->type->IsClassType())
        delete static_cast<ClassType*>(tname->type);
    delete tname;
}

void DestroyMembers(ClassType*) {}

// Looks in exactly the given scope, not in enclosing ones. An imported type becomes a ClassType
// with no members filled in here; its size comes from the class information when there is some.
TypeChain* FindType(NameTableEntry* name, PgmObject* scope)
{
    for (ScopeChain* l = name->typeChain; l; l = l->nameNext)
        if (l->declScope == scope)
            return static_cast<TypeChain*>(l);
    ScopeRecord* rec = recordOf(scope);
    if (!rec)
        return nullptr;
    StackItem* item = symFindType(name->text, rec);
    if (!item)
        return nullptr;
    ClassType* cls = new ClassType;
    cls->name = name;
    cls->container = scope;
    cls->key = KWclass;
    cls->debugScope = scopeClass(item);
    if (ClassInfo* info = typeClassInfo(cls->debugScope)) {
        cls->size = static_cast<int32_t>(info->size);
        cls->key = (info->kind & 1) ? KWstruct : KWclass;
    }
    TypeName* tn = new TypeName;
    tn->name = name;
    tn->type = cls;
    tn->kind = SK_OwnsType;
    tn->debugItem = item;
    return AddType(tn, scope);
}

VarChain* FindVar(NameTableEntry* name, PgmObject* scope)
{
    for (PgmObject* s = scope;; s = s->container) {
        for (ScopeChain* l = name->varChain; l; l = l->nameNext)
            if (l->declScope == s)
                return static_cast<VarChain*>(l);
        ScopeRecord* rec = recordOf(s);
        if (rec) {
            if (StackItem* item = symFindVar(name->text, rec)) {
                Type* t = StandInDemangleType(symType(item), s);
                // An unreadable type ends the search; going on outwards could pick up an outer
                // variable that this one hides.
                if (!t)
                    return nullptr;
                VarName* v = new VarName;
                v->name = name;
                v->type = t;
                v->debugItem = item;
                return AddVar(v, s);
            }
        }
        // Tested after the lookup, so file scope, which is the null scope, is searched too before
        // giving up.
        if (!s)
            return nullptr;
    }
}

void PgmObject::Destroy()
{
    delete this;
}

void CompoundStatement::Destroy()
{
    memberFuncBlock.clear();
    // A use count of 2 drops to 1 and the object lives on; the next call brings 0 and deletes it.
    --useCount;
    if (useCount <= 0) {
        useCount = -1;
        delete this;
    }
}
