// The one transformation of the extraction pass: a conditional expression
// hoisted in front of the expression that contains it.
#ifndef GEN_EXTRACT_HPP
#define GEN_EXTRACT_HPP

#include "../cxxexpr.hpp"

class VarName;

// Puts the conditional (or, in holder mode, the whole expression held by
// `holder`) in front of `insertAt` and what reads its value in `holder`;
// answers true when the holder's expression was hoisted.
int HoistConditional(eExpr* node, eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder,
                     VarName*& resultVar, uint8_t needLvalue);

#endif
