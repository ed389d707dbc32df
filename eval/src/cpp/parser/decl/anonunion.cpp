// Anonymous unions: an object of the union made by the front end, whose
// members become names of the enclosing scope.
#include "anonunion.hpp"

#include "iddecl.hpp"

#include "../base/browse.hpp"
#include "../base/diag.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

constexpr uint8_t kUnion = 74;
constexpr uint32_t kInError = 0x8000000;

// Gathered over both member loops, so that each kind of refusal is reported once for the union and
// not once for each member.
struct Seen {
    bool privateMember = false, protectedMember = false, function = false;
};

// The member's access: a private or protected one is noted; in a class
// scope every member takes the declaration's access.
void adjustAccess(Symbol* m, NormalDecl* d, bool inClass, Seen& seen)
{
    // The member's own access must be noted before it is overwritten, since the messages at the
    // end depend on it. Outside a class a public member keeps its access.
    if (m->access == AC_Private || m->access == AC_Protected) {
        (m->access == AC_Private ? seen.privateMember : seen.protectedMember) = true;
        m->access = d->access;
    } else if (inClass) {
        m->access = d->access;
    }
}

// A name already declared in the enclosing scope; false when the member
// is to be skipped.
bool enterable(NormalDecl* d, Symbol* m, ScopeChain* found, ClassType* enclosing)
{
    // A clash is reported but does not stop the member from being entered. Only a member named
    // like the enclosing class is left out.
    if (found && found->usage <= 1) {
        error(M_NameDeclaredTwice, d->file, d->line, m->name->text, nullptr, nullptr);
        PutLocInfo(M_DeclaredLine_3378, d->file, d->line, m->name->text, found->Sym());
    }
    if (enclosing && m->name == enclosing->name) {
        error(M_CannotNameEnclosingClass, d->file, d->line, m->name->text, nullptr, nullptr);
        return false;
    }
    return true;
}

} // namespace

// The object is made first, then the variables and functions, then the types, are given their
// access, marked, and entered in the enclosing scope. Refusals gathered on the way are reported
// last and mark the object as in error.
void DeclareAnonymousUnion(NormalDecl* d, ClassType* enclosing)
{
    Specifier* s = d->spec.get();
    PgmObject* scope = d->scope.get();
    if (s->classKey != kUnion) {
        error(M_ClassKeyNotAllowedAnonymous, d->file, d->line, Spelling(s->classKey), nullptr, nullptr);
        return;
    }
    ClassType* u = GetClassType(s->type);
    FE_ASSERT(u != nullptr);
    VarChain* temp = GenerateTempVar(s->type, scope, d->line, 0);
    VarName* object = temp->Var();
    object->access = d->access;
    object->writtenThrough = s->writtenThrough;
    object->storageToken = s->storage;
    d->var = object;
    u->classFlags |= CF_AnonUnion;
    u->objectName = object->name;
    Seen seen;
    bool inClass = enclosing != nullptr;
    for (ScopeChain* l = u->varScope; l; l = l->globalNext) {
        VarName* m = l->IsVar() ? static_cast<VarChain*>(l)->Var() : nullptr;
        // The object made above is not a member, so it is skipped should the walk meet it.
        if (!m || m == object)
            continue;
        adjustAccess(m, d, inClass, seen);
        // Each overload of a function is marked in error. A generated function is then passed over
        // without a message, and its name does not enter the enclosing scope; a written one is
        // noted for the report below.
        if (m->type && m->type->IsFunc()) {
            for (VarName* f = m->FirstVariant(); f; f = f->NextVariant())
                f->kind |= kInError;
            if (m->kind & SK_Generated)
                continue;
            seen.function = true;
        }
        m->kind |= SK_AnonUnionMember;
        // The lookup has to come before the member is added, or it would find the member itself
        // and report a duplicate.
        VarChain* found = FindVar(m->name, scope);
        if (enterable(d, m, found, enclosing))
            AddVar(m, nullptr, scope, found ? 1 : 0, V_LOCAL)->flagByte |= ScopeChain::kUnnamedObjectMark;
    }
    for (ScopeChain* l = u->typeScope; l; l = l->globalNext) {
        TypeName* t = l->IsType() ? static_cast<TypeChain*>(l)->TName() : nullptr;
        if (!t)
            continue;
        adjustAccess(t, d, inClass, seen);
        t->kind |= SK_AnonUnionMember;
        TypeChain* found = FindAnyType(t->name, scope);
        // A type found in some other scope is merely hidden by the new name and is no clash. A
        // template argument's name is the exception: it still counts as declared twice.
        if (found && found->Scope() != scope && !(found->TName()->kind & SK_TemplateArg))
            found = nullptr;
        if (enterable(d, t, found, enclosing))
            AddType(t, scope, found ? 1 : 0, V_LOCAL)->flagByte |= ScopeChain::kUnnamedObjectMark;
    }
    if (seen.privateMember)
        error(M_SpecifierNotAllowed_3091, d->file, d->line, Spelling(AC_Private), Text(T_LocalClass), nullptr);
    if (seen.protectedMember)
        error(M_SpecifierNotAllowed_3091, d->file, d->line, Spelling(AC_Protected), Text(T_LocalClass), nullptr);
    if (seen.function)
        error(M_SpecifierNotAllowed_3091, d->file, d->line, Text(T_Block), Text(T_LocalClass), nullptr);
    if (seen.privateMember || seen.protectedMember || seen.function) {
        u->classFlags |= CF_Constructed;
        u->classFlags &= ~0xB0000u;
        object->kind |= kInError;
    }
    // A union that is not static is refused where there is no scope object. Inside a class it
    // hands the masked flags on to the enclosing class, which has to happen after the union's own
    // flags are adjusted above.
    if (s->storage != ST_Static) {
        if (!scope)
            error(M_AnonymousUnionFileScopeMust, d->file, d->line, nullptr, nullptr, nullptr);
        else if (enclosing)
            enclosing->classFlags |= u->classFlags & 0x1C000000;
    }
    if (BrowseHasClassObject(u))
        BrowseAnonUnion(object);
}
