// Array declarators: the element checks, the bound (an integral constant,
// a template value argument, or in a new type-id a run-time value) and the
// array type.
#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

constexpr int kNewTypeId = 0x2;
// Lets an undefined class or enum be the element type without a message. ArgDeclarator passes 5,
// which is 0x4 | 0x1, so its declarators have this bit and not the one for a new type-id.
constexpr int kParameter = 0x4;

// An identifier naming a template value argument.
VarName* templateValueArg(eExpr* e)
{
    if (!e || e->WhatAmI() != identifierExpr)
        return nullptr;
    VarName* v = static_cast<eIdentifier*>(e)->var;
    return v && (v->kind & SK_NonTypeParam) ? v : nullptr;
}

void keepBound(ArrayType* a, eExpr* bound)
{
    FE_ASSERT(a != nullptr);
    // Retaining before releasing keeps the node alive when the array already holds this same
    // bound.
    RetainNode(bound);
    ReleaseNode(a->bound);
    a->bound = bound;
}

// The checks of an element type that is itself an array; false when the
// declaration ends.
bool innerArrayOk(Declarator* d, ArrayType* e, Type* operand, TypeName* tn, PgmObject* scope)
{
    // An inner array may keep a bound expression only if it names a template value argument. A
    // run-time bound is thus limited to the outermost array: new T[n][3] passes, new T[3][n] ends
    // here.
    if (e->bound) {
        if (VarName* v = templateValueArg(e->bound)) {
            v->kind &= ~SK_ParamPending;
            return true;
        }
        error(M_BoundArrayMustIntegralConstant, d->file, d->line, nullptr, nullptr, nullptr);
        return false;
    }
    if (e->dimension == -1) {
        error(M_ArrayWhoseElementsNoKnown, d->file, d->line, OperandText(operand, tn, scope), nullptr, nullptr);
        return false;
    }
    // A new type-id may have a bound of 0, but not for an array that is itself an element: new
    // T[0] passes and new T[5][0] is refused here.
    if (e->dimension == 0) {
        error(M_BoundArrayMustIntegralConstant, d->file, d->line, nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

// A bound computed at run time (new type-ids only): an integral value, or
// a class object that converts to one. False when the declaration ends.
bool runTimeBound(eExprHandle& bound)
{
    Type* t = Unqualified(bound->type);
    int message = M_CannotConverted;
    if (t && t->IsClassType()) {
        FuncName* conversion = nullptr;
        uint8_t ambiguous = 0;
        // A successful conversion may replace the bound, so its type is read afresh afterwards. If
        // it fails, the message it chose is the one reported below.
        if (t->ConvertFrom(0x20, bound, nullptr, nullptr, 1, conversion, message, ambiguous)) {
            if (bound && bound->type)
                bound->type = Unqualified(bound->type);
            t = bound ? bound->type : nullptr;
        }
    }
    if (!t)
        return false;
    if (t->IsIntegral())
        return true;
    error(message, bound->file, bound->line, bound->type ? Printed(bound->type) : "",
          Printed(globStruct.intType), nullptr);
    return false;
}

// A count whose array would not fit in the target's 32-bit sizes.
bool tooLarge(long count, Type* element)
{
    if (count > 0x7FFFFFFF)
        return true;
    Type* u = Unqualified(element);
    if (u->IsClassType() && !u->IsMapped())
        return false;
    int32_t each = element->Size();
    // Dividing the limit avoids the overflow a multiplication could cause. With elements of 8
    // bytes the largest count allowed is 0x7FFFFFFF / 8 = 268435455. A size of 0 or less is passed
    // without dividing.
    return each > 0 && count > 0x7FFFFFFF / each;
}

} // namespace

// Settles the element type, makes the array type, works out its bound, then hands that type to the
// inner declarator. Refusing clears both type and result and skips the hand-over; milder errors
// put in a substitute and go on.
void ArrayDeclarator::Semantic(int flags, VarName*& result, Type*& type, SpecifierHandle& spec,
                               TokenValues access, int xrefKind, PgmObject* scope,
                               uint8_t isDefinition, uint8_t isFunctionDefinition)
{
    TypeName* tn = TakeTypedefName(spec);
    Type* operand = type;
    if (!operand) {
        error(M_DeclaratorNoTypeApply, file, line, nullptr, nullptr, nullptr);
        operand = globStruct.intType;
        tn = nullptr;
    }
    Type* e = Unqualified(operand);
    if (e->IsRefType() || IsVoid(e) || e->IsFunc()) {
        error(M_ArrayCannotDeclared, file, line, OperandText(operand, tn, scope), nullptr, nullptr);
        // An array of references goes on as an array of the type referred to, one of void or
        // functions as an array of int. The typedef name is dropped because it named the type just
        // replaced.
        operand = e->IsRefType() ? SubTypeOf(e) : globStruct.intType;
        tn = nullptr;
        e = Unqualified(operand);
    }
    auto refuse = [&]() {
        type = nullptr;
        result = nullptr;
    };
    if (e->IsArray() && !innerArrayOk(this, static_cast<ArrayType*>(e), operand, tn, scope))
        return refuse();
    if (e->IsClassType()) {
        ClassType* c = static_cast<ClassType*>(e);
        if (!c->IsDefined())
            c->DefineClass(scope);
        // An undefined class is reported only for a definition that is not a parameter, and the
        // flag keeps it to one message for the class.
        if ((!c->IsDefined() || (c->classFlags & CF_BodyBeingRead)) && !(flags & kParameter) &&
            isDefinition && !(c->classFlags & CF_Reported)) {
            error(M_NotDefined, file, line, OperandText(operand, tn, scope), nullptr, nullptr);
            c->classFlags |= CF_Reported;
        }
    } else if (e->IsEnumType() && !(static_cast<EnumType*>(e)->flags & EF_EnumDefined) &&
               !(flags & kParameter)) {
        error(M_NotDefined, file, line, OperandText(operand, tn, scope), nullptr, nullptr);
    }
    // The array is made with an unknown dimension so that a bound expression can be attached to it
    // below. The type may be a qualified form of it, so the pointer to the array itself is kept to
    // set the dimension.
    ArrayType* array = CreateArrayType(operand, -1, tn);
    type = QualifyByDeclarator(array, kindFlags);
    // Stays -1 for a missing bound, a template value argument and a run-time bound. The last two
    // are told apart from the first by the expression kept in the array.
    int32_t size = -1;
    if (bound) {
        bound->Semantic(0, bound);
        eExpr* b = bound.get();
        Type* bt = b ? Unqualified(b->type) : nullptr;
        if (!bt) {
            size = 1;
        } else if (b->TestFlag(EF_IsArithmeticConst) && !b->TestFlag(EF_NotConstantExpr) && bt->IsIntegral()) {
            long n = b->EvalLong();
            // A refused constant is replaced by 1, as is a bound that failed its own check, so
            // that the array has a usable size and causes no further messages.
            if (n < 0 || tooLarge(n, operand) || (n == 0 && !(flags & kNewTypeId))) {
                error(M_BoundArrayMustIntegralConstant, file, line, nullptr, nullptr, nullptr);
                n = 1;
            }
            size = static_cast<int32_t>(n);
        } else if (VarName* v = templateValueArg(b); v && v->type &&
                                                     Unqualified(v->type)->IsIntegral()) {
            keepBound(array, b);
        } else if (!(flags & kNewTypeId)) {
            error(M_BoundArrayMustIntegralConstant, file, line, nullptr, nullptr, nullptr);
            return refuse();
        } else {
            bound->CheckUsedBeforeSet();
            if (!runTimeBound(bound))
                return refuse();
            keepBound(array, bound.get());
        }
    }
    array->dimension = size;
    HandOn(this, inner, flags, result, type, spec, access, xrefKind, scope, isDefinition,
           isFunctionDefinition);
}
