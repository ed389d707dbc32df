// Overload resolution of operator functions: the candidates of an
// operator with class operands, the built-in operator among them, and the
// choice.
#ifndef SEMA_OVERLOAD_HPP
#define SEMA_OVERLOAD_HPP

#include "cxxexpr.hpp"

// Replaces the operator node in expr by the checked call of the operator
// function that overload resolution chooses (answer 1); otherwise answers
// 0, the class operands converted for the built-in operator where they
// can be. lhs is the first operand, args the others.
uint8_t FindOperatorFunc(eExprHandle& expr, eExprHandle& lhs, ExprList& args);

#endif
