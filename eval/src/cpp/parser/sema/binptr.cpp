// Addition and subtraction: pointer arithmetic scaled by the element size,
// pointer differences divided by it, and otherwise the arithmetic rule.
#include "sema/binops.hpp"
#include "sema/conv.hpp"

#include "base/sysserv.hpp"
#include "check/check.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace binop {

namespace {

Type* Pointee(Type* pointer)
{
    Type* t = Unqual(pointer);
    FE_ASSERT(t->HasSubType());
    return static_cast<TypeWithSubType*>(t)->SubType();
}

eTypeSizeExpr* SizeOf(eExpr* at, Type* t)
{
    return CreateTypeSizeExpr(at->owner.get(), at->file, at->line, t, 0);
}

// The type of a pointer plus or minus an integer: an array operand stands
// for a pointer to its first element, so the sum is such a pointer and not
// another array (whose size and extent would be the whole array's).
Type* OffsetType(Type* l)
{
    return l->IsArray() ? CreatePtrType(Pointee(l), nullptr, false) : l;
}

// A pointer plus or minus an integer: the integer becomes a count of
// bytes, unless the node's integer counts bytes already.
void PointerOffset(eBinExpr* node, eExprHandle& out, Type* l)
{
    if (node->TestFlag(EF_IsGenerated) && IsMemberPointer(node->rhs->type)) {
        Type* member = static_cast<TypeWithSubType*>(Unqual(node->rhs->type))->SubType();
        out->type = CreatePtrType(member, nullptr, false);
    } else if (node->TestFlag(EF_OffsetInBytes)) {
        out->type = OffsetType(l);
    } else {
        eExpr* count = node->rhs.get();
        node->rhs = CreateMultExpr(count, SizeOf(count, Pointee(l)), 0);
        node->rhs->Semantic(0, node->rhs);
        out->type = node->rhs && node->rhs->type ? OffsetType(l) : nullptr;
    }
    eExpr* base = node->lhs.get();
    if (base->TestFlag(EF_IsAddressConst) && IsIntegralConst(node->rhs.get()) &&
        base->WhatAmI() != stringExpr && base->WhatAmI() != wideStringExpr)
        node->SetFlag(EF_IsAddressConst);
}

// The type of a pointer difference.
Type* PtrdiffType() { return CreateBaseType('i', 0); }

} // namespace

void CheckAdd(eBinExpr* node, eExprHandle& out, Type* l, Type* r)
{
    if (IsPointer(r)) {
        eExprHandle first = node->lhs;
        node->lhs = node->rhs;
        node->rhs = first;
        Type* t = l;
        l = r;
        r = t;
    }
    if (IsPointer(l) && IsIntegral(r)) {
        PointerOffset(node, out, l);
        if (out->type)
            node->SetFlag(EF_IsAddressCalc);
        return;
    }
    CheckMultiplicative(node, out, l, r);
}

void CheckSub(eBinExpr* node, eExprHandle& out, Type* l, Type* r)
{
    if (IsPointer(l) && IsPointer(r)) {
        Type* a = Pointee(l);
        Type* b = Pointee(r);
        TypeName* aName = static_cast<TypeWithSubType*>(Unqual(l))->typeName;
        TypeName* bName = static_cast<TypeWithSubType*>(Unqual(r))->typeName;
        if (a->IsQualType()) {
            aName = static_cast<QualType*>(a)->typeName;
            a = a->Unqualify();
        }
        if (b->IsQualType()) {
            bName = static_cast<QualType*>(b)->typeName;
            b = b->Unqualify();
        }
        if (EqualType(a, b, 0, aName, bName) == C_EXACT_MATCH) {
            // (ptrdiff_t)(difference in bytes / (int)sizeof(element))
            Type* intType = CreateBaseType('i', 0);
            node->type = intType;
            eDivExpr* count =
                CreateDivExpr(node, CreateCastExpr(intType, SizeOf(node, a), 0), 0);
            out = CreateCastExpr(PtrdiffType(), count, 0);
            out->Semantic(0, out);
            return;
        }
    } else if (IsPointer(l) && IsIntegral(r)) {
        PointerOffset(node, out, l);
        return;
    }
    CheckMultiplicative(node, out, l, r);
}

} // namespace binop
