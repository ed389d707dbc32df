// Calls of the runtime's array routines for arrays of class objects.
#ifndef DECL_VECCALL_HPP
#define DECL_VECCALL_HPP

#include "../cxxexpr.hpp"

class ClassType;

// The routine kinds.
enum VecCallKind : int {
    DELETE_VEC_CALL,
    NEW_VEC_CALL,
    ASSIGN_VEC_CALL,
    COPY_VEC_CALL,
    NEW_VEC_PLACE_CALL
};

// Builds (does not check) the call of the kind's routine in result: the
// array address (0 when null), for copy and assignment the source address,
// the count (-1 when null: the routine finds it), the element size, and
// the class's element routines.
void BuildVecCall(eExprHandle& result, eExpr* address, eExpr* count, eExpr* sizeExpr,
                  ClassType* cls, int kind, eExpr* source);

#endif
