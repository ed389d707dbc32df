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
    return Text(3029);
}

} // namespace

void eIdentifier::ResolveSymbol(long flags, eExprHandle& result, PgmObject* found)
{
    // A named constant with its value expression stands for a copy of
    // that expression.
    if ((var->kind & SK_ConstVar) && !(var->kind & SK_ParamPending)) {
        if (eExpr* value = static_cast<ConstVarName*>(var)->valueExpr.get()) {
            result = DupTree(value, owner.get(), file, line);
            result->Semantic(flags, result);
            return;
        }
    }
    // Constants whose value the symbol holds inside a template class
    // become literals.
    if ((var->kind & SK_IntegralConst) && !(var->kind & SK_ParamPending) && isClass(var->scope) &&
        var->scope->TheClass()->key == KWtemplate) {
        Type* t = var->type->Unqualify();
        eInteger* lit = new eInteger(owner.get(), file, line, column);
        if (!IsGenerated())
            lit->ClearFlag(EF_IsGenerated);
        else
            lit->SetFlag(EF_IsGenerated);
        lit->value = static_cast<int32_t>(var->type->ConvertLong(heldIntegral(var)));
        lit->type = t;
        result = lit;
        result->Semantic(flags, result);
        return;
    }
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
        PgmObject* o = owner.get();
        if (isAutomatic(var)) {
            FE_ASSERT(isBlock(var->scope));
            if (isBlock(o) && functionBlock(o) == functionBlock(var->scope)) {
                SetFlag(EF_IsLocalOfCurrentFunction);
                if ((flags & CX_DefaultArgument) && !(flags & CX_MemberSelection) &&
                    !TestFlag(EF_IsMemberDesignator) && !IsGenerated()) {
                    error(3063, name->text);
                    type = nullptr;
                    return;
                }
            } else if (!(flags & CX_SizeofOperand)) {
                error(3122, name->text, holderName(o));
                var->kind |= SK_InError;
                type = nullptr;
                typeName = nullptr;
                return;
            }
        }
        if (var->kind & SK_IntegralConst) {
            SetFlag(EF_IsArithmeticConst);
            if (heldIntegral(var) == 0)
                SetFlag(EF_IsZeroConst);
        } else if (var->kind & SK_FloatConst) {
            SetFlag(EF_IsArithmeticConst | EF_NotConstantExpr);
        }
        if (isClass(found) && !var->HasStaticStorage()) {
            if (t->IsFunc()) {
                SetFlag(EF_IsMemberDesignator | EF_IsLvalue | EF_HasStorage);
            } else if (IsArithmeticConst() || (flags & CX_MemberSelection)) {
                // The constant stands for itself; the member access
                // supplies the object.
            } else if ((flags & CX_NoValueLoad) && TestFlag(EF_IsExplicitlyQualified)) {
                SetFlag(EF_IsMemberDesignator | EF_IsLvalue | EF_HasStorage);
            } else if (isBlock(o) && static_cast<CompoundStatement*>(o)->memberFuncBlock.get()) {
                // A member named in a member function: this->member.
                ClearFlag(EF_HasBeenChecked);
                type = nullptr;
                typeName = nullptr;
                eThis* self = CreateThis(o, file, line, 0);
                result = CreatePtrQualExpr(o, file, line, self, this, 0);
                result->Semantic(flags, result);
                return;
            } else {
                error(3078, var->Print(0, nullptr));
            }
        }
        if (!TestFlag(EF_IsMemberDesignator)) {
            if (name == nameTable.Find("main", -1, 1) && !var->scope && t->IsFuncType())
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
    bool overloaded = node->type && (node->type->kind & T_OverloadedFunc);
    if (!overloaded) {
        if (t->IsArray()) {
            var->kind |= SK_Set | SK_AddressTaken;
            var->MakeIsUsed();
        } else if (flags & CX_AddressOfOperand) {
            SetFlag(EF_AddressTaken);
            var->MakeAddressHasBeenTaken();
            var->MakeIsUsed();
            if (var->kind & SK_Bitfield) {
                error(3158, var->Print(0, nullptr));
                type = nullptr;
            }
        } else if ((flags & CX_AssignTarget) && !(flags & CX_TargetRead)) {
            var->kind |= SK_Set;
            if (flags & CX_OperandValue)
                var->MakeIsUsed();
        } else {
            var->MakeIsUsed();
            bool sameFunction = isBlock(owner.get()) && isBlock(var->scope) &&
                                functionBlock(owner.get()) == functionBlock(var->scope);
            if (!(var->kind & (SK_Set | SK_Generated)) && !t->IsArray() &&
                !(flags & CX_AddressWanted) &&
                ((sameFunction && var->storage != 'C' && !t->IsFunc()) || enumerator))
                SetFlag(EF_UsedBeforeSetPending);
            if (flags & CX_UpdateTarget)
                var->kind |= SK_Set;
        }
    }
    bool designator = node == this && TestFlag(EF_IsMemberDesignator);
    if (node->IsLvalue() && !wasConst && !t->IsFunc() && !t->IsArray() && !designator &&
        node->type)
        node->SetFlag(EF_IsModifiable);
}
