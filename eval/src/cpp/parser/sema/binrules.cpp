// The rules of the logical, bitwise, comparison, shift and multiplicative
// operator families: the result type by the usual arithmetic conversions,
// and the conversions of the operands to it.
#include "sema/binops.hpp"
#include "sema/conv.hpp"

#include "base/sysserv.hpp"
#include "sema/temps.hpp"
#include "cxxcurs.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace binop {

namespace {

Type* IntType() { return CreateBaseType('i', 0); }

// The operands converted to the node's type (left first), with the given
// printing name.
void ConvertBoth(eBinExpr* node, Type* t, TypeName* name)
{
    Convert(node->lhs, t, name);
    Convert(node->rhs, t, name);
}

void Fail(eBinExpr* node, eExprHandle& out)
{
    out->type = nullptr;
    if (node->lhs->type && node->rhs->type)
        ReportOperands(node);
}

} // namespace

void CheckLogical(eBinExpr* node, eExprHandle& out, Type* l, Type* r)
{
    extractPending() = 1;
    if (IsScalar(l) && IsScalar(r))
        out->type = IntType();
    else
        ReportOperands(node);
}

void CheckBitwise(eBinExpr* node, eExprHandle& out, Type* l, Type* r)
{
    Type* t = Common(Promote(l), Promote(r));
    if (!IsIntegral(t))
        return Fail(node, out);
    out->type = t;
    ConvertBoth(node, t, out->typeName);
}

void CheckComparison(eBinExpr* node, eExprHandle& out, Type* l, Type* r, bool equality)
{
    auto acceptable = [equality](Type* t) { return equality ? IsComparable(t) : IsScalar(t); };
    Type* t = nullptr;
    if (acceptable(l) || acceptable(r)) {
        Type* pl = Promote(l);
        Type* pr = Promote(r);
        t = Common(pl, pr);
        if (!t) {
            // No common type: the direction that converts better.
            int rank1 = RankAsPromoted(node->rhs, pl);
            int rank2 = RankAsPromoted(node->lhs, pr);
            if (rank1 != C_NO_MATCH || rank2 != C_NO_MATCH)
                t = rank1 >= rank2 ? pl : pr;
        }
        if (t && !acceptable(t))
            t = nullptr;
    }
    if (t) {
        ConvertBoth(node, t, out->typeName);
        Type* left = node->lhs->type ? Unqual(node->lhs->type) : nullptr;
        if (equality && left && left->IsMemPtrType() && node->rhs->type) {
            // Member pointers compare member by member.
            bool isEqual = node->WhatAmI() == equalExpr;
            static_cast<MemPtrType*>(left)->CreateEqualityExpr(
                isEqual, isEqual ? 138 : 139, node->lhs, node->rhs, out, node->owner.get(),
                node->file, node->line);
        }
        out->type = IntType();
        out->typeName = nullptr;
    }
    if (!out->type)
        Fail(node, out);
}

void CheckShift(eBinExpr* node, eExprHandle& out, Type* l, Type* r)
{
    if (!IsIntegral(l) || !IsIntegral(r))
        return Fail(node, out);
    out->type = Promote(l);
    Convert(node->lhs, out->type, nullptr);
    Convert(node->rhs, Promote(r), nullptr);
}

void CheckMultiplicative(eBinExpr* node, eExprHandle& out, Type* l, Type* r)
{
    Type* t = Common(Promote(l), Promote(r));
    bool fits = node->WhatAmI() == modExpr ? IsIntegral(t) : IsArithmetic(t);
    if (!fits)
        return Fail(node, out);
    out->type = t;
    ConvertBoth(node, t, nullptr);
}

} // namespace binop
