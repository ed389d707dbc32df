// Helpers for trees the front end builds itself: joining two expressions
// and the walk of a constructed temporary.
#include "check/built.hpp"
#include "check/check.hpp"

#include "parse/enodes.hpp"

eExpr* AddExprToList(eExpr* first, eExpr* second)
{
    if (!first)
        return second;
    if (!second)
        return first;
    return CreateCommaExpr(first, second, 0);
}

eExpr* HandleConstructedTemp(eTemp* temp)
{
    FE_ASSERT(temp != nullptr);
    while (temp->expr && temp->expr->WhatAmI() == tempExpr) {
        if (temp->TestFlag(0x1000000))
            return temp;
        temp = static_cast<eTemp*>(temp->expr.get());
    }
    if (temp->TestFlag(0x1000000))
        return temp;
    return temp->expr ? nullptr : temp;
}
