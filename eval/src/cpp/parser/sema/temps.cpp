// Side records of the nodes that need more than their operands, the
// destructor calls a full expression collects from its temporaries, the
// finishing step before generation, and Cut and Paste.
#include "sema/temps.hpp"

#include "check/built.hpp"
#include "check/check.hpp"
#include "parse/enodes.hpp"

void eExpr::SetSide(int which, eExpr* n)
{
    if (!n && !sideRecord)
        return;
    Side(which) = n;
}

eTemp* eExpr::ResultTemp()
{
    eExpr* t = ResultTempNode();
    if (!t)
        t = WhatAmI() == tempExpr ? this : nullptr;
    if (!t || t->WhatAmI() != tempExpr)
        return nullptr;
    for (;;) {
        eTemp* temp = static_cast<eTemp*>(t);
        if (temp->TestFlag(EF_IsRealTemp))
            return nullptr;
        if (!temp->expr)
            return temp;
        t = temp->expr.get();
        if (t->WhatAmI() != tempExpr)
            return nullptr;
    }
}

void eExpr::CompleteDestructorCalls(eExprHandle& list)
{
    if (eExpr* constructed = ConstructedTemp()) {
        // The construction is carried by the state change; the walk checks
        // that the temporary's chain is one that can be constructed.
        FE_ASSERT(constructed->WhatAmI() == tempExpr);
        eExprHandle local;
        local = StateChange();
        HandleConstructedTemp(static_cast<eTemp*>(constructed));
        StateChange(local.get());
        ConstructedTemp(nullptr);
    }
    if (eExpr* d = DestructorCall()) {
        eExprHandle keep;
        keep = d;
        d->BldDestructorCalls(list);
        list = AddExprToList(d, list.get());
        DestructorCall(nullptr);
    }
    if (eExpr* s = StateChange()) {
        eExprHandle keep;
        keep = s;
        s->BldDestructorCalls(list);
    }
}

namespace {

// The once-only mark of every body; false when already built.
bool FirstBuild(eExpr* node)
{
    if (node->TestFlag(EF_DtorCallsBuilt))
        return false;
    node->SetFlag(EF_DtorCallsBuilt);
    return true;
}

eExpr* Required(const eExprHandle& h)
{
    FE_ASSERT(h.get() != nullptr);
    return h.get();
}

} // namespace

void eExpr::BldDestructorCalls(eExprHandle& list)
{
    if (FirstBuild(this))
        CompleteDestructorCalls(list);
}

void eExprWith1Operand::BldDestructorCalls(eExprHandle& list)
{
    Required(expr);
    if (!FirstBuild(this))
        return;
    expr->BldDestructorCalls(list);
    CompleteDestructorCalls(list);
}

void eExprWith1OptionalOperand::BldDestructorCalls(eExprHandle& list)
{
    if (!FirstBuild(this))
        return;
    if (expr)
        expr->BldDestructorCalls(list);
    CompleteDestructorCalls(list);
}

void eExprWith2Operands::BldDestructorCalls(eExprHandle& list)
{
    Required(lhs);
    Required(rhs);
    if (!FirstBuild(this))
        return;
    lhs->BldDestructorCalls(list);
    rhs->BldDestructorCalls(list);
    CompleteDestructorCalls(list);
}

void CompleteSemantic(eExprHandle& root)
{
    if (!globStruct.generateCode)
        return;
    FE_ASSERT(isValidHandle(root));
    if (extractPending()) {
        root->Extract(root, root, 0, 0, 0);
        extractPending() = 0;
    }
    if (dtorCallsPending()) {
        if (root->type) {
            eExprHandle local;
            root->BldDestructorCalls(local);
            if (local) {
                local->Semantic(0, local);
                root->DestructorCall(local.get());
            }
        }
        dtorCallsPending() = 0;
    }
}

void Cut(eExprHandle& where, eExprHandle& lifted, eExprHandle& temp)
{
    lifted = where;
    eExpr* node = Required(lifted);
    where = CreateTemp(node->owner.get(), node->file, node->line, node->type, 0);
    temp = where;
}

void Paste(eExprHandle& expr, eExprHandle& temp, eExprHandle& lifted)
{
    eExpr* value = Required(lifted);
    eCopyExpr* copy = CreateCopyExpr(value->owner.get(), value->file, value->line,
                                     Required(temp), value, 0);
    expr = CreateCommaExpr(copy, Required(expr), 0);
}
