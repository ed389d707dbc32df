// Helpers of the check protocol shared by the node checks.
#ifndef SEMA_CONTEXT_HPP
#define SEMA_CONTEXT_HPP

#include "cxxexpr.hpp"

// The first step of every check: false when the node was checked before,
// else it is marked checked now.
inline bool CheckOnce(eExpr* node)
{
    if (node->HasBeenChecked())
        return false;
    node->SetFlag(EF_HasBeenChecked);
    return true;
}

#endif
