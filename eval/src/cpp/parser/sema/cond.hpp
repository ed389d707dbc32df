// The condition test and the conditional operator's result type.
#ifndef SEMA_COND_HPP
#define SEMA_COND_HPP

#include "cxxexpr.hpp"

class Type;
class eConditionalExpr;
class ClassType;

// Checks that the handle's checked node can be tested for zero: a class
// converts to a scalar, a member pointer is compared with 0; otherwise
// message 3055 (or the number the conversion gives). Answers whether the
// condition can be tested.
bool CheckLogicalExpr(eExprHandle& expr);
// Whether a constant condition selects the true arm.
bool ConditionHolds(eExpr* condition);
// The type both arms of the conditional meet in, the arms converted to it
// (or made indirections of references); none when they do not meet.
Type* ConditionalResultType(eConditionalExpr* node, long contextFlags);
// A result of a class with constructors or a destructor: the selection of
// an address, one temporary both arms build in, or a copy of the selected
// arm into a temporary (result then holds the rewritten expression).
// Answers true when the node's check ends there.
bool ClassResult(eConditionalExpr* node, ClassType* cls, eExprHandle& result);

#endif
