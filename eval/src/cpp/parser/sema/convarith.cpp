// Conversions to arithmetic, void, enumeration and qualified types, and
// from qualified types: their ranks, and in rewriting mode the tree that
// performs them.
#include "sema/conv.hpp"
#include "sema/fold.hpp"

#include "base/sysserv.hpp"
#include "base/target.hpp"
#include "cxxcurs.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

using conv::Retype;
using conv::SeenAs;

namespace {

// Real types are told by exclusion: arithmetic but not integral. RewriteArithmetic chooses between
// its integer and real literal paths by this test.
bool IsFloating(Type* t) { return t->IsArithmetic() && !t->IsIntegral(); }

// Rewrites the handle's arithmetic node to the target: literals change in
// place or give way to a literal of the other family, any other node is
// wrapped in a conversion node. Answers whether the node was replaced.
bool RewriteArithmetic(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                       bool enumTarget)
{
    eExpr* node = expr.get();
    Type* source = node->type;
    // These two marks pass to a literal that takes the node's place. The new literal's own
    // EF_IsGenerated is masked out first, so it counts as generated only if the old one did.
    const uint32_t kept = node->flags & (EF_IsGenerated | EF_IsZeroConst);
    // The value is converted inside the existing node, which keeps its type for now; conv::Finish
    // does the retyping. False tells the caller that there is no new node to check.
    if (node->WhatAmI() == integerExpr && !IsFloating(target)) {
        eInteger* literal = static_cast<eInteger*>(node);
        literal->value = static_cast<int32_t>(target->ConvertLong(literal->value));
        return false;
    }
    // Only a real target gets here, as the case above took the others. EvalLongDouble is read from
    // the old node before the handle moves to the new one.
    if (node->WhatAmI() == integerExpr) {
        eReal* real = new eReal(node->owner.get(), node->file, node->line, 0);
        real->value = node->EvalLongDouble();
        real->type = CreateBaseType('r', 0);
        real->flags = (real->flags & ~EF_IsGenerated) | kept | EF_NotConstantExpr;
        expr = real;
        return true;
    }
    if (node->WhatAmI() == realExpr && IsFloating(target)) {
        eReal* literal = static_cast<eReal*>(node);
        literal->value = target->ConvertLongDouble(literal->value);
        literal->SetFlag(EF_NotConstantExpr);
        return false;
    }
    // A real literal goes to an integer in two steps: first to 32 bits, then through the target's
    // own ConvertLong. An enumeration target skips the second step and keeps the 32-bit value.
    if (node->WhatAmI() == realExpr) {
        int32_t low = fold::Truncate32(node->EvalLongDouble());
        eInteger* integer = new eInteger(node->owner.get(), node->file, node->line, 0);
        integer->value = enumTarget ? low : static_cast<int32_t>(target->ConvertLong(low));
        integer->type = CreateBaseType('l', KWunsigned);
        integer->flags = (integer->flags & ~EF_IsGenerated) | kept | EF_NotConstantExpr;
        expr = integer;
        return true;
    }
    // Both marks must be read before the wrapping, because afterwards expr names the new
    // conversion node, and the marks are then set on that one.
    bool constant = node->TestFlag(EF_IsArithmeticConst);
    bool zero = node->TestFlag(EF_IsZeroConst);
    conv::WrapInGenConv(flags, expr, target, targetName);
    if (constant) {
        expr->SetFlag(EF_IsArithmeticConst);
        if (zero)
            expr->SetFlag(EF_IsZeroConst);
        // A constant stays usable as a constant expression only when both sides are integral. An
        // int constant converted to double is still an arithmetic constant but gets
        // EF_NotConstantExpr.
        if (!(source->Unqualify()->IsIntegral() && target->IsIntegral()))
            expr->SetFlag(EF_NotConstantExpr);
    }
    return true;
}

// Answers C_PROMOTION (14) or C_STANDARD_CONV (8), nothing else. The caller has already ruled out
// equal types through EqualType.
int ArithmeticRank(Type* source, Type* target)
{
    // An enumeration source is settled here and does not reach the integral test below. It
    // promotes only to a signed target of format 'i'.
    if (source->IsEnumType())
        return target->Format() == 'i' && !target->IsUnsignedIntegral() ? C_PROMOTION
                                                                           : C_STANDARD_CONV;
    if (source->IsWcharT() && target == BaseTypeForWcharT())
        return C_PROMOTION;
    // The target must be the very type that the source and the 'i' base type have in common. For a
    // short that is int, so short to int ranks 14 and short to long ranks 8.
    if (source->IsIntegral() && target->IsIntegral())
        return CommonType(source, CreateBaseType('i', 0)) == target ? C_PROMOTION
                                                                   : C_STANDARD_CONV;
    // Only this direction promotes: 'f' to 'd' ranks 14, 'd' to 'f' falls through to 8.
    if (target->Format() == 'd' && source->Format() == 'f')
        return C_PROMOTION;
    return C_STANDARD_CONV;
}

uint32_t Qualifiers(Type* t) { return t->kind & T_QualFlags; }

// Turns a type's const and volatile into whichever pair of flag bits the caller names, so one
// helper serves both the object's and the target's qualifiers.
short QualifierFlags(Type* t, short constBit, short volatileBit)
{
    short f = 0;
    if (t->kind & T_Const)
        f |= constBit;
    if (t->kind & T_Volatile)
        f |= volatileBit;
    return f;
}

// A source this target cannot handle itself: an explicit pointer or
// function to an integral target, else the source's own rules.
int FromSource(Type* target, short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt,
               int& errNo, FuncName*& convFunc, bool& replaced)
{
    int rank = C_NO_MATCH;
    // A true answer is final even when rank is still C_NO_MATCH: the pointer case was recognised
    // and refused, and the source's own rules must not be tried after it.
    if (target->IsIntegral() && conv::PointerToIntegral(flags, expr, target, targetName, doIt,
                                                        errNo, convFunc, rank, replaced))
        return rank;
    uint8_t ambiguous = 0;
    // The ambiguity answer is dropped here, since ConvertTo has no parameter to hand it on.
    return expr->type->ConvertFrom(flags, expr, target, targetName, doIt, convFunc, errNo,
                                   ambiguous);
}

// Anything converts to void; a class with a conversion function to void
// converts by calling it.
int ToVoid(short flags, eExprHandle& expr, Type* target, TypeName* targetName, uint8_t doIt,
           int& errNo, FuncName*& convFunc)
{
    Type* source = expr->type;
    Type* plain = source->Unqualify();
    if (!plain->IsClassType())
        return C_STANDARD_CONV;
    int inner = 0;
    short objectFlags = QualifierFlags(source, CV_ObjectConst, CV_ObjectVolatile);
    // A rank-only question, so expr stays as it is. The inner rank must be C_EXACT_MATCH: only a
    // function whose result is void itself counts, and any other class object is simply discarded
    // at rank 8.
    if (static_cast<ClassType*>(plain)->ConvertFromQualified(flags | objectFlags, expr, target,
                                                             targetName, 0, nullptr, nullptr,
                                                             nullptr, &inner) != C_USER_CONV ||
        inner != C_EXACT_MATCH)
        return C_STANDARD_CONV;
    if (!doIt)
        return C_USER_CONV;
    uint8_t ambiguous = 0;
    // The flags go without objectFlags, because a qualified source comes through
    // QualType::ConvertFrom, which adds them again.
    return source->ConvertFrom(flags, expr, target, targetName, 1, convFunc, errNo, ambiguous);
}

} // namespace

// Finds the rank by the first case that fits (same type, void target, arithmetic source, anything
// else), then leaves the checking and retyping to conv::Finish. With doIt 0 the cases only rank.
int BaseType::ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt,
                        int& errNo, FuncName*& convFunc)
{
    FE_ASSERT(isValidHandle(expr));
    Type* source = expr->type;
    // A node has no type after a reported error, for example an ambiguous conversion function; no
    // further conversion is tried on it.
    if (!source)
        return C_NO_MATCH;
    int rank = C_NO_MATCH;
    bool replaced = false;
    if (source == this) {
        rank = C_EXACT_MATCH;
    } else if (kind & T_Void) {
        rank = ToVoid(flags, expr, this, targetName, doIt, errNo, convFunc);
    } else if (source->IsArithmetic()) {
        FE_ASSERT(IsArithmetic());
        // Types can be equal without being the same object. A nonzero answer is then the rank, and
        // no literal is changed or wrapped.
        rank = EqualType(source, this, 0, expr->typeName, targetName);
        if (rank == 0) {
            rank = ArithmeticRank(source, this);
            if (doIt)
                replaced = RewriteArithmetic(flags, expr, this, targetName, false);
        }
    } else {
        rank = FromSource(this, flags, expr, targetName, doIt, errNo, convFunc, replaced);
    }
    return conv::Finish(flags, expr, this, targetName, doIt, rank, replaced, false);
}

int EnumType::ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt,
                        int& errNo, FuncName*& convFunc)
{
    FE_ASSERT(isValidHandle(expr));
    Type* source = expr->type;
    if (!source)
        return C_NO_MATCH;
    int rank = C_NO_MATCH;
    bool replaced = false;
    // An enumerator has a type of its own, so one that belongs to this enumeration is matched here
    // as exact.
    if (source == this ||
        (source->IsEnumeratorType() && static_cast<EnumeratorType*>(source)->enumeration == this)) {
        // Arithmetic values become enumerations only when the conversion is explicit. Without
        // CV_Explicit an int source goes on to FromSource.
        rank = C_EXACT_MATCH;
    } else if (source->IsArithmetic() && (flags & CV_Explicit)) {
        rank = C_TRIVIAL_CONV;
        if (doIt && EqualType(source, this, 0, expr->typeName, targetName) == 0)
            replaced = RewriteArithmetic(flags, expr, this, targetName, true);
    } else {
        rank = FromSource(this, flags, expr, targetName, doIt, errNo, convFunc, replaced);
    }
    // The last argument is true here, unlike in BaseType::ConvertTo: the result gets the
    // enumeration type before it is checked.
    return conv::Finish(flags, expr, this, targetName, doIt, rank, replaced, true);
}

// Moves the target's qualifiers into the flags, converts to the unqualified subtype, and puts this
// type back on the result. The rank is the subtype's, unchanged.
int QualType::ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt,
                        int& errNo, FuncName*& convFunc)
{
    FE_ASSERT(isValidHandle(expr));
    Type* source = expr->type;
    if (!source)
        return C_NO_MATCH;
    flags |= QualifierFlags(this, CV_TargetConst, CV_TargetVolatile);
    TypeName* sourceName = expr->typeName;
    // Equal qualifiers on both sides cancel out: const A to const B is asked as A to B, with
    // CV_ObjectConst and CV_TargetConst remembering them. If they differ, the source keeps its own
    // and the subtype deals with them.
    if (source->IsQualType() && Qualifiers(source) == Qualifiers(this) &&
        !subtype->IsRefType()) {
        flags |= QualifierFlags(source, CV_ObjectConst, CV_ObjectVolatile);
        sourceName = static_cast<QualType*>(source)->typeName;
        source = static_cast<QualType*>(source)->subtype;
    }
    eExpr* node = expr.get();
    SeenAs seen(node, source, sourceName);
    int rank = subtype->ConvertTo(flags, expr, typeName, doIt, errNo, convFunc);
    // Leaving here lets seen's destructor give the node its former type again, so neither a
    // ranking nor a failed rewriting changes it.
    if (!doIt || rank == C_NO_MATCH)
        return rank;
    seen.Keep();
    // The rewriting may leave the handle empty, so it is tested before the flags are touched.
    if (!expr)
        return rank;
    // The result of an explicit conversion is no lvalue. What remains an lvalue loses
    // EF_IsModifiable when this type is const.
    if (flags & CV_Explicit)
        expr->ClearFlag(EF_IsLvalue);
    if (expr->TestFlag(EF_IsLvalue) && (kind & T_Const))
        expr->ClearFlag(EF_IsModifiable);
    // A missing type marks a reported error and must stay missing, or the failed node would look
    // usable.
    if (expr->type) {
        expr->type = this;
        expr->typeName = targetName;
    }
    return rank;
}

// Peels the qualifiers off the source and asks again: a class source uses its conversion
// functions, any other source goes back to the target's ConvertTo with the unqualified subtype.
int QualType::ConvertFrom(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                          uint8_t doIt, FuncName*& convFunc, int& errNo, uint8_t& ambiguous)
{
    FE_ASSERT(isValidHandle(expr));
    FE_ASSERT(expr->type == this);
    // Only a generic request, which names families of types by the CV_Want bits, may come without
    // a target.
    if (!target && !(flags & CV_Generic))
        return C_NO_MATCH;
    // The qualifiers must survive in the flags once the node is seen without them;
    // ConvertFromQualified uses them to refuse non-const functions for a const object.
    flags |= QualifierFlags(this, CV_ObjectConst, CV_ObjectVolatile);
    if (target && target->IsQualType() && Qualifiers(target) == Qualifiers(this)) {
        flags |= QualifierFlags(target, CV_TargetConst, CV_TargetVolatile);
        targetName = static_cast<QualType*>(target)->typeName;
        target = static_cast<QualType*>(target)->subtype;
    }
    SeenAs seen(expr.get(), subtype, typeName);
    int rank;
    if (subtype->IsClassType()) {
        // The class's own conversion functions, with the object's
        // qualifiers in the flags.
        rank = subtype->ConvertFrom(flags, expr, target, targetName, doIt, convFunc, errNo,
                                    ambiguous);
    } else {
        // Non-class sources need a target even for a generic request, as the target does the work
        // here.
        FE_ASSERT(target != nullptr);
        rank = target->ConvertTo(flags, expr, targetName, doIt, errNo, convFunc);
        ambiguous = 0;
    }
    // After a successful rewriting the node keeps its present type; in the other cases it gets the
    // qualified type back.
    if (doIt && rank != C_NO_MATCH)
        seen.Keep();
    return rank;
}
