// Template argument lists compared pair by pair, binding the parameters of
// a template that one side still names.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../sema/operand.hpp"

#include <cstring>

namespace {

bool isIntegral(Type* t)
{
    while (t && t->IsQualType())
        t = static_cast<TypeWithSubType*>(t)->subtype;
    return t && (t->kind & 0x60000F00);
}

bool isTypeArg(const TemplateArg* a)
{
    return a->formalType || !a->expr;
}

// The non-type template parameter an argument expression names, if any.
ConstVarName* parameterOf(eExpr* e)
{
    if (!e || e->WhatAmI() != identifierExpr)
        return nullptr;
    VarName* v = static_cast<eIdentifier*>(e)->var;
    if (!v || !(v->kind & SK_NonTypeParam) || !(v->kind & SK_ConstVar))
        return nullptr;
    return static_cast<ConstVarName*>(v);
}

// The same while the parameter is still to be bound.
ConstVarName* namedParameter(eExpr* e)
{
    ConstVarName* p = parameterOf(e);
    return p && (p->kind & SK_ParamPending) ? p : nullptr;
}

long valueOf(eExpr* e)
{
    ConstVarName* p = parameterOf(e);
    if (p && !(p->kind & SK_ParamPending) && (p->kind & SK_IntegralConst))
        return p->value.integral;
    return e->EvalLong();
}

bool sameText(const TemplateArg* a, const TemplateArg* b)
{
    const char* x = a->text ? a->text : "";
    const char* y = b->text ? b->text : "";
    return std::strcmp(x, y) == 0;
}

bool matchValues(TemplateArg* a, TemplateArg* b)
{
    if (!a->expr || !b->expr)
        return false;
    ConstVarName* pa = namedParameter(a->expr.get());
    ConstVarName* pb = namedParameter(b->expr.get());
    if (pa && pb)
        return pa->binding == pb->binding;
    if (pa || pb) {
        ConstVarName* p = pa ? pa : pb;
        TemplateArg* from = pa ? b : a;
        TemplateArg* to = pa ? a : b;
        BindNonTypeArg(p, from);
        to->text = from->text;
        p->kind &= ~SK_ParamPending;
        return true;
    }
    bool ia = isIntegral(a->instanceType), ib = isIntegral(b->instanceType);
    if (ia || ib)
        return ia && ib && valueOf(a->expr.get()) == valueOf(b->expr.get());
    return sameText(a, b);
}

} // namespace

void BindNonTypeArg(ConstVarName* formal, TemplateArg* arg)
{
    FE_ASSERT(formal != nullptr);
    eExpr* e = arg ? arg->expr.get() : nullptr;
    if (arg && arg->instanceType && e && !isIntegral(arg->instanceType)) {
        // The parameter stands for a copy of the argument, placed where
        // the parameter is declared.
        formal->valueExpr = DupTree(e, formal->scope, formal->declFile, formal->declLine);
        formal->kind &= ~SK_IntegralConst;
        return;
    }
    formal->kind |= SK_IntegralConst;
    if (!e) {
        formal->value.integral = 1;
        return;
    }
    // A constant too wide for a char or short parameter is cut to it.
    Type* t = formal->type ? formal->type->Unqualify() : nullptr;
    if (t && t->IsBaseType() && isIntegral(t) && e->IsArithmeticConst() && e->type)
        CheckTruncation(e, t, 1);
    formal->value.integral = static_cast<int32_t>(e->EvalLong());
}

int MatchTemplateArgList(TemplateArg* a, TemplateArg* b)
{
    if (!a || !b)
        return 0;
    for (; a && b; a = a->next, b = b->next) {
        if (!a->instanceType || !b->instanceType)
            return 0;
        bool ta = isTypeArg(a), tb = isTypeArg(b);
        if (ta != tb)
            return 0;
        if (ta) {
            if (EqualType(a->instanceType, b->instanceType, 0, a->typeName, b->typeName) != 18)
                return 0;
        } else if (!matchValues(a, b)) {
            return 0;
        }
    }
    return !a && !b;
}
