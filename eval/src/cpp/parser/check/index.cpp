// Check of the subscript a[i]: the pointer (or array) goes to the left,
// so i[a] is checked and generated as a[i]; `_Seg16` pointers are made
// flat; and the element offsets that offsetof designators ask for.
#include "../base/msgno.hpp"
#include "checkutil.hpp"
#include "../cxxcurs.hpp"

using namespace check;

namespace {

// Checks subscripts and answers address, offset and assignment queries for subscript, indirection
// and address nodes. The check offers class operands to operator functions first, then brings the
// pointer to the left and derives the element type and its lvalue flags. The queries mostly pass
// the question on to the operand below. Those of the subscript look to the left for the array, so
// they count on the order that the check sets up.
bool isPointer(Type* t) { return t->IsPtrType(); }
bool isIntegral(Type* t) { return t->IsIntegral(); }

} // namespace

void eIndexExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    long f = flags & ~CX_ConditionContext;
    // The choice goes by the operand written on the left, before any exchange. A nested subscript
    // as in a[i][j] gets the flags whole, a plain name at most 0x2000, and other operands lose
    // only 0x40.
    long leftFlags = f & ~0x40L;
    if (lhs && lhs->WhatAmI() == indexExpr)
        leftFlags = f;
    else if (lhs && lhs->WhatAmI() == identifierExpr)
        leftFlags = f & 0x2000;
    // Both operands are checked before either result is tested, so an error in the first does not
    // hide one in the second.
    bool l = Operand(lhs, leftFlags);
    bool r = Operand(rhs, (f & PassThroughMask) | CX_OperandValue);
    if (!l || !r)
        return;
    // On true this node may have been replaced, so the function must leave without touching it.
    if ((IsClass(lhs.get()) || IsClass(rhs.get())) && OperatorFunction(result, lhs, rhs.get()))
        return;
    Inherit(this, lhs.get());
    Inherit(this, rhs.get());
    lhs->CheckUsedBeforeSet();
    rhs->CheckUsedBeforeSet();
    Type* lt = Unqual(lhs->type);
    Type* rt = Unqual(rhs->type);
    FE_ASSERT(!lt->IsRefType() && !rt->IsRefType());
    if (!(isPointer(lt) && isIntegral(rt))) {
        if (!(isPointer(rt) && isIntegral(lt))) {
            Report(this, M_OperandsMustPointerOrArray);
            Report(this, M_OperandTypes, check::PrintType(lhs.get()), check::PrintType(rhs.get()));
            return;
        }
        // The local handle keeps the pointer operand alive while `rhs` is overwritten. Afterwards
        // `lt` describes the new left operand; `rt` is stale and must not be used below.
        eExprHandle pointer(rhs.get());
        rhs = lhs.get();
        lhs = pointer.get();
        lt = rt;
    }
    SetFlag(EF_IsModifiable | EF_IsLvalue | EF_HasStorage);
    SetFlag(EF_IsAddressCalc);
    Type* element = Sub(lt);
    // An array passes without this test. For a pointer to void or to a function the message is
    // given, but the check goes on and still sets a type.
    if (!lt->IsArray()) {
        Type* u = Unqual(element);
        if (u->IsFunc() || (u->kind & T_Void))
            Report(this, M_SizeNotKnown, check::PrintType(element, owner.get()));
    }
    // The left operand is replaced by its flat form, so `lt` must be taken anew before the element
    // type is read from it.
    if (lt->kind & T_Seg16)
        lt = FlattenSeg16(lhs);
    type = Sub(lt);
    typeName = SubName(lt);
    if (type->IsQualType() && (type->kind & T_Const))
        ClearFlag(EF_IsModifiable);
    // An element that is itself an array, such as a[1] of int a[2][3], stays an lvalue but cannot
    // be assigned.
    Type* u = Unqual(type);
    if (u->IsArray() || u->IsFunc())
        ClearFlag(EF_IsModifiable);
}

long eIndexExpr::CalcOffsetOf()
{
    // A constant that involves a floating constant does not count.
    if (!type || !IsIntegralConst(rhs.get()) || rhs->TestFlag(EF_NotConstantExpr))
        return -1;
    long base = lhs->CalcOffsetOf();
    long n = static_cast<int32_t>(rhs->EvalLong());
    // A negative base means that the left side has no constant offset, and a negative index is
    // refused too. With base 8, index 3 and elements of 4 bytes the answer is 20.
    if (base < 0 || n < 0)
        return -1;
    return base + n * type->Size();
}

void eIndexExpr::SetAddressCalc()
{
    lhs->SetAddressCalc();
    rhs->SetAddressCalc();
    ClearFlag(0x10);
    SetFlag(EF_IsAddressCalc);
}

void eIndexExpr::TakeAddress() { lhs->TakeAddress(); }

void eIndexExpr::BeingSet()
{
    // Only a directly named left operand is told. In a[i][j] = x the left side is another
    // subscript, so nothing is passed on.
    if (lhs->WhatAmI() == identifierExpr)
        lhs->BeingSet();
}

void eIndirectExpr::SetAddressCalc()
{
    expr->SetAddressCalc();
    SetFlag(EF_IsAddressCalc);
}

eExpr* eIndirectExpr::FuncPtr()
{
    // With a pointer or reference type this node itself yields the function pointer. Otherwise the
    // search goes on in the operand.
    if (type && (type->IsPtrType() || type->IsRefType()))
        return this;
    return expr->FuncPtr();
}

void eAddressExpr::SetAddressCalc()
{
    // The operand is marked, but this node does not set EF_IsAddressCalc on itself, unlike an
    // indirection.
    expr->SetAddressCalc();
    ClearFlag(0x10);
}
