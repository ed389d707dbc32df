// Checks of the unary arithmetic operators + - ! ~ and the refusal of
// increments and decrements: the result type after promotion, the
// constant and zero marks, and the rewrites of +pointer and of the
// negated literal 2147483648.
#include "../base/msgno.hpp"
#include "checkutil.hpp"
#include "../base/driver.hpp"
#include "../base/options.hpp"
#include "../sema/operand.hpp"

using namespace check;

namespace {

Type* intType() { return CreateBaseType('i', 0); }

// Converts the operand to int (a class object through its conversion
// function); false when the operand lost its type on the way.
bool toInt(eUnaryExpr* n)
{
    n->typeName = nullptr;
    int errNo = 0;
    FuncName* func = nullptr;
    if (intType()->ConvertTo(0, n->expr, nullptr, 1, errNo, func)) {
        if (!n->expr || !n->expr->type)
            return false;
        n->type = intType();
    } else {
        n->type = nullptr;
    }
    return true;
}

// The integral promotion of an arithmetic operand.
void promote(eUnaryExpr* n)
{
    n->typeName = nullptr;
    n->type = CommonType(n->type, intType(), n->file, n->line);
    if (n->type == intType())
        toInt(n);
}

enum Rule { Plus, Minus, Not, Complement };

Rule ruleOf(int kind)
{
    switch (kind) {
    case unaryPlusExpr: return Plus;
    case unaryMinusExpr: return Minus;
    case logNotExpr: return Not;
    case onesCompExpr: return Complement;
    default: FE_ASSERT(!"FALSE"); return Plus;
    }
}

// The type rule of each operator; false after a report.
bool unaryCheck(eUnaryExpr* n)
{
    Type* t = n->type;
    Rule rule = ruleOf(n->WhatAmI());
    // Information on a constant negated logically (groups 3 and 7).
    if (rule == Not && n->expr->TestFlag(EF_IsArithmeticConst) && Options.optInfo &&
        (Options.optInfo->category[3] || Options.optInfo->category[7]))
        Report(n, M_OperandConstant);
    switch (rule) {
    case Plus:
        if (t->IsPtrType())
            break;
        [[fallthrough]];
    case Minus:
        if (t->IsArithmetic())
            promote(n);
        else if (!toInt(n))
            return false;
        break;
    case Not:
        if (t->IsPtrType() || t->IsArithmetic())
            n->type = intType();
        else if (!toInt(n))
            return false;
        break;
    case Complement:
        if (t->IsIntegral())
            promote(n);
        else if (t->IsArithmetic())
            n->type = nullptr;
        else if (!toInt(n))
            return false;
        break;
    }
    if (!n->type) {
        Report(n, M_OperandNotValid, n->OperatorSpelling(), PrintType(n->expr.get()));
        return false;
    }
    return true;
}

} // namespace

void eUnaryExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    if (!Operand(expr, (flags & ~CX_ConditionContext) | CX_OperandValue))
        return;
    if (IsClass(expr.get()) && OperatorFunction(result, expr))
        return;
    IsDefinedType(expr.get(), nullptr, nullptr);
    Inherit(this, expr.get());
    expr->CheckUsedBeforeSet();
    type = Unqual(expr->type);
    typeName = expr->typeName;
    FE_ASSERT(!type->IsRefType());
    if (!UnaryCheck(flags & ~CX_ConditionContext))
        return;
    if (IsIntegralConst(expr.get()) || expr->TestFlag(EF_IsArithmeticConst))
        SetFlag(EF_IsArithmeticConst);
    if (!(flags & CX_DeadOperand)) {
        if ((IsIntegralConst(this) && static_cast<int32_t>(EvalLong()) == 0) ||
            (IsFloatingConst(this) && EvalLongDouble() == 0.0L))
            SetFlag(EF_IsZeroConst);
    }
    if (TestFlag(EF_IsArithmeticConst | EF_IsZeroConst) &&
        (expr->TestFlag(EF_NotConstantExpr) || IsFloatingConst(expr.get())))
        SetFlag(EF_NotConstantExpr);
    if (WhatAmI() == unaryPlusExpr && Unqual(expr->type)->IsPtrType())
        Replace(result, expr.get());
}

int eUnaryExpr::UnaryCheck(long)
{
    FE_ASSERT(!"FALSE");
    return 0;
}

int eUnaryPlusExpr::UnaryCheck(long) { return unaryCheck(this); }
int eUnaryMinusExpr::UnaryCheck(long) { return unaryCheck(this); }
int eLogNotExpr::UnaryCheck(long) { return unaryCheck(this); }
int eOnesCompExpr::UnaryCheck(long) { return unaryCheck(this); }

void eLogNotExpr::OptimizeNotExprs(eExprHandle&)
{
    FE_ASSERT(isValidHandle(expr));
}

void eUnaryMinusExpr::Semantic(long flags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    FE_ASSERT(isValidHandle(expr));
    expr->Semantic(flags, expr);
    // -2147483648 is the int limit; written in hex or octal or with an
    // unsigned suffix, the negated literal keeps its unsigned type.
    if (expr && expr->type && expr->WhatAmI() == integerExpr &&
        static_cast<eInteger*>(expr.get())->signedDecimal &&
        static_cast<uint32_t>(expr->EvalLong()) == 0x80000000u) {
        expr->type = intType();
        Replace(result, expr.get());
        return;
    }
    eUnaryExpr::Semantic(flags, result);
}

void ePreIncDecExpr::Semantic(long, eExprHandle&)
{
    if (Begin(this))
        Report(this, M_NotAllowedDebuggerExpressionWould, OperatorSpelling());
}

void ePostIncDecExpr::Semantic(long, eExprHandle&)
{
    if (Begin(this))
        Report(this, M_NotAllowedDebuggerExpressionWould, OperatorSpelling());
}

void ePreIncDecExpr::SetAddressCalc()
{
    expr->SetAddressCalc();
    SetFlag(EF_IsAddressCalc);
}
