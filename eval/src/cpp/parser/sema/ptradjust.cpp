// The address adjustments of pointer conversions between a derived class
// and one of its bases: the node's check finds the offsets, or removes
// the node when the address does not change.
#include "sema/context.hpp"
#include "sema/operand.hpp"

#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

enum : uint32_t { NoNullTest = 0x1000000, ThroughVirtualBase = 0x8000 };

uint32_t Qualifiers(Type* t) { return t->IsQualType() ? t->kind & T_QualFlags : 0; }

// The pointer type to `target` that an adjustment of `operand` gives:
// the class qualified as the operand's pointee, the pointer qualified as
// the operand's pointer.
Type* AdjustedType(Type* target, Type* operandType, Type*& pointee)
{
    Type* ptr = operandType->Unqualify();
    FE_ASSERT(ptr->IsPtrType());
    pointee = static_cast<TypeWithSubType*>(ptr)->subtype;
    Type* t = target;
    if (uint32_t q = Qualifiers(pointee))
        t = CreateQualType(t, q);
    t = CreatePtrType(t);
    if (uint32_t q = Qualifiers(operandType))
        t = CreateQualType(t, q);
    pointee = pointee->Unqualify();
    return t;
}

// Completeness and layout of one side; false after 3013.
bool Ready(eExpr* node, Type* cls)
{
    if (!IsDefinedType(node, cls, nullptr))
        return false;
    if (!cls->IsMapped())
        cls->DoMap();
    return true;
}

// The operand, retyped, takes the adjustment's place.
void Vanish(eExpr* node, eExprHandle& operand, eExprHandle& result)
{
    eExprHandle keep;
    keep = operand;
    keep->type = node->type;
    result = keep;
}

// Checks the operand of an adjustment; false when the check ends there.
bool CheckOperand(eExpr* node, eExprHandle& operand, long flags)
{
    if (!CheckOnce(node))
        return false;
    FE_ASSERT(node->type != nullptr);
    FE_ASSERT(isValidHandle(operand));
    operand->Semantic(flags, operand);
    if (!operand->type) {
        node->type = nullptr;
        return false;
    }
    if (operand->TestFlag(EF_HasSideEffects))
        node->SetFlag(EF_HasSideEffects);
    return true;
}

eExpr* Operand(const eExprHandle& h)
{
    FE_ASSERT(isValidHandle(h));
    return h.get();
}

// The operand's value cannot be null (b set): the adjustment needs no test.
void SetNullTest(eExpr* node, const eExprHandle& operand, uint8_t b)
{
    if (b)
        node->SetFlag(NoNullTest);
    else
        node->ClearFlag(NoNullTest);
    Operand(operand)->DontCheckForNull(b);
}

} // namespace

void ePtrDtoB::Semantic(long flags, eExprHandle& result)
{
    if (!CheckOperand(this, expr, flags))
        return;
    FE_ASSERT(type->IsClassType());
    Type* base = type;
    Type* derived = nullptr;
    type = AdjustedType(base, expr->type, derived);
    FE_ASSERT(derived->IsClassType());
    FE_ASSERT(base->IsClassType());
    if (!Ready(this, derived) || !Ready(this, base)) {
        type = nullptr;
        return;
    }
    vbpOffset = 0;
    offset = 0;
    uint8_t found = 0;
    if (TestFlag(ThroughVirtualBase)) {
        ClassType* d = static_cast<ClassType*>(derived);
        FE_ASSERT(!d->vBases.Empty());
        CalcOffsetToVirtualBase(vbpOffset, offset, d->vBases.head, base, found);
    } else {
        CalcOffsetToNonvirtualBase(offset, derived, base, found);
        found = found && offset != 0;
    }
    if (!found) {
        Vanish(this, expr, result);
        return;
    }
    if (expr->WhatAmI() == addressExpr || expr->type->Unqualify()->IsArray())
        DontCheckForNull(1);
}

void ePtrBtoD::Semantic(long flags, eExprHandle& result)
{
    if (!CheckOperand(this, expr, flags))
        return;
    FE_ASSERT(type->IsClassType());
    Type* derived = type;
    Type* base = nullptr;
    type = AdjustedType(derived, expr->type, base);
    FE_ASSERT(base->IsClassType());
    if (!Ready(this, derived) || !Ready(this, base)) {
        type = nullptr;
        return;
    }
    offset = 0;
    uint8_t found = 0;
    CalcOffsetToNonvirtualBase(offset, derived, base, found);
    if (!found || offset == 0) {
        Vanish(this, expr, result);
        return;
    }
    if (expr->WhatAmI() == addressExpr)
        DontCheckForNull(1);
}

void ePtrDtoB::TakeAddress() { Operand(expr)->TakeAddress(); }
void ePtrDtoB::BeingSet() { Operand(expr)->BeingSet(); }
void ePtrDtoB::DontCheckForNull(uint8_t b) { SetNullTest(this, expr, b); }

Type* ePtrDtoB::ExtractOrigThisType()
{
    FE_ASSERT(HasBeenChecked());
    return Operand(expr)->ExtractOrigThisType();
}

void ePtrBtoD::TakeAddress() { Operand(expr)->TakeAddress(); }
void ePtrBtoD::BeingSet() { Operand(expr)->BeingSet(); }
void ePtrBtoD::DontCheckForNull(uint8_t b) { SetNullTest(this, expr, b); }
