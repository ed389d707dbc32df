// Literals, `this`, the state-change node and the segment:offset colon
// expression: their checks and the constant values of numeric literals.
#include "cxxcurs.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/msgtext.hpp"
#include "parse/enodes.hpp"
#include "sema/fold.hpp"

void eString::Semantic(long, eExprHandle&)
{
    if (!BeginCheck())
        return;
    SetFlag(EF_IsAddressConst);
    type = globStruct.charPtrType;
}

void eWideString::Semantic(long, eExprHandle&)
{
    if (!BeginCheck())
        return;
    SetFlag(EF_IsAddressConst);
    type = CreatePtrType(CreateBaseTypeForToken(KWwchar_t));
}

void eInteger::Semantic(long, eExprHandle&)
{
    if (!BeginCheck())
        return;
    SetFlag(EF_IsArithmeticConst);
    if (value == 0)
        SetFlag(EF_IsZeroConst);
}

// A floating literal is never a zero constant, not even 0.0.
void eReal::Semantic(long, eExprHandle&)
{
    if (BeginCheck())
        SetFlag(EF_IsArithmeticConst);
}

namespace {

// A literal converted in place to a pointer type is a null pointer
// constant; otherwise it is arithmetic or a member pointer.
bool nullPointerLiteral(Type* type)
{
    FE_ASSERT(type != nullptr);
    Type* u = type->Unqualify();
    if (u->IsPtr())
        return true;
    FE_ASSERT(u->IsArithmetic() || u->IsMemPtrType());
    return false;
}

bool floating(Type* t) { return t->Unqualify()->kind & 0x7000; }

} // namespace

long eInteger::EvalLong()
{
    if (nullPointerLiteral(type))
        return 0;
    return type->ConvertLong(value);
}

long double eInteger::EvalLongDouble()
{
    if (nullPointerLiteral(type))
        return 0.0L;
    return type->ConvertLongDouble(static_cast<long double>(static_cast<uint32_t>(value)));
}

// Truncation toward zero never traps; a floating type has no word form of
// its own, so its truncated word is answered as it is.
long eReal::EvalLong()
{
    FE_ASSERT(type != nullptr);
    int32_t word = fold::Truncate32(value);
    return floating(type) ? word : type->ConvertLong(word);
}

long double eReal::EvalLongDouble()
{
    FE_ASSERT(type != nullptr);
    return type->ConvertLongDouble(value);
}

// `this`: the variable of the outermost block of the member function the
// node's block lies in.
void eThis::Semantic(long flags, eExprHandle&)
{
    if (!BeginCheck())
        return;
    PgmObject* o = owner.get();
    PgmObject* outer = nullptr;
    bool inClass = false;
    if (o && o->IsBlockObject()) {
        auto* block = static_cast<CompoundStatement*>(o);
        outer = block->memberFuncBlock.get();
        // A function body directly in a class without the member-function
        // mark is a static member function's: it has no variable `this`.
        PgmObject* body = block->funcBlock;
        inClass = body && body->container && body->container->IsClassObject();
    }
    NameTableEntry* thisName = nameThis.Get();
    if (!outer) {
        if (inClass)
            error(M_NotDefined, thisName->text);
        else
            error(M_UsedOnlyMemberFunction);
        return;
    }
    VarChain* found = FindVar(thisName, outer);
    if (!found || !found->Var()) {
        error(M_NotDefined, thisName->text);
        return;
    }
    thisVar = found->Var();
    type = thisVar->type;
    typeName = thisVar->writtenThrough;
    SetFlag(EF_IsLvalue | EF_HasStorage);
    if (flags & CX_AddressOfOperand)
        thisVar->kind |= SK_Set | SK_AddressTaken;
    thisVar->MakeIsUsed();
}

void eThis::TakeAddress()
{
    if (thisVar) {
        thisVar->MakeAddressHasBeenTaken();
        thisVar->MakeIsUsed();
    }
}

void eThis::BeingSet()
{
    if (thisVar)
        thisVar->kind |= SK_Set;
}

void eThis::ForgetOrigThisType() { SetFlag(EF_OrigThisTypeForgotten); }

Type* eThis::ExtractOrigThisType()
{
    FE_ASSERT(HasBeenChecked());
    if (!TestFlag(EF_OrigThisTypeForgotten) && type && thisVar && thisVar->type)
        return thisVar->type;
    return type;
}

void eStateChangeExpr::Semantic(long, eExprHandle&)
{
    SetFlag(EF_HasBeenChecked);
    type = globStruct.intType;
}

// seg:offset is checked for its type only; it cannot be evaluated.
void eColonExpr::Semantic(long flags, eExprHandle&)
{
    SetFlag(EF_HasBeenChecked);
    FE_ASSERT(isValidHandle(lhs) && isValidHandle(rhs));
    lhs->Semantic(flags, lhs);
    rhs->Semantic(flags, rhs);
    if (!lhs->type || !rhs->type)
        return;
    if (lhs->type->IsPtr() && rhs->type->IsIntegral())
        type = lhs->type;
    else
        error(M_OperatorDoesNotTakeOperands, TokString(TKcolon), lhs->PrintType(), rhs->PrintType());
    SetFlag(EF_IsLvalue);
}
