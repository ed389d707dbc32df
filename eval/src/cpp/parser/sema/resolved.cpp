// Checks of the two resolved-symbol nodes. They are made by the factories
// already checked and designate an object in memory; nothing in the
// evaluator builds them, but a tree that holds one checks like any other.
#include "../cxxsymb.hpp"
#include "../base/driver.hpp"
#include "../gen/ilinfo.hpp"
#include "../parse/enodes.hpp"

namespace {

// The symbol whose code-generation record the node carries, if its
// intermediate-code information names one.
VarName* recordSymbol(GenInfo* record)
{
    FE_ASSERT(record != nullptr);
    FE_ASSERT(record->ilInfo != nullptr);
    if (auto* o = dynamic_cast<ILObject*>(record->ilInfo))
        return o->var;
    if (auto* a = dynamic_cast<ILAddrInfo*>(record->ilInfo))
        return a->var;
    return nullptr;
}

} // namespace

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

// Taking the address marks the symbol address-taken, while code is to be
// generated (the record exists only then).
void eResolvedSymbol::TakeAddress()
{
    if (!globStruct.generateCode)
        return;
    if (VarName* v = recordSymbol(symGenInfo.get()))
        v->MakeAddressHasBeenTaken();
}

void eZeroResolvedSymbol::TakeAddress()
{
    if (!globStruct.generateCode)
        return;
    if (VarName* v = recordSymbol(symGenInfo.get()))
        v->MakeAddressHasBeenTaken();
}
