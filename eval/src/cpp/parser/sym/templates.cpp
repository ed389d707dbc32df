// Class templates and their instances: the template parts a plain class
// lacks, the parameters a template connects into its scope, and the
// resolution of types that still name template parameters.
#include "../cxxtype.hpp"
#include "../cxxsymb.hpp"
#include "../cxxcurs.hpp"
#include "../cxxdecl1.hpp"
#include "../base/sysserv.hpp"

namespace {

// Handles what class templates and their instances need beyond plain classes. A template connects
// its parameters into the symbol table, counted so that nested uses work. For types that still
// depend on parameters, BindPlaceholderClass binds a pending parameter from a matched type,
// ResolveTemplateMemberType finds the instance or member that fits, and CheckTypeResolved tests a
// type or rewrites it in place. They share the SK_ParamPending flag on a parameter's TypeName:
// while it is set, the parameter counts as unbound.
void freeArgs(TemplateArg* a)
{
    while (a) {
        TemplateArg* next = a->next;
        delete a;
        a = next;
    }
}

bool isTypeParameter(TypeName* tn)
{
    return tn && (tn->kind & SK_TemplateArg);
}

bool isUnbound(TypeName* tn)
{
    // tn must not be null; callers test isTypeParameter first.
    return tn->kind & SK_ParamPending;
}

ClassType* classOf(PgmObject* s)
{
    return s && s->IsClassObject() ? s->TheClass() : nullptr;
}

} // namespace

// A plain class has none of the template parts.
void ClassType::TokenList(Token*) { FE_ASSERT(!"template part of a plain class"); }
void ClassType::HdrTokenList(Token*) { FE_ASSERT(!"template part of a plain class"); }
void ClassType::TemplateArgs(TemplateArg*) { FE_ASSERT(!"template part of a plain class"); }
void ClassType::ControllingClass(ClassType*) { FE_ASSERT(!"template part of a plain class"); }
void ClassType::TemplateFuncs(ClassTemplateFunc*) { FE_ASSERT(!"template part of a plain class"); }
void ClassType::PrevTemplateClass(StackedTemplateClass*)
{
    FE_ASSERT(!"template part of a plain class");
}
void ClassType::TemplateForm(uint8_t) { FE_ASSERT(!"template part of a plain class"); }
void ClassType::DisconnectTemplateArgs() { FE_ASSERT(!"template part of a plain class"); }
void ClassType::ConnectTemplateArgs() { FE_ASSERT(!"template part of a plain class"); }

TemplateType::TemplateType(uint8_t key, NameTableEntry* name, PgmObject* enclosing)
    : ClassType(key, name, enclosing)
{
}

TemplateType::~TemplateType()
{
    if (tokens)
        Cursor.consumeStream(tokens);
    if (hdrTokens)
        Cursor.consumeStream(hdrTokens);
    freeArgs(formals);
    while (funcs) {
        ClassTemplateFunc* next = funcs->next;
        delete funcs;
        funcs = next;
    }
}

void TemplateType::DisconnectTemplateArgs()
{
    // Calls pair with ConnectTemplateArgs: a count of 2 drops to 1 and nothing is unlinked, and at
    // 0 a further call does nothing.
    if (connectCount == 0 || --connectCount > 0)
        return;
    for (TemplateArg* a = formals; a; a = a->next) {
        if (a->formalType) {
            if (TypeChain* link = FindType(a->formalType->name, this))
                RemoveType(link);
        } else {
            FE_ASSERT(a->formalValue != nullptr);
            if (VarChain* link = FindVar(a->formalValue->name, this))
                RemoveVar(link, 0);
        }
    }
}

void TemplateType::ConnectTemplateArgs()
{
    if (++connectCount != 1)
        return;
    // Both cursors run forward without restarting, so parameters must stand in the scope lists in
    // the order of the formals. With formals T, U and a list T, X, U the walk takes T, skips X and
    // takes U; a list U, T would trip the assertion.
    ScopeChain* types = typeScope;
    ScopeChain* vars = varScope;
    for (TemplateArg* a = formals; a; a = a->next) {
        if (a->formalType) {
            while (types && static_cast<TypeChain*>(types)->tname->name != a->formalType->name)
                types = types->globalNext;
            FE_ASSERT(types != nullptr);
            AddTypeToSymtab(static_cast<TypeChain*>(types));
            types = types->globalNext;
        } else {
            FE_ASSERT(a->formalValue != nullptr);
            while (vars && static_cast<VarChain*>(vars)->var->name != a->formalValue->name)
                vars = vars->globalNext;
            FE_ASSERT(vars != nullptr);
            AddVarToSymtab(static_cast<VarChain*>(vars));
            vars = vars->globalNext;
        }
    }
}

TemplateClassType::TemplateClassType(uint8_t key, NameTableEntry* name, PgmObject* sc)
    : ClassType(key, name, sc)
{
    // An instance lives in the scope of its template, which is where ResolveTemplateMemberType
    // searches for it.
    FE_ASSERT(sc != nullptr && sc->IsClassObject());
    FE_ASSERT(sc->TheClass()->IsTemplateControllingClass());
    controlling = sc->TheClass();
    hasTemplateArgs = 1;
}

TemplateClassType::~TemplateClassType()
{
    freeArgs(args);
}

// Returns the type name that unresolved stands for, or null while it cannot be settled. A class
// with template arguments is matched against the instances of its template; a plain member class
// or enumeration is found by name in its enclosing class, which is resolved first by recursion. No
// instance is created here for want of a match.
TypeName* ResolveTemplateMemberType(Type* unresolved, Type* other)
{
    FE_ASSERT(unresolved != nullptr);
    bool isClass = unresolved->IsClassType();
    if (isClass ? !(static_cast<ClassType*>(unresolved)->classFlags & CF_TemplateMember)
                : !unresolved->IsEnumType())
        return nullptr;
    if (isClass && static_cast<ClassType*>(unresolved)->TemplateArgs()) {
        ClassType* u = static_cast<ClassType*>(unresolved);
        if (other && other->IsClassType()) {
            ClassType* o = static_cast<ClassType*>(other);
            // The result of the match is not used; what it may have bound shows in the pending
            // test below.
            if (o->TemplateArgs() && o->Scope() == u->Scope())
                MatchTemplateArgList(u->TemplateArgs(), o->TemplateArgs());
        }
        for (TemplateArg* a = u->TemplateArgs(); a; a = a->next)
            if (isTypeParameter(a->typeName) && isUnbound(a->typeName))
                return nullptr;
        ClassType* templ = classOf(u->Scope());
        FE_ASSERT(templ != nullptr);
        FE_ASSERT(templ->IsTemplateControllingClass());
        for (ScopeChain* l = templ->typeScope; l; l = l->globalNext) {
            TypeName* tn = static_cast<TypeChain*>(l)->tname;
            Type* t = tn ? tn->type : nullptr;
            // u may sit in the same list and would match its own arguments.
            if (!t || !t->IsClassType() || t == u)
                continue;
            ClassType* c = static_cast<ClassType*>(t);
            if (c->TemplateArgs() && !(c->classFlags & CF_TemplateMember) &&
                MatchTemplateArgList(u->TemplateArgs(), c->TemplateArgs()))
                return tn;
        }
        return nullptr;
    }
    // For a member Inner of an instance written with parameters, the real enclosing instance is
    // found first, say the one for int, and Inner is then looked up there.
    ClassType* enclosing = classOf(unresolved->Scope());
    FE_ASSERT(enclosing != nullptr);
    ClassType* otherEnclosing = other ? classOf(other->Scope()) : nullptr;
    TypeName* outer = ResolveTemplateMemberType(enclosing, otherEnclosing);
    if (!outer || !outer->type || !outer->type->IsClassType())
        return nullptr;
    TypeChain* found = FindType(unresolved->Name(), static_cast<ClassType*>(outer->type));
    return found ? found->TName() : nullptr;
}

// Only placeholders of template parameters are bound: a class that is
// compiler-generated for another reason (a representation structure, a
// class first named without a position) stands for no parameter.
bool IsParameterPlaceholder(Type* t)
{
    if (!t || !t->IsClassType())
        return false;
    ClassType* c = static_cast<ClassType*>(t);
    if (!c->IsCompilerGenerated())
        return false;
    ClassType* scope = classOf(c->Scope());
    if (!scope)
        return false;
    // The recursion covers deeper nesting: in T::A::B, B is a placeholder because A is one, and A
    // is one because its scope is T.
    return isTypeParameter(scope->typeName) || IsParameterPlaceholder(scope);
}

// slot becomes other once the enclosing classes agree; on a mismatch it stays as it was, which the
// recursive call relies on. Matching T::A with Foo::A binds T to Foo and then replaces the
// placeholder with Foo::A.
void BindPlaceholderClass(Type*& slot, Type* other, TypeName* otherName)
{
    FE_ASSERT(slot != nullptr && slot->IsClassType());
    ClassType* placeholder = static_cast<ClassType*>(slot);
    FE_ASSERT(placeholder->IsCompilerGenerated());
    ClassType* target = otherName ? classOf(otherName->scope) : nullptr;
    if (!target && other)
        target = classOf(other->Scope());
    ClassType* scope = classOf(placeholder->Scope());
    if (!target || !scope)
        return;
    if (isTypeParameter(scope->typeName)) {
        TypeName* param = scope->typeName;
        // The first match fixes the parameter; later ones must name the same class.
        if (isUnbound(param)) {
            param->type = target;
            param->kind &= ~SK_ParamPending;
        } else if (param->type != target) {
            return;
        }
    } else if (scope->IsCompilerGenerated()) {
        // A local copy takes the result, and its being equal to target afterwards tells success.
        Type* bound = scope;
        BindPlaceholderClass(bound, target, nullptr);
        if (bound != target)
            return;
    }
    slot = other;
}

namespace {

int resolved(Type** slot, Type* type, TypeName* tn);

// A derived type resolves with its subtype; given a slot, a resolved
// subtype is installed.
int resolvedSubtype(Type** slot, TypeWithSubType* t)
{
    // sub is a local copy, so t->subtype is not overwritten directly while t hangs on that type's
    // derivedTypes list; the change goes through ChangeSubType.
    Type* sub = t->subtype;
    if (!resolved(slot ? &sub : nullptr, slot ? nullptr : sub, t->typeName))
        return 0;
    if (slot && sub && sub != t->subtype)
        t->ChangeSubType(sub, t->typeName);
    return 1;
}

// Works in two modes. With type and a null slot it tests whether the type still depends on a
// pending parameter; with a slot it also puts bound types in place. Returns 1 when resolved and 0
// otherwise, and a 0 does not undo replacements already made in earlier parts.
int resolved(Type** slot, Type* type, TypeName* tn)
{
    FE_ASSERT(slot == nullptr || type == nullptr);
    // The name goes first: if it is a parameter, its bound type is the answer and the written type
    // is not looked at.
    if (isTypeParameter(tn)) {
        if (isUnbound(tn))
            return 0;
        if (slot)
            *slot = tn->type;
        return 1;
    }
    Type* t = type ? type : slot ? *slot : nullptr;
    if (!t)
        return 1;
    if (t->IsMemPtrType()) {
        MemPtrType* m = static_cast<MemPtrType*>(t);
        Type* cls = m->ofClass;
        if (!resolved(slot ? &cls : nullptr, slot ? nullptr : cls, m->classTypeName))
            return 0;
        if (slot && cls && cls != m->ofClass && cls->IsClassType())
            m->ofClass = static_cast<ClassType*>(cls);
        return resolvedSubtype(slot, m);
    }
    if (t->IsFuncType()) {
        FuncType* f = static_cast<FuncType*>(t);
        for (ArgType* a = f->args; a; a = a->next)
            if (!resolved(slot ? &a->type : nullptr, slot ? nullptr : a->type, a->typeName))
                return 0;
        return resolvedSubtype(slot, f);
    }
    if (t->HasSubType())
        return resolvedSubtype(slot, static_cast<TypeWithSubType*>(t));
    if (!t->IsClassType())
        return 1;
    ClassType* c = static_cast<ClassType*>(t);
    // An instance is tested but not rewritten: its arguments are visited without a slot, and those
    // with an expression are passed over.
    if (c->TemplateArgs()) {
        for (TemplateArg* a = c->TemplateArgs(); a; a = a->next)
            if (!a->expr && !resolved(nullptr, a->instanceType, a->typeName))
                return 0;
        return 1;
    }
    // type is passed as null because the assertion above forbids slot and type together.
    if (c->isTemplateArg && isTypeParameter(c->typeName))
        return resolved(slot, nullptr, c->typeName);
    ClassType* parent = classOf(c->Scope());
    if (!parent)
        return 1;
    // A nested class follows its parent: if T in T::Inner is bound to Foo, newParent becomes Foo
    // and the slot gets the Inner found there.
    Type* newParent = parent;
    if (!resolved(slot ? &newParent : nullptr, slot ? nullptr : parent, parent->typeName))
        return 0;
    if (slot && newParent != parent) {
        FE_ASSERT(newParent->IsClassType());
        TypeChain* tc = FindType(c->name, static_cast<ClassType*>(newParent));
        FE_ASSERT(tc && tc->TName() != nullptr && tc->TName()->type != nullptr);
        *slot = tc->TName()->type;
    }
    return 1;
}

} // namespace

int CheckTypeResolved(Type** slot, Type* type, TypeName* tn)
{
    return resolved(slot, type, tn);
}
