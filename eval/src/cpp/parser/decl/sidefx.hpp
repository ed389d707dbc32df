// What the checks of new, delete and throw share.
#ifndef DECL_SIDEFX_HPP
#define DECL_SIDEFX_HPP

#include "../cxxexpr.hpp"

class ClassType;
class eAllocExpr;
class VarName;
struct InitList;

// While code is generated, a node that would change the debuggee is
// refused: 3349 for a node the front end built, else 3347 with the
// keyword's spelling. True when refused.
bool RefusedWhileGenerating(eExpr* node, int keywordToken);

// The tree of a new of one object of type t once operator new has been
// called (`allocation`): the constructor call or the assignment of the
// initialiser through the new object's address, under the null test of
// the allocation; the allocation alone when nothing initialises.
eExpr* BuildNewInitialisation(eAllocExpr* node, Type* t, ClassType* cls, eExpr* allocation);

// The check of a declaration's initialiser list: never reached, it
// abandons the expression.
int InitSemantic(InitList* list, VarName* var, long word, eExprHandle* init, uint8_t* result1,
                 uint8_t* result2, PgmObject* scope, long file, long line);

#endif
