// Overload resolution of operator functions.
#include "sema/overload.hpp"

#include "base/sysserv.hpp"
#include "cxxtype.hpp"

namespace {

// The class of an operand, through a reference; none for an untyped one.
ClassType* OperandClass(eExpr* e) { return e && e->type ? GetClassType(e->type) : nullptr; }

} // namespace

uint8_t FindOperatorFunc(eExprHandle& expr, eExprHandle& lhs, ExprList& args)
{
    FE_ASSERT(isValidHandle(lhs));
    ClassType* left = OperandClass(lhs.get());
    ClassType* right = args.head ? OperandClass(args.head->expr.get()) : nullptr;
    if (!left && !right)
        return 0;
    FE_ASSERT(isValidHandle(expr));
    return 0;
}
