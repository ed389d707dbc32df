// Checks of the two resolved-symbol nodes. They are made by the factories
// already checked and designate an object in memory; nothing in the
// evaluator builds them, but a tree that holds one checks like any other.
#include "../parse/enodes.hpp"

// Born checked: no check-once test. A symbol whose code-generation record
// gives no fixed position (its second word 0) is reached by an address
// calculation.
void eResolvedSymbol::Semantic(long, eExprHandle&)
{
    if (symGenInfo && symGenInfo->word1 == 0)
        SetFlag(EF_IsAddressCalc);
}

void eZeroResolvedSymbol::Semantic(long, eExprHandle&)
{
}
