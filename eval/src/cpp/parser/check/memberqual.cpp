// The member lookup and result of . and ->: the member is found in the
// object's class, the object converted to the base that holds it (through
// virtual bases where needed), the member's offset made the offset within
// the object, and the result typed as the member.
#include "member.hpp"

#include "../cxxtype.hpp"
#include "../cxxsymb.hpp"
#include "../base/diag.hpp"
#include "../sema/operand.hpp"

using namespace memberaccess;

namespace {

// Gives null both for no scope and for a scope that is no class, so a name found outside any class
// fails the base search in QualCheck instead of being taken for a member.
ClassType* classOf(PgmObject* scope)
{
    return scope && scope->IsClassObject() ? scope->TheClass() : nullptr;
}

// Either mark is enough on its own. CalcOffsetOf of a . access refuses the same 'G' storage, since
// such a member has no offset in the object.
bool isStatic(VarName* v)
{
    return v->storageToken == ST_Static || v->storage == 'G';
}

// A checked node of reference type becomes an indirection of it, the node
// itself typed as the pointer.
void refToIndirect(long flags, eExprHandle& h)
{
    // A second handle holds the node, because h is overwritten below while the node lives on as
    // the operand of the indirection.
    eExprHandle node(h.get());
    Type* ref = node->type->Unqualify();
    FE_ASSERT(ref->IsRefType());
    eIndirectExpr* ind = CreateIndirectExpr(node.get(), 0);
    if (!node->TestFlag(EF_IsGenerated))
        ind->ClearFlag(EF_IsGenerated);
    // The pointer type must be in place before the indirection is checked, as that check works
    // from its operand's type: a node of type int& becomes int*, and the indirection of it is an
    // int.
    node->type = CreatePtrType(Sub(ref), SubName(ref));
    ReplaceAndCheck(h, ind, flags);
}

} // namespace

// Works in stages: check the member name in the object's class, settle the cases that need no
// object, convert the object to a virtual base, add the remaining fixed offset, then set type and
// flags. This node's own type is set only in the last stage, so a return before that leaves it
// untouched and either result holds a replacement or the check failed. objType comes back without
// qualifiers, and as the virtual base if a -> operand was converted.
void eClassMemExpr::QualCheck(long flags, eExprHandle& result, Type*& objType)
{
    FE_ASSERT(rhs.get() != nullptr);
    FE_ASSERT(rhs->WhatAmI() == identifierExpr);
    eIdentifier* member = Member();
    const bool isDot = WhatAmI() == dotExpr;
    uint32_t cv = 0;
    // The qualifiers come off so that the class tests see the bare type; they are put back on the
    // member's type at the end.
    if (objType->IsQualType()) {
        cv = objType->kind & T_QualFlags;
        objType = static_cast<TypeWithSubType*>(objType)->SubType();
    }
    // What a pointer points to counts as an lvalue with storage, while for . it depends on the
    // left operand. Both are noted now because a . access may be rebuilt as ->, which would lose
    // the difference.
    const bool objLvalue = !isDot || lhs->TestFlag(EF_IsLvalue);
    const bool objStorage = !isDot || lhs->TestFlag(EF_HasStorage);
    // A destructor name may follow an object that is no class, so it passes the first class test;
    // from there on cls can be null until the second test.
    const bool dtorName = member->flags & (EF_HasPresetType | EF_IsDestructorName);
    auto notAClass = [&] {
        Report(this, M_LeftOperandTypeNotClass, check::PrintType(lhs->type, owner.get()), OperatorSpelling(), nullptr);
    };
    if (!dtorName && !objType->IsClassType()) {
        notAClass();
        return;
    }
    ClassType* cls = objType->IsClassType() ? static_cast<ClassType*>(objType) : nullptr;
    // An incomplete class is reported once; other failures report themselves.
    int undefined = 0;
    if (cls && !IsDefinedType(lhs.get(), cls, &undefined)) {
        if (undefined)
            Report(this, M_CannotAppliedObjectNotDefined, OperatorSpelling(), check::PrintType(cls, owner.get()), nullptr);
        return;
    }
    Inherit(this, lhs.get());
    // Only a name without a scope of its own is looked up in the object's class. One already
    // marked keeps its scope, and the class it names is compared with cls after the lookup.
    if (!(member->flags & EF_ExactScopeLookup) && cls) {
        member->flags |= EF_ExactScopeLookup;
        member->idScope = cls;
    }
    // The reference is kept whatever the caller asked for, because the indirection belongs around
    // the whole access and not around the member name. The caller's own flags decide about it
    // further down.
    rhs->Semantic(flags | (CX_MemberSelection | CX_KeepReference), rhs);
    if (rhs->WhatAmI() != identifierExpr) {
        // The member's check put a constant's value in its place.
        if (rhs->type) {
            // result may hold the last handle to this node, so another one keeps it alive while
            // rhs is read and result overwritten.
            eExprHandle keep(this);
            result = rhs.get();
        }
        return;
    }
    // Read again, since the check may have put another identifier into rhs.
    member = Member();
    eExprHandle keep(this);
    const bool genThis = lhs->TestFlag(EF_IsGenerated) && lhs->WhatAmI() == thisPtrExpr;

    // A destructor name stands for itself when it names the object's type;
    // one of another type on an object that is no class is not a member.
    if (member->flags & EF_HasPresetType) {
        if (member->type && EqualType(member->type, objType) == 18) {
            // The object is dropped from the result, so one with side effects is kept as the left
            // side of a comma to be evaluated still.
            if (lhs->TestFlag(EF_HasSideEffects)) {
                ReplaceAndCheck(result, CreateCommaExpr(lhs.get(), member, 0), 0);
            } else {
                result = member;
            }
            return;
        }
        if (cls) {
            Report(this, M_NotMember_3079, "__dt", check::PrintType(cls, owner.get()), nullptr);
            return;
        }
    }
    // Reached without a class only by a destructor name that did not match the object's type.
    if (!cls) {
        notAClass();
        return;
    }
    VarName* sym = member->var;
    if (!member->type || !sym || !sym->type)
        return;

    // The class the member was found in must be the object's or a base.
    ClassType* idClass = classOf(member->idScope.get());
    ClassType* vbase = nullptr;
    if (idClass != cls) {
        uint8_t ambiguous = 0;
        BaseClass* found =
            idClass ? FindBaseClass(cls, idClass, file, line, &vbase, &ambiguous) : nullptr;
        // An ambiguous base is accepted only when the lookup reached the member through a virtual
        // base.
        if (!found || (ambiguous && !(member->flags & EF_ViaVirtualBase))) {
            if (genThis)
                Report(this, M_SoughtObjectImplicitPointer, member->name ? member->name->text : nullptr, nullptr,
                      nullptr);
            if (ambiguous)
                return;
            if (lhs->TestFlag(EF_IsGenerated) || !idClass)
                Report(this, M_NotMember_3079, sym->Print(1, owner.get()), check::PrintType(cls, owner.get()), nullptr);
            else
                Report(this, M_NotBaseClass, check::PrintType(idClass, owner.get()), check::PrintType(cls, owner.get()), nullptr);
            return;
        }
    }
    // The declaring class: anonymous unions count as their enclosing class.
    PgmObject* declaring = sym->scope;
    while (declaring && declaring->IsClassObject() &&
           (declaring->TheClass()->classFlags & CF_AnonUnion))
        declaring = declaring->container;

    Type* memberType = sym->type->Unqualify();
    // An enumerator takes no room in the object, so the name alone is the result.
    if ((member->flags & EF_IsArithmeticConst) && (memberType->IsEnumeratorType() || sym->enumerator)) {
        result = member;
        return;
    }
    const bool isFunction = memberType->IsFunc();
    // An overloaded name is not judged by one symbol's storage, since its functions can differ in
    // being static.
    if (!(memberType->kind & T_OverloadedFunc) && isStatic(sym)) {
        // The object is not evaluated: a static member is its own storage.
        eExprHandle res(member);
        if (isFunction && !(flags & CX_KeepsFunctionName)) {
            res = CreateAddressExpr(member, 0);
            res->Semantic(flags, res);
        }
        // The name was checked with its reference kept, so the indirection the caller expects is
        // added here.
        if (res->type && res->type->Unqualify()->IsRefType() && !(flags & CX_KeepReference))
            refToIndirect(flags, res);
        result = res.get();
        return;
    }
    if (isFunction) {
        if (!(flags & CX_CalleeName)) {
            if (genThis)
                Report(this, M_SoughtObjectImplicitPointer, nullptr, nullptr, nullptr);
            Report(this, M_MemberFunctionOnlyCalled, member->name ? member->name->text : nullptr, nullptr, nullptr);
            return;
        }
        // Set on the member itself, so the mark also goes along when a . access is rebuilt as ->
        // around the same member.
        if (TypeOfObjectIsKnown())
            member->flags |= EF_ObjectTypeKnown;
    }

    // Replaces a . access by the -> access through the converted pointer.
    auto toArrow = [&](eExprHandle& ptr) {
        ePtrQualExpr* arrow =
            CreatePtrQualExpr(owner.get(), file, line, ptr.get(), member, this->flags & EF_NoAccessCheck);
        if (!TestFlag(EF_IsGenerated))
            arrow->ClearFlag(EF_IsGenerated);
        eExprHandle res(arrow);
        res->Semantic(flags, res);
        // The check may have put something else in place of the arrow, such as the indirection of
        // a reference member, whose flags do not follow the object's. Only a plain access takes
        // over the limits of the original object: for a . on an object that is no lvalue, the
        // arrow must not become one.
        if (res->WhatAmI() == arrowExpr) {
            if (cv & T_Const)
                res->flags &= ~EF_IsModifiable;
            if (!objLvalue)
                res->flags &= ~EF_IsLvalue;
            if (!objStorage)
                res->flags &= ~EF_HasStorage;
        }
        result = res.get();
    };
    // The object as a pointer converted to a virtual base.
    auto throughVirtual = [&](ClassType* to, ClassType* first) -> bool {
        // True means a -> access whose operand was replaced and whose check goes on; false means
        // that a . access is finished in result or that a conversion failed, and the caller
        // returns either way. When first is given, the pointer goes to that class before the
        // virtual step.
        eExprHandle ptr(PtrExpr(lhs.get()));
        if (first) {
            ptr = CreatePtrDtoB(first, ptr.get(), 0);
            ptr->Semantic(flags, ptr);
            if (!ptr->type)
                return false;
        }
        ptr = CreatePtrDtoB(to, ptr.get(), EF_ThroughVirtualBase);
        ptr->Semantic(flags, ptr);
        if (!ptr->type)
            return false;
        if (isDot) {
            toArrow(ptr);
            return false;
        }
        // The class must change together with the pointer, because the offset added later is
        // counted from cls.
        lhs = ptr.get();
        cls = to;
        objType = to;
        return true;
    };
    // The path to the member's class crosses a virtual base. If D has virtual base V, and V has
    // plain base B with the member, the pointer goes to V here and the offset of B in V is added
    // below.
    if (vbase) {
        if (!throughVirtual(vbase, nullptr))
            return;
    } else if (declaring != member->idScope.get() && (member->flags & EF_ViaVirtualBase)) {
        ClassType* declClass = classOf(declaring);
        FE_ASSERT(declClass != nullptr && idClass != nullptr);
        ClassType* virtualBaseClass = nullptr;
        FindBaseClass(idClass, declClass, file, 0, &virtualBaseClass, nullptr);
        FE_ASSERT(virtualBaseClass != nullptr);
        // With the scope moved and the mark cleared, a further check of the same member through
        // the new arrow does not convert to the virtual base a second time.
        member->idScope = virtualBaseClass;
        member->flags &= ~EF_ViaVirtualBase;
        if (!throughVirtual(virtualBaseClass, idClass != cls ? idClass : nullptr))
            return;
        idClass = virtualBaseClass;
    }

    // The offsets of bases exist only once the class is laid out.
    if (!cls->IsMapped())
        cls->DoMap();
    if (idClass != cls) {
        int32_t offset = 0;
        uint8_t found = 0;
        CalcOffsetToNonvirtualBase(offset, cls, idClass, found);
        FE_ASSERT(found == 1);
        // Adds to the offset the member already has in its own class: a member at 4 in a base at 8
        // ends up at 12. CalcOffsetOf relies on this sum.
        member->baseOffset += offset;
    }

    type = member->type;
    typeName = member->typeName;
    if (isFunction) {
        origThisType = lhs->ExtractOrigThisType();
    } else {
        origThisType = type;
        lhs->DontCheckForNull(1);
    }
    // The member grants these flags and the object can only take them away, so a modifiable member
    // of a const object is not modifiable.
    this->flags |= member->flags & (EF_IsModifiable | EF_IsLvalue | EF_HasStorage);
    if (cv & T_Const)
        this->flags &= ~EF_IsModifiable;
    if (isDot && !objLvalue)
        this->flags &= ~EF_IsLvalue;
    if (isDot && !objStorage)
        this->flags &= ~EF_HasStorage;
    // Returns before the object's qualifiers are added, since const on an object does not reach
    // what its reference member refers to.
    if (type->Unqualify()->IsRefType() && !(flags & CX_KeepReference)) {
        type = type->Unqualify();
        refToIndirect(flags, result);
        return;
    }
    // Entered only if the member lacks one of the object's qualifiers. A volatile member of a
    // const object becomes const volatile in a single qualified type, not one nested in another.
    if (cv && !isFunction && (~type->kind & cv & T_QualFlags)) {
        uint32_t have = type->IsQualType() ? type->kind & T_QualFlags : 0;
        type = CreateQualType(type->Unqualify(), have | cv, typeName);
    }
}
