// Conversion of a class object by one of its conversion functions: the
// best `operator T()` for the target (or for a generic request), its
// ambiguities, and in rewriting mode the call of the chosen function.
#include "../base/msgno.hpp"
#include "sema/conv.hpp"
#include "sema/operand.hpp"

#include "base/sysserv.hpp"
#include "check/check.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

#include <vector>

namespace {

// Takes off one qualifier layer, and the print name along with it so that the two stay a pair. A
// null type, as in a generic request, is left alone.
void Strip(Type*& t, TypeName*& name)
{
    if (t && t->IsQualType()) {
        name = static_cast<QualType*>(t)->typeName;
        t = static_cast<QualType*>(t)->subtype;
    }
}

// The best candidate so far and the candidates kept beside it (newest
// first).
struct Best {
    // Zero means no candidate yet; Weigh accepts nothing at or below C_USER_CONV, so a stored
    // candidate has a higher rank.
    int rank = 0;
    ScopeChain* entry = nullptr;
    FuncName* var = nullptr;
    int objectMismatch = 0;
    int resultMismatch = 0;
    // The best candidate is in here too, so a size of 1 means a clear winner and more than 1 an
    // ambiguity.
    std::vector<FuncName*> chain;
};

// The rank with which a variant's result converts to a specific target.
int SpecificRank(short flags, eExprHandle& expr, Type* target, TypeName* targetName, Type* r,
                 TypeName* rName, Type* result, TypeName* resultName)
{
    int rank = EqualType(target, result, 0, targetName, resultName);
    // A class result counts only as far as EqualType ranks it. Asking ConvertTo for it could chain
    // a second user-defined conversion onto the first.
    if (rank == C_EXACT_MATCH || GetClassType(result))
        return rank;
    eExpr* node = expr.get();
    // The node plays the part of the function's result for the question below: an lvalue with
    // storage for a reference, neither for a value. Its own two bits are saved here and put back
    // afterwards.
    const uint32_t bits = node->flags & (EF_IsLvalue | EF_HasStorage);
    conv::SeenAs seen(node, r, rName);
    if (r->IsRefType())
        node->SetFlag(EF_IsLvalue | EF_HasStorage);
    else
        node->ClearFlag(EF_IsLvalue | EF_HasStorage);
    int errNo = 0;
    FuncName* none = nullptr;
    // The step from the function's result to the target must work implicitly, even inside a cast,
    // so the explicit bits are masked out.
    rank = target->ConvertTo(flags & ~(CV_Explicit | CV_UserWrittenCast), expr, targetName, 0,
                             errNo, none);
    // Both bits are cleared before the saved ones are set, since setting alone could not take away
    // a bit added above.
    node->ClearFlag(EF_IsLvalue | EF_HasStorage);
    node->SetFlag(bits);
    return rank;
}

// The rank of a result for a generic request: 16 when its family is
// asked for and, with a target, the target and the result meet.
int GenericRank(short flags, eExpr* node, Type* target, Type* result)
{
    // One matching family is enough: an int result answers both CV_WantIntegral and
    // CV_WantArithmetic.
    bool wanted = ((flags & CV_WantPointer) && result->IsPtrType()) ||
                  ((flags & CV_WantIntegral) && result->IsIntegral()) ||
                  ((flags & CV_WantArithmetic) && result->IsArithmetic()) ||
                  ((flags & CV_WantMemberPointer) && result->IsMemPtrType());
    if (!wanted)
        return 0;
    if (!target)
        return C_TRIVIAL_CONV;
    Type* xu = target->Unqualify();
    if (xu->IsClassType()) {
        // When the other operand is a class too, a temporary of it stands in to ask whether its
        // conversion functions can meet this result. The nested request has a non-class target and
        // so ends at CommonType.
        eExprHandle temp(CreateTemp(node->owner.get(), node->file, node->line, xu, 0));
        FuncName* none = nullptr;
        int errNo = 0;
        uint8_t ambiguous = 0;
        if (xu->ConvertFrom(flags, temp, result, nullptr, 0, none, errNo, ambiguous) ==
            C_NO_MATCH)
            return 0;
        return C_TRIVIAL_CONV;
    }
    return CommonType(result, xu) ? C_TRIVIAL_CONV : 0;
}

// Weighs variant v of the member at entry against the best so far.
void Weigh(Best& best, int r, ScopeChain* entry, FuncName* v, int objectMismatch,
           int resultMismatch, bool resultIsReference)
{
    // A result that would itself need a user-defined conversion, or does not convert, is no
    // candidate.
    if (r <= C_USER_CONV)
        return;
    bool better = false, replaces = false, ties = false;
    if (r > best.rank) {
        // A higher result rank wins outright; the worse candidates kept so
        // far are no rivals of it.
        better = true;
    } else if (r == best.rank) {
        // Different members at rank 14 or below tie whatever their qualifiers. For a double
        // target, operator int and operator long both rank 8, so both are kept and the conversion
        // is ambiguous.
        if (entry != best.entry && r <= C_PROMOTION) {
            ties = true;
        } else if (resultMismatch != best.resultMismatch) {
            better = resultMismatch < best.resultMismatch;
        } else if (objectMismatch != best.objectMismatch) {
            better = objectMismatch < best.objectMismatch;
        } else {
            ties = true;
            // A reference result takes over as the chosen function, but the chain is not cleared,
            // so the tie still counts as an ambiguity.
            replaces = resultIsReference && r > C_PROMOTION;
        }
    }
    if (!better && !ties)
        return;
    if (better || replaces) {
        best.rank = r;
        best.entry = entry;
        best.var = v;
        best.objectMismatch = objectMismatch;
        best.resultMismatch = resultMismatch;
        if (better)
            best.chain.clear();
    }
    best.chain.insert(best.chain.begin(), v);
}

const char* Printed(Type* t, TypeName* name, PgmObject* scope)
{
    return Type::Print(t, name, "", scope);
}

} // namespace

// Walks the class scope for conversion functions, ranks each usable variant's result and lets
// Weigh keep the best. With doIt it then reports an ambiguity or replaces expr by the checked
// call.
int ClassType::ConvertFromQualified(short flags, eExprHandle& expr, Type* target,
                                    TypeName* targetName, uint8_t doIt, int*, uint8_t* ambiguous,
                                    FuncName** convFunc, int* innerRank)
{
    const bool generic = flags & CV_Generic;
    FE_ASSERT(generic || (target != nullptr && target != this));
    FE_ASSERT(isValidHandle(expr));
    eExpr* node = expr.get();
    // The class has to be defined before the walk below reads its varScope.
    if (doIt)
        IsDefinedType(node, this, nullptr);
    else if (!IsDefined())
        DefineClass(node->owner.get());
    // Working copies: a cast strips x inside the loop, and it stays stripped for later variants,
    // the messages and the final conversion.
    Type* x = target;
    TypeName* xName = targetName;
    Best best;
    for (ScopeChain* vc = varScope; vc; vc = vc->NextInScope()) {
        if (!vc->IsVar())
            continue;
        VarName* member = static_cast<VarChain*>(vc)->Var();
        FE_ASSERT(member != nullptr);
        FE_ASSERT(member->type != nullptr);
        if (!member->type->IsFunc() || !member->IsFuncName())
            continue;
        VarName* first = member->FirstVariant();
        if (!first || !(static_cast<FuncName*>(first)->funcFlags1 & FN_ConversionFunc))
            continue;
        for (VarName* v = first; v; v = v->NextVariant()) {
            if (!v->type || !v->type->IsFuncType())
                continue;
            FuncType* ft = static_cast<FuncType*>(v->type);
            const bool isConst = ft->funcFlags & FF_Const;
            const bool isVolatile = ft->funcFlags & FF_Volatile;
            // A const or volatile object can only be converted by functions declared with the same
            // qualifiers.
            if (((flags & CV_ObjectConst) && !isConst) ||
                ((flags & CV_ObjectVolatile) && !isVolatile))
                continue;
            // The opposite case is allowed but noted: the function has a qualifier the object
            // lacks. The value is 1 even if both are extra.
            int objectMismatch = (isConst && !(flags & CV_ObjectConst)) ||
                                 (isVolatile && !(flags & CV_ObjectVolatile));
            Type* r = ft->ReturnType();
            TypeName* rName = ft->typeName;
            if (!r)
                continue;
            Type* result = r;
            TypeName* resultName = rName;
            // A reference result is judged by what it refers to, unless the target is a reference
            // too. The full type stays in r for SpecificRank and for the tie rule in Weigh.
            if (r->IsRefType() && (!x || !x->IsRefType())) {
                resultName = static_cast<RefType*>(r)->typeName;
                result = static_cast<RefType*>(r)->subtype;
            }
            int resultMismatch = 0;
            if (!generic && (flags & CV_Explicit)) {
                Strip(x, xName);
                // The target's qualifiers come from the flags, where QualType::ConvertTo put them.
                // A cast to const int with a function returning plain int gives mismatch 1.
                uint32_t wanted = conv::TargetQualifiers(flags);
                uint32_t has = result->IsQualType() ? result->kind & T_QualFlags : 0;
                resultMismatch = wanted != has;
            }
            Strip(result, resultName);
            int rank = generic ? GenericRank(flags, node, x, result)
                               : SpecificRank(flags, expr, x, xName, r, rName, result,
                                              resultName);
            Weigh(best, rank, vc, static_cast<FuncName*>(v), objectMismatch, resultMismatch,
                  r->IsRefType());
        }
    }
    if (convFunc)
        *convFunc = best.var;
    if (ambiguous)
        *ambiguous = 0;
    if (best.rank == 0)
        return C_NO_MATCH;
    FE_ASSERT(best.var != nullptr);
    if (innerRank)
        *innerRank = best.rank;
    // The inner rank is folded into two outer ones. For operator int, an int target gives inner 18
    // and C_USER_CONV (6); a double target gives inner 8 and C_WEAK_USER_CONV (4).
    const int rank = best.rank > C_PROMOTION ? C_USER_CONV : C_WEAK_USER_CONV;
    const size_t count = best.chain.size();
    ClassType* ambigBase = best.entry->AmbigBase();
    if (ambiguous)
        *ambiguous = count > 1 || ambigBase;
    // An ambiguous conversion still has a rank; only the ambiguous flag tells the caller, and
    // messages wait for the rewriting.
    if (!doIt)
        return rank;
    PgmObject* scope = node->owner.get();
    if (count > 1) {
        if (!x)
            node->error(M_MoreOneConversionFunctionGives, Printed(this, node->typeName, scope));
        else
            node->error(M_MoreOneConversionFunctionConverts, Printed(this, node->typeName, scope), Printed(x, xName, scope));
        for (FuncName* f : best.chain)
            node->error(M_Candidate_3271, f->Print(1, scope));
        // The missing type marks the node as failed and the flag keeps it from being checked
        // again. The rank is still returned, so callers must test expr->type.
        node->type = nullptr;
        node->SetFlag(EF_HasBeenChecked);
        return rank;
    }
    if (ambigBase) {
        PgmObject* declaring = best.var->scope;
        FE_ASSERT(declaring && declaring->IsClassObject());
        node->error(M_TypeNameAmbiguousOr, best.entry->DoPrint(scope),
                    Printed(declaring->TheClass(), nullptr, scope), Printed(ambigBase, nullptr, scope));
        node->type = nullptr;
        node->SetFlag(EF_HasBeenChecked);
        return rank;
    }
    // Qualifiers that callers moved into the flags go back onto the object's type before the call
    // is built and checked.
    if (flags & (CV_ObjectConst | CV_ObjectVolatile))
        node->type = CreateQualType(node->type, conv::ObjectQualifiers(flags));
    conv::CallConversionFunction(expr, best.var);
    expr->Semantic(0, expr);
    // The function's result may still differ from the target, as with operator int for a double,
    // and is converted in a second step. A generic request takes the result as it is.
    if (expr && expr->type && !generic && expr->type != x) {
        int errNo = 0;
        FuncName* none = nullptr;
        x->ConvertTo(flags, expr, xName, doIt, errNo, none);
    }
    return rank;
}

// Builds object.function and calls it with a null argument list. expr is set last, when the old
// node is already part of the new tree.
void conv::CallConversionFunction(eExprHandle& expr, FuncName* f)
{
    eExpr* node = expr.get();
    PgmObject* scope = node->owner.get();
    eIdentifier* callee = CreateIdentifier(scope, node->file, node->line, nullptr, nullptr, f);
    callee->type = f->type;
    eDotQualExpr* member = CreateDotQualExpr(scope, node->file, node->line, node, callee, 0);
    expr = CreateCallExpr(scope, node->file, node->line, member, nullptr, 0);
}

// Passes null for the inner rank, which BaseType's conversion to void asks for by calling
// ConvertFromQualified directly.
int ClassType::ConvertFrom(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                           uint8_t doIt, FuncName*& convFunc, int& errNo, uint8_t& ambiguous)
{
    FE_ASSERT(isValidHandle(expr));
    FE_ASSERT(expr->type == this);
    return ConvertFromQualified(flags, expr, target, targetName, doIt, &errNo, &ambiguous,
                                &convFunc, nullptr);
}
