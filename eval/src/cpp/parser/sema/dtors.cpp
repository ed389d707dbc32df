// Destructor calls of the operators that evaluate an operand only on some
// paths: the temporaries made inside such an operand are destroyed with
// that operand, not with the whole expression.
#include "sema/binops.hpp"

#include "base/sysserv.hpp"
#include "parse/enodes.hpp"

void binop::AttachToOperand(eExprHandle& operand)
{
    FE_ASSERT(isValidHandle(operand));
    eExprHandle calls;
    operand->BldDestructorCalls(calls);
    if (!calls)
        return;
    calls->Semantic(0, calls);
    operand->DestructorCall(calls.get());
}

void eLogicalExpr::BldDestructorCalls(eExprHandle& list)
{
    if (TestFlag(EF_DtorCallsBuilt))
        return;
    SetFlag(EF_DtorCallsBuilt);
    binop::AttachToOperand(lhs);
    binop::AttachToOperand(rhs);
    CompleteDestructorCalls(list);
}

void eConditionalExpr::BldDestructorCalls(eExprHandle& list)
{
    if (TestFlag(EF_DtorCallsBuilt))
        return;
    SetFlag(EF_DtorCallsBuilt);
    FE_ASSERT(isValidHandle(condition));
    condition->BldDestructorCalls(list);
    binop::AttachToOperand(trueExpr);
    binop::AttachToOperand(falseExpr);
    CompleteDestructorCalls(list);
}
