// Access declarations in a class body (Base::member;): a member of a base
// class keeps, in the derived class, the access it has in the base.
#include "iddecl.hpp"

#include "../base/diag.hpp"
#include "../base/xref.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

// The class that declares a link's member, or null: the member's own
// scope, since a link brought in from a base stands in the derived class.
ClassType* declaringClass(ScopeChain* link)
{
    // A link whose symbol has no scope, or that has no symbol, is judged by its own scope. The
    // result is null when the scope chosen is not a class.
    Symbol* member = link->Sym();
    PgmObject* s = member ? member->scope : link->Scope();
    return IsClassScope(s) ? s->TheClass() : nullptr;
}

} // namespace

// The checks go from the qualifier to the name to the access, and a failed one returns before any
// adjustment is recorded. The type is cleared first, so the caller gets none on any path.
void IdDeclarator::AccessSpecSemantic(int, VarName*&, Type*& type, SpecifierHandle&, int xrefKind,
                                      PgmObject* declScope, uint8_t, uint8_t)
{
    type = nullptr;
    ClassType* derived = declScope->TheClass();
    ClassType* named = scope.get() && IsClassScope(scope.get()) ? scope->TheClass() : nullptr;
    ClassType* through = nullptr;
    uint8_t ambiguous = 0;
    if (!named || !FindBaseClass(derived, named, file, line, &through, &ambiguous)) {
        error(M_NotBaseClass, file, line, named ? Printed(named) : name->text, Printed(derived), nullptr);
        return;
    }
    uint8_t isType = 0;
    // The lookup starts in the derived class, not in the named base, so a member the derived class
    // declares itself, or an ambiguity between bases, shows up in the tests below.
    ScopeChain* link = FindName(name, declScope, isType);
    bool constructor = false;
    if (!link && name == named->name && named->ctorEntry) {
        link = named->ctorEntry;
        constructor = true;
    }
    if (!link) {
        error(M_NotMember_3079, file, line, name->text, Printed(named), nullptr);
        return;
    }
    // This comes before the comparison with the derived class, since an ambiguous link does not
    // settle which class the member belongs to.
    if (ClassType* amb = link->AmbigBase()) {
        ClassType* owner = declaringClass(link);
        error(M_TypeNameAmbiguousOr, file, line, link->DoPrint(declScope), owner ? Printed(owner) : "",
              Printed(amb));
        return;
    }
    ClassType* memberClass = declaringClass(link);
    if (memberClass == derived) {
        error(M_MemberItselfNotInheritedMember, file, line, Printed(named), name->text, Printed(derived));
        return;
    }
    if (!constructor) {
        uint8_t t = 0;
        // The first lookup may have found the name in another base. With D derived from A and B,
        // and m a member of A alone, B::m passes the first lookup and fails here.
        if (!FindName(name, named, t)) {
            error(M_NotMember_3079, file, line, name->text, Printed(named), nullptr);
            return;
        }
        ClassType* via = nullptr;
        uint8_t amb = 0;
        // A member declared in a class that itself has the named class as a base is refused. With
        // B derived from A, C from B, and m declared in both A and B, writing A::m in C finds B's
        // m and is reported against B.
        if (memberClass && memberClass != named &&
            FindBaseClass(memberClass, named, 0, 0, &via, &amb)) {
            error(M_MemberItselfNotInheritedMember, file, line, Printed(named), name->text, Printed(memberClass));
            return;
        }
    }
    Symbol* member = link->Sym();
    ChkAccess(member, constructor ? scope.get() : declScope);
    const char* accessText = access ? Spelling(access) : "";
    // Private is refused even where the member is private too; any other access must equal the
    // member's.
    if (access == AC_Private || access != member->access) {
        error(M_AccessCannotChanged, file, line, name->text, accessText, nullptr);
        return;
    }
    VarName* first = link->IsVar() ? static_cast<VarChain*>(link)->Var() : nullptr;
    if (!first) {
        error(M_AccessCannotChanged, file, line, name->text, accessText, nullptr);
        return;
    }
    // The test above saw the link's one symbol, so each overload is tested again by itself. With
    // f(int) public and f(char) protected, a public declaration can record the first and report
    // the second. Records go on the front of the class's list, so the latest stands first.
    for (VarName* v = first->FirstVariant(); v; v = v->NextVariant()) {
        if (v->access != access) {
            error(M_AccessCannotChanged, file, line, name->text, accessText, nullptr);
        } else {
            auto* a = new ClassType::AccessAdjustment;
            a->member = v;
            a->access = access;
            a->next = derived->accessAdjustments;
            derived->accessAdjustments = a;
            link->flagByte |= 0x4 | 0x8;
        }
        // This stands outside the branch above, so a refused overload gets its cross-reference as
        // well.
        if (v->xref && xrefKind && !(kindFlags & DF_Hidden))
            v->xref->AddReference(XR_Reference, file, line, column, sequence);
    }
}
