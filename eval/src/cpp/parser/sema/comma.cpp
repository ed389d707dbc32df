// The comma operator: its check, and the operations it hands on to the
// operand whose value it has.
#include "sema/binops.hpp"
#include "sema/overload.hpp"

#include "base/sysserv.hpp"
#include "check/check.hpp"
#include "parse/enodes.hpp"

namespace {

eExpr* Required(eExprHandle& h)
{
    FE_ASSERT(isValidHandle(h));
    return h.get();
}

} // namespace

void eCommaExpr::Semantic(long contextFlags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    SetFlag(EF_Checked);
    Required(left)->Semantic(contextFlags & CX_PassThroughMask, left);
    Required(right)->Semantic(contextFlags, right);
    if (left->TestFlag(EF_HasSideEffects) || right->TestFlag(EF_HasSideEffects))
        SetFlag(EF_HasSideEffects);
    if (TestFlag(EF_Generated))
        SetFlag(right->flags & (EF_Constant | EF_NotFolded | EF_Zero));
    else
        SetFlag(EF_NotFolded);
    FE_ASSERT(isValidHandle(result));
    {
        ExprList others;
        others.append(right.get());
        if (FindOperatorFunc(result, left, others))
            return;
    }
    if (!left->type || !right->type)
        return;
    left->SetFlag(EF_ValueDiscarded);
    type = right->type;
    typeName = right->typeName;
    SetFlag(right->flags & (EF_Modifiable | EF_Lvalue | EF_Bound | EF_Scaled));
    if (!SideGet(0) && right->SideGet(0))
        Side(0) = right->SideGet(0);
}

long eCommaExpr::FuncId() { return Required(right)->FuncId(); }
void eCommaExpr::TakeAddress() { Required(right)->TakeAddress(); }
void eCommaExpr::BeingSet() { Required(right)->BeingSet(); }
long eCommaExpr::EvalLong() { return Required(right)->EvalLong(); }
long double eCommaExpr::EvalLongDouble() { return Required(right)->EvalLongDouble(); }

void eCommaExpr::SetAddressCalc()
{
    Required(left)->SetAddressCalc();
    Required(right)->SetAddressCalc();
    SetFlag(EF_Scaled);
}

int eCommaExpr::FindPtrToMemFunc(ExprList& args, eExprHandle& result)
{
    int found = Required(right)->FindPtrToMemFunc(args, result);
    if (found == 1) {
        result = CreateCommaExpr(left.get(), result.get(), 0);
        result->Semantic(0, result);
    }
    return found;
}
