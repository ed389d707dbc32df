// Qualified declarator names and the completeness of a declared object's
// type.
#include "iddecl.hpp"

#include "../base/diag.hpp"
#include "../parse/parser.hpp"

using namespace decl;

// Decides whether a qualified name may be declared where it stands, and whether an object's type
// is complete enough to create the object. DeclareObject calls QualifiersOk after its lookup and
// refuses the declaration on 0; CompleteObject calls CheckTypeDefined for definitions, where 1
// means the type is unusable. Both use CF_Reported on the class to avoid repeating a complaint
// about it.
int IdDeclarator::QualifiersOk(VarName* found, Type* type, uint8_t isFriend, Specifier* spec,
                               PgmObject* declScope)
{
    if (!(kindFlags & DF_Qualified))
        return 1;
    PgmObject* qualifier = scope.get();
    if (qualifier != declScope) {
        if (IsClassScope(declScope) && !isFriend) {
            error(M_CannotDeclaredQualifiedName, file, line, name->text, nullptr, nullptr);
            return 0;
        }
        // The storage class is dropped after the message and the declaration goes on, so
        // DeclareObject later reads 0.
        if (spec && spec->storage) {
            error(M_SpecifierNotAllowed_3026, file, line, Spelling(spec->storage), nullptr, nullptr);
            spec->storage = 0;
        }
        // A qualified name cannot add a member, so a class must already have it. For other scopes
        // a missing name is accepted here.
        if (found || !IsClassScope(qualifier))
            return 1;
        ClassType* cls = qualifier->TheClass();
        // A temporary symbol exists only to print the name with its type and scope. Its type is
        // detached again before it is destroyed.
        VarName printed(name, qualifier);
        printed.type = type;
        error(cls->IsDefined() ? M_NotMember_3079 : M_NotMemberWhoseDefinitionNot, file, line, printed.Print(1, declScope),
              Printed(cls), nullptr);
        printed.type = nullptr;
        return 0;
    }
    if (isFriend && IsClassScope(qualifier)) {
        ClassType* cls = qualifier->TheClass();
        if ((cls->classFlags & CF_BodyBeingRead) && !(cls->classFlags & CF_Reported)) {
            error(M_NotDefined, file, line, Printed(cls), nullptr, nullptr);
            return 0;
        }
    }
    return 1;
}

int VarName::CheckTypeDefined()
{
    // An array needs a complete element type, so "T a[2][3]" is judged by T.
    Type* t = Unqualified(type);
    while (t && t->IsArray())
        t = Unqualified(SubTypeOf(t));
    auto report = [&](Type* what) {
        error(M_NotDefined, declFile, declLine, Printed(what), nullptr, nullptr);
        return 1;
    };
    if (t && t->IsClassType()) {
        auto* c = static_cast<ClassType*>(t);
        if (!c->IsDefined()) {
            // DefineClass gets one chance to complete the class before the error.
            if (c->DefineClass(c->Scope()) && c->IsDefined())
                return 0;
            if (c->classFlags & CF_Reported)
                return 1;
            c->classFlags |= CF_Reported;
            return report(c);
        }
        if (c->classFlags & CF_BodyBeingRead) {
            // A parameter may have the type of the class being read, as in "struct S { void f(S);
            // };".
            if (IsParameter())
                return 0;
            if (c->classFlags & CF_Reported)
                return 1;
            return report(c);
        }
        if (c->flagBytes[0] & 0x1) {
            error(M_ObjectAbstractClassCannotCreated_3174, declFile, declLine, Printed(c), nullptr, nullptr);
            c->ListPureVirtualFuncs();
            // Clearing the bit limits this error to once per class.
            c->flagBytes[0] &= ~0x1;
            return 1;
        }
        return 0;
    }
    if (t && t->IsEnumType() && !(static_cast<EnumType*>(t)->flags & EF_EnumDefined))
        return report(t);
    return 0;
}
