// Member access through . and ->: the checks of the object operand, the
// rewrites of -> on an address into ., and the operations the two node
// classes answer for their member.
#include "member.hpp"

#include "../cxxtype.hpp"
#include "../cxxsymb.hpp"
#include "../base/diag.hpp"
#include "../sema/overload.hpp"

using namespace memberaccess;

// Checks member access through . and -> and answers queries about the result. Each check handles
// the object operand first, then hands the object's type to QualCheck for the member; -> may first
// turn into a . access. Queries about the function, bit field or assignment go to the member on
// the right, while address calculation goes to the object on the left. Both checks mark the node
// at the start, so a second call does nothing.
eIdentifier* eClassMemExpr::Member() const
{
    FE_ASSERT(rhs.get() != nullptr);
    FE_ASSERT(rhs->WhatAmI() == identifierExpr);
    return static_cast<eIdentifier*>(rhs.get());
}

eExpr* eClassMemExpr::FuncId() { return rhs ? rhs->FuncId() : 0; }

void eClassMemExpr::TakeAddress()
{
    if (rhs)
        rhs->TakeAddress();
}

void eDotQualExpr::TakeAddress()
{
    // Both ends are told: the member through the base class, then the object that contains it.
    eClassMemExpr::TakeAddress();
    TakeOwnerAddress();
}

void eDotQualExpr::TakeOwnerAddress()
{
    eExpr* object = lhs.get();
    // For a.b.c the walk goes from a.b down to `a`. It stops at the first node that is not a dot,
    // so for p->b.c it ends at p->b.
    while (object && object->WhatAmI() == dotExpr)
        object = static_cast<eDotQualExpr*>(object)->lhs.get();
    if (object)
        object->TakeAddress();
}

void eClassMemExpr::BeingSet()
{
    if (rhs)
        rhs->BeingSet();
}

void eClassMemExpr::SetAddressCalc()
{
    // The member on the right is not told; only the object takes part in the address calculation.
    if (lhs)
        lhs->SetAddressCalc();
    SetFlag(EF_IsAddressCalc);
}

void eClassMemExpr::ForgetOrigThisType()
{
    // Records the present type as the original one, overwriting what was kept, and
    // ExtractOrigThisType returns it. The node must have been checked first.
    FE_ASSERT(HasBeenChecked());
    origThisType = type;
}

Type* eClassMemExpr::ExtractOrigThisType()
{
    FE_ASSERT(HasBeenChecked());
    return origThisType;
}

VarName* eClassMemExpr::GetBitField() { return rhs ? rhs->GetBitField() : 0; }

int ePtrQualExpr::TypeOfObjectIsKnown()
{
    Type* t = lhs && lhs->type ? lhs->type->Unqualify() : nullptr;
    FE_ASSERT(t != nullptr && t->IsPtrType());
    Type* target = static_cast<TypeWithSubType*>(t)->SubType();
    FE_ASSERT(target != nullptr && target->Unqualify()->IsClassType());
    // The answer is no for every pointer, since the object behind it may be of a derived class.
    // The lines above only assert that the operand is a pointer to a class.
    return 0;
}

int eDotQualExpr::TypeOfObjectIsKnown()
{
    FE_ASSERT(lhs && lhs->type && lhs->type->Unqualify()->IsClassType());
    int what = lhs->WhatAmI();
    // Decided by the form of the node alone: a named object or a member of one counts as known,
    // while something like (*p).m does not.
    return what == identifierExpr || what == arrowExpr || what == dotExpr ||
           what == resolvedSymbolExpr;
}

eExpr* eDotQualExpr::PtrExpr(eExpr* e) { return CreateAddressExpr(e, 0); }

void ePtrQualExpr::Semantic(long flags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    SetFlag(EF_HasBeenChecked);
    flags &= ~CX_ConditionContext;
    FE_ASSERT(lhs.get() != nullptr);
    // The check may replace the operand through its own handle. If no type results, the function
    // stops without a message of its own.
    lhs->Semantic((flags & PassThroughMask) | CX_ArrowOperand, lhs);
    if (!lhs->type)
        return;
    // A user-defined operator-> of a class operand yields the pointer: its
    // call takes the operand's place (and is refused by the call check).
    while (IsClass(lhs.get())) {
        // The call is built in a separate handle that starts with this node, so `result` is
        // untouched and only the left operand is exchanged. The loop runs again because the call
        // may itself yield a class.
        eExprHandle call(this);
        ExprList none;
        if (!FindOperatorFunc(call, lhs, none))
            break;
        lhs = call.get();
        if (!lhs || !lhs->type)
            return;
    }
    lhs->CheckUsedBeforeSet();
    // The address of an object: the access is the . access on the object.
    if (lhs->WhatAmI() == addressExpr) {
        eExpr* inner = static_cast<eAddressExpr*>(lhs.get())->expr.get();
        Type* pt = lhs->type->Unqualify();
        // The types are compared by identity. If the pointer's target is not the very type of the
        // operand, the access stays a pointer access.
        if (inner && inner->type && pt->IsPtrType() &&
            static_cast<TypeWithSubType*>(pt)->SubType() == inner->type) {
            // `result` may hold the last reference to this node, so the extra handle keeps it
            // alive until the function returns.
            eExprHandle keep(this);
            // Of this node's flags only EF_NoAccessCheck is carried over. The factory marks the
            // new node as generated, so its check works with the object's Representation().
            eDotQualExpr* dot = CreateDotQualExpr(owner.get(), file, line, inner, rhs.get(),
                                                  this->flags & EF_NoAccessCheck);
            ReplaceAndCheck(result, dot, flags);
            return;
        }
    }
    Type* pt = lhs->type->Unqualify();
    if (pt->IsPtrType() && (pt->kind & T_Seg16))
        pt = FlattenSeg16(lhs);
    // A class operand for which no operator-> was found also ends here.
    if (!pt->IsPtrType()) {
        Report(this, M_LeftOperandNotPointer, OperatorSpelling(), nullptr, nullptr);
        return;
    }
    SetFlag(EF_IsAddressCalc);
    Type* objType = static_cast<TypeWithSubType*>(pt)->SubType();
    QualCheck(flags, result, objType);
}

void eDotQualExpr::Semantic(long flags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    SetFlag(EF_HasBeenChecked);
    flags &= ~CX_ConditionContext;
    FE_ASSERT(lhs.get() != nullptr);
    lhs->Semantic((flags & PassThroughMask) | CX_AddressWanted, lhs);
    if (!lhs->type)
        return;
    // Done after the object has been checked, because the check may have replaced it.
    if (flags & CX_AddressOfOperand)
        TakeOwnerAddress();
    Type* objType = lhs->type;
    if (TestFlag(EF_IsGenerated))
        objType = objType->Representation();
    // A dot access is an address calculation only if its object is one: p->a.b takes the mark from
    // p->a, while x.b on a plain variable gains none here.
    this->flags |= lhs->flags & EF_IsAddressCalc;
    QualCheck(flags, result, objType);
}
