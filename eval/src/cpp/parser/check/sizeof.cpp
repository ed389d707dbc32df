// sizeof of a type and of an expression, offsetof and va_start: sizeof
// and offsetof become size_t constants without evaluating their operands,
// va_start the address just past a parameter.
#include "checkutil.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../base/browse.hpp"
#include "../base/hashtab.hpp"
#include "../base/msgtext.hpp"
#include "../sema/operand.hpp"

using namespace check;

namespace {

// size_t is unsigned int here, and replaceByConstant gives this type to the sizes and offsets it
// makes.
Type* sizeType() { return CreateBaseType('i', KWunsigned); }

// A size_t literal in place of the node; it is generated only when the
// node was.
void replaceByConstant(eExpr* node, eExprHandle& result, long value, long flags)
{
    bool generated = node->TestFlag(EF_IsGenerated);
    eInteger* n = CreateInteger(node->owner.get(), node->file, node->line,
                                static_cast<unsigned long>(value), sizeType(), 0);
    if (!generated)
        n->ClearFlag(EF_IsGenerated);
    ReplaceAndCheck(result, n, flags);
}

} // namespace

// Also finishes sizeof of an expression, which hands its type over to this check, so the refusals
// here hold for both forms.
void eTypeSizeExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    SetFlag(EF_IsArithmeticConst);
    FE_ASSERT(theType != NULL);
    Type* t = theType;
    // The size of a reference is that of the type referred to. The loop takes both kinds of layer
    // in any order: const int& loses the reference, then const, and int is measured.
    while (t->IsQualType() || t->IsRefType())
        t = Sub(t);
    if (!IsDefinedType(this, t, nullptr))
        return;
    int32_t size = t->Size();
    // An array without a bound is refused only if its size is 0 as well; a nonzero size is used as
    // it stands.
    bool unbounded = t->IsArray() && !static_cast<ArrayType*>(t)->bound && size == 0;
    if (t->IsFunc() || (t->kind & T_Void) || unbounded) {
        Report(this, M_SizeNotKnown, Type::Print(t, typeName, nullptr, owner.get()));
        return;
    }
    if (t->IsClassType() && BrowseHasClassObject(static_cast<ClassType*>(t)))
        BrowseClassSizeRef(static_cast<ClassType*>(t), file, line, column - 1);
    replaceByConstant(this, result, size, flags);
}

// The operand is checked only to learn its type. String literals are measured at once, and other
// operands are replaced by a sizeof of their type.
void eExprSizeExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    SetFlag(EF_IsArithmeticConst);
    if (!Operand(expr, (flags & ~CX_ConditionContext) | 0x18020))
        return;
    // A bit-field has no size in whole bytes, and its declared type would give a wrong answer, so
    // it is refused before the type is used.
    if (expr->GetBitField()) {
        Report(this, M_OperandNotValid, "sizeof", Text(T_BitField));
        return;
    }
    int kind = expr->WhatAmI();
    // The terminator is added to the stored length: a narrow literal of length 3 gives 4, a wide
    // one of length 6 gives 8. A literal without a table entry counts as length 0.
    if (kind == stringExpr || kind == wideStringExpr) {
        LiteralTableEntry* lit = static_cast<eStringExpr*>(expr.get())->literal;
        long length = lit ? lit->length : 0;
        replaceByConstant(this, result, length + (kind == stringExpr ? 1 : 2), flags & ~CX_ConditionContext);
        return;
    }
    eTypeSizeExpr* n = new eTypeSizeExpr(owner.get(), file, line, column);
    n->theType = expr->type;
    n->typeName = expr->typeName;
    ReplaceAndCheck(result, n, flags & ~CX_ConditionContext);
}

namespace {

// The pseudo variable the designator of offsetof starts from, made once
// per expression in the file scope (names and file-scope variables live
// as long as one expression).
VarName* offsetofVariable()
{
    NameTableEntry* name = nameTable.Find("__offsetof", -1, 1);
    // Only a generated variable without a scope is reused, so another variable of the same name is
    // passed over.
    for (ScopeChain* l = name->varChain; l; l = l->nameNext) {
        VarName* v = static_cast<VarChain*>(l)->Var();
        if (v && !v->scope && (v->kind & SK_Generated))
            return v;
    }
    VarName* v = new VarName(name, nullptr);
    v->storage = 'G';
    v->type = CreateBaseType('i', 0);
    // Without this mark the search above would not find the variable again, and each offsetof
    // would add another.
    v->kind |= SK_Generated;
    AddVar(v, nullptr);
    return v;
}

} // namespace

void eOffsetOfExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    FE_ASSERT(ofType != NULL);
    if (!ofType->IsClassType()) {
        Report(this, M_OperandNotValid, "offsetof", check::PrintType(ofType, owner.get()));
        return;
    }
    // The pseudo variable stands for an object of the class while the designator
    // is checked; its own type comes back on every way out, also when a severe
    // message or an assertion abandons the expression.
    struct PseudoTyped {
        VarName* var;
        Type* type;
        TypeName* name;
        ~PseudoTyped()
        {
            var->type = type;
            var->writtenThrough = name;
        }
    } restore{offsetofVariable(), nullptr, nullptr};
    // Filled in before the variable is retyped, because the destructor writes back whatever they
    // hold. An offsetof nested in another one thus restores the outer class and not int.
    restore.type = restore.var->type;
    restore.name = restore.var->writtenThrough;
    restore.var->type = ofType;
    restore.var->writtenThrough = ofTypeName;
    if (!Operand(expr, flags))
        return;
    long offset = expr->CalcOffsetOf();
    // Zero is a valid offset, that of a first member; only a negative value means that the
    // designator names no place in the object.
    if (offset < 0) {
        Report(this, M_OffsetofDesignatorDoesNotName);
        return;
    }
    replaceByConstant(this, result, offset, flags);
}

// Works from the left end of the designator inwards, adding one member per level: in x.a.b, with a
// at 8 and b at 4 within a, the result is 12. A base class part is already counted, since
// QualCheck added it to baseOffset.
long eDotQualExpr::CalcOffsetOf()
{
    long object = lhs->CalcOffsetOf();
    // A failure further left is passed on unchanged; adding to it could turn it into a
    // valid-looking offset.
    if (object < 0)
        return object;
    FE_ASSERT(rhs.get() != NULL);
    FE_ASSERT(rhs->WhatAmI() == identifierExpr);
    eIdentifier* member = static_cast<eIdentifier*>(rhs.get());
    VarName* v = member->var;
    // Static members and functions have no place in the object, so they fail the whole designator.
    if (!v || !v->type || v->storage == 'G' || v->type->IsFunc())
        return -1;
    return object + member->baseOffset;
}

// Builds (char*)&parameter plus the parameter's size rounded up to a multiple of 4, as an
// expression tree that is then checked in place of this node.
void eVaStartExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    // Tested before the operand check, which may replace the identifier, so only a plain name as
    // written gets through.
    if (!expr || expr->WhatAmI() != identifierExpr) {
        Report(this, M_Va_startNotAllowedDebuggerExpression);
        return;
    }
    if (!Operand(expr, flags))
        return;
    Type* t = expr->type;
    // A checked parameter of reference type arrives as an indirection. It is taken off so that the
    // address and size are those of the parameter itself and not of the object it refers to.
    if (expr->WhatAmI() == indirectExpr) {
        expr = static_cast<eIndirectExpr*>(expr.get())->expr.get();
        t = expr->type;
    }
    VarName* v = expr->WhatAmI() == identifierExpr ? static_cast<eIdentifier*>(expr.get())->var
                                                   : nullptr;
    if (!v || !(v->kind & SK_Parameter)) {
        Report(this, M_Va_startNotAllowedDebuggerExpression);
        return;
    }
    PgmObject* o = owner.get();
    Type* intT = CreateBaseType('i', 0);
    // The cast to char* makes the addition below count in bytes and not in units of the
    // parameter's type.
    eExpr* address = CreateCastExpr(o, file, line, CreatePtrType(CreateBaseType('c', 0)),
                                    CreateAddressExpr(o, file, line, expr.get(), 0), 0);
    // Adding 3, dividing by 4 and multiplying by 4 rounds up: size 1 gives 4/4*4 = 4, size 6 gives
    // 9/4*4 = 8, and size 8 gives 11/4*4 = 8. The integer division does the rounding, so the order
    // of the steps matters.
    eExpr* rounded = CreateAddExpr(o, file, line, CreateTypeSizeExpr(o, file, line, t, 0),
                                   CreateInteger(o, file, line, 3, intT, 0), 0);
    eExpr* words = CreateDivExpr(o, file, line, rounded, CreateInteger(o, file, line, 4, intT, 0), 0);
    eExpr* bytes = CreateMultExpr(o, file, line, CreateInteger(o, file, line, 4, intT, 0), words, 0);
    ReplaceAndCheck(result, CreateAddExpr(o, file, line, address, bytes, 0), flags);
}
