// The second half of identifier resolution: constants, enumerators,
// automatic variables, members, references, and the marks of how the
// symbol is used.
#include "cxxcurs.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/msgtext.hpp"
#include "check/check.hpp"
#include "parse/enodes.hpp"
#include "sema/operand.hpp"

namespace {

bool isBlock(PgmObject* s) { return s && s->IsBlockObject(); }
bool isClass(PgmObject* s) { return s && s->IsClassObject(); }

CompoundStatement* functionBlock(PgmObject* s)
{
    return isBlock(s) ? static_cast<CompoundStatement*>(s)->funcBlock : nullptr;
}

// Storage of automatic variables: the block-scope variables of the
// debugged program and those the front end declares in a block.
bool isAutomatic(VarName* v)
{
    if (v->storage == '?' || v->storage == 'F')
        return true;
    return v->storage == 0 && isBlock(v->scope) && v->storageToken != ST_Static &&
           v->storageToken != ST_Extern;
}

Type* unqualified(Type* t, bool& wasConst)
{
    wasConst = t->IsQualType() && (t->kind & T_Const);
    return t->Unqualify();
}

int32_t heldIntegral(VarName* v)
{
    if (auto* c = dynamic_cast<ConstVarName*>(v))
        return c->value.integral;
    if (auto* m = dynamic_cast<ConstStaticMember*>(v))
        return m->value.integral;
    return 0;
}

// The name of the function whose block holds a node, for message 3122.
const char* holderName(PgmObject* owner)
{
    if (isClass(owner))
        return Type::Print(owner->TheClass(), nullptr, nullptr);
    CompoundStatement* f = functionBlock(owner);
    if (f && f->function)
        return f->function->Print(0, nullptr);
    return Text(T_Block);
}

// A named constant with its value expression stands for a copy of that
// expression; a constant whose value the symbol holds inside a template
// class becomes a literal. True when result is that node, checked.
bool StandsForConstant(eIdentifier* id, long flags, eExprHandle& result)
{
    VarName* var = id->var;
    if (var->kind & SK_ParamPending)
        return false;
    if (var->kind & SK_ConstVar) {
        if (eExpr* value = static_cast<ConstVarName*>(var)->valueExpr.get()) {
            result = DupTree(value, id->owner.get(), id->file, id->line);
            result->Semantic(flags, result);
            return true;
        }
    }
    if (!(var->kind & SK_IntegralConst) || !isClass(var->scope) || var->scope->TheClass()->key != KWtemplate)
        return false;
    eInteger* lit = new eInteger(id->owner.get(), id->file, id->line, id->column);
    if (!id->IsGenerated())
        lit->ClearFlag(EF_IsGenerated);
    else
        lit->SetFlag(EF_IsGenerated);
    lit->value = static_cast<int32_t>(var->type->ConvertLong(heldIntegral(var)));
    lit->type = var->type->Unqualify();
    result = lit;
    result->Semantic(flags, result);
    return true;
}

// An automatic variable named outside its function is refused (3122, 3063
// in a default argument); true when the name may be used.
bool AutomaticInReach(eIdentifier* id, long flags)
{
    VarName* var = id->var;
    PgmObject* o = id->owner.get();
    if (!isAutomatic(var))
        return true;
    FE_ASSERT(isBlock(var->scope));
    if (isBlock(o) && functionBlock(o) == functionBlock(var->scope)) {
        id->SetFlag(EF_IsLocalOfCurrentFunction);
        if ((flags & CX_DefaultArgument) && !(flags & CX_MemberSelection) &&
            !id->TestFlag(EF_IsMemberDesignator) && !id->IsGenerated()) {
            id->error(M_AutomaticVariableCannotUsedDefault, id->name->text);
            id->type = nullptr;
            return false;
        }
    } else if (!(flags & CX_SizeofOperand)) {
        id->error(M_BelongsNotCurrentFunction, id->name->text, holderName(o));
        var->kind |= SK_InError;
        id->type = nullptr;
        id->typeName = nullptr;
        return false;
    }
    return true;
}

// A non-static member named alone: a member function or an explicitly
// qualified member designates the member; in a member function it becomes
// this->member (into result, true); elsewhere it is refused (3078).
bool ResolveMember(eIdentifier* id, long flags, eExprHandle& result, Type* t)
{
    PgmObject* o = id->owner.get();
    if (t->IsFunc()) {
        id->SetFlag(EF_IsMemberDesignator | EF_IsLvalue | EF_HasStorage);
    } else if (id->IsArithmeticConst() || (flags & CX_MemberSelection)) {
        // The constant stands for itself; the member access supplies the
        // object.
    } else if ((flags & CX_NoValueLoad) && id->TestFlag(EF_IsExplicitlyQualified)) {
        id->SetFlag(EF_IsMemberDesignator | EF_IsLvalue | EF_HasStorage);
    } else if (isBlock(o) && static_cast<CompoundStatement*>(o)->memberFuncBlock.get()) {
        id->ClearFlag(EF_HasBeenChecked);
        id->type = nullptr;
        id->typeName = nullptr;
        eThis* self = CreateThis(o, id->file, id->line, 0);
        result = CreatePtrQualExpr(o, id->file, id->line, self, id, 0);
        result->Semantic(flags, result);
        return true;
    } else {
        id->error(M_NonStaticMemberUsedOnly, id->var->Print(0, nullptr));
    }
    return false;
}

// The marks of how the symbol is used: set, used, address taken, used
// before set; a bit field's address is refused (3158).
void MarkUse(eIdentifier* id, long flags, Type* t, bool enumerator)
{
    VarName* var = id->var;
    if (t->IsArray()) {
        var->kind |= SK_Set | SK_AddressTaken;
        var->MakeIsUsed();
    } else if (flags & CX_AddressOfOperand) {
        id->SetFlag(EF_AddressTaken);
        var->MakeAddressHasBeenTaken();
        var->MakeIsUsed();
        if (var->kind & SK_Bitfield) {
            id->error(M_AddressBitFieldCannotTaken, var->Print(0, nullptr));
            id->type = nullptr;
        }
    } else if ((flags & CX_AssignTarget) && !(flags & CX_TargetRead)) {
        var->kind |= SK_Set;
        if (flags & CX_OperandValue)
            var->MakeIsUsed();
    } else {
        var->MakeIsUsed();
        PgmObject* o = id->owner.get();
        bool sameFunction = isBlock(o) && isBlock(var->scope) && functionBlock(o) == functionBlock(var->scope);
        if (!(var->kind & (SK_Set | SK_Generated)) && !t->IsArray() && !(flags & CX_AddressWanted) &&
            ((sameFunction && var->storage != 'C' && !t->IsFunc()) || enumerator))
            id->SetFlag(EF_UsedBeforeSetPending);
        if (flags & CX_UpdateTarget)
            var->kind |= SK_Set;
    }
}

} // namespace

void eIdentifier::ResolveSymbol(long flags, eExprHandle& result, PgmObject* found)
{
    if (StandsForConstant(this, flags, result))
        return;
    bool wasConst = false;
    Type* t = nullptr;
    bool enumerator = var->type->IsEnumeratorType();
    if (enumerator) {
        auto* e = static_cast<EnumeratorType*>(var->type);
        type = e->enumeration;
        SetFlag(EF_IsArithmeticConst);
        if (e->value == 0)
            SetFlag(EF_IsZeroConst);
        t = type;
    } else {
        if (!type) {
            type = var->type;
            typeName = var->writtenThrough;
        }
        FE_ASSERT(type != nullptr);
        t = unqualified(type, wasConst);
        if (!AutomaticInReach(this, flags))
            return;
        if (var->kind & SK_IntegralConst) {
            SetFlag(EF_IsArithmeticConst);
            if (heldIntegral(var) == 0)
                SetFlag(EF_IsZeroConst);
        } else if (var->kind & SK_FloatConst) {
            SetFlag(EF_IsArithmeticConst | EF_NotConstantExpr);
        }
        if (isClass(found) && !var->HasStaticStorage() && ResolveMember(this, flags, result, t))
            return;
        if (!TestFlag(EF_IsMemberDesignator)) {
            if (name == nameMain.Get() && !var->scope && t->IsFuncType())
                SetFlag(EF_NamesMain);
            SetFlag(EF_IsLvalue | EF_HasStorage);
        }
    }
    // The node stands in result now; references become indirections.
    eExpr* node = result.get();
    if (!TestFlag(EF_IsMemberDesignator) && type && t->IsRefType()) {
        if (!(flags & CX_KeepReference)) {
            type = t;
            RefToIndirect(flags, result);
            node = result.get();
            t = unqualified(static_cast<TypeWithSubType*>(t)->SubType(), wasConst);
        }
        var->kind |= SK_Set;
        var->MakeIsUsed();
    }
    if (node->type && (t->IsArray() || t->IsFunc()))
        node->SetFlag(EF_IsAddressConst);
    if (!(node->type && (node->type->kind & T_OverloadedFunc)))
        MarkUse(this, flags, t, enumerator);
    bool designator = node == this && TestFlag(EF_IsMemberDesignator);
    if (node->IsLvalue() && !wasConst && !t->IsFunc() && !t->IsArray() && !designator &&
        node->type)
        node->SetFlag(EF_IsModifiable);
}
