// The deferred references and referenced types of inline bodies.
#include "overrides.hpp"

// The new node goes in front, so the caller must store the returned head; a variable added twice
// gets two nodes.
RealReference* RealReference::Add(RealReference* list, VarName* v)
{
    RealReference* r = new RealReference;
    r->var = v;
    r->next = list;
    return r;
}

void RealReference::SetReallyReferenced(RealReference* list)
{
    for (RealReference* r = list; r; r = r->next) {
        r->var->SetReallyReferenced(nullptr);
        // A LocalGlobalFuncName can point to a separate global function, which is then marked
        // along with it.
        if (LocalGlobalFuncName* l = dynamic_cast<LocalGlobalFuncName*>(r->var))
            if (l->globalFunc)
                l->globalFunc->SetReallyReferenced(nullptr);
    }
}

RealReference* RealReference::Destroy(RealReference* list)
{
    while (list) {
        RealReference* r = list;
        // The successor is read before the node is freed; the variable it names is left alone.
        list = r->next;
        delete r;
    }
    return nullptr;
}

TypeReference* TypeReference::Add(TypeReference* list, TypeName* tn, Type* t)
{
    TypeReference* r = new TypeReference;
    r->typeName = tn;
    r->type = t;
    r->next = list;
    return r;
}

int TypeReference::Destroy(TypeReference* list)
{
    while (list) {
        TypeReference* r = list;
        list = r->next;
        delete r;
    }
    return 0;
}
