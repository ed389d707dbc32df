// The address contexts that generation attaches to the nodes it generates.
#pragma once

#include "gen/ilinfo.hpp"

class eExpr;
template <class T> class CountedHandle;
typedef CountedHandle<eExpr> eExprHandle;
class eClassMemExpr;
class Type;
class VarName;

namespace cppeval {

// The node shares the record of `from`.
void addr_share(eExpr *node, eExpr *from);
// A variable's own storage; an object of a type; no storage at all.
void addr_variable(eExpr *node, VarName *var);
void addr_of_type(eExpr *node, Type *t);
void addr_empty(eExpr *node);
// The object a pointer or array operand leads to (the left side of a
// subscript; subscript: the checks of a subscript's left side).
void addr_indirection(eExpr *node, eExpr *operand, bool subscript);
// A member selected from an object, and through a pointer.
void addr_member(eClassMemExpr *node);
void addr_member_through_pointer(eClassMemExpr *node);
// A converted value: the operand's record, or a pointer's own.
void addr_conversion(eExpr *node, eExpr *operand);
// The value a call returns: storage of its type reached through a pointer.
void SetCallAddrContext(eExprHandle &returnExpr);
// The constant displacement folded into an address.
inline int32_t &addr_const_offset(ILAddrInfo *a) { return a->passWords[0]; }

}  // namespace cppeval
