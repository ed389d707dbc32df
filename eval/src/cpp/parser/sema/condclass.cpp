// Conditionals whose result is an object of a class with constructors or
// a destructor: the value must have one home whichever arm is taken.
#include "sema/cond.hpp"

#include "base/sysserv.hpp"
#include "check/built.hpp"
#include "check/check.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

// The arms are objects: the selection of an address.
void SelectAddress(eConditionalExpr* node, eExprHandle& result)
{
    eExpr* t = node->trueExpr.get();
    eExpr* f = node->falseExpr.get();
    eConditionalExpr* choice =
        CreateConditionalExpr(node->condition.get(), CreateAddressExpr(t, 0),
                              CreateAddressExpr(f, 0), 0);
    result = CreateIndirectExpr(choice, 0);
    result->Semantic(0, result);
}

// Both arms build their value in a temporary of their own and construct
// no other: they build it in one temporary of the node instead.
bool ShareTemp(eConditionalExpr* node)
{
    eTemp* t = node->trueExpr->ResultTemp();
    eTemp* f = node->falseExpr->ResultTemp();
    if (!t || !f)
        return false;
    eExpr* tHolder = nullptr;
    eExpr* fHolder = nullptr;
    if (node->trueExpr->HasConstructedTemp(t, tHolder) ||
        node->falseExpr->HasConstructedTemp(f, fHolder))
        return false;
    if (tHolder)
        tHolder->ConstructedTemp(nullptr);
    if (fHolder)
        fHolder->ConstructedTemp(nullptr);
    eTemp* shared = CreateTemp(node->owner.get(), node->file, node->line, node->type, 0);
    node->ResultTempNode(shared);
    t->SetExpr(shared);
    f->SetExpr(shared);
    node->ConstructedTemp(shared);
    return true;
}

// Another name for the temporary.
eTemp* Alias(eTemp* temp)
{
    eTemp* a = CreateTemp(temp->owner.get(), temp->file, temp->line, temp->type, 0);
    a->SetExpr(temp);
    return a;
}

// The selected arm's value is copied into a temporary: each arm becomes
// its assignment to the temporary, and the expression yields it.
void CopyIntoTemp(eConditionalExpr* node, ClassType* cls, eExprHandle& result)
{
    eExprHandle keep(node);
    eTemp* temp = CreateTemp(node->owner.get(), node->file, node->line, node->type, 0);
    eExprHandle held(temp);
    node->ResultTempNode(temp);
    long armFlags = EF_ForceOperatorLookup;
    uint32_t f = cls->classFlags;
    if ((f & CF_HasConstructors) && (f & CF_DefaultCtor) && (f & CF_OneDefaultCtor)) {
        // Default-constructed first, then assigned.
        FE_ASSERT(cls->ctorEntry != nullptr);
        eExpr* object = Alias(temp);
        eIdentifier* ctor = CreateIdentifier(object->owner.get(), object->file, object->line,
                                             cls->ctorEntry, nullptr, nullptr);
        ExprList none;
        eCallExpr* call = CreateCallExpr(CreateDotQualExpr(object, ctor, 0), &none, 0);
        result = AddExprToList(call, node);
    } else {
        node->ConstructedTemp(temp);
        if (f & CF_HasConstructors)
            armFlags |= EF_IsInitAssign;
    }
    for (eExprHandle* arm : {&node->trueExpr, &node->falseExpr}) {
        *arm = CreateAssignExpr(Alias(temp), arm->get(), armFlags);
        (*arm)->Semantic(0, *arm);
    }
    result = CreateCommaExpr(result.get(), temp, 0);
    result->Semantic(0, result);
    result->ResultTempNode(temp);
}

} // namespace

bool ClassResult(eConditionalExpr* node, ClassType* cls, eExprHandle& result)
{
    if (!(cls->classFlags & (CF_HasConstructors | CF_HasDestructor)))
        return false;
    if (node->TestFlag(EF_IsLvalue)) {
        SelectAddress(node, result);
        return true;
    }
    if (ShareTemp(node))
        return true;
    if (!(cls->classFlags & CF_HasDestructor) && node->TestFlag(EF_HasStorage)) {
        SelectAddress(node, result);
        return true;
    }
    CopyIntoTemp(node, cls, result);
    return false;
}
