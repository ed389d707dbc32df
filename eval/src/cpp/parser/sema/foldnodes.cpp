// The value questions of the binary operator nodes, answered by the
// folding rules.
#include "sema/fold.hpp"

#include "parse/enodes.hpp"

long eBinExpr::EvalLong() { return fold::EvalLong(this); }
long double eBinExpr::EvalLongDouble() { return fold::EvalLongDouble(this); }

long eBinExpr::Evaluate(long a, long b)
{
    return fold::Signed(OperatorCode(), static_cast<int32_t>(a), static_cast<int32_t>(b));
}

long double eBinExpr::Evaluate(long double a, long double b)
{
    return fold::Floating(OperatorCode(), a, b);
}

unsigned long eBinExpr::Evaluate(unsigned long a, unsigned long b)
{
    return fold::Unsigned(OperatorCode(), static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}
