// Helpers of virtual-function tables for the code of class definitions:
// the first non-inline virtual function, the placeholder of pure virtual
// functions and the initialiser of an empty table entry.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"
#include "../check/check.hpp"
#include "../parse/parser.hpp"
#include "../sym/vftable.hpp"

// Picks or builds what a class's virtual-function table needs. FirstNonInline walks the class's
// scope chain and offers each eligible function variant to AddCandidate, which keeps the one with
// the lowest declOrder, so the order of the walk matters only for ties. The other two functions
// stand alone: one reuses or creates a function in the null scope, the other returns a newly built
// initialiser.
void InlineSelector::AddCandidate(FuncName* f)
{
    int32_t order = static_cast<VirtualFuncName*>(f)->declOrder;
    // The first candidate is taken whatever its order; orders 5, 2, 7 leave 2 chosen.
    if (!chosen || order < chosenOrder) {
        chosen = f;
        chosenOrder = order;
    }
}

FuncName* ClassType::FirstNonInline()
{
    FE_ASSERT(IsDefined());
    InlineSelector selector;
    for (ScopeChain* l = varScope; l; l = l->globalNext) {
        if (!l->IsVar() || l->usage != V_LOCAL)
            continue;
        VarName* v = static_cast<VarChain*>(l)->var;
        if (!v || !v->IsFuncName() || v->scope != this)
            continue;
        for (VarName* variant = v->FirstVariant(); variant; variant = variant->NextVariant()) {
            FE_ASSERT((PgmObject*)variant->scope == this);
            uint32_t k = variant->kind;
            // The SK_Virtual test also protects AddCandidate, which casts to VirtualFuncName
            // without checking.
            if (!variant->IsFuncName() || !(k & SK_Virtual) || (k & (SK_Virtual | SK_Pure)) == (SK_Virtual | SK_Pure) ||
                (k & SK_Inline))
                continue;
            selector.AddCandidate(static_cast<FuncName*>(variant));
        }
    }
    // Null when the class has no virtual function that is neither pure nor inline.
    return selector.chosen;
}

FuncName* PureVirtualCalledFunc()
{
    NameTableEntry* name = globStruct.specialNames[SN_pureVirtualCalled];
    if (VarChain* found = FindVar(name, nullptr))
        if (found->Var() && found->Var()->IsFuncName())
            return static_cast<FuncName*>(found->Var());
    // Reached also when the name is taken by something other than a function. AddVar below lets
    // later calls find this one.
    NonVirtualFuncName* fn = new NonVirtualFuncName(name, nullptr);
    FE_ASSERT(fn != NULL);
    fn->kind |= SK_Generated;
    fn->storage = 'C';
    fn->type = CreateFuncType(globStruct.voidType);
    AddVar(fn, nullptr);
    return fn;
}

InitList* EmptyVftEntryInitializer(PgmObject* owner, long file, long line)
{
    // The shape is { {0}, {0} }: two sibling lists under one outer list, each holding an int zero.
    InitList* outer = new InitList;
    InitList* first = new InitList;
    InitList* second = new InitList;
    first->exprs.append(CreateInteger(owner, file, line, 0, globStruct.intType, 0));
    second->exprs.append(CreateInteger(owner, file, line, 0, globStruct.intType, 0));
    first->next = second;
    outer->sublist = first;
    return outer;
}
