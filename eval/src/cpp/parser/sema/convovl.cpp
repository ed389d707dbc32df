// Conversion of an overloaded function name: the variant whose type the
// target asks for replaces the name.
#include "sema/conv.hpp"

#include "base/sysserv.hpp"
#include "check/check.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

// The function type a target wants: pointers, arrays, references,
// qualifiers and member pointers taken away.
FuncType* WantedFunction(Type* target, bool& memberPointer)
{
    Type* t = target;
    for (;;) {
        // A member pointer is noted and then stripped like the other layers: a const member
        // pointer to int(int) loses the const, sets memberPointer, and ends at int(int).
        if (t->IsMemPtrType())
            memberPointer = true;
        else if (!t->IsPtrOrRef() && !t->IsQualType())
            break;
        t = static_cast<TypeWithSubType*>(t)->subtype;
        if (!t)
            return nullptr;
    }
    return t->IsFuncType() ? static_cast<FuncType*>(t) : nullptr;
}

} // namespace

int OverloadedFuncType::ConvertFrom(short flags, eExprHandle& expr, Type* target,
                                    TypeName* targetName, uint8_t doIt, FuncName*& convFunc,
                                    int& errNo, uint8_t& ambiguous)
{
    FE_ASSERT(isValidHandle(expr));
    FE_ASSERT(expr->type == this);
    ambiguous = 0;
    if (!target || (flags & CV_CommonType))
        return C_NO_MATCH;
    bool memberPointer = false;
    // Without a function type in the target there is nothing to choose a variant by.
    FuncType* wanted = WantedFunction(target, memberPointer);
    if (!wanted)
        return C_NO_MATCH;
    eExpr* found = expr->FuncId();
    if (!found || found->WhatAmI() != identifierExpr)
        return C_NO_MATCH;
    eIdentifier* id = static_cast<eIdentifier*>(found);
    if (!id->var || !id->var->IsFuncName())
        return C_NO_MATCH;
    FE_ASSERT(id->var->type != nullptr);
    FE_ASSERT(id->var->type->IsFunc());
    int count = 0;
    FuncName* variant = static_cast<FuncName*>(id->var)->MatchAllVariants(
        count, wanted, wanted->linkage, expr->owner.get(), 0, 0, 0, 0);
    // The variant is used only if count stayed 0 and no report is pending on it; otherwise the
    // name remains unresolved and the conversion fails.
    if (count != 0 || !variant || variant->PendingReport())
        return C_NO_MATCH;

    // The choice goes into a fresh identifier, also in rank-only mode, so that the original name
    // stays overloaded and can be matched against another target.
    eExpr* node = expr.get();
    eIdentifier* chosen = new eIdentifier(id->owner.get(), id->file, id->line, id->column);
    chosen->ClearFlag(EF_IsGenerated);
    // The qualification flags come from the identifier, but the generated mark comes from the
    // whole expression around it.
    chosen->SetFlag((node->flags & EF_IsGenerated) |
                    (id->flags & (EF_ExactScopeLookup | EF_IsExplicitlyQualified)));
    chosen->idScope = id->idScope.get();
    chosen->name = id->name;
    chosen->var = variant;
    chosen->type = variant->type;
    eExprHandle replacement(chosen);
    // A member pointer target needs the variant's address; for other targets the plain name is
    // passed on and the target takes the address itself where it needs one.
    if (memberPointer) {
        replacement = CreateAddressExpr(id->owner.get(), id->file, id->line, chosen, 0);
        if (!node->TestFlag(EF_IsGenerated))
            replacement->ClearFlag(EF_IsGenerated);
    }
    replacement->Semantic(0, replacement);
    // Semantic can replace the handle's node or leave it untyped, so both are tested before the
    // target sees it.
    if (!replacement || !replacement->type)
        return C_NO_MATCH;
    // With the variant fixed, the target ranks the replacement like an ordinary expression. Only
    // rewriting puts it into expr.
    int rank = target->ConvertTo(flags, replacement, targetName, doIt, errNo, convFunc);
    if (doIt)
        expr = replacement;
    return rank;
}
