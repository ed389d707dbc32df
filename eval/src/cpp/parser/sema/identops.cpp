// The operations an identifier answers besides its check: constant values,
// the `this` object a member needs, taking its address, being set, the
// declared type, bit-fields, the offsetof base and template arguments.
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "parse/enodes.hpp"
#include "sema/conv.hpp"
#include "sema/fold.hpp"

namespace {

// The block of a member function the node stands in, or null.
PgmObject* memberFunctionBlock(eExpr* node)
{
    PgmObject* o = node->owner.get();
    if (!o || !o->IsBlockObject())
        return nullptr;
    return static_cast<CompoundStatement*>(o)->memberFuncBlock.get();
}

// A checked `this` at the node's owner and position; empty outside a
// member function.
eExprHandle checkedThis(eExpr* node)
{
    eExprHandle h;
    if (!memberFunctionBlock(node))
        return h;
    h = new eThis(node->owner.get(), node->file, node->line, node->column);
    h->Semantic(0, h);
    return h;
}

// The value a constant symbol holds: integral (32-bit) or floating (80-bit).
struct Held {
    int32_t integral = 0;
    long double floating = 0;
};
Held heldValue(VarName* v)
{
    Held h;
    if (auto* c = dynamic_cast<ConstVarName*>(v)) {
        h.integral = c->value.integral;
        h.floating = c->value.floating;
    } else if (auto* m = dynamic_cast<ConstStaticMember*>(v)) {
        h.integral = m->value.integral;
        h.floating = m->value.floating;
    }
    return h;
}

} // namespace

eExpr* eIdentifier::FuncId()
{
    return var && var->type && var->type->IsFunc() ? this : nullptr;
}

void eIdentifier::TakeAddress()
{
    if (!var)
        return;
    SetFlag(EF_AddressTaken);
    var->MakeAddressHasBeenTaken();
    var->MakeIsUsed();
}

void eIdentifier::BeingSet()
{
    if (var)
        var->kind |= SK_Set;
}

void eIdentifier::ForgetOrigThisType()
{
    FE_ASSERT(HasBeenChecked());
    SetFlag(EF_OrigThisTypeForgotten);
}

Type* eIdentifier::ExtractOrigThisType()
{
    FE_ASSERT(HasBeenChecked());
    if (TestFlag(EF_OrigThisTypeForgotten) || !type || type->Unqualify()->kind & T_OverloadedFunc ||
        !var || !var->type)
        return type;
    if (var->type->IsEnumeratorType())
        return static_cast<EnumeratorType*>(var->type)->enumeration;
    return var->type;
}

void eIdentifier::ExtractThis(eExprHandle& h)
{
    h = checkedThis(this);
    if (!h || !TestFlag(EF_IsExplicitlyQualified) || !idScope || !idScope->IsClassObject())
        return;
    FE_ASSERT(h->type != nullptr);
    Type* thisType = h->type->Unqualify();
    FE_ASSERT(thisType->IsPtr());
    // A pointer to the qualifying class, qualified as the class `this`
    // points to is.
    Type* pointee = static_cast<TypeWithSubType*>(thisType)->SubType();
    Type* target = idScope->TheClass();
    if (pointee->IsQualType())
        target = CreateQualType(target, pointee->kind & T_QualFlags);
    target = CreatePtrType(target);
    h->SetFlag(EF_NoAccessCheck);
    int errNo = 0;
    FuncName* convFunc = nullptr;
    target->ConvertTo(CV_Explicit, h, nullptr, 1, errNo, convFunc);
}

ClassType* eIdentifier::ExtractThisQualifier()
{
    eExprHandle t = checkedThis(this);
    if (!t)
        return nullptr;
    FE_ASSERT(t->type != nullptr);
    Type* thisType = t->type->Unqualify();
    FE_ASSERT(thisType->IsPtr());
    Type* pointee = static_cast<TypeWithSubType*>(thisType)->SubType();
    if (pointee->Unqualify()->IsRefType())
        pointee = static_cast<TypeWithSubType*>(pointee->Unqualify())->SubType();
    return GetClassType(pointee);
}

VarName* eIdentifier::GetBitField()
{
    return var && (var->kind & SK_Bitfield) ? var : nullptr;
}

// Constant values: an enumerator's value as stored, a held integral or
// floating constant brought to the node's type.
long eIdentifier::EvalLong()
{
    FE_ASSERT(var != nullptr);
    FE_ASSERT(var->type != nullptr);
    FE_ASSERT(type != nullptr);
    if (var->type->IsEnumeratorType())
        return static_cast<EnumeratorType*>(var->type)->value;
    Held held = heldValue(var);
    if (var->kind & SK_IntegralConst)
        return type->ConvertLong(held.integral);
    if (var->kind & SK_FloatConst) {
        int32_t word = fold::Truncate32(held.floating);
        return type->Unqualify()->kind & 0x7000 ? word : type->ConvertLong(word);
    }
    FE_ASSERT(false);
    return 0;
}

long double eIdentifier::EvalLongDouble()
{
    FE_ASSERT(var != nullptr);
    FE_ASSERT(var->type != nullptr);
    FE_ASSERT(type != nullptr);
    if (var->type->IsEnumeratorType())
        return static_cast<long double>(static_cast<EnumeratorType*>(var->type)->value);
    Held held = heldValue(var);
    if (var->kind & SK_IntegralConst)
        return type->ConvertLongDouble(static_cast<long double>(held.integral));
    if (var->kind & SK_FloatConst)
        return type->ConvertLongDouble(held.floating);
    FE_ASSERT(false);
    return 0.0L;
}

long eIdentifier::CalcOffsetOf()
{
    // Looked up each time: every expression interns its names anew.
    NameTableEntry* offsetofName = nameTable.Find("__offsetof", -1, 0);
    return var && offsetofName && var->name == offsetofName && (var->kind & SK_Generated) ? 0 : -1;
}

Symbol* eIdentifier::ExprTemplateArg()
{
    Symbol* s = var;
    if (!s) {
        uint8_t isType = 0;
        ScopeChain* found = TestFlag(EF_ExactScopeLookup) ? FindName(name, idScope.get(), isType)
                                                          : FindAnyName(name, idScope.get(), isType);
        if (found && !isType)
            s = found->Sym();
    }
    return s && (s->kind & SK_NonTypeParam) ? s : nullptr;
}
