// Trees the front end builds in the middle of another expression, and the
// hidden construction-table argument of destructor calls.
#ifndef DECL_BUILDTREE_HPP
#define DECL_BUILDTREE_HPP

#include "../cxxexpr.hpp"

class BaseClass;
class ClassType;

// Checks, finishes and generates (for its effects) the tree in root; the
// extract request of the enclosing expression survives it.
void ShakeAndBake(eExprHandle& root, long flags, GenKind kind);

// "__vtt" + 4 * the base's table index, checked, in h; answers h's node.
eExpr* PassVftableTable(PgmObject* owner, long file, long line, BaseClass* base,
                        eExprHandle& h);

// Fills the construction-table argument of a destructor call: the base's
// entry of the received table for a base part, the class's own table for
// a complete object, else 0 when passZero is set, else nothing.
void PassVftableToDtor(BaseClass* base, ClassType* objType, eCallExpr* call, uint8_t passZero);

#endif
