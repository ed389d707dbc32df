// Casts in cast notation and in functional notation: a successful cast
// leaves no cast node, only its operand converted in explicit mode, a
// constructor call on a temporary, or a temporary.
#include "sema/context.hpp"
#include "sema/conv.hpp"
#include "sema/operand.hpp"

#include "base/diag.hpp"
#include "check/built.hpp"
#include "check/check.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

// Both cast forms check their operands first and then put another expression in result in place of
// the cast node. With one operand they meet in CastSingleExpr, which converts expr explicitly and
// then checks the converted node again. With none or several, the functional form decides for
// itself: a constructor call if the class has constructors, otherwise an error or an empty
// temporary. A null type marks an expression in error, and each step tests for it before going on.
const char* Printed(Type* t, TypeName* name, PgmObject* scope)
{
    return Type::Print(t, name, "", scope);
}

} // namespace

unsigned char eSimpleCast::CheckAccess()
{
    if (!accessSymbol)
        return 1;
    PgmObject* refScope = SelectRefscope(accessClass, accessSymbol, owner.get());
    PgmObject* scope = accessSymbol->scope;
    // Only a class member that carries an access value is put to ChkAccess; other symbols are
    // answered with 1, like a cast without an access symbol.
    if (scope && scope->IsClassObject() && accessSymbol->access)
        return static_cast<unsigned char>(ChkAccess(accessSymbol, refScope));
    return 1;
}

void eSimpleCast::CastSingleExpr(long flags, eExprHandle& result)
{
    FE_ASSERT(cast != nullptr);
    FE_ASSERT(isValidHandle(expr));
    FE_ASSERT(isValidHandle(result));
    // Kind tests need the type without qualifiers; the conversion below still gets cast with them.
    Type* plain = cast->Unqualify();
    eExpr* operand = expr.get();
    if (!IsDefinedType(operand, plain, nullptr)) {
        operand->type = nullptr;
        return;
    }
    if (plain->IsClassType() && static_cast<ClassType*>(plain)->IsAbstract()) {
        // The class stays abstract: every cast to it is refused.
        ::error(M_ObjectAbstractClassCannotCreated_3175, operand->file, operand->line, nullptr, nullptr, nullptr);
        static_cast<ClassType*>(plain)->ListPureVirtualFuncs();
        operand->type = nullptr;
        return;
    }
    // A comma written in the source, as in (a, 0), must not reach the conversion as a constant
    // zero, which could pass for a null pointer. Generated commas keep the mark.
    if (operand->TestFlag(EF_IsZeroConst) && operand->WhatAmI() == commaExpr &&
        !operand->TestFlag(EF_IsGenerated)) {
        operand->ClearFlag(EF_IsZeroConst);
        operand->SetFlag(EF_NotConstantExpr);
    }
    int errNo = M_CannotConverted;
    short convFlags = CV_Explicit;
    if (flags & CX_KeepReference)
        convFlags |= CV_KeepReference;
    if (!TestFlag(EF_IsGenerated))
        convFlags |= CV_UserWrittenCast;
    FuncName* convFunc = nullptr;
    TypeName* castName = typeName;
    // The conversion works on the handle and may put another node in it, so the operand is fetched
    // again afterwards.
    int rank = cast->ConvertTo(convFlags, expr, castName, 1, errNo, convFunc);
    eExprHandle n;
    if (rank == C_NO_MATCH || !expr->type) {
        // An expression that has lost its type is already in error, so a message is given only
        // while there is still a type to print. Either way the cast node stays as the result.
        if (rank == C_NO_MATCH && expr->type)
            ::error(errNo, expr->file, expr->line,
                    Printed(expr->type, expr->typeName, expr->owner.get()),
                    Printed(cast, castName, expr->owner.get()), nullptr);
        n = result;
    } else {
        operand = expr.get();
        FE_ASSERT(operand->HasBeenChecked());
        operand->ForgetOrigThisType();
        // A cast to a reference yields an lvalue, modifiable unless the referred type is const:
        // int& sets both flags, const int& only EF_IsLvalue. A cast to any other type clears both.
        if (plain->IsRefType()) {
            Type* referred = static_cast<RefType*>(plain)->subtype;
            operand->SetFlag(EF_IsLvalue);
            if (referred->IsQualType() && (referred->kind & T_Const))
                operand->ClearFlag(EF_IsModifiable);
            else
                operand->SetFlag(EF_IsModifiable);
            if (flags & CX_KeepReference)
                operand->type = plain;
        } else {
            operand->ClearFlag(EF_IsLvalue | EF_IsModifiable);
        }
        FE_ASSERT(operand->type != nullptr);
        n = operand;
    }
    // The cast node may go with the next assignment: nothing below reads it.
    n->typeName = castName;
    result = n;
    // The check gets result itself, so it can replace the node once more.
    result->Semantic(flags, result);
}

void eCastExpr::Semantic(long flags, eExprHandle& result)
{
    if (!CheckOnce(this))
        return;
    // The operand of a cast is not itself the condition, even where the whole cast is.
    flags &= ~CX_ConditionContext;
    FE_ASSERT(isValidHandle(expr));
    expr->Semantic(flags, expr);
    if (!expr->type || !cast)
        return;
    // Taken over before the conversion, after which expr may hold a different node.
    SetFlag(expr->flags & (EF_HasSideEffects | EF_IsAddressConst));
    CheckAccess();
    CastSingleExpr(flags, result);
}

void eCastExpr::TakeAddress()
{
    FE_ASSERT(isValidHandle(expr));
    expr->TakeAddress();
}

void eTypeCastExpr::TakeAddress()
{
    // Goes through the argument list because expr is set only when there is exactly one argument;
    // without arguments there is nothing to do.
    if (args.head)
        args.head->expr->TakeAddress();
}

void eTypeCastExpr::Semantic(long flags, eExprHandle& result)
{
    if (!CheckOnce(this))
        return;
    flags &= PassThroughMask;
    int count = 0;
    bool failed = false;
    // The loop goes on after a failed argument, so that the later ones are checked too; the cast
    // is given up only after it.
    for (ExprList::Link* l = args.head; l; l = l->next) {
        ++count;
        l->expr->Semantic(flags, l->expr);
        SetFlag(l->expr->flags & EF_HasSideEffects);
        failed = failed || !l->expr->type;
    }
    if (failed || !cast)
        return;
    Type* plain = cast->Unqualify();
    if (!IsDefinedType(this, plain, nullptr)) {
        type = nullptr;
        return;
    }
    CheckAccess();
    if (count == 1) {
        // CastSingleExpr works on expr, so T(x) takes the same path as (T)x from here.
        expr = args.head->expr;
        CastSingleExpr(flags, result);
        return;
    }
    PgmObject* o = owner.get();
    ClassType* cls = plain->IsClassType() ? static_cast<ClassType*>(plain) : nullptr;
    // Reached with no argument or with two or more: both T() and T(a, b) become a constructor call
    // on a new temporary, which is recorded as the result's home.
    if (cls && (cls->classFlags & CF_HasConstructors)) {
        FE_ASSERT(cls->ctorEntry != nullptr);
        eTemp* temp = CreateTemp(o, file, line, plain, 0);
        eIdentifier* ctor = CreateIdentifier(o, file, line, cls->ctorEntry, nullptr, nullptr);
        eCallExpr* call = CreateCallExpr(o, file, line, CreateDotQualExpr(temp, ctor, 0), &args, 0);
        eExprHandle h = CreateIndirectExpr(call, 0);
        h->ResultTempNode(temp);
        h->Semantic(0, h);
        // Cleared only after the check, which may set these flags: the constructed object is a
        // value and not an lvalue.
        h->ClearFlag(EF_IsLvalue | EF_IsModifiable);
        result = h;
        return;
    }
    // Types without constructors end here, so int(1, 2) is refused while int() goes on below.
    if (count >= 2) {
        ::error(M_TypeCannotConstructedFromMore, file, line, Type::Print(cast, "", o), nullptr, nullptr);
        return;
    }
    // No argument: a temporary of the type, value-initialised by its own
    // construction.
    eTemp* value = CreateTemp(o, file, line, cast, 0);
    eTemp* constructed = CreateTemp(o, file, line, cast, 0);
    eExprHandle h = value;
    value->SetExpr(constructed);
    value->typeName = typeName;
    value->ConstructedTemp(constructed);
    value->ResultTempNode(constructed);
    // A class with a destructor but no constructors gets a third temporary, which refers to the
    // constructed one and is listed after value.
    if (cls && (cls->classFlags & CF_HasDestructor)) {
        eTemp* last = CreateTemp(o, file, line, cast, 0);
        last->SetExpr(value->ConstructedTemp());
        h = AddExprToList(value, last);
        h->ResultTempNode(value);
    }
    h->Semantic(0, h);
    result = h;
}
