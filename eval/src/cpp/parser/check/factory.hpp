// The common shape of the node factories.
#ifndef CHECK_FACTORY_HPP
#define CHECK_FACTORY_HPP

#include "check.hpp"

namespace factory {

// A node of class N at the position, generated, with the caller's flags.
template <class N>
N* Make(PgmObject* owner, long file, long line, long flags)
{
    N* n = new N(owner, file, line, 0);
    n->flags |= static_cast<uint32_t>(flags) | EF_IsGenerated;
    return n;
}

template <class N>
N* Make1(PgmObject* owner, long file, long line, eExpr* operand, long flags)
{
    N* n = Make<N>(owner, file, line, flags);
    n->expr = operand;
    return n;
}

template <class N>
N* Make2(PgmObject* owner, long file, long line, eExpr* left, eExpr* right, long flags)
{
    N* n = Make<N>(owner, file, line, flags);
    n->lhs = left;
    n->rhs = right;
    return n;
}

// A node typed by the argument, over one operand.
template <class N>
N* MakeTyped1(PgmObject* owner, long file, long line, Type* type, eExpr* operand, long flags)
{
    N* n = Make1<N>(owner, file, line, operand, flags);
    n->type = type;
    return n;
}

} // namespace factory

#endif
