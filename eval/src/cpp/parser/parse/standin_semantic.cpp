// Stand-in of the node checks and generation bodies until the semantic
// and generation subsystems exist: names are looked up, literals carry the
// type the parser gave them, operators take a plain result type, calls and
// and increments are refused with their messages.
#include "standin_semantic.hpp"

#include "enodes.hpp"
#include "../check/check.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"

namespace {

bool once(eExpr* e)
{
    if (e->HasBeenChecked())
        return false;
    e->SetFlag(EF_HasBeenChecked);
    return true;
}

} // namespace



// New, delete, throw and the nodes the semantic layer makes have no
// stand-in meaning: their operands are checked and they stay without a
// type.
#define LEAF_SEMANTIC(C) \
    void C::Semantic(long, eExprHandle&) { once(this); }
LEAF_SEMANTIC(eResolvedSymbol)
LEAF_SEMANTIC(eZeroResolvedSymbol)
