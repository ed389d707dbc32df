// Member access through . and ->: the checks of the object operand, the
// rewrites of -> on an address into ., and the operations the two node
// classes answer for their member.
#include "member.hpp"

#include "../cxxtype.hpp"
#include "../cxxsymb.hpp"
#include "../base/diag.hpp"

using namespace memberaccess;

eIdentifier* eClassMemExpr::Member() const
{
    FE_ASSERT(right.get() != nullptr);
    FE_ASSERT(right->WhatAmI() == identifierExpr);
    return static_cast<eIdentifier*>(right.get());
}

long eClassMemExpr::FuncId() { return right ? right->FuncId() : 0; }

void eClassMemExpr::TakeAddress()
{
    if (right)
        right->TakeAddress();
}

void eDotQualExpr::TakeAddress()
{
    eClassMemExpr::TakeAddress();
    TakeOwnerAddress();
}

void eDotQualExpr::TakeOwnerAddress()
{
    eExpr* object = left.get();
    while (object && object->WhatAmI() == dotExpr)
        object = static_cast<eDotQualExpr*>(object)->left.get();
    if (object)
        object->TakeAddress();
}

void eClassMemExpr::BeingSet()
{
    if (right)
        right->BeingSet();
}

void eClassMemExpr::SetAddressCalc()
{
    if (left)
        left->SetAddressCalc();
    SetFlag(NF_AddressCalc);
}

void eClassMemExpr::ForgetOrigThisType()
{
    FE_ASSERT(HasBeenChecked());
    origThisType = type;
}

Type* eClassMemExpr::ExtractOrigThisType()
{
    FE_ASSERT(HasBeenChecked());
    return origThisType;
}

long eClassMemExpr::GetBitField() { return right ? right->GetBitField() : 0; }

int ePtrQualExpr::TypeOfObjectIsKnown()
{
    Type* t = left && left->type ? left->type->Unqualify() : nullptr;
    FE_ASSERT(t != nullptr && t->IsPtrType());
    Type* target = static_cast<TypeWithSubType*>(t)->SubType();
    FE_ASSERT(target != nullptr && target->Unqualify()->IsClassType());
    return 0;
}

int eDotQualExpr::TypeOfObjectIsKnown()
{
    FE_ASSERT(left && left->type && left->type->Unqualify()->IsClassType());
    int what = left->WhatAmI();
    return what == identifierExpr || what == ptrQualExpr || what == dotExpr ||
           what == resolvedSymbolExpr;
}

eExpr* eDotQualExpr::PtrExpr(eExpr* e) { return CreateAddressExpr(e, 0); }

void ePtrQualExpr::Semantic(long flags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    SetFlag(NF_Checked);
    flags &= ~kCtxSideEffect;
    FE_ASSERT(left.get() != nullptr);
    left->Semantic((flags & CF_OperandMask) | kCtxArrowOperand, left);
    if (!left->type)
        return;
    // A user-defined operator-> would be a call, which this evaluator
    // refuses; the pointer operand is taken as it is.
    // The address of an object: the access is the . access on the object.
    if (left->WhatAmI() == addressExpr) {
        eExpr* inner = static_cast<eAddressExpr*>(left.get())->expr.get();
        Type* pt = left->type->Unqualify();
        if (inner && inner->type && pt->IsPtrType() &&
            static_cast<TypeWithSubType*>(pt)->SubType() == inner->type) {
            eExprHandle keep(this);
            eDotQualExpr* dot = CreateDotQualExpr(owner.get(), file, line, inner, right.get(),
                                                  this->flags & kNoAccessCheck);
            ReplaceAndCheck(result, dot, flags);
            return;
        }
    }
    Type* pt = left->type->Unqualify();
    if (pt->IsPtrType() && (pt->kind & T_Seg16))
        pt = FlattenSeg16(left);
    if (!pt->IsPtrType()) {
        Report(this, 3056, OperatorSpelling(), nullptr, nullptr);
        return;
    }
    SetFlag(NF_AddressCalc);
    Type* objType = static_cast<TypeWithSubType*>(pt)->SubType();
    QualCheck(flags, result, objType);
}

void eDotQualExpr::Semantic(long flags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    SetFlag(NF_Checked);
    flags &= ~kCtxSideEffect;
    FE_ASSERT(left.get() != nullptr);
    left->Semantic((flags & CF_OperandMask) | kCtxDotOperand, left);
    if (!left->type)
        return;
    if (flags & CF_AddressTaken)
        TakeOwnerAddress();
    Type* objType = left->type;
    if (TestFlag(NF_Generated))
        objType = objType->Representation();
    this->flags |= left->flags & NF_AddressCalc;
    QualCheck(flags, result, objType);
}
