// Declarations of a name that are members of classes around a scope: a
// member named there without its class's qualifier.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

namespace {

// Whether `reached` is `scope` or encloses it (null is the file scope).
bool encloses(PgmObject* reached, PgmObject* scope)
{
    if (!reached)
        return true;
    for (int n = 0; scope && n < 100000; scope = scope->container, ++n)
        if (scope == reached)
            return true;
    return false;
}

} // namespace

void IsUnqualifiedMember(ScopeChain* first, PgmObject* scope, int& count, ScopeChain** found)
{
    count = 0;
    for (ScopeChain* l = first; l; l = l->nameNext) {
        PgmObject* s = l->declScope;
        if (!s || !s->IsClassObject())
            continue;
        ClassType* c = s->TheClass();
        if (c->IsTemplateClass() || c->IsCompilerGenerated() || (c->classFlags & CF_TemplateMember))
            continue;
        // Out through the enclosing classes; a local class ends the climb
        // in its block.
        PgmObject* reached = c;
        for (int n = 0; reached && reached->IsClassObject() && n < 100000; ++n) {
            ClassType* k = reached->TheClass();
            reached = k->container;
            if (k->IsLocal() && reached && !reached->IsClassObject())
                break;
        }
        if (reached && reached->IsClassObject())
            continue;
        if (!encloses(reached, scope))
            continue;
        if (count < 5 && found)
            found[count] = l;
        ++count;
    }
}
