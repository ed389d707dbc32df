// The check shared by every binary operator node: operands first, operator
// functions, then the family's rule and the constant and zero marks of the
// result.
#include "sema/binops.hpp"
#include "sema/conv.hpp"
#include "sema/operand.hpp"
#include "sema/overload.hpp"

#include "base/diag.hpp"
#include "base/sysserv.hpp"
#include "check/checkutil.hpp"
#include "cxxcurs.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

#include <vector>

namespace binop {

// A null type comes back as null. The predicates below test for null before they use the result,
// so they answer false for an operand without a type.
Type* Unqual(Type* t) { return t ? t->Unqualify() : nullptr; }
bool IsIntegral(Type* t) { return t && Unqual(t)->IsIntegral(); }
bool IsArithmetic(Type* t) { return t && Unqual(t)->IsArithmetic(); }
bool IsFloating(Type* t) { return IsArithmetic(t) && !IsIntegral(t); }
bool IsPointer(Type* t) { return t && Unqual(t)->IsPtrType(); }
bool IsMemberPointer(Type* t) { return t && Unqual(t)->IsMemPtrType(); }
bool IsScalar(Type* t) { return IsArithmetic(t) || IsPointer(t); }
bool IsComparable(Type* t) { return IsScalar(t) || IsMemberPointer(t); }

bool IsIntegralConst(eExpr* e)
{
    return e->TestFlag(EF_IsArithmeticConst) && IsIntegral(e->type);
}

// A known value is not enough here: the comparison 3 < 2.5 has an integral value but carries
// EF_NotConstantExpr because one operand is floating.
bool IsIntegralConstExpr(eExpr* e)
{
    return IsIntegralConst(e) && !e->TestFlag(EF_NotConstantExpr);
}

Type* Common(Type* a, Type* b) { return CommonType(a, b, 0, 0); }

// The common type with int does the promotion: short gives int, long stays long. A type that is
// not integral, null included, is returned unchanged.
Type* Promote(Type* t)
{
    return IsIntegral(t) ? Common(t, CreateBaseType('i', 0)) : t;
}

// Passing 1 to ConvertTo changes the operand itself, where RankAsPromoted passes 0 for the rank
// alone. The rank and error number are dropped here.
void Convert(eExprHandle& operand, Type* t, TypeName* name)
{
    int errNo = 0;
    FuncName* func = nullptr;
    t->ConvertTo(0, operand, name, 1, errNo, func);
}

int RankAsPromoted(eExprHandle& operand, Type* t)
{
    if (!t)
        return C_NO_MATCH;
    // This must stay a named local, so that the operand is still seen with its promoted type while
    // ConvertTo ranks it.
    conv::SeenAs seen(operand.get(), Promote(operand->type), nullptr);
    int errNo = 0;
    FuncName* func = nullptr;
    return t->ConvertTo(CV_CommonType, operand, nullptr, 0, errNo, func);
}

namespace {

bool IsChained(eExpr* e)
{
    int kind = e->WhatAmI();
    // The range test depends on the order of the node kinds. Any kind between these two is cast to
    // eExprWith2Operands in CheckLeftChain.
    return kind == commaExpr || (kind >= logicalAndExpr && kind <= modExpr);
}

} // namespace

// Walks down the left operands in a loop and then checks them from the innermost outwards. For
// ((a+b)+c)+d, each sum finds its left side already checked, so the call depth does not grow with
// the length of the chain.
void CheckLeftChain(eExprHandle& first, long flags)
{
    struct Step {
        // The handle's address is kept rather than the node, because Semantic may put a different
        // node into it.
        eExprHandle* handle;
        long flags;
    };
    std::vector<Step> chain;
    eExprHandle* h = &first;
    while (isValidHandle(*h)) {
        chain.push_back({h, flags});
        eExpr* e = h->get();
        if (e->HasBeenChecked() || !IsChained(e))
            break;
        bool comma = e->WhatAmI() == commaExpr;
        // These must be the flags the parent would pass itself, since its own later call finds the
        // operand already checked. The left side of a comma is not asked for a value.
        flags = comma ? flags & PassThroughMask : (flags & PassThroughMask) | CX_OperandValue;
        h = &static_cast<eExprWith2Operands*>(e)->lhs;
    }
    for (size_t i = chain.size(); i-- > 0;)
        (*chain[i].handle)->Semantic(chain[i].flags, *chain[i].handle);
}

// The types are printed as they stand at the call, so conversions already made to the operands
// show in the message.
void ReportOperands(eExpr* node)
{
    eExpr* l = node->LhsOperand().get();
    eExpr* r = node->RhsOperand().get();
    PgmObject* scope = node->owner.get();
    error(M_OperatorDoesNotTakeOperands, node->file, node->line, node->OperatorSpelling(),
          Type::Print(l->type, l->typeName, nullptr, scope),
          Type::Print(r->type, r->typeName, nullptr, scope));
}

} // namespace binop

using namespace binop;

namespace {

bool IsSeg16Pointer(eExpr* e)
{
    Type* t = Unqual(e->type);
    return t->IsPtr() && (t->kind & T_Seg16);
}

// Enumerations take part as the integer they are laid out as.
Type* EnumAsInteger(Type* t)
{
    if (!t->IsEnumType())
        return t;
    EnumType* e = static_cast<EnumType*>(t);
    // Only a defined enumeration without T_Signed and with one of these two letters becomes
    // unsigned; every other one, defined or not, becomes plain int.
    bool fourUnsigned = (e->flags & EF_EnumDefined) && !(e->kind & T_Signed) &&
                        (e->letter == 'i' || e->letter == 't');
    return fourUnsigned ? CreateBaseType('i', KWunsigned) : CreateBaseType('i', 0);
}

} // namespace

void eBinExpr::Semantic(long contextFlags, eExprHandle& result)
{
    // A repeated call leaves result untouched, which CheckLeftChain needs because it calls
    // Semantic on checked nodes too.
    if (HasBeenChecked())
        return;
    SetFlag(EF_HasBeenChecked);
    long operandFlags = contextFlags & PassThroughMask;
    Required(lhs);
    CheckLeftChain(lhs, operandFlags | CX_OperandValue);
    int kind = WhatAmI();
    if (lhs && lhs->type) {
        // The left operand alone decides 1 || x and 0 && x, so x is still checked, but as a dead
        // operand. This is why the left side is checked first.
        if ((kind == logicalOrExpr && IsIntegralConstExpr(lhs.get()) &&
             !lhs->TestFlag(EF_IsZeroConst)) ||
            (kind == logicalAndExpr && lhs->TestFlag(EF_IsZeroConst)))
            operandFlags |= CX_DeadOperand;
    }
    Required(rhs)->Semantic(operandFlags | CX_OperandValue, rhs);
    if (!lhs->type || !rhs->type)
        return;
    if (FindOperatorFunc(result, lhs, rhs))
        return;
    // The operator search is handed the operands themselves, so their types are tested again
    // before they are used.
    if (!lhs->type || !rhs->type)
        return;
    // Classes not defined yet are imported or reported here.
    IsDefinedType(lhs.get(), nullptr, nullptr);
    IsDefinedType(rhs.get(), nullptr, nullptr);
    if (lhs->TestFlag(EF_HasSideEffects) || rhs->TestFlag(EF_HasSideEffects))
        SetFlag(EF_HasSideEffects);
    FE_ASSERT(result.get() == this);
    lhs->CheckUsedBeforeSet();
    rhs->CheckUsedBeforeSet();
    // Flattening comes before l and r are read, so the rule sees the flattened types.
    if (IsSeg16Pointer(lhs.get()))
        FlattenSeg16(lhs);
    if (IsSeg16Pointer(rhs.get()))
        FlattenSeg16(rhs);
    Type* l = Unqual(lhs->type);
    Type* r = Unqual(rhs->type);
    eExprHandle out(this);
    // No operator function took the operands, and the built-in rules have none for classes.
    if (l->IsClassType() || r->IsClassType()) {
        ReportOperands(this);
        return;
    }
    if (TestFlag(EF_IsGenerated)) {
        l = l->Representation();
        r = r->Representation();
    }
    // The rule may put another node into out, so the marks below go on that node. Enumerations are
    // replaced only in the types passed along.
    BinCheck(out, contextFlags, EnumAsInteger(l), EnumAsInteger(r));
    eExpr* n = out.get();
    if (n->type) {
        // The operands as the rule left them.
        eExpr* a = lhs.get();
        eExpr* b = rhs.get();
        if (a->TestFlag(EF_IsArithmeticConst) && b->TestFlag(EF_IsArithmeticConst))
            n->SetFlag(EF_IsArithmeticConst);
        // With a dead right operand nothing is evaluated: 0 && x is marked zero even when x is not
        // constant.
        if (operandFlags & CX_DeadOperand) {
            if (kind == logicalAndExpr && a->TestFlag(EF_IsZeroConst))
                n->SetFlag(EF_IsZeroConst);
        } else if (IsIntegralConst(n)) {
            // The type is tested after the evaluation, so a node that loses its type there gets no
            // zero mark.
            if (n->EvalLong() == 0 && n->type)
                n->SetFlag(EF_IsZeroConst);
        } else if (n->TestFlag(EF_IsArithmeticConst) && IsFloating(n->type)) {
            if (n->EvalLongDouble() == 0.0L && n->type)
                n->SetFlag(EF_IsZeroConst);
        }
        if (n->TestFlag(EF_IsArithmeticConst | EF_IsZeroConst) &&
            (!IsIntegralConstExpr(a) || !IsIntegralConstExpr(b)))
            n->SetFlag(EF_NotConstantExpr);
    }
    result = out;
}

// Equality and ordering share one rule, told apart by the last argument. The answer says whether
// the resulting node has a type.
int eBinExpr::BinCheck(eExprHandle& out, long, Type* l, Type* r)
{
    switch (WhatAmI()) {
    case logicalAndExpr:
    case logicalOrExpr: CheckLogical(this, out, l, r); break;
    case bitwiseAndExpr:
    case bitwiseOrExpr:
    case bitwiseXorExpr: CheckBitwise(this, out, l, r); break;
    case equalExpr:
    case notEqualExpr: CheckComparison(this, out, l, r, true); break;
    case lessExpr:
    case lessEqualExpr:
    case greaterExpr:
    case greaterEqualExpr: CheckComparison(this, out, l, r, false); break;
    case leftShiftExpr:
    case rightShiftExpr: CheckShift(this, out, l, r); break;
    case addExpr: CheckAdd(this, out, l, r); break;
    case subExpr: CheckSub(this, out, l, r); break;
    case multExpr:
    case divExpr:
    case modExpr: CheckMultiplicative(this, out, l, r); break;
    default: FE_ASSERT(!"FALSE");
    }
    return out->type != nullptr;
}
