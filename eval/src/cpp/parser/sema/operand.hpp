// Operand helpers shared by the node checks.
#ifndef SEMA_OPERAND_HPP
#define SEMA_OPERAND_HPP

class eExpr;
class Type;
#include "cxxexpr.hpp"

// Replaces h's checked node of reference type by a checked indirection of
// it, the node retyped as a pointer to the referenced type.
void RefToIndirect(long flags, eExprHandle& h);
// Whether the class or enumeration type (expr's own type when NULL) is
// complete; 3013 at expr, or into *msg when given, when it is not.
unsigned char IsDefinedType(eExpr* expr, Type* type, int* msg);

#endif
