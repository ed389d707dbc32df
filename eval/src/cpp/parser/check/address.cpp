// Checks of indirection and address-of, and the flattening of `_Seg16`
// pointers: *&x is x, &*p is p, *f is f, &Class::member is a member
// pointer, the address of a function or of an object of static storage is
// an address constant, and an rvalue the compiler takes the address of is
// put in a temporary first.
#include "checkutil.hpp"
#include "../cxxsymb.hpp"
#include "../base/driver.hpp"
#include "../base/msgtext.hpp"

#include <cstring>

using namespace check;

Type* FlattenSeg16(eExprHandle& operand)
{
    FE_ASSERT(isValidHandle(operand));
    FE_ASSERT(operand->type != NULL);
    Type* t = Unqual(operand->type);
    FE_ASSERT(t->IsPtrType());
    Type* flat = CreatePtrType(Sub(t), nullptr, false);
    eExpr* old = operand.get();
    operand = CreateGenConv(old->owner.get(), old->file, old->line, flat, old, 0);
    operand->Semantic(0, operand);
    FE_ASSERT(operand->type != NULL);
    return Unqual(operand->type);
}

namespace {

// The operand names a function or an object of static storage: its
// address is a constant.
bool constantAddress(eExpr* e)
{
    if (e->WhatAmI() != identifierExpr)
        return false;
    VarName* v = static_cast<eIdentifier*>(e)->var;
    if (!v || !v->type)
        return false;
    if (v->type->IsFunc() || !v->scope)
        return true;
    if (v->scope->IsClassObject())
        return v->HasStaticStorage();
    return v->HasStaticStorage() || v->storageToken == ST_Extern || v->storage == 'C';
}

} // namespace

void eIndirectExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    if (!Operand(expr, (flags & PassThroughMask) | CX_OperandValue))
        return;
    if (IsClass(expr.get()) && OperatorFunction(result, expr))
        return;
    Inherit(this, expr.get());
    expr->CheckUsedBeforeSet();
    Type* t = Unqual(expr->type);
    FE_ASSERT(!t->IsRefType());
    SetFlag(EF_IsModifiable | EF_IsLvalue | EF_HasStorage | EF_IsAddressCalc);
    if (!t->IsPtrType()) {
        if (t->IsFunc()) {
            Replace(result, expr.get());
            return;
        }
        Report(this, M_OperandNotValid, WithPrefix(T_Unary, "*"), check::PrintType(expr.get()));
        return;
    }
    type = Sub(t);
    if (expr->WhatAmI() == addressExpr) {
        eExpr* inner = static_cast<eAddressExpr*>(expr.get())->expr.get();
        if (inner && EqualType(type, inner->type) == 18) {
            Replace(result, inner);
            return;
        }
    }
    if (t->kind & T_Seg16) {
        t = FlattenSeg16(expr);
        type = Sub(t);
    }
    typeName = SubName(t);
    if (type->IsQualType()) {
        if (type->kind & T_Const)
            ClearFlag(EF_IsModifiable);
    }
    Type* u = Unqual(type);
    if (u->IsArray() || u->IsFunc())
        ClearFlag(EF_IsModifiable);
}

namespace {

// The constructor's and destructor's internal names, by their text: the
// interned entries belong to the expression's own name table.
bool isSpecialMember(eIdentifier* id)
{
    return id->name && (std::strcmp(id->name->text, "__ct") == 0 ||
                        std::strcmp(id->name->text, "__dt") == 0);
}

// &Class::member: a member pointer built by the member-pointer type.
void memberPointer(eAddressExpr* node, eExprHandle& result)
{
    eIdentifier* id = static_cast<eIdentifier*>(node->expr.get());
    if (node->TestFlag(EF_IsGenerated)) {
        FE_ASSERT(id->type->IsFunc());
        node->type = CreatePtrType(id->type);
        return;
    }
    if (isSpecialMember(id)) {
        Report(node, M_AddressCannotTaken_3150, OpText(id->name->text, id->var, nullptr));
        return;
    }
    PgmObject* scope = id->var ? id->var->scope : nullptr;
    ClassType* cls = scope ? scope->TheClass() : nullptr;
    FE_ASSERT(cls != NULL);
    if (!cls->IsMapped())
        cls->DoMap();
    if (!cls->IsMapped()) {
        Report(node, M_CannotAppliedObjectNotDefined, "&", check::PrintType(cls, node->owner.get()));
        return;
    }
    MemPtrType* mp = CreateMemPtrType(id->type, cls);
    mp->nullCheck = 0;
    node->type = mp;
    // A member pointer that is the whole expression is not evaluated: its
    // type is the answer (the evaluator does not show member-pointer
    // values), so no value is built in temporaries.
    if (node == exprRootNode)
        return;
    mp->ConvertFromAddressExpr(node->expr, result, node->owner.get(), node->file, node->line);
}

} // namespace

void eAddressExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    long f = flags & ~(CX_KeepReference | CX_ConditionContext);
    if (expr && expr->HasBeenChecked())
        expr->TakeAddress();
    else if (!Operand(expr, f | CX_AddressOfOperand | CX_AddressWanted | CX_NoValueLoad))
        return;
    if (!expr->type)
        return;
    if (IsClass(expr.get()) && OperatorFunction(result, expr))
        return;
    Inherit(this, expr.get());
    expr->CheckUsedBeforeSet();
    eExpr* e = expr.get();
    Type* t = e->type;
    bool lvalue = e->TestFlag(EF_IsLvalue);
    bool identifier = e->WhatAmI() == identifierExpr;
    if ((t->kind & T_OverloadedFunc) && lvalue) {
        e->ClearFlag(EF_IsLvalue | EF_HasStorage);
        Replace(result, e);
        return;
    }
    if (identifier && e->TestFlag(EF_IsGenerated) && isSpecialMember(static_cast<eIdentifier*>(e))) {
        FE_ASSERT(t->IsFuncType());
        type = CreatePtrType(t);
        return;
    }
    if (identifier && lvalue && e->TestFlag(EF_IsMemberDesignator)) {
        memberPointer(this, result);
        return;
    }
    if ((t->kind & T_FuncType) && lvalue) {
        type = CreatePtrType(t);
        if (constantAddress(e))
            SetFlag(EF_IsAddressConst);
        if (identifier && !e->TestFlag(EF_IsGenerated) && e->TestFlag(EF_NamesMain)) {
            VarName* v = static_cast<eIdentifier*>(e)->var;
            Report(this, M_AddressCannotTaken_3144, v ? v->Print(0, nullptr) : static_cast<eIdentifier*>(e)->name->text);
        }
        return;
    }
    if (lvalue) {
        FE_ASSERT(!t->IsRefType());
        type = CreatePtrType(t, nullptr, false);
        if (constantAddress(e))
            SetFlag(EF_IsAddressConst);
        if (e->WhatAmI() == indirectExpr) {
            eExpr* inner = static_cast<eIndirectExpr*>(e)->expr.get();
            if (inner && EqualType(type, inner->type) == 18)
                Replace(result, inner);
        }
        return;
    }
    if (TestFlag(EF_IsGenerated)) {
        if (e->TestFlag(EF_HasStorage)) {
            type = CreatePtrType(t);
            return;
        }
        // The value gets storage of its own: &(temp = value).
        eTemp* temp = CreateTemp(owner.get(), file, line, t, 0);
        temp->typeName = e->typeName;
        expr = CreateAssignExpr(owner.get(), file, line, temp, e, EF_IsInitAssign);
        ClearFlag(EF_HasBeenChecked);
        result->Semantic(flags & ~(CX_KeepReference | CX_ConditionContext), result);
        return;
    }
    Report(this, M_OperandMustLvalue, "&");
}
