// Class-template operations kept for template definitions: choosing the
// partial instance an instance's argument texts fit, and binding a
// template's formal parameters to an instance's arguments while the
// instance is processed.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

#include <cstring>

namespace {

// A star on either side fits any text, and a missing text compares as empty. Lists of different
// length do not fit.
bool textsFit(TemplateArg* a, TemplateArg* b)
{
    for (; a && b; a = a->next, b = b->next) {
        const char* x = a->text ? a->text : "";
        const char* y = b->text ? b->text : "";
        if (std::strcmp(x, "*") && std::strcmp(y, "*") && std::strcmp(x, y))
            return false;
    }
    return !a && !b;
}

// The class an instance is declared in is its template's control class, which holds the formal
// parameters and the stack of active instances. Both classes must have argument lists.
ClassType* controlOf(ClassType* instance)
{
    FE_ASSERT(instance->IsTemplateClass());
    FE_ASSERT(instance->TemplateArgs() != nullptr);
    FE_ASSERT(instance->Scope() && instance->Scope()->IsClassObject());
    ClassType* control = instance->Scope()->TheClass();
    FE_ASSERT(control->TemplateArgs() != nullptr);
    return control;
}

// The formal parameters take the instance's arguments (a type parameter
// without one its default).
void bindFormals(ClassType* control, ClassType* instance)
{
    TemplateArg* f = control->TemplateArgs();
    TemplateArg* i = instance->TemplateArgs();
    for (; f && i; f = f->next, i = i->next) {
        if (f->formalType) {
            // The formals belong to the control class and are overwritten in place, so they
            // reflect one instance at a time. Clearing the pending bit marks the parameter as
            // bound.
            f->formalType->type = i->instanceType ? i->instanceType : f->defaultType;
            f->formalType->kind &= ~SK_ParamPending;
        } else if (f->formalValue && (f->formalValue->kind & SK_ConstVar)) {
            BindNonTypeArg(static_cast<ConstVarName*>(f->formalValue), i);
        }
    }
    FE_ASSERT(f == nullptr && i == nullptr);
}

} // namespace

// Returns the template itself when no partial instance fits, the partial instance when exactly one
// does, and null when several fit and the choice is ambiguous.
ClassType* MatchTemplateAlign(ClassType* instance, ClassType* templ)
{
    ClassType* match = nullptr;
    int count = 0;
    for (ScopeChain* l = templ->typeScope; l; l = l->globalNext) {
        TypeName* tn = static_cast<TypeChain*>(l)->tname;
        Type* t = tn ? tn->type : nullptr;
        if (!t || !t->IsClassType() || t == instance)
            continue;
        ClassType* c = static_cast<ClassType*>(t);
        // Candidates are template classes with this flag bit; the instance being matched was
        // already skipped, as it would fit itself.
        if (!c->IsTemplateClass() || !(c->flagBytes[2] & 0x1))
            continue;
        if (textsFit(instance->TemplateArgs(), c->TemplateArgs())) {
            match = c;
            ++count;
        }
    }
    if (count == 0)
        return templ;
    return count == 1 ? match : nullptr;
}

// Pushes the instance on the control class's stack and binds the formals to it. Each call needs a
// matching RestoreClassTemplateArgs.
void InstantiateClassTemplateArgs(ClassType* instance)
{
    ClassType* control = controlOf(instance);
    StackedTemplateClass* s = new StackedTemplateClass;
    s->instance = instance;
    s->next = control->PrevTemplateClass();
    control->PrevTemplateClass(s);
    bindFormals(control, instance);
}

// Pops the top record without comparing it with the instance, so calls must come in the reverse
// order of InstantiateClassTemplateArgs.
void RestoreClassTemplateArgs(ClassType* instance)
{
    ClassType* control = controlOf(instance);
    StackedTemplateClass* s = control->PrevTemplateClass();
    FE_ASSERT(s != nullptr);
    control->PrevTemplateClass(s->next);
    delete s;
    // The formals were overwritten by the inner instance, so those of the next outer one are bound
    // again. When the stack is empty they keep their last values.
    if (StackedTemplateClass* older = control->PrevTemplateClass())
        bindFormals(control, older->instance);
}
