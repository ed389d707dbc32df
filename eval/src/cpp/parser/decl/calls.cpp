// Call nodes: a call is never made while an expression is evaluated, so
// its check refuses every call that was not marked checked when it was
// built. The tree-wide passes walk a call's parts; an argument passed
// through an ellipsis is promoted.
#include "calls.hpp"

#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../check/check.hpp"
#include "../parse/parser.hpp"

namespace {

constexpr uint32_t kParmsReplaced = 0x40000;
constexpr uint32_t kMemberAddress = 0x4000000;

// The callee and the object are handed over as handles, so f may replace them. Side expressions
// and arguments are not covered; the passes that need them walk them separately.
template <class F>
void forEachPart(eCallExpr* c, F&& f)
{
    if (c->expr)
        f(c->expr);
    if (c->objectExpr)
        f(c->objectExpr);
}

} // namespace

// The node is not marked checked on refusal, so checking the same call again reports it again.
void eCallExpr::Semantic(long, eExprHandle&)
{
    if (HasBeenChecked())
        return;
    error(M_FunctionCallsNotAllowedDebugger, nullptr, nullptr, nullptr);
}

void eCallExpr::SetAddressCalc()
{
    forEachPart(this, [](eExprHandle& h) { h->SetAddressCalc(); });
    for (int which : {1, 2})
        if (eExpr* e = SideGet(which))
            e->SetAddressCalc();
    for (ExprList::Link* l = args.head; l; l = l->next)
        if (l->expr)
            l->expr->SetAddressCalc();
}

void eCallExpr::ReplaceParmsWithArgs(eCallExpr* call, FuncName* f, eExprHandle&)
{
    if (flags & kParmsReplaced)
        return;
    // The mark is set before the walk, so a call reached a second time is not substituted again.
    flags |= kParmsReplaced;
    forEachPart(this, [&](eExprHandle& h) { h->ReplaceParmsWithArgs(call, f, h); });
    for (int which : {1, 2})
        if (SideGet(which)) {
            // SideGet only tells whether the side expression exists; the handle from Side is
            // needed so that the substitution can replace it.
            eExprHandle& h = Side(which);
            h->ReplaceParmsWithArgs(call, f, h);
        }
    for (ExprList::Link* l = args.head; l; l = l->next)
        if (l->expr)
            l->expr->ReplaceParmsWithArgs(call, f, l->expr);
}

void eCallExpr::BldDestructorCalls(eExprHandle& result)
{
    if (flags & EF_DtorCallsBuilt)
        return;
    // Marking first makes the pass run once per call. It then visits the object, the arguments and
    // the callee, and leaves the call itself to the base class.
    flags |= EF_DtorCallsBuilt;
    if (objectExpr)
        objectExpr->BldDestructorCalls(objectExpr);
    for (ExprList::Link* l = args.head; l; l = l->next)
        if (l->expr)
            l->expr->BldDestructorCalls(l->expr);
    if (expr)
        expr->BldDestructorCalls(expr);
    eExpr::BldDestructorCalls(result);
}

int eCallExpr::ConvertClassOperands(int* ranks, FuncName**)
{
    // A call is never ranked as a built-in operator.
    if (ranks)
        return 0;
    // Without ranks the question is only whether the operand is usable: a type that is not a class
    // answers 1, and a class answers 1 only if ConvertFrom finds a conversion.
    FE_ASSERT(expr && expr->type);
    if (!decl::Unqualified(expr->type)->IsClassType())
        return 1;
    FuncName* conversion = nullptr;
    int message = 0;
    uint8_t ambiguous = 0;
    return expr->type->ConvertFrom(0x50, expr, nullptr, nullptr, 1, conversion, message,
                                   ambiguous) != 0;
}

void WidenArg(eExprHandle& arg, uint8_t convertToPromoted)
{
    // The typedef name is saved up front because the branches below may change the argument before
    // it is needed.
    TypeName* noted = arg->typeName;
    Type* plain = decl::Unqualified(arg->type);
    // An lvalue identifier with this flag is passed as its address, and no promotion follows.
    if (arg->WhatAmI() == identifierExpr && (arg->flags & EF_IsLvalue) &&
        (arg->flags & kMemberAddress)) {
        arg = CreateAddressExpr(arg.get(), 0);
        arg->Semantic(0, arg);
        return;
    }
    if (!plain || !plain->IsPromotable())
        return;
    // Types with this kind bit are paired with base type 'd' and the others with int; CommonType
    // then settles the promoted type.
    Type* with = (plain->kind & 0x1000) ? CreateBaseType('d', 0) : globStruct.intType;
    Type* promoted = CommonType(plain, with, arg->file, arg->line);
    int message = 0;
    FuncName* conversion = nullptr;
    int done;
    if (convertToPromoted) {
        done = promoted->ConvertTo(0, arg, noted, 1, message, conversion);
    } else {
        // The old type must be kept before the argument is given the promoted one, since it is the
        // old type that performs the conversion here.
        Type* old = arg->type;
        arg->type = promoted;
        arg->typeName = noted;
        done = old->ConvertTo(1, arg, noted, 1, message, conversion);
    }
    // Only promotable types get this far, so a failed conversion is an internal error and not a
    // message to the user.
    FE_ASSERT(done != 0);
}
