// The matching binary node of each compound assignment.
#include "enodes.hpp"

// Gives each compound assignment a factory for its plain binary node, so `+=` makes an eAddExpr;
// the column is 0 and the operands are left to the caller.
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
