// The check shared by every binary operator node: operands first, operator
// functions, then the family's rule and the constant and zero marks of the
// result.
#include "sema/binops.hpp"
#include "sema/conv.hpp"
#include "sema/overload.hpp"

#include "base/diag.hpp"
#include "base/sysserv.hpp"
#include "cxxcurs.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace binop {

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
    return e->TestFlag(EF_Constant) && IsIntegral(e->type);
}

bool IsIntegralConstExpr(eExpr* e)
{
    return IsIntegralConst(e) && !e->TestFlag(EF_NotFolded);
}

Type* Common(Type* a, Type* b) { return CommonType(a, b, 0, 0); }

Type* Promote(Type* t)
{
    return IsIntegral(t) ? Common(t, CreateBaseType('i', 0)) : t;
}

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
    conv::SeenAs seen(operand.get(), Promote(operand->type), nullptr);
    int errNo = 0;
    FuncName* func = nullptr;
    return t->ConvertTo(CV_CommonType, operand, nullptr, 0, errNo, func);
}

void ReportOperands(eExpr* node)
{
    eExpr* l = node->LeftHandle()->get();
    eExpr* r = node->RightHandle()->get();
    PgmObject* scope = node->owner.get();
    error(3054, node->file, node->line, node->OperatorSpelling(),
          Type::Print(l->type, l->typeName, nullptr, scope),
          Type::Print(r->type, r->typeName, nullptr, scope));
}

} // namespace binop

using namespace binop;

namespace {

// A 16-bit segmented pointer operand becomes a flat pointer to the same
// target.
void FlattenSeg16(eExprHandle& h)
{
    Type* t = Unqual(h->type);
    if (!t->IsPtr() || !(t->kind & T_Seg16))
        return;
    Type* flat = CreatePtrType(static_cast<TypeWithSubType*>(t)->SubType(), nullptr, false);
    conv::WrapInGenConv(0, h, flat, nullptr);
}

// Enumerations take part as the integer they are laid out as.
Type* EnumAsInteger(Type* t)
{
    if (!t->IsEnumType())
        return t;
    EnumType* e = static_cast<EnumType*>(t);
    bool fourUnsigned = (e->flags & EF_EnumDefined) && !(e->kind & T_Signed) &&
                        (e->letter == 'i' || e->letter == 't');
    return fourUnsigned ? CreateBaseType('i', KWunsigned) : CreateBaseType('i', 0);
}

eExpr* Required(eExprHandle& h)
{
    FE_ASSERT(isValidHandle(h));
    return h.get();
}

} // namespace

void eBinExpr::Semantic(long contextFlags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    SetFlag(EF_Checked);
    long operandFlags = contextFlags & CX_PassThroughMask;
    Required(left)->Semantic(operandFlags | CX_OperandValue, left);
    int kind = WhatAmI();
    if (left && left->type) {
        if ((kind == logicalOrExpr && IsIntegralConstExpr(left.get()) &&
             !left->TestFlag(EF_Zero)) ||
            (kind == logicalAndExpr && left->TestFlag(EF_Zero)))
            operandFlags |= CX_DeadOperand;
    }
    Required(right)->Semantic(operandFlags | CX_OperandValue, right);
    if (!left->type || !right->type)
        return;
    {
        ExprList others;
        others.append(right.get());
        if (FindOperatorFunc(result, left, others))
            return;
    }
    if (!left->type || !right->type)
        return;
    if (left->TestFlag(EF_HasSideEffects) || right->TestFlag(EF_HasSideEffects))
        SetFlag(EF_HasSideEffects);
    FE_ASSERT(result.get() == this);
    FlattenSeg16(left);
    FlattenSeg16(right);
    Type* l = Unqual(left->type);
    Type* r = Unqual(right->type);
    eExprHandle out(this);
    if (l->IsClassType() || r->IsClassType()) {
        ReportOperands(this);
        return;
    }
    if (TestFlag(EF_Generated)) {
        l = l->Representation();
        r = r->Representation();
    }
    BinCheck(out, contextFlags, EnumAsInteger(l), EnumAsInteger(r));
    eExpr* n = out.get();
    if (n->type) {
        // The operands as the rule left them.
        eExpr* a = left.get();
        eExpr* b = right.get();
        if (a->TestFlag(EF_Constant) && b->TestFlag(EF_Constant))
            n->SetFlag(EF_Constant);
        if (operandFlags & CX_DeadOperand) {
            if (kind == logicalAndExpr && a->TestFlag(EF_Zero))
                n->SetFlag(EF_Zero);
        } else if (IsIntegralConst(n)) {
            if (n->EvalLong() == 0 && n->type)
                n->SetFlag(EF_Zero);
        } else if (n->TestFlag(EF_Constant) && IsFloating(n->type)) {
            if (n->EvalLongDouble() == 0.0L && n->type)
                n->SetFlag(EF_Zero);
        }
        if (n->TestFlag(EF_Constant | EF_Zero) &&
            (!IsIntegralConstExpr(a) || !IsIntegralConstExpr(b)))
            n->SetFlag(EF_NotFolded);
    }
    result = out;
}

int eBinExpr::BinCheck(eExprHandle& out, long, Type* l, Type* r)
{
    switch (WhatAmI()) {
    case logicalAndExpr:
    case logicalOrExpr: CheckLogical(this, out, l, r); break;
    case bitAndExpr:
    case bitOrExpr:
    case bitXorExpr: CheckBitwise(this, out, l, r); break;
    case eqExpr:
    case neExpr: CheckComparison(this, out, l, r, true); break;
    case ltExpr:
    case leExpr:
    case gtExpr:
    case geExpr: CheckComparison(this, out, l, r, false); break;
    case lshiftExpr:
    case rshiftExpr: CheckShift(this, out, l, r); break;
    case addExpr: CheckAdd(this, out, l, r); break;
    case subExpr: CheckSub(this, out, l, r); break;
    case multExpr:
    case divExpr:
    case modExpr: CheckMultiplicative(this, out, l, r); break;
    default: FE_ASSERT(!"FALSE");
    }
    return out->type != nullptr;
}
