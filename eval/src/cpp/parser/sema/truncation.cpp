// Whether a constant fits a base type, with the cut of an integer literal
// to char or short width on request; the types of size_t and ptrdiff_t of
// the debugged program.
#include "cxxtype.hpp"
#include "base/febridge.hpp"
#include "base/target.hpp"
#include "parse/enodes.hpp"
#include "sema/operand.hpp"

#include <cmath>

namespace {

// Signed in the sense of the range tests: the explicit-signed bit, or an
// integer type without the unsigned bit; plain char never.
bool isSigned(Type* t)
{
    if (t->kind & T_Signed)
        return true;
    if (t->IsCharFamily())
        return false;
    return !(t->kind & T_Unsigned);
}

int32_t cut(int32_t v, int bits, bool sign)
{
    uint32_t mask = (1u << bits) - 1;
    uint32_t low = static_cast<uint32_t>(v) & mask;
    if (sign && (low & (1u << (bits - 1))))
        low |= ~mask;
    return static_cast<int32_t>(low);
}

bool fitsFloating(long double v, long double smallest, long double largest)
{
    if (v == 0.0L)
        return true;
    if (std::isnan(v))
        return false;
    long double m = std::fabs(v);
    return m >= smallest && m <= largest;
}

} // namespace

unsigned char CheckTruncation(eExpr* expr, Type* target, unsigned char fold)
{
    if (target && target->IsWcharT())
        target = BaseTypeForWcharT();
    eInteger* literal =
        fold && expr && expr->WhatAmI() == integerExpr ? static_cast<eInteger*>(expr) : nullptr;
    FE_ASSERT(expr != nullptr);
    FE_ASSERT(target != nullptr);
    FE_ASSERT(expr->IsArithmeticConst());
    FE_ASSERT(expr->type != nullptr);
    FE_ASSERT(target->IsBaseType());
    Type* source = expr->type->Unqualify();
    if (!source->IsBaseType())
        source = CreateBaseType('i', 0);
    char letter = target->Format();
    if (target->IsIntegral()) {
        if (!source->IsIntegral())
            return 0;
        int32_t v = static_cast<int32_t>(expr->EvalLong());
        bool ts = isSigned(target);
        bool ss = isSigned(source);
        bool fits = false;
        switch (letter) {
        case 'c': fits = ts ? v >= -128 && v <= 127 : v >= 0 && v <= 255; break;
        case 's': fits = ts ? v >= -32768 && v <= 32767 : v >= 0 && v <= 65535; break;
        // An unsigned source's word is its value, so it fits an unsigned
        // target of full width whatever its top bit.
        case 'i':
        case 't': fits = ts ? !(v < 0 && !ss) : v >= 0 || !ss; break;
        case 'l': fits = ts ? !(v < 0 && !ss) : true; break;
        default: FE_ASSERT(false);
        }
        if (!fits && literal && (letter == 'c' || letter == 's'))
            literal->value = cut(v, letter == 'c' ? 8 : 16, ts);
        return fits;
    }
    long double v = expr->EvalLongDouble();
    switch (letter) {
    case 'f': return fitsFloating(v, 1.1754943508222875e-38L, 3.4028234663852886e+38L);
    case 'd': return fitsFloating(v, 2.2250738585072014e-308L, 1.7976931348623157e+308L);
    case 'r': return 1;
    default: FE_ASSERT(false);
    }
    return 0;
}

Type* GetSizeT() { return DemangleType(typeSizeT(), nullptr); }
Type* GetPtrdiffT() { return DemangleType(typePtrdiffT(), nullptr); }
