// The initialisation of an object made by new: the constructor with the
// initialisers, or the first initialiser assigned, through a temporary
// that holds the new object's address.
#include "sidefx.hpp"

#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../check/check.hpp"
#include "../parse/parser.hpp"

namespace {

// Builds the expression that initialises an object made by new. For "new int(5)" the result has
// the shape "((tmp = (int*)allocation) ? (void)(*tmp = 5) : (void)0), tmp". The null test skips
// the initialisation when the allocation yields null, and the final tmp gives the whole expression
// the pointer's value.
constexpr long kRealTemp = 0x4000000;

} // namespace

eExpr* BuildNewInitialisation(eAllocExpr* n, Type* t, ClassType* cls, eExpr* allocation)
{
    PgmObject* owner = n->owner.get();
    long file = n->file, line = n->line;
    Type* pointer = CreatePtrType(t, nullptr, false);
    eTemp* tmp = CreateTemp(owner, file, line, pointer, kRealTemp);
    eExprHandle holdTemp = tmp;
    eExpr* initialise = nullptr;
    // A class with constructors gets a call even when the initialiser list is empty.
    if (cls && (cls->classFlags & CF_HasConstructors)) {
        FE_ASSERT(cls->ctorEntry != nullptr);
        tmp->TakeAddress();
        eIdentifier* ctor = CreateIdentifier(owner, file, line, cls->ctorEntry,
                                             cls->ctorEntry->Name(), nullptr);
        eExpr* member = CreatePtrQualExpr(owner, file, line, tmp, ctor, 0);
        eExpr* call = CreateCallExpr(owner, file, line, member, &n->init, 0);
        if (auto* block = decl::IsBlockScope(owner) ? static_cast<CompoundStatement*>(owner) : nullptr;
            block && block->function)
            block->function->funcFlags1 |= 0x2;
        // The two state changes enclose the constructor call, and the second is built from the
        // first. The comma expressions below fix the order: before, call, after.
        eStateChangeExpr* before =
            CreateStateChangeExpr1(owner, file, line, -1, -1, -3, 0, tmp, cls, 0);
        eStateChangeExpr* after =
            CreateStateChangeExpr2(owner, file, line, -1, -1, -2, 0, nullptr, before, 0);
        initialise = CreateCommaExpr(owner, file, line, before,
                                     CreateCommaExpr(owner, file, line, call, after, 0), 0);
    } else if (!n->init.empty()) {
        // Without constructors only one value can be assigned. "new int(1, 2)" is reported and
        // goes on with 1.
        if (n->init.head->next)
            error(M_ObjectTypeWithoutConstructorsCreated, file, line, nullptr, nullptr, nullptr);
        eExpr* target = CreateIndirectExpr(owner, file, line, tmp, 0);
        initialise = CreateAssignExpr(owner, file, line, target, n->init.head->expr.get(), 0);
    }
    // Nothing to initialise: the allocation goes back as it came, without temporary, cast or null
    // test.
    if (!initialise)
        return allocation;
    Type* voidType = globStruct.voidType;
    eExpr* filled = CreateCopyExpr(owner, file, line, tmp,
                                   CreateCastExpr(owner, file, line, pointer, allocation, 0), 0);
    eExpr* zero = CreateInteger(owner, file, line, 0, globStruct.intType, 0);
    // Both arms are cast to void so that the conditional has one type whatever the initialiser
    // yields.
    eExpr* test = CreateConditionalExpr(owner, file, line, filled,
                                        CreateCastExpr(owner, file, line, voidType, initialise, 0),
                                        CreateCastExpr(owner, file, line, voidType, zero, 0), 0);
    return CreateCommaExpr(owner, file, line, test, tmp, 0);
}
