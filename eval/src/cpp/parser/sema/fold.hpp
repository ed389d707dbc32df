// Constant folding of binary operator nodes: the 32-bit word arithmetic of
// the target, the extended-precision arithmetic, and the per-class rules
// that choose between them. Nothing here traps: overflowing divisions,
// wide shift counts and out-of-range truncations have defined answers.
#ifndef SEMA_FOLD_HPP
#define SEMA_FOLD_HPP

#include <cstdint>

class eExpr;
class Type;

namespace fold {

// One operator (its token code) on two signed 32-bit words. +, - and *
// wrap; / and % truncate toward zero (the most negative word divided by
// -1 wraps to itself, its remainder is 0); a zero divisor answers 0.
int32_t Signed(int op, int32_t a, int32_t b);
// The same on unsigned words.
uint32_t Unsigned(int op, uint32_t a, uint32_t b);
// The same on extended-precision values; comparisons answer 1 or 0 (a NaN
// operand compares unequal and unordered).
long double Floating(int op, long double a, long double b);

// Truncation toward zero with every floating-point exception masked and
// the environment restored: a value outside the 64-bit range (or a NaN)
// gives the integer-indefinite pattern.
int64_t Truncate64(long double v);
// Its low 32 bits.
inline int32_t Truncate32(long double v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Truncate64(v))));
}

// The two value questions of a constant binary node (or a comma), by the
// node's kind. A zero divisor reports 3157 at the node, leaves it without
// a type and answers 0.
long EvalLong(eExpr* node);
long double EvalLongDouble(eExpr* node);

// Node tests used by folding.
bool IsIntegralConst(eExpr* e);
bool IsFloatingConst(eExpr* e);
bool IsUnsignedType(Type* t);

} // namespace fold

#endif
