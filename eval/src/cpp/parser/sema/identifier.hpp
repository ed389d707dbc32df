// Identifier resolution's helpers shared with the parser and the checks.
#ifndef SEMA_IDENTIFIER_HPP
#define SEMA_IDENTIFIER_HPP

#include "cxxexpr.hpp"

class ScopeChain;

// Message 3111 at the node for an entry reached through two bases of the
// class `declaring`.
void ReportAmbiguous(eExpr* node, ScopeChain* entry, PgmObject* declaring);

#endif
