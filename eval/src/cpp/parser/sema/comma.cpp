// The comma operator: its check, and the operations it hands on to the
// operand whose value it has.
#include "sema/binops.hpp"
#include "sema/overload.hpp"

#include "base/sysserv.hpp"
#include "check/check.hpp"
#include "parse/enodes.hpp"

using binop::Required;

// Checks the left operand, then the right, and offers both to an overloaded operator; failing
// that, the comma takes its type, name and lvalue flags from the right operand. The other methods
// mostly pass their request to the right operand, since the value lies there.
void eCommaExpr::Semantic(long contextFlags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    SetFlag(EF_HasBeenChecked);
    Required(lhs);
    // The left operand gets only the pass-through flags, while the right one stands in the comma's
    // own context.
    binop::CheckLeftChain(lhs, contextFlags & PassThroughMask);
    Required(rhs)->Semantic(contextFlags, rhs);
    if (lhs->TestFlag(EF_HasSideEffects) || rhs->TestFlag(EF_HasSideEffects))
        SetFlag(EF_HasSideEffects);
    // Only a generated comma hands on constness; a written (1, 2) is never a constant expression.
    if (TestFlag(EF_IsGenerated))
        SetFlag(rhs->flags & (EF_IsArithmeticConst | EF_NotConstantExpr | EF_IsZeroConst));
    else
        SetFlag(EF_NotConstantExpr);
    FE_ASSERT(isValidHandle(result));
    if (OfferedToOperatorFunc(result, lhs, rhs))
        return;
    // Set only now, because an operator function would have used the left value.
    lhs->SetFlag(EF_ValueDiscarded);
    type = rhs->type;
    typeName = rhs->typeName;
    SetFlag(rhs->flags & (EF_IsModifiable | EF_IsLvalue | EF_HasStorage | EF_IsAddressCalc));
    if (!SideGet(0) && rhs->SideGet(0))
        Side(0) = rhs->SideGet(0);
}

eExpr* eCommaExpr::FuncId() { return Required(rhs)->FuncId(); }
void eCommaExpr::TakeAddress() { Required(rhs)->TakeAddress(); }
void eCommaExpr::BeingSet() { Required(rhs)->BeingSet(); }
long eCommaExpr::EvalLong() { return Required(rhs)->EvalLong(); }
long double eCommaExpr::EvalLongDouble() { return Required(rhs)->EvalLongDouble(); }

void eCommaExpr::SetAddressCalc()
{
    Required(lhs)->SetAddressCalc();
    Required(rhs)->SetAddressCalc();
    SetFlag(EF_IsAddressCalc);
}

int eCommaExpr::FindPtrToMemFunc(ExprList& args, eExprHandle& result)
{
    int found = Required(rhs)->FindPtrToMemFunc(args, result);
    if (found == 1) {
        // The left operand is put back in front, so that it is still evaluated.
        result = CreateCommaExpr(lhs.get(), result.get(), 0);
        result->Semantic(0, result);
    }
    return found;
}
