// Destructor calls of the operators that evaluate an operand only on some
// paths: the temporaries made inside such an operand are destroyed with
// that operand, not with the whole expression.
#include "sema/binops.hpp"

#include "base/sysserv.hpp"
#include "parse/enodes.hpp"

namespace {

// The operand's destructor calls, checked and attached to the operand.
void AttachToOperand(eExprHandle& operand)
{
    FE_ASSERT(isValidHandle(operand));
    eExprHandle calls;
    operand->BldDestructorCalls(calls);
    if (!calls)
        return;
    calls->Semantic(0, calls);
    operand->DestructorCall(calls.get());
}

} // namespace

void eLogicalExpr::BldDestructorCalls(eExprHandle& list)
{
    if (TestFlag(EF_DtorCallsBuilt))
        return;
    SetFlag(EF_DtorCallsBuilt);
    AttachToOperand(lhs);
    AttachToOperand(rhs);
    CompleteDestructorCalls(list);
}

void eConditionalExpr::BldDestructorCalls(eExprHandle& list)
{
    if (TestFlag(EF_DtorCallsBuilt))
        return;
    SetFlag(EF_DtorCallsBuilt);
    FE_ASSERT(isValidHandle(condition));
    condition->BldDestructorCalls(list);
    AttachToOperand(trueExpr);
    AttachToOperand(falseExpr);
    CompleteDestructorCalls(list);
}
