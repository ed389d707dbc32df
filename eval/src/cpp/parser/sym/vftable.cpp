#include "vftable.hpp"
#include "../cxxsymb.hpp"
#include "../base/sysserv.hpp"

VftableList::~VftableList()
{
    if (first)
        Clear();
}

void VftableList::Add(Vftable* t)
{
    ++changes;
    Node* n = new Node;
    n->table = t;
    t->Retain();
    n->next = first;
    first = n;
}

void VftableList::Remove(Vftable* t)
{
    for (Node** p = &first; *p;) {
        Node* n = *p;
        if (n->table != t) {
            p = &n->next;
            continue;
        }
        ++changes;
        *p = n->next;
        n->table->Release();
        delete n;
    }
}

void VftableList::Clear()
{
    FE_ASSERT(first != nullptr);
    ++changes;
    while (first) {
        Node* n = first;
        first = n->next;
        n->table->Release();
        delete n;
    }
}

int VftableList::Length() const
{
    int k = 0;
    for (Node* n = first; n; n = n->next)
        ++k;
    return k;
}

Vftable* VftableListCursor::First()
{
    changeStart = list.changes;
    current = list.first;
    return current ? current->table : nullptr;
}

Vftable* VftableListCursor::Next()
{
    FE_ASSERT(changeStart == list.changes);
    if (current)
        current = current->next;
    return current ? current->table : nullptr;
}

Vftable* VftableListCursor::Current() const
{
    FE_ASSERT(changeStart == list.changes);
    return current ? current->table : nullptr;
}

Vftable::Vftable(ClassType* o) : owner(o), number(0), named(0) {}

Vftable::Vftable(const Vftable& o)
    : name(o.name), word0(o.word0), vfp(o.vfp), basePath(Dup(o.basePath)), owner(o.owner),
      virtualBase(o.virtualBase), model(o.model), word1(o.word1), number(o.number), named(0)
{
}

Vftable::~Vftable()
{
    while (entries) {
        ScopeChain* e = entries;
        entries = e->globalNext;
        delete e;
    }
    while (basePath) {
        BaseClass* b = basePath;
        basePath = b->next;
        delete b;
    }
}

void Vftable::Release()
{
    FE_ASSERT(useCount > 0);
    if (--useCount == 0) {
        useCount = -1;
        delete this;
    }
}

VftableList* Vftable::AddDerivedTable(Vftable* t)
{
    derived.Add(t);
    return &derived;
}

void Vftable::AddToPrimaryList(Vftable*)
{
    FE_ASSERT(!"NotAVftable");
}

void Vftable::AddToConstructionList(Vftable*)
{
    FE_ASSERT(!"NotAVftable");
}

void Vftable::Add(VarName* function, int32_t slot)
{
    MemberVarChain* link = new MemberVarChain;
    link->var = function;
    link->declScope = owner;
    link->offset = slot;
    link->globalNext = entries;
    entries = link;
}

VftableList* ConsVftable::AddDerivedTable(Vftable* t)
{
    derived.Add(t);
    construction.Add(t);
    return &construction;
}
