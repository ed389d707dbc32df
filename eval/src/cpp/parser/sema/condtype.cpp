// The result type of the conditional operator from the types of its arms.
#include "sema/binops.hpp"
#include "sema/cond.hpp"
#include "sema/conv.hpp"
#include "sema/operand.hpp"

#include "base/sysserv.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

using namespace binop;

namespace {

// Every layer of qualification and reference removed.
Type* Bare(Type* t)
{
    // Qualifiers can lie on both sides of a reference: const int& loses the reference first, then
    // the const, and ends as int.
    for (;;) {
        t = t->Unqualify();
        if (!t->IsRefType())
            return t;
        t = static_cast<TypeWithSubType*>(t)->SubType();
    }
}

// The type must be a reference once its qualifiers are off.
Type* Referred(Type* t) { return static_cast<TypeWithSubType*>(t->Unqualify())->SubType(); }

bool IsRef(eExpr* e) { return e->type->Unqualify()->IsRefType(); }

void Indirect(eExprHandle& arm, long flags)
{
    if (IsRef(arm.get()))
        RefToIndirect(flags, arm);
}

void ConvertArm(eExprHandle& arm, Type* t)
{
    int errNo = 0;
    FuncName* func = nullptr;
    t->ConvertTo(CV_CommonType, arm, nullptr, 1, errNo, func);
}

void MakeValues(eConditionalExpr* node, long flags)
{
    // Either handle may hold a new node afterwards, so pointers to the arms taken earlier must be
    // fetched again.
    Indirect(node->trueExpr, flags);
    Indirect(node->falseExpr, flags);
}

// A pointer arm against a null constant: the pointer's type (an array's
// as the pointer to its element).
Type* PointerAgainstZero(eExpr* pointerArm, Type* bare)
{
    if (!bare->IsArray())
        return pointerArm->type;
    Type* element = static_cast<TypeWithSubType*>(bare)->SubType();
    // An int[3] arm against 0 meets as int*.
    return CommonType(pointerArm->type, CreatePtrType(element), 0, 0);
}

// Two reference arms of different types meet as pointers.
Type* References(eConditionalExpr* node)
{
    eExpr* a = node->trueExpr.get();
    eExpr* b = node->falseExpr.get();
    if (EqualType(a->type, b->type, 0, a->typeName, b->typeName) == C_EXACT_MATCH)
        return a->type;
    Type* ra = Referred(a->type);
    Type* rb = Referred(b->type);
    // The arms pose as pointers so that the pointer rules find the common type: Derived& and Base&
    // become Derived* and Base*, meet in Base*, and the result is Base&.
    a->type = CreatePtrType(ra);
    b->type = CreatePtrType(rb);
    Type* common = ConvertToCommonType(a->type, b->type, b->file, b->line);
    if (!common) {
        // The arms get reference types back, because the caller may still rewrite them or print
        // their types in a message.
        a->type = CreateRefType(ra);
        b->type = CreateRefType(rb);
        return nullptr;
    }
    ConvertArm(node->trueExpr, common);
    ConvertArm(node->falseExpr, common);
    return CreateRefType(static_cast<TypeWithSubType*>(common->Unqualify())->SubType());
}

} // namespace

Type* ConditionalResultType(eConditionalExpr* node, long flags)
{
    eExpr* a = node->trueExpr.get();
    eExpr* b = node->falseExpr.get();
    Type* t = Bare(a->type);
    Type* u = Bare(b->type);
    // Two pointers count as the same kind even if one is a null constant; the zero tests below
    // serve only arms of different kinds, such as c ? p : 0.
    bool same = (t->IsArithmetic() && u->IsArithmetic()) || (t->IsPtrType() && u->IsPtrType()) ||
                (t->IsMemPtrType() && u->IsMemPtrType());
    bool trueIsPointer = !same && t->IsPtrType() && b->TestFlag(EF_IsZeroConst);
    bool falseIsPointer = !same && !trueIsPointer && u->IsPtrType() && a->TestFlag(EF_IsZeroConst);
    if (same || trueIsPointer || falseIsPointer) {
        // The arms' values meet in the result type.
        MakeValues(node, flags);
        a = node->trueExpr.get();
        b = node->falseExpr.get();
        Type* result = same             ? CommonType(a->type, b->type, 0, 0)
                       : trueIsPointer ? PointerAgainstZero(a, Bare(a->type))
                                       : PointerAgainstZero(b, Bare(b->type));
        if (result) {
            ConvertArm(node->trueExpr, result);
            ConvertArm(node->falseExpr, result);
        }
        return result;
    }
    // Scalars have left by now, so two int& arms never come here; this is for references to other
    // types, such as classes.
    if (IsRef(a) && IsRef(b))
        return References(node);
    // Reached when at most one arm is a reference: a class object and a reference to the same
    // class meet as values.
    if (EqualType(t, u, 0, nullptr, nullptr) == C_EXACT_MATCH) {
        MakeValues(node, flags);
        return CommonType(node->trueExpr->type, node->falseExpr->type, 0, 0);
    }
    // With no type in common, the caller looks for a throw arm before it reports the operands.
    return nullptr;
}
