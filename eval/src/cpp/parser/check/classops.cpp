// The conversions that overload resolution asks of the unary, indirection,
// subscript and ->* nodes whose operands are class objects: each class
// operand is ranked (or, without a rank array, converted) for the built-in
// targets its operator accepts.
#include "checkutil.hpp"

using namespace check;

namespace {

// The rank of converting the class operand to a target of the kind; the
// conversion is made when no rank array is given.
int offer(eExprHandle& h, short kind, int* ranks, FuncName** funcs, int index)
{
    FuncName* ignored = nullptr;
    int errNo = 0;
    uint8_t ambiguous = 0;
    int rank = h->type->ConvertFrom(kind, h, nullptr, nullptr, ranks == nullptr ? 1 : 0,
                                    funcs ? funcs[index] : ignored, errNo, ambiguous);
    if (ranks && rank)
        ranks[index] = rank;
    return rank;
}

void store(int* ranks, int index, int rank)
{
    if (ranks)
        ranks[index] = rank;
}

// The single operand of a unary form: a class is offered the kind, any
// other operand ranks 8.
int offerOne(eExprHandle& expr, short kind, int* ranks, FuncName** funcs)
{
    FE_ASSERT(expr.get() != NULL && expr->type != NULL);
    if (!IsClass(expr.get())) {
        store(ranks, 1, 8);
        return 1;
    }
    return offer(expr, kind, ranks, funcs, 1) != 0;
}

short unaryKind(int kind)
{
    switch (kind) {
    case unaryMinusExpr: return 8;
    case onesCompExpr: return 32;
    default: return 24;
    }
}

} // namespace

int eUnaryExpr::ConvertClassOperands(int* ranks, FuncName** funcs)
{
    return offerOne(expr, unaryKind(WhatAmI()), ranks, funcs);
}

int eIndirectExpr::ConvertClassOperands(int* ranks, FuncName** funcs)
{
    FE_ASSERT(expr.get() != NULL && expr->type != NULL);
    if (!IsClass(expr.get()))
        return 0;
    return offer(expr, 0x10, ranks, funcs, 1) != 0;
}

int eIndexExpr::ConvertClassOperands(int* ranks, FuncName** funcs)
{
    FE_ASSERT(lhs.get() != NULL && lhs->type != NULL && rhs.get() != NULL && rhs->type != NULL);
    bool lc = IsClass(lhs.get()), rc = IsClass(rhs.get());
    if (lc && rc)
        return offer(lhs, 0x30, ranks, funcs, 1) != 0 && offer(rhs, 0x30, ranks, funcs, 2) != 0;
    eExprHandle& cls = lc ? lhs : rhs;
    Type* other = Unqual((lc ? rhs : lhs)->type);
    int index = lc ? 1 : 2;
    store(ranks, 3 - index, 6);
    if (other->IsPtrType())
        return offer(cls, 0x20, ranks, funcs, index) != 0;
    if (other->IsIntegral())
        return offer(cls, 0x10, ranks, funcs, index) != 0;
    return 0;
}

int eMemPtrExpr::ConvertClassOperands(int* ranks, FuncName** funcs)
{
    FE_ASSERT(lhs.get() != NULL && lhs->type != NULL && rhs.get() != NULL && rhs->type != NULL);
    bool convertible = false;
    if (IsClass(lhs.get())) {
        convertible = offer(lhs, 0x10, ranks, funcs, 1) != 0;
    } else if (Unqual(lhs->type)->IsPtr()) {
        store(ranks, 1, 18);
        convertible = true;
    }
    if (IsClass(rhs.get())) {
        if (!offer(rhs, 0x40, ranks, funcs, 2))
            return 0;
    } else if (Unqual(rhs->type)->IsMemPtrType()) {
        store(ranks, 2, 18);
    } else {
        return 0;
    }
    return convertible;
}

// Increments and decrements take arithmetic or pointer operands; the dummy
// int of the postfix forms is an exact match.
int ePreIncDecExpr::ConvertClassOperands(int* ranks, FuncName** funcs)
{
    return offerOne(expr, 24, ranks, funcs);
}

int ePostIncDecExpr::ConvertClassOperands(int* ranks, FuncName** funcs)
{
    if (!TestFlag(0x1000000) && !ranks)
        return 1;
    if (!offerOne(expr, 24, ranks, funcs))
        return 0;
    if (IsClass(expr.get()))
        store(ranks, 2, 18);
    return 1;
}
