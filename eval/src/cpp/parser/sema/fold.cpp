// Constant folding of binary operator nodes.
#include "sema/fold.hpp"

#include "base/diag.hpp"
#include "base/sysserv.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"

#include <cfenv>
#include <cmath>

namespace fold {

namespace {

// Shift counts: a count above 31 (read as signed) empties the word (a
// signed right shift fills it with the sign); any other count, negative
// ones included, uses its low five bits.
uint32_t ShiftLeft(uint32_t a, int32_t count)
{
    return count > 31 ? 0u : a << (static_cast<uint32_t>(count) & 31u);
}

} // namespace

int32_t Signed(int op, int32_t a, int32_t b)
{
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case OPplus: return static_cast<int32_t>(ua + ub);
    case OPminus: return static_cast<int32_t>(ua - ub);
    case OPmul: return static_cast<int32_t>(ua * ub);
    case OPdiv:
        if (b == 0)
            return 0;
        if (b == -1)
            return static_cast<int32_t>(0u - ua);   // INT32_MIN / -1 wraps
        return a / b;
    case OPmod:
        // INT32_MIN % -1 is undefined in C++ just as the division is, so -1 must not reach the
        // operator below; the remainder is 0 for every dividend.
        if (b == 0 || b == -1)
            return 0;
        return a % b;
    case OPshl: return static_cast<int32_t>(ShiftLeft(ua, b));
    case OPshr: {
        // Counts above 31 stop at 31, which leaves only copies of the sign bit. For a = -8 and
        // count 1, ~ua is 7, 7 >> 1 is 3 and ~3 is -4.
        int32_t count = b > 31 ? 31 : static_cast<int32_t>(static_cast<uint32_t>(b) & 31u);
        // Arithmetic shift written without relying on the shift of a
        // negative value.
        return a < 0 ? static_cast<int32_t>(~(~ua >> count)) : static_cast<int32_t>(ua >> count);
    }
    case OPand: return static_cast<int32_t>(ua & ub);
    case OPor: return static_cast<int32_t>(ua | ub);
    case OPxor: return static_cast<int32_t>(ua ^ ub);
    case OPandand: return a != 0 && b != 0;
    case OPoror: return a != 0 || b != 0;
    case OPeq: return a == b;
    case OPne: return a != b;
    case OPlt: return a < b;
    case OPle: return a <= b;
    case OPgt: return a > b;
    case OPge: return a >= b;
    case OPcomma: return b;
    default: FE_ASSERT(!"FALSE"); return 0;
    }
}

uint32_t Unsigned(int op, uint32_t a, uint32_t b)
{
    // Division, remainder, right shift and ordering depend on how the top bit is read, so they
    // cannot be left to Signed: 0xFFFFFFFE / 2 is 0x7FFFFFFF here, while Signed would compute -2 /
    // 2 = -1.
    switch (op) {
    case OPdiv: return b == 0 ? 0u : a / b;
    case OPmod: return b == 0 ? 0u : a % b;
    case OPshl: return ShiftLeft(a, static_cast<int32_t>(b));
    case OPshr: {
        // The count is still read as signed: 0xFFFFFFFF is -1 and shifts by 31 instead of emptying
        // the word.
        int32_t count = static_cast<int32_t>(b);
        return count > 31 ? 0u : a >> (b & 31u);
    }
    case OPlt: return a < b;
    case OPle: return a <= b;
    case OPgt: return a > b;
    case OPge: return a >= b;
    default:
        // Wrapping arithmetic, bitwise and equality operators give the same
        // bits either way.
        return static_cast<uint32_t>(
            Signed(op, static_cast<int32_t>(a), static_cast<int32_t>(b)));
    }
}

long double Floating(int op, long double a, long double b)
{
    switch (op) {
    case OPplus: return a + b;
    case OPminus: return a - b;
    case OPmul: return a * b;
    case OPdiv: return b == 0.0L ? 0.0L : a / b;
    case OPandand: return (a != 0.0L && b != 0.0L) ? 1.0L : 0.0L;
    case OPoror: return (a != 0.0L || b != 0.0L) ? 1.0L : 0.0L;
    case OPeq: return a == b ? 1.0L : 0.0L;
    case OPne: return a != b ? 1.0L : 0.0L;
    case OPlt: return a < b ? 1.0L : 0.0L;
    case OPle: return a <= b ? 1.0L : 0.0L;
    case OPgt: return a > b ? 1.0L : 0.0L;
    case OPge: return a >= b ? 1.0L : 0.0L;
    case OPcomma: return b;
    default: FE_ASSERT(!"FALSE"); return 0;
    }
}

int64_t Truncate64(long double v)
{
    std::fenv_t saved;
    // feholdexcept also clears the exception flags; fesetenv below puts the caller's flags and
    // mode back, so whatever trunc or the cast raises is dropped.
    std::feholdexcept(&saved);
    int64_t r = INT64_MIN;   // the integer-indefinite pattern
    long double whole = std::trunc(v);
    // The cast is undefined for values out of range, so they must be kept from it. The upper bound
    // is exclusive because 2^63 itself does not fit, and a NaN fails both comparisons. Truncate32
    // takes the low half of INT64_MIN, so 1e30 becomes 0 there.
    if (whole >= -9223372036854775808.0L && whole < 9223372036854775808.0L)
        r = static_cast<int64_t>(whole);
    std::fesetenv(&saved);
    return r;
}

bool IsUnsignedType(Type* t)
{
    return t && t->Unqualify() && t->Unqualify()->IsUnsignedIntegral();
}

bool IsIntegralConst(eExpr* e)
{
    return e && e->TestFlag(EF_IsArithmeticConst) && e->type && e->type->Unqualify()->IsIntegral();
}

bool IsFloatingConst(eExpr* e)
{
    if (!e || !e->TestFlag(EF_IsArithmeticConst) || !e->type)
        return false;
    Type* t = e->type->Unqualify();
    return t->IsArithmetic() && !t->IsIntegral();
}

namespace {

bool IsArithmeticConst(eExpr* e) { return e->TestFlag(EF_IsArithmeticConst); }

bool IsIntegralType(Type* t) { return t && t->Unqualify()->IsIntegral(); }

// The word as it travels: an unsigned word with the same bits.
int32_t Word(long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

eExpr* Left(eExpr* n)
{
    eExprHandle& h = n->LhsOperand();
    FE_ASSERT(isValidHandle(h));
    return h.get();
}

eExpr* Right(eExpr* n)
{
    eExprHandle& h = n->RhsOperand();
    FE_ASSERT(isValidHandle(h));
    return h.get();
}

long Cut(eExpr* n, int32_t value)
{
    FE_ASSERT(n->type != nullptr);
    return n->type->ConvertLong(value);
}

// Unsigned arithmetic when an unsigned operand has its top bit set;
// values with the top bit clear compute the same either way.
int32_t EvalUnsignedLong(eExpr* n, int32_t left, int32_t right)
{
    // A negative word here means the top bit is set. With unsigned operands 0x80000000 / 2 goes to
    // Unsigned and gives 0x40000000; Signed would give 0xC0000000.
    bool useUnsigned = (IsUnsignedType(Left(n)->type) && left < 0) ||
                       (IsUnsignedType(Right(n)->type) && right < 0);
    if (useUnsigned)
        return static_cast<int32_t>(Unsigned(n->OperatorToken(), static_cast<uint32_t>(left),
                                             static_cast<uint32_t>(right)));
    return Signed(n->OperatorToken(), left, right);
}

bool IsDivision(int kind) { return kind == divExpr || kind == modExpr; }

bool IsIntegerOnly(int kind)
{
    // Floating has no case for these operators, so EvalLongDouble must send them through the word
    // arithmetic. Division is left out because it has a floating form.
    switch (kind) {
    case bitwiseAndExpr: case bitwiseOrExpr: case bitwiseXorExpr: case leftShiftExpr: case rightShiftExpr:
    case modExpr:
        return true;
    default:
        return false;
    }
}

// A range test: it depends on the order of the kind enumerators, so a kind inserted between these
// two would count as a comparison.
bool IsComparison(int kind) { return kind >= notEqualExpr && kind <= greaterEqualExpr; }

void ZeroDivisor(eExpr* n)
{
    error(M_ValueDividedZero, n->file, n->line, nullptr, nullptr, nullptr);
    n->type = nullptr;
}

bool Truth(eExpr* e, bool asFloating)
{
    // A floating operand is tested as it is, not truncated first: 0.5 is true although its integer
    // part is 0.
    if (!asFloating && IsIntegralType(e->type))
        return Word(e->EvalLong()) != 0;
    return e->EvalLongDouble() != 0.0L;
}

// The right operand is evaluated only when the left one does not settle the answer, so 0 && 1 / 0
// folds to 0 and reports no zero divisor.
int32_t Logical(eExpr* n, bool asFloating)
{
    bool t = Truth(Left(n), asFloating);
    if (n->WhatAmI() == logicalOrExpr) {
        if (!t)
            t = Truth(Right(n), asFloating);
    } else {
        FE_ASSERT(n->WhatAmI() == logicalAndExpr);
        if (t)
            t = Truth(Right(n), asFloating);
    }
    return t ? 1 : 0;
}

} // namespace

long EvalLong(eExpr* n)
{
    int kind = n->WhatAmI();
    if (kind == commaExpr)
        return Right(n)->EvalLong();
    FE_ASSERT(IsIntegralConst(n));
    // This must come before the right operand is evaluated below, or the short circuit in Logical
    // would be lost.
    if (kind == logicalAndExpr || kind == logicalOrExpr)
        return Cut(n, Logical(n, false));
    int32_t right = Word(Right(n)->EvalLong());
    // The divisor is tested before the left operand is evaluated, and the return skips Cut, which
    // needs the type just cleared.
    if (IsDivision(kind) && right == 0) {
        ZeroDivisor(n);
        return 0;
    }
    int32_t value;
    if (kind == equalExpr || kind == notEqualExpr) {
        // Equality has no separate signed and unsigned form, so integral words go straight to
        // Signed. With any other operand the comparison is made in long double and its 1 or 0 is
        // truncated back.
        if (IsIntegralType(Left(n)->type) && IsIntegralType(Right(n)->type))
            value = Signed(n->OperatorToken(), Word(Left(n)->EvalLong()), right);
        else
            value = Truncate32(EvalLongDouble(n));
    } else if (IsComparison(kind) && (IsFloatingConst(Left(n)) || IsFloatingConst(Right(n)))) {
        // Compared as words, 0.25 < 0.75 would become 0 < 0 and answer 0; in long double it
        // answers 1.
        value = Truncate32(EvalLongDouble(n));
    } else if (IsComparison(kind) || IsDivision(kind) || kind == leftShiftExpr ||
               kind == rightShiftExpr) {
        value = EvalUnsignedLong(n, Word(Left(n)->EvalLong()), right);
    } else {
        value = Signed(n->OperatorToken(), Word(Left(n)->EvalLong()), right);
    }
    return Cut(n, value);
}

long double EvalLongDouble(eExpr* n)
{
    int kind = n->WhatAmI();
    if (kind == commaExpr)
        return Right(n)->EvalLongDouble();
    if (IsIntegerOnly(kind)) {
        FE_ASSERT(IsIntegralConst(n));
        // A remainder by zero is reported inside EvalLong, which clears n->type; IsUnsignedType
        // accepts the null and the answer stays 0.
        int32_t v = Word(EvalLong(n));
        // An unsigned result keeps its magnitude.
        if (IsUnsignedType(n->type))
            return static_cast<long double>(static_cast<uint32_t>(v));
        return v;
    }
    FE_ASSERT(IsArithmeticConst(n));
    if (kind == logicalAndExpr || kind == logicalOrExpr) {
        FE_ASSERT(n->type != nullptr);
        return n->type->ConvertLongDouble(Logical(n, true));
    }
    long double right = Right(n)->EvalLongDouble();
    if (kind == divExpr && right == 0.0L) {
        ZeroDivisor(n);
        return 0.0L;
    }
    long double value = Floating(n->OperatorToken(), Left(n)->EvalLongDouble(), right);
    FE_ASSERT(n->type != nullptr);
    return n->type->ConvertLongDouble(value);
}

} // namespace fold
