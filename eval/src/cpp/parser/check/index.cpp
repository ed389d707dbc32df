// Check of the subscript a[i]: the pointer (or array) goes to the left,
// so i[a] is checked and generated as a[i]; `_Seg16` pointers are made
// flat; and the element offsets that offsetof designators ask for.
#include "checkutil.hpp"
#include "../cxxcurs.hpp"

using namespace check;

namespace {

bool isPointer(Type* t) { return t->IsPtrType(); }
bool isIntegral(Type* t) { return t->IsIntegral(); }

} // namespace

void eIndexExpr::Semantic(long flags, eExprHandle&)
{
    if (!Begin(this))
        return;
    long f = flags & ~CF_Condition;
    long leftFlags = f & ~0x40L;
    if (left && left->WhatAmI() == indexExpr)
        leftFlags = f;
    else if (left && left->WhatAmI() == identifierExpr)
        leftFlags = f & 0x2000;
    bool l = Operand(left, leftFlags);
    bool r = Operand(right, (f & CF_OperandMask) | CF_Operand);
    if (!l || !r)
        return;
    Inherit(this, left.get());
    Inherit(this, right.get());
    Type* lt = Unqual(left->type);
    Type* rt = Unqual(right->type);
    FE_ASSERT(!lt->IsRefType() && !rt->IsRefType());
    if (!(isPointer(lt) && isIntegral(rt))) {
        if (!(isPointer(rt) && isIntegral(lt))) {
            Report(this, 3084);
            Report(this, 3381, PrintType(left.get()), PrintType(right.get()));
            return;
        }
        eExprHandle pointer(right.get());
        right = left.get();
        left = pointer.get();
        lt = rt;
    }
    SetFlag(NF_Writable | NF_Lvalue | NF_Storage);
    SetFlag(NF_AddressCalc);
    Type* element = Sub(lt);
    if (!lt->IsArray()) {
        Type* u = Unqual(element);
        if (u->IsFunc() || (u->kind & T_Void))
            Report(this, 3106, PrintType(element, owner.get()));
    }
    if (lt->kind & T_Seg16)
        lt = FlattenSeg16(left);
    type = Sub(lt);
    typeName = SubName(lt);
    if (type->IsQualType() && (type->kind & T_Const))
        ClearFlag(NF_Writable);
    Type* u = Unqual(type);
    if (u->IsArray() || u->IsFunc())
        ClearFlag(NF_Writable);
}

long eIndexExpr::CalcOffsetOf()
{
    // A constant that involves a floating constant does not count.
    if (!type || !IsIntegralConst(right.get()) || right->TestFlag(NF_NotIntegral))
        return -1;
    long base = left->CalcOffsetOf();
    long n = static_cast<int32_t>(right->EvalLong());
    if (base < 0 || n < 0)
        return -1;
    return base + n * type->Size();
}

void eIndexExpr::SetAddressCalc()
{
    left->SetAddressCalc();
    right->SetAddressCalc();
    ClearFlag(0x10);
    SetFlag(NF_AddressCalc);
}

void eIndexExpr::TakeAddress() { left->TakeAddress(); }

void eIndexExpr::BeingSet()
{
    if (left->WhatAmI() == identifierExpr)
        left->BeingSet();
}

void eIndirectExpr::SetAddressCalc()
{
    expr->SetAddressCalc();
    SetFlag(NF_AddressCalc);
}

eExpr* eIndirectExpr::FuncPtr()
{
    if (type && (type->IsPtrType() || type->IsRefType()))
        return this;
    return expr->FuncPtr();
}

void eAddressExpr::SetAddressCalc()
{
    expr->SetAddressCalc();
    ClearFlag(0x10);
}
