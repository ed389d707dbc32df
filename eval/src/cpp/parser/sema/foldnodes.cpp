// The value questions of the binary operator nodes, answered by the
// folding rules.
#include "sema/fold.hpp"

#include "parse/enodes.hpp"

long eBinExpr::EvalLong() { return fold::EvalLong(this); }
long double eBinExpr::EvalLongDouble() { return fold::EvalLongDouble(this); }
