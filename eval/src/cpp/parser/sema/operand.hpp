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

// Whether the constant value of `expr` fits the base type `target`; with
// `fold` an integer literal that does not fit a char or short target is
// cut to that width in place.
unsigned char CheckTruncation(eExpr* expr, Type* target, unsigned char fold);
// The types of the debugged program's size_t and ptrdiff_t.
Type* GetSizeT();
Type* GetPtrdiffT();

#endif
