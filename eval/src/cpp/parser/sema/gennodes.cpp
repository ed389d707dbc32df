// The nodes the semantic pass builds itself: temporaries, the second
// occurrence of a compound assignment's target, generated conversions and
// the node classes that carry compiled-code information.
#include "sema/context.hpp"
#include "sema/fold.hpp"
#include "sema/operand.hpp"
#include "sema/temps.hpp"

#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

// An arithmetic constant of integral type (the folding asks no more of a
// generated conversion's operand).
bool IsIntegralConstant(eExpr* e)
{
    return e->TestFlag(EF_IsArithmeticConst) && e->type && e->type->Unqualify()->IsIntegral();
}

bool IsIntegralConstExpr(eExpr* e) { return IsIntegralConstant(e) && !e->TestFlag(EF_NotConstantExpr); }

} // namespace

// Temporaries.

void eTemp::Semantic(long flags, eExprHandle& result)
{
    if (!CheckOnce(this))
        return;
    SetFlag(EF_HasStorage | EF_IsModifiable);
    dtorCallsPending() = 1;
    if (flags & CX_AddressOfOperand)
        SetFlag(EF_AddressTaken);
    if (expr) {
        FE_ASSERT(!TestFlag(EF_IsRealTemp));
        expr->Semantic(flags, expr);
        if (!expr->type)
            return;
        SetFlag(EF_IsAddressCalc);
        type = expr->type;
    }
    FE_ASSERT(type != nullptr);
    Type* t = type;
    if (t->IsQualType()) {
        if (t->kind & T_Const)
            ClearFlag(EF_IsModifiable);
        t = static_cast<QualType*>(t)->subtype;
    }
    if (t->IsRefType() && !(flags & CX_KeepReference)) {
        type = t;
        RefToIndirect(flags, result);
    }
}

void eTemp::SetExpr(eExpr* e)
{
    FE_ASSERT(!TestFlag(EF_IsRealTemp));
    expr = e;
    if (e && TestFlag(EF_AddressTaken))
        e->TakeAddress();
}

void eTemp::TakeAddress()
{
    SetFlag(EF_AddressTaken);
    if (expr)
        expr->TakeAddress();
}

void eTemp::BeingSet()
{
    if (expr)
        expr->BeingSet();
}

void eTemp::SetAddressCalc()
{
    if (!expr)
        return;
    expr->SetAddressCalc();
    SetFlag(EF_IsAddressCalc);
}

long eTemp::EvalLong()
{
    FE_ASSERT(isValidHandle(expr));
    return expr->EvalLong();
}

long double eTemp::EvalLongDouble()
{
    FE_ASSERT(isValidHandle(expr));
    return expr->EvalLongDouble();
}

void eTemp::MakeStorage()
{
    if (tempVar || expr)
        return;
    FE_ASSERT(type != nullptr);
    VarChain* link = GenerateTempVar(type, owner.get(), line, column);
    tempVar = link ? link->Var() : nullptr;
}

void eTemp::BldDestructorCalls(eExprHandle& list)
{
    if (TestFlag(EF_DtorCallsBuilt))
        return;
    SetFlag(EF_DtorCallsBuilt);
    if (expr)
        expr->BldDestructorCalls(list);
    else
        MakeStorage();
    CompleteDestructorCalls(list);
}

// The target of a compound assignment, used a second time; the assignment
// checks the operand itself.
void eLhsTemp::Semantic(long, eExprHandle&)
{
    SetFlag(EF_HasBeenChecked | EF_IsModifiable | EF_IsLvalue | EF_HasStorage);
}

// Generated conversions.

void eGenConv::Semantic(long flags, eExprHandle&)
{
    if (!CheckOnce(this))
        return;
    FE_ASSERT(type != nullptr);
    FE_ASSERT(isValidHandle(expr));
    expr->Semantic(flags, expr);
    if (expr->TestFlag(EF_HasSideEffects))
        SetFlag(EF_HasSideEffects);
    if (type->Unqualify()->IsIntegral() && IsIntegralConstExpr(expr.get()))
        SetFlag(EF_IsArithmeticConst);
}

long eGenConv::EvalLong()
{
    FE_ASSERT(isValidHandle(expr));
    FE_ASSERT(type != nullptr);
    FE_ASSERT(IsIntegralConstant(this));
    // A floating operand is truncated and then narrowed to the node's type,
    // as an integral one is.
    if (IsIntegralConstant(expr.get()))
        return type->ConvertLong(expr->EvalLong());
    return type->ConvertLong(fold::Truncate32(expr->EvalLongDouble()));
}

long double eGenConv::EvalLongDouble()
{
    FE_ASSERT(TestFlag(EF_IsArithmeticConst));
    FE_ASSERT(isValidHandle(expr));
    FE_ASSERT(type != nullptr);
    return type->ConvertLongDouble(expr->EvalLongDouble());
}

void eGenConv::BeingSet()
{
    FE_ASSERT(isValidHandle(expr));
    expr->BeingSet();
}

// Nodes of compiled code that no check of the evaluator builds.

void eKillTemp::Semantic(long, eExprHandle&) { SetFlag(EF_HasBeenChecked); }

void eStaticCtorOrDtor::Semantic(long, eExprHandle&)
{
    type = CreateBaseType('v', 0);
    SetFlag(EF_HasBeenChecked);
}

void eOffsetExpr::Semantic(long, eExprHandle&) { CheckOnce(this); }
void eLabelAddress::Semantic(long, eExprHandle&) { CheckOnce(this); }
