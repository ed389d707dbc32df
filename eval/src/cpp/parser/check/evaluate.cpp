// Values of constant operators in the three domains: 32-bit signed words,
// 32-bit unsigned words and extended precision; the folding entries of the
// unary nodes and of sizeof of a type.
#include "checkutil.hpp"
#include "../cxxcurs.hpp"
#include "../sema/fold.hpp"

using namespace check;

namespace {

// Computes the values of constant operators. Binary nodes check that their operator has the domain
// asked for and leave the arithmetic to the fold functions; unary nodes calculate here. The
// folding entries of a unary node evaluate the operand, apply Evaluate in the fitting domain and
// pass the result through the node's own type. Integers travel as long but count as 32-bit words,
// so each is cut to 32 bits around the arithmetic.
int32_t word(long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Which domains an operator class has; the others are never asked.
bool hasUnsigned(int kind)
{
    // For these operators the reading of the top bit can matter: 0xFFFFFFFF / 2 is 2147483647
    // unsigned, but 0 when the word is read as -1. An operator outside the list fails the
    // assertion in the unsigned Evaluate.
    switch (kind) {
    case divExpr: case modExpr: case leftShiftExpr: case rightShiftExpr:
    case lessExpr: case lessEqualExpr: case greaterExpr: case greaterEqualExpr:
        return true;
    default:
        return false;
    }
}

bool hasFloating(int kind)
{
    // Modulus, shifts, bitwise and logical operators are absent, so asking for their floating
    // value fails the assertion in Evaluate.
    switch (kind) {
    case addExpr: case subExpr: case multExpr: case divExpr: case equalExpr: case notEqualExpr:
    case lessExpr: case lessEqualExpr: case greaterExpr: case greaterEqualExpr:
        return true;
    default:
        return false;
    }
}

bool hasSigned(int kind) { return kind != memPtrExpr && kind != memRefExpr; }

} // namespace

long eBinExpr::Evaluate(long a, long b)
{
    FE_ASSERT(hasSigned(WhatAmI()));
    return fold::Signed(OperatorToken(), word(a), word(b));
}

unsigned long eBinExpr::Evaluate(unsigned long a, unsigned long b)
{
    FE_ASSERT(hasUnsigned(WhatAmI()));
    return fold::Unsigned(OperatorToken(), static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}

long double eBinExpr::Evaluate(long double a, long double b)
{
    FE_ASSERT(hasFloating(WhatAmI()));
    return fold::Floating(OperatorToken(), a, b);
}

long eUnaryExpr::Evaluate(long a)
{
    uint32_t v = static_cast<uint32_t>(a);
    switch (WhatAmI()) {
    case unaryPlusExpr: return word(a);
    // Subtracting in unsigned arithmetic avoids signed overflow: 0x80000000 has no positive 32-bit
    // counterpart and comes back as itself.
    case unaryMinusExpr: return static_cast<int32_t>(0u - v);
    case logNotExpr: return v == 0 ? 1 : 0;
    case onesCompExpr: return static_cast<int32_t>(~v);
    default: FE_ASSERT(!"FALSE"); return 0;
    }
}

long double eUnaryExpr::Evaluate(long double a)
{
    switch (WhatAmI()) {
    case unaryPlusExpr: return a;
    case unaryMinusExpr: return -a;
    case logNotExpr: return a == 0.0L ? 1.0L : 0.0L;
    // Truncation with the floating-point exceptions it raises cleared.
    case onesCompExpr: return static_cast<int32_t>(~static_cast<uint32_t>(fold::Truncate32(a)));
    default: FE_ASSERT(!"FALSE"); return 0;
    }
}

long eUnaryExpr::EvalLong()
{
    FE_ASSERT(IsIntegralConst(this));
    FE_ASSERT(isValidHandle(expr));
    int32_t value;
    // A floating operand must be evaluated as floating even though the result is integral. For
    // !0.5 this gives 0; cutting 0.5 to the integer 0 first would give 1.
    if (IsFloatingConst(expr.get()))
        value = fold::Truncate32(Evaluate(expr->EvalLongDouble()));
    else
        value = word(Evaluate(expr->EvalLong()));
    FE_ASSERT(type != NULL);
    return type->ConvertLong(value);
}

long double eUnaryExpr::EvalLongDouble()
{
    FE_ASSERT(TestFlag(EF_IsArithmeticConst));
    FE_ASSERT(isValidHandle(expr));
    long double value;
    // The complement works on bits, so the operand is fetched as an integer word and only the
    // finished result is widened: ~5 becomes -6 and then -6.0.
    if (WhatAmI() == onesCompExpr) {
        FE_ASSERT(IsIntegralConst(this));
        value = word(Evaluate(expr->EvalLong()));
    } else {
        value = Evaluate(expr->EvalLongDouble());
    }
    FE_ASSERT(type != NULL);
    return type->ConvertLongDouble(value);
}

long eTypeSizeExpr::EvalLong()
{
    FE_ASSERT(IsIntegralConst(this));
    FE_ASSERT(theType != NULL);
    return theType->Size();
}

long double eTypeSizeExpr::EvalLongDouble()
{
    // Arithmetic constness is enough here, while EvalLong asks for an integral constant; both
    // answer the same size.
    FE_ASSERT(TestFlag(EF_IsArithmeticConst));
    FE_ASSERT(theType != NULL);
    return theType->Size();
}
