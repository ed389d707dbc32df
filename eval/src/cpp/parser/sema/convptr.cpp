// Conversions to pointer and array types: same pointees with added
// qualifiers, derived and base class pointers, void pointers, null
// pointer constants and explicit casts.
#include "../base/msgno.hpp"
#include "sema/conv.hpp"

#include "base/sysserv.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

using conv::IncludesQualifiers;
using conv::MultiLevelQualification;

namespace {

Type* Pointee(Type* t) { return static_cast<TypeWithSubType*>(t)->subtype; }

bool IsSeg16(Type* t) { return (t->kind & T_Seg16) != 0; }

// WrapInGenConv builds a node without the address-constant mark, so the mark is read from the old
// node and set on the new one.
void WrapKeepingAddress(short flags, eExprHandle& expr, Type* target, TypeName* targetName)
{
    bool addressConst = expr->TestFlag(EF_IsAddressConst);
    conv::WrapInGenConv(flags, expr, target, targetName);
    if (addressConst)
        expr->SetFlag(EF_IsAddressConst);
}

// The step gets the class, not a pointer to it, as its type. PtrType::ConvertTo reports the
// replacement to Finish, which runs Semantic on the step and then sets the pointer type.
template <class Node>
void ReplaceByClassStep(eExprHandle& expr, Type* cls, uint32_t extra)
{
    eExpr* node = expr.get();
    Node* step = new Node(node->owner.get(), node->file, node->line, 0);
    step->expr = node;
    step->type = cls;
    step->SetFlag(extra);
    expr = step;
}

// Pointers to classes related by derivation.
int ClassPointers(short flags, eExprHandle& expr, Type* p, Type* q, uint8_t doIt, int& errNo,
                  bool& replaced)
{
    eExpr* node = expr.get();
    long line = doIt ? node->line : 0;
    bool explicitConv = flags & CV_Explicit;
    uint32_t addressConst = node->flags & EF_IsAddressConst;
    ClassType* via = nullptr;
    uint8_t ambiguous = 0;
    // Derived to base is tried first. An ambiguous base still gets a rank, so the conversion can
    // be selected; the rewriting call then reports it and clears the type, which also stops the
    // later attempts in ConvertTo.
    if (FindBaseClass(p, q, node->file, line, &via, &ambiguous) || ambiguous) {
        if (ambiguous && doIt) {
            node->type = nullptr;
            return C_NO_MATCH;
        }
        if (doIt) {
            // When the search sets via, the step is marked with 0x8000 and the address-constant
            // mark is dropped; otherwise that mark passes from the operand to the step.
            ReplaceByClassStep<ePtrDtoB>(expr, q, via ? 0x8000u : addressConst);
            replaced = true;
        }
        return explicitConv ? C_TRIVIAL_CONV : C_CLASS_CONV;
    }
    // The first search may have written both results, so they are cleared before the opposite
    // direction is tried.
    via = nullptr;
    ambiguous = 0;
    if (FindBaseClass(q, p, node->file, line, &via, &ambiguous) || ambiguous) {
        if (ambiguous && doIt) {
            node->type = nullptr;
            return C_NO_MATCH;
        }
        // A virtual base on the way rules out base to derived even in a cast. The message number
        // is set only when rewriting.
        if (via) {
            if (doIt)
                errNo = M_CannotConvertedThroughVirtualBase;
            return C_NO_MATCH;
        }
        if (!explicitConv)
            return C_NO_MATCH;
        if (doIt) {
            ReplaceByClassStep<ePtrBtoD>(expr, q, addressConst);
            replaced = true;
        }
        return C_TRIVIAL_CONV;
    }
    // Unrelated classes convert only in a cast, and then without a class step.
    return explicitConv ? C_TRIVIAL_CONV : C_NO_MATCH;
}

// The null pointer constant and other integers.
int FromIntegral(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                 uint8_t doIt, bool& replaced)
{
    eExpr* node = expr.get();
    bool notConst = node->TestFlag(EF_NotConstantExpr);
    if (node->TestFlag(EF_IsZeroConst) && !notConst) {
        if (!doIt)
            return C_STANDARD_CONV;
        // For a segmented target the zero first gets an ordinary pointer type and is then wrapped
        // in a conversion to the target.
        bool seg16 = IsSeg16(target);
        eInteger* zero = new eInteger(node->owner.get(), node->file, node->line, 0);
        zero->ClearFlag(EF_IsGenerated);
        // EF_NotConstantExpr keeps the new pointer node from passing the null pointer constant
        // test above a second time.
        zero->SetFlag((node->flags & EF_IsGenerated) | EF_HasBeenChecked | EF_IsAddressConst | EF_NotConstantExpr);
        zero->type = seg16 ? CreatePtrType(CreateBaseType('v', 0)) : target;
        if (node->TestFlag(EF_IsArithmeticConst)) {
            expr = zero;
        } else {
            // The value is still evaluated for its effects.
            eCommaExpr* comma = new eCommaExpr(node->owner.get(), node->file, node->line, 0);
            comma->lhs = node;
            comma->rhs = zero;
            comma->type = zero->type;
            expr = comma;
        }
        if (seg16)
            WrapKeepingAddress(flags, expr, target, targetName);
        replaced = true;
        return C_STANDARD_CONV;
    }
    // Other integers need a cast: (char*)16 is wrapped, while initializing a char* with 16 finds
    // no match.
    if (!(flags & CV_Explicit))
        return C_NO_MATCH;
    if (doIt) {
        conv::WrapInGenConv(flags, expr, target, targetName);
        replaced = true;
    }
    return C_TRIVIAL_CONV;
}

} // namespace

int PtrType::ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt,
                       int& errNo, FuncName*& convFunc)
{
    FE_ASSERT(isValidHandle(expr));
    Type* source = expr->type;
    if (!source)
        return C_NO_MATCH;
    // The very same type object needs no analysis; Finish only sets the type and its name.
    if (source == this)
        return conv::Finish(flags, expr, this, targetName, doIt, C_EXACT_MATCH, false, false);
    int addsCv = 0;
    int rank = C_NO_MATCH;
    bool replaced = false;
    bool explicitConv = flags & CV_Explicit;
    if (source->IsPtrType() && IsPtr()) {
        Type* p = Pointee(source);
        Type* q = subtype;
        // Qualifiers of the pointees are dropped only if the target keeps them all or a cast
        // allows the loss. From char* to const char* both become char and compare equal; from
        // const char* to char* without a cast, p stays const char and the comparison fails.
        if (IncludesQualifiers(q, p, addsCv) || explicitConv) {
            p = p->Unqualify();
            q = q->Unqualify();
        }
        // The multi-level test gets the original pointees, since it has to see the qualifiers that
        // may just have been stripped from p and q.
        if (EqualType(p, q, 0) == C_EXACT_MATCH || MultiLevelQualification(Pointee(source), subtype, addsCv)) {
            if (IsSeg16(this) && !IsSeg16(source))
                addsCv = 1;
            // Turning an array into a pointer, or changing between segmented and ordinary form,
            // needs a node of its own; a mere change of qualifiers is done by retyping.
            if (doIt && (source->IsArray() || IsSeg16(this) != IsSeg16(source))) {
                WrapKeepingAddress(flags, expr, this, targetName);
                replaced = true;
            }
            rank = C_EXACT_MATCH;
        }
        // Even ranks above C_PROMOTION leave the odd rank below them for the same conversion with
        // qualifiers added. A rank of 16 would become 15, and being odd it cannot be lowered again
        // by this test.
        if (rank > C_PROMOTION && rank % 2 == 0)
            rank -= addsCv;
        if (rank == C_NO_MATCH && p->IsClassType() && q->IsClassType())
            rank = ClassPointers(flags, expr, p, q, doIt, errNo, replaced);
        else if (rank == C_NO_MATCH && explicitConv && (p->IsFunc() || q->IsFunc()))
            rank = Size() >= source->Size() ? C_TRIVIAL_CONV : C_NO_MATCH;
        else if (rank == C_NO_MATCH && explicitConv)
            rank = C_TRIVIAL_CONV;
        // p is still qualified here only if an implicit conversion would lose a qualifier, so
        // const char* reaches const void* but not void*.
        if (rank == C_NO_MATCH && (q->kind & T_Void) && !p->IsQualType())
            rank = C_STANDARD_CONV;
    }
    if (rank == C_NO_MATCH && !replaced && source->Unqualify()->IsIntegral())
        rank = FromIntegral(flags, expr, this, targetName, doIt, replaced);
    // A member function's name is excluded unless the node is generated. The result is returned
    // without Finish, because the nested ConvertTo on the address has already finished the
    // expression.
    if (rank == C_NO_MATCH && source->IsFuncType() &&
        !((static_cast<FuncType*>(source)->funcFlags & 0x4) && !expr->TestFlag(EF_IsGenerated)))
        return conv::FunctionAsAddress(flags, expr, this, targetName, doIt, errNo, convFunc);
    // The source type gets the last word, as with references and overloaded names. An untyped
    // expression has already failed and is not tried again.
    if (rank == C_NO_MATCH && !source->Unqualify()->IsIntegral() && expr && expr->type) {
        uint8_t ambiguous = 0;
        rank = source->ConvertFrom(flags, expr, this, targetName, doIt, convFunc, errNo,
                                   ambiguous);
    }
    // Casts and conversions to void* set a rank above without building a node, so a change of
    // segment form is wrapped here. The replaced test prevents a second wrapper.
    if (doIt && rank > 0 && !replaced && source->IsPtrType() && IsSeg16(this) != IsSeg16(source)) {
        WrapKeepingAddress(flags, expr, this, targetName);
        replaced = true;
    }
    return conv::Finish(flags, expr, this, targetName, doIt, rank, replaced, false);
}
