// The conditional operator: the condition, both arms, folding of a
// constant condition, the result type and lvalue-ness from the arms, the
// throw arm and class results; and the value of a constant conditional.
#include "sema/binops.hpp"
#include "sema/cond.hpp"
#include "sema/conv.hpp"
#include "sema/fold.hpp"
#include "sema/operand.hpp"
#include "sema/temps.hpp"

#include "base/diag.hpp"
#include "base/msgtext.hpp"
#include "base/sysserv.hpp"
#include "check/check.hpp"
#include "cxxcurs.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

using namespace binop;

namespace {

// Looks through the generated commas in front of an arm's value.
eExpr* Seen(eExpr* e)
{
    // Generated commas can be nested, hence the loop; a comma written in the source ends it.
    while (e->WhatAmI() == commaExpr && e->TestFlag(EF_IsGenerated))
        e = static_cast<eCommaExpr*>(e)->rhs.get();
    return e;
}

const char* Printed(eExpr* e, PgmObject* scope)
{
    return Type::Print(e->type, e->typeName, nullptr, scope);
}

// A throw arm: the conditional of the other arm's place taken by a void
// zero, followed by the other arm.
bool RewriteThrow(eConditionalExpr* node, long contextFlags, eExprHandle& result)
{
    bool throwTrue = Seen(node->trueExpr.get())->WhatAmI() == throwExpr;
    bool throwFalse = Seen(node->falseExpr.get())->WhatAmI() == throwExpr;
    if (!throwTrue && !throwFalse)
        return false;
    // One arm has to be left to supply the value.
    FE_ASSERT(!(throwTrue && throwFalse));
    PgmObject* owner = node->owner.get();
    eInteger* zero = CreateInteger(owner, node->file, node->line, 0, CreateBaseType('v', 0), 0);
    eExpr* value = throwTrue ? node->falseExpr.get() : node->trueExpr.get();
    // With a throw in the true arm, c ? throw e : x becomes (c ? throw e : 0), x; with it in the
    // false arm, c ? x : throw e becomes (c ? 0 : throw e), x. The value is reached only if
    // nothing was thrown.
    eConditionalExpr* test =
        throwTrue ? CreateConditionalExpr(owner, node->file, node->line, node->condition.get(),
                                          node->trueExpr.get(), zero, 0)
                  : CreateConditionalExpr(owner, node->file, node->line, node->condition.get(),
                                          zero, node->falseExpr.get(), 0);
    result = CreateCommaExpr(owner, node->file, node->line, test, value, 0);
    result->Semantic(contextFlags, result);
    return true;
}

} // namespace

bool CheckLogicalExpr(eExprHandle& expr)
{
    FE_ASSERT(expr.get() != nullptr);
    int number = M_CannotConverted;
    // An expression without a type is refused without a further message.
    if (!expr->type)
        return false;
    Type* t = Unqual(expr->type);
    PgmObject* scope = expr->owner.get();
    if (t->IsClassType()) {
        FuncName* func = nullptr;
        uint8_t ambiguous = 0;
        // The conversion may replace the node in the handle and sets number for the message below,
        // so the type is read again after it.
        int rank = expr->type->ConvertFrom(CV_WantArithmetic | CV_WantPointer |
                                               CV_WantMemberPointer,
                                           expr, nullptr, nullptr, 1, func, number, ambiguous);
        if (!expr->type)
            return false;
        if (rank == C_NO_MATCH) {
            error(number, expr->file, expr->line, Printed(expr.get(), scope), Text(T_ScalarType),
                  nullptr);
            return false;
        }
        t = Unqual(expr->type);
    }
    // Arithmetic types (enumerations and enumerators among them) and
    // pointers, arrays included, can be tested.
    if (t->IsArithmetic() || t->IsPtrType())
        return true;
    // The handle now holds the comparison e != 0, and the caller goes on with that node as its
    // condition.
    if (t->IsMemPtrType()) {
        eExpr* e = expr.get();
        eInteger* zero = CreateInteger(e->owner.get(), e->file, e->line, 0, CreateBaseType('i', 0), 0);
        expr = CreateNEEqualityExpr(e->owner.get(), e->file, e->line, e, zero, 0);
        expr->Semantic(0, expr);
        return expr->type != nullptr;
    }
    error(M_CannotConverted, expr->file, expr->line, Printed(expr.get(), scope), Text(T_ScalarType), nullptr);
    return false;
}

void eConditionalExpr::Semantic(long contextFlags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    SetFlag(EF_HasBeenChecked);
    Required(condition)->Semantic((contextFlags & PassThroughMask) | CX_ConditionContext,
                                  condition);
    // A condition that cannot be tested leaves the conditional in error.
    bool testable = CheckLogicalExpr(condition);
    // Points to the arm's handle and not to its node, because checking the arm may replace the
    // node. It stays null unless the condition is an integral constant expression.
    eExprHandle* selected = nullptr;
    if (condition->type && IsIntegralConstExpr(condition.get()))
        selected = ConditionHolds(condition.get()) ? &trueExpr : &falseExpr;
    // Both arms keep their references, which the result type needs to see. A selected arm gets the
    // caller's flags instead, because it becomes the result as it stands.
    long armFlags = (contextFlags & ~CX_CalleeName) | CX_KeepReference;
    int32_t severe = severeMsgCount + fatalMsgCount;
    Required(trueExpr)->Semantic(selected == &trueExpr ? contextFlags : armFlags, trueExpr);
    // In a generated conditional, a severe or fatal message from the true arm ends the check
    // before the false arm is looked at.
    if (severeMsgCount + fatalMsgCount != severe && TestFlag(EF_IsGenerated))
        return;
    Required(falseExpr)->Semantic(selected == &falseExpr ? contextFlags : armFlags, falseExpr);
    // Tested only after both arms, so that a bad condition does not hide their errors. The
    // conditional is left without a type.
    if (!testable || !condition->type || !trueExpr->type || !falseExpr->type)
        return;
    // The selected arm replaces the whole conditional and the arm types are not compared: 1 ? 5 :
    // p is simply 5.
    if (selected) {
        result = *selected;
        return;
    }
    // Applies only where the conditional is assigned to or updated; reading bit-fields through it
    // is allowed.
    if (contextFlags & (CX_AssignTarget | CX_UpdateTarget)) {
        VarName* member = trueExpr->GetBitField();
        if (!member)
            member = falseExpr->GetBitField();
        if (member) {
            error(M_BitFieldCannotAssignedThrough, member->Print(1, nullptr));
            return;
        }
    }
    for (eExpr* e : {condition.get(), trueExpr.get(), falseExpr.get()})
        if (e->TestFlag(EF_HasSideEffects))
            SetFlag(EF_HasSideEffects);
    Type* t = ConditionalResultType(this, contextFlags & ~CX_CalleeName);
    // Without a common type, a throw arm is still acceptable; only when there is none are the
    // operands reported.
    if (!t) {
        if (RewriteThrow(this, contextFlags, result))
            return;
        PgmObject* scope = owner.get();
        error(M_OperatorDoesNotTakeOperands, TokString(TKcolon), Printed(trueExpr.get(), scope),
              Printed(falseExpr.get(), scope));
        return;
    }
    type = t;
    typeName = t == trueExpr->type ? trueExpr->typeName
               : t == falseExpr->type ? falseExpr->typeName : nullptr;
    // Fetched only now, because finding the result type may have replaced the nodes in both
    // handles.
    eExpr* a = trueExpr.get();
    eExpr* b = falseExpr.get();
    // Each property needs both arms, since either may be taken: c ? x : 5 is no lvalue.
    if (a->TestFlag(EF_IsLvalue) && b->TestFlag(EF_IsLvalue))
        SetFlag(EF_IsLvalue);
    if (a->TestFlag(EF_HasStorage) && b->TestFlag(EF_HasStorage))
        SetFlag(EF_HasStorage);
    if (TestFlag(EF_IsLvalue) && a->TestFlag(EF_IsModifiable) && b->TestFlag(EF_IsModifiable))
        SetFlag(EF_IsModifiable);
    SetFlag(EF_IsAddressCalc);
    // An integral constant condition has normally been dealt with above, so this serves cases such
    // as 1.5 ? 0 : 3. There 1.5 selects the true arm, EvalLong gives 0 and the node is marked as
    // zero.
    if (condition->TestFlag(EF_IsArithmeticConst)) {
        if (a->TestFlag(EF_IsArithmeticConst) && b->TestFlag(EF_IsArithmeticConst))
            SetFlag(EF_IsArithmeticConst);
        // The value of a dead operand is not computed, so it gets no zero mark.
        if (!(contextFlags & CX_DeadOperand)) {
            if (IsIntegralConst(this)) {
                if (EvalLong() == 0)
                    SetFlag(EF_IsZeroConst);
            } else if (TestFlag(EF_IsArithmeticConst) && IsFloating(type)) {
                if (EvalLongDouble() == 0.0L)
                    SetFlag(EF_IsZeroConst);
            }
        }
        if (TestFlag(EF_IsArithmeticConst | EF_IsZeroConst)) {
            // One part that is not a constant expression, or is a floating constant, is enough:
            // 1.5 ? 0 : 3 is zero and yet no constant expression.
            for (eExpr* e : {condition.get(), a, b})
                if (e->TestFlag(EF_NotConstantExpr) || fold::IsFloatingConst(e))
                    SetFlag(EF_NotConstantExpr);
        }
    }
    Type* plain = Unqual(type);
    // A false answer does not mean that result is unchanged: a copy into a temporary rewrites it
    // and lets the check go on.
    if (plain->IsClassType() && ClassResult(this, static_cast<ClassType*>(plain), result))
        return;
    // Looks at result rather than at this node, because the class step may have put another
    // expression there.
    if (result->type && result->type->Unqualify()->IsRefType())
        RefToIndirect(contextFlags & ~CX_CalleeName, result);
    extractPending() = 1;
}

long eConditionalExpr::EvalLong()
{
    FE_ASSERT(IsIntegralConst(this));
    // Only the selected arm is evaluated.
    eExpr* arm = ConditionHolds(Required(condition)) ? Required(trueExpr) : Required(falseExpr);
    if (IsIntegralConst(arm))
        return arm->EvalLong();
    // An arm that is not an integral constant is evaluated as floating and cut to 32 bits.
    return fold::Truncate32(arm->EvalLongDouble());
}

long double eConditionalExpr::EvalLongDouble()
{
    FE_ASSERT(TestFlag(EF_IsArithmeticConst));
    eExpr* arm = ConditionHolds(Required(condition)) ? Required(trueExpr) : Required(falseExpr);
    return arm->EvalLongDouble();
}

bool ConditionHolds(eExpr* condition)
{
    // Each kind is compared in its own form: 0.5 holds, although it would be 0 as an integer.
    if (IsIntegralConst(condition))
        return condition->EvalLong() != 0;
    return condition->EvalLongDouble() != 0.0L;
}

void eConditionalExpr::TakeAddress()
{
    // Either arm may turn out to be the object at run time, so both are told; the condition is not
    // part of the value.
    Required(trueExpr)->TakeAddress();
    Required(falseExpr)->TakeAddress();
}

void eConditionalExpr::BeingSet()
{
    Required(trueExpr)->BeingSet();
    Required(falseExpr)->BeingSet();
}

void eConditionalExpr::SetAddressCalc()
{
    // Here the condition is included, unlike in TakeAddress and BeingSet.
    Required(condition)->SetAddressCalc();
    Required(trueExpr)->SetAddressCalc();
    Required(falseExpr)->SetAddressCalc();
    SetFlag(EF_IsAddressCalc);
}
