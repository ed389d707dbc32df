// Operations of the node classes that are not checks or generation: the
// matching binary node of a compound assignment and the tree walks of the
// conditional node.
#include "enodes.hpp"

#include <initializer_list>

// The matching binary node of a compound assignment.
#define RHS_OF(C, BIN)                                                            \
    eExpr* C::CreateRhsExpr(PgmObject* o, long f, long l) { return new BIN(o, f, l, 0); }
RHS_OF(eAssignAddExpr, eAddExpr)
RHS_OF(eAssignSubExpr, eSubExpr)
RHS_OF(eAssignMultExpr, eMultExpr)
RHS_OF(eAssignDivExpr, eDivExpr)
RHS_OF(eAssignModExpr, eModExpr)
RHS_OF(eAssignAndExpr, eBitwiseAndExpr)
RHS_OF(eAssignOrExpr, eBitwiseOrExpr)
RHS_OF(eAssignXorExpr, eBitwiseXorExpr)
RHS_OF(eAssignLSExpr, eLShiftExpr)
RHS_OF(eAssignRSExpr, eRShiftExpr)

void eConditionalExpr::ResetSemanticFlag()
{
    eExpr::ResetSemanticFlag();
    for (eExprHandle* h : {&condition, &trueExpr, &falseExpr})
        if (*h)
            (*h)->ResetSemanticFlag();
}
void eConditionalExpr::ClearExpr()
{
    eExpr::ClearExpr();
    for (eExprHandle* h : {&condition, &trueExpr, &falseExpr})
        if (*h)
            (*h)->ClearExpr();
}
