// Temporaries and their side records between the semantic pass and
// generation: the pending work of the whole expression, the finishing
// step, and lifting a subexpression into a temporary and back.
#ifndef SEMA_TEMPS_HPP
#define SEMA_TEMPS_HPP

#include "cxxexpr.hpp"
#include "base/driver.hpp"

// The root's Extract is still to run (set by the logical operators and
// the conditional).
inline uint8_t& extractPending() { return globStruct.semanticBytes[0]; }
// Destructor calls are still to be built (set when a temporary is checked).
inline uint8_t& dtorCallsPending() { return globStruct.semanticBytes[1]; }

// The finishing step after Semantic and before generation of root's tree.
void CompleteSemantic(eExprHandle& root);
// Lifts where's node into lifted and leaves a new temporary of its type in
// where and in temp.
void Cut(eExprHandle& where, eExprHandle& lifted, eExprHandle& temp);
// Puts the copy of lifted into temp in front of expr's node.
void Paste(eExprHandle& expr, eExprHandle& temp, eExprHandle& lifted);

#endif
