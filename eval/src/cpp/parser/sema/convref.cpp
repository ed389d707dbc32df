// References: binding a reference to an lvalue, to an object with storage
// or to a temporary, and converting an expression of reference type as
// the object it refers to.
#include "sema/context.hpp"
#include "sema/conv.hpp"
#include "sema/operand.hpp"

#include "base/diag.hpp"
#include "check/check.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

using conv::IncludesQualifiers;
using conv::MultiLevelQualification;

namespace {

bool IsConst(Type* t) { return t->IsQualType() && (t->kind & T_Const); }

bool BothClasses(Type* a, Type* b) { return a->IsClassType() && b->IsClassType(); }

// Whether u is a base of su; with a position an ambiguity is reported.
bool IsBaseOf(Type* su, Type* u, eExpr* node, long line, bool& ambiguous)
{
    uint8_t amb = 0;
    BaseClass* found = FindBaseClass(su, u, node->file, line, nullptr, &amb);
    // An ambiguous base counts as a base, so the caller stays on the class path and handles the
    // ambiguity there.
    ambiguous = amb != 0;
    return found || ambiguous;
}

// Binding through a temporary: the rank, and in rewriting mode the
// initialisation of the temporary in newExpr; source becomes its type.
int ThroughTemporary(RefType* ref, short flags, eExprHandle& expr, eExprHandle& newExpr,
                     uint8_t doIt, FuncName*& convFunc, int& addsCv, Type*& source)
{
    eExpr* node = expr.get();
    Type* r = ref->subtype;
    Type* u = r->Unqualify();
    Type* s = node->type;
    Type* su = s->Unqualify();
    bool explicitConv = flags & CV_Explicit;
    // The mark may be left over from the attempt at direct binding, so it starts again at 0.
    addsCv = 0;
    bool cvOk = IncludesQualifiers(r, s, addsCv) || explicitConv;
    int rank = C_NO_MATCH;
    bool ambiguous = false;
    if (EqualType(u, su, 0) == C_EXACT_MATCH) {
        // For equal types only the qualifiers matter: a const volatile int cannot bind to const
        // int&, because volatile would be lost.
        rank = cvOk ? C_EXACT_MATCH : C_NO_MATCH;
    } else if (BothClasses(u, su) && !cvOk && IsBaseOf(su, u, node, 0, ambiguous)) {
        rank = C_NO_MATCH;
    } else {
        int ignored = 0;
        // This is a trial even when rewriting; the cast expression created further down does the
        // real conversion.
        rank = u->ConvertTo(flags, expr, ref->typeName, 0, ignored, convFunc);
    }
    if (rank != C_NO_MATCH && !IsConst(r)) {
        // A temporary cannot bind a reference that may modify it: no
        // candidate in rank-only mode, a refusal when rewriting.
        if (!doIt)
            return C_NO_MATCH;
        ::error(M_NonConstReferenceTypeCannot, node->file, node->line, Type::Print(s, node->typeName, "", node->owner.get()),
                Type::Print(ref, "", node->owner.get()), nullptr);
    }
    source = u;
    if (!doIt || rank == C_NO_MATCH)
        return rank;
    PgmObject* o = node->owner.get();
    Type* tempType = u;
    if (rank == C_EXACT_MATCH) {
        // An exact match is copied into a temporary of the unqualified type.
        newExpr = CreateCopyExpr(CreateTemp(o, node->file, node->line, u, 0), newExpr.get(), 0);
    } else {
        // A derived object is kept whole: the temporary has the source's class, and the step to
        // the base is left to the pointer cast in ConvertTo. Both ranks are tested because added
        // qualifiers may have lowered the first to the second.
        if (BothClasses(u, su) && (rank == C_CLASS_CONV || rank == C_CLASS_CONV_ADDS_CV))
            tempType = su;
        else
            newExpr = CreateCastExpr(r, newExpr.get(), 0);
        FE_ASSERT(isValidHandle(newExpr));
        eTemp* temp = CreateTemp(o, node->file, node->line, tempType, 0);
        newExpr = CreateAssignExpr(temp, newExpr.get(), EF_IsInitAssign);
    }
    // The caller checks a pointer to this type against the reference, so it must be the type the
    // temporary really has.
    source = tempType;
    return rank;
}

// Binding to the reference a conversion function of the source's class
// returns: whether one fits (its result a reference, its rank above 14);
// when rewriting, the object becomes the address of the function's call.
// The flags keep the object's qualifiers.
bool ThroughReturnedReference(RefType* ref, short& flags, eExprHandle& expr,
                              TypeName* targetName, uint8_t doIt, FuncName*& func)
{
    eExpr* node = expr.get();
    Type* s = node->type;
    ClassType* cls = static_cast<ClassType*>(s->Unqualify());
    TypeName* name = node->typeName;
    flags &= ~(CV_ObjectConst | CV_ObjectVolatile);
    if (s->IsQualType()) {
        // The name stored in the qualified type belongs to the class beneath it, which is the type
        // shown to the search.
        name = static_cast<QualType*>(s)->typeName;
        if (s->kind & T_Const)
            flags |= CV_ObjectConst;
        if (s->kind & T_Volatile)
            flags |= CV_ObjectVolatile;
    }
    uint8_t ambiguous = 0;
    int inner = 0;
    {
        // The search sees the object as its bare class, while its qualifiers travel in the flags.
        // The inner block ends the disguise before the node is printed in an error or used for the
        // call.
        conv::SeenAs seen(node, cls, name);
        cls->ConvertFromQualified(flags, expr, ref, targetName, 0, nullptr, &ambiguous, &func,
                                  &inner);
    }
    if (!func)
        return false;
    FE_ASSERT(func->type != nullptr && func->type->IsFuncType());
    Type* result = static_cast<FuncType*>(func->type)->ReturnType();
    if (!result || !result->Unqualify()->IsRefType() || inner <= C_PROMOTION)
        return false;
    if (!doIt)
        return true;
    // An ambiguity is reported and still returns true, so that the caller stops instead of trying
    // a temporary as well.
    if (ambiguous) {
        PgmObject* scope = node->owner.get();
        node->error(M_BothConstructorConversionFunctionConvert, Type::Print(s, node->typeName, "", scope),
                    Type::Print(ref, targetName, "", scope));
        return true;
    }
    conv::CallConversionFunction(expr, func);
    // An implicit binding is represented by a pointer, so the address of the call's result takes
    // the place of the object.
    expr = CreateAddressExpr(expr.get(), 0);
    expr->Semantic(0, expr);
    return true;
}

} // namespace

int RefType::ConvertTo(short flags, eExprHandle& expr, TypeName* targetName, uint8_t doIt,
                       int& errNo, FuncName*& convFunc)
{
    FE_ASSERT(isValidHandle(expr));
    Type* r = subtype;
    Type* u = r->Unqualify();
    // When the reference wants a function but the expression is already marked as its address, the
    // address is taken off again and the function itself is bound.
    if (expr->IsMarkedAddress() && u->IsFunc()) {
        eExprHandle operand;
        operand = expr->ExprOperand();
        expr = operand;
        FE_ASSERT(isValidHandle(expr));
        FE_ASSERT(expr->type && expr->type->IsFunc());
    }
    eExpr* node = expr.get();
    Type* s = node->type;
    if (!s)
        return C_NO_MATCH;
    eExprHandle newExpr;
    newExpr = node;
    bool explicitConv = flags & CV_Explicit;
    // Only an initialization or a cast can bind a reference; other conversions find no match here.
    if (!(flags & (CV_Explicit | CV_Initialization)))
        return C_NO_MATCH;
    Type* su = s->Unqualify();
    int addsCv = 0;
    bool mayBind = false, direct = false;
    // A bit-field has no address to bind, so it always goes on to a temporary.
    if (!node->GetBitField()) {
        if (node->TestFlag(EF_IsLvalue)) {
            // An lvalue binds directly if no qualifier is lost. A const int lvalue fails this for
            // int&, and the attempt with a temporary then fails for the same reason.
            direct = mayBind = IncludesQualifiers(r, s, addsCv);
        } else if (node->TestFlag(EF_HasStorage)) {
            mayBind = true;
            int ignored = 0;
            // For an object with storage that is not an lvalue, addsCv is 0 only when the
            // qualifiers are the same in both directions.
            addsCv = IncludesQualifiers(r, s, ignored) && IncludesQualifiers(s, r, ignored) ? 0 : 1;
        }
    }
    int rank = C_NO_MATCH;
    if (mayBind) {
        bool ambiguous = false;
        if (EqualType(u, su, 0) == C_EXACT_MATCH || MultiLevelQualification(s, r, addsCv)) {
            rank = C_EXACT_MATCH;
        } else if (BothClasses(u, su) &&
                   IsBaseOf(su, u, node, doIt ? node->line : 0, ambiguous)) {
            if (ambiguous && doIt) {
                node->type = nullptr;
                return C_NO_MATCH;
            }
            if (doIt && !node->TestFlag(EF_NoAccessCheck) && !explicitConv)
                ChkPtrAccess(node->owner.get(), static_cast<ClassType*>(su),
                             static_cast<ClassType*>(u), node->file, node->line);
            rank = C_CLASS_CONV;
        } else {
            // Unrelated types cannot share the object: an int lvalue bound to const double& needs
            // a temporary double.
            mayBind = false;
        }
    }
    // A conversion function that returns a reference is considered only if the object cannot be
    // bound directly, and never in a cast. Success ends the conversion, as the helper has already
    // rewritten expr when asked to.
    if (!explicitConv && !(mayBind && direct) && su->IsClassType()) {
        FuncName* func = nullptr;
        if (ThroughReturnedReference(this, flags, expr, targetName, doIt, func)) {
            convFunc = func;
            return C_USER_CONV;
        }
    }
    // An object with storage that is not an lvalue may bind only to a reference to const. The rank
    // found above is dropped, and ThroughTemporary refuses the non-const reference.
    if (mayBind && !direct && !IsConst(r)) {
        mayBind = false;
        addsCv = 0;
        rank = C_NO_MATCH;
    }
    Type* source = s;
    // A cast to a reference reinterprets the object in place, so it needs no relation between the
    // types and no temporary.
    if (explicitConv && !(su->kind & T_Void))
        rank = C_TRIVIAL_CONV;
    else if (!mayBind)
        rank = ThroughTemporary(this, flags, expr, newExpr, doIt, convFunc, addsCv, source);
    if (rank == C_NO_MATCH)
        return C_NO_MATCH;
    // Other than for an exact match, the binding must also hold between pointers. A Derived lvalue
    // bound to Base& is checked as Derived* to Base*; an int bound to const double& as double* to
    // const double*, because source is by then the temporary's type.
    if (rank != C_EXACT_MATCH) {
        conv::SeenAs seen(node, CreatePtrType(source), nullptr);
        int ignored = 0;
        if (CreatePtrType(r)->ConvertTo(flags, expr, nullptr, 0, ignored, convFunc) == C_NO_MATCH)
            return C_NO_MATCH;
    }
    if (doIt) {
        FE_ASSERT(isValidHandle(newExpr));
        newExpr->TakeAddress();
        // The reference becomes a pointer to the referenced type: the address of the object or
        // temporary, cast to that pointer. This cast also carries out the step from derived to
        // base.
        newExpr = CreateCastExpr(CreatePtrType(r), CreateAddressExpr(newExpr.get(), 0), 0);
        if (explicitConv) {
            rank = C_TRIVIAL_CONV;
            // A cast yields the object again, so the pointer is dereferenced unless the caller
            // asked to keep the reference. An implicit binding stays a pointer.
            if (!(flags & CV_KeepReference))
                newExpr = CreateIndirectExpr(newExpr.get(), 0);
        }
        expr = newExpr;
        expr->Semantic((flags & CV_KeepReference) ? long(CX_KeepReference) : 0L, expr);
    }
    FE_ASSERT(rank > C_NO_MATCH);
    // Lowered only at the end, because the test above compares the rank with C_EXACT_MATCH itself.
    if (rank > C_PROMOTION && rank % 2 == 0)
        rank -= addsCv;
    (void)targetName;
    (void)errNo;
    return rank;
}

int RefType::ConvertFrom(short flags, eExprHandle& expr, Type* target, TypeName* targetName,
                         uint8_t doIt, FuncName*& convFunc, int& errNo, uint8_t& ambiguous)
{
    FE_ASSERT(isValidHandle(expr));
    FE_ASSERT(expr->type == this);
    ambiguous = 0;
    if (!target)
        return C_NO_MATCH;
    if (doIt) {
        // The indirection gives the expression the type of the object, so the target's ConvertTo
        // no longer meets a reference and does not return here.
        RefToIndirect(0, expr);
        return target->ConvertTo(flags, expr, targetName, 1, errNo, convFunc);
    }
    // Ranking gets the same view without a new node: the expression shows the referenced type
    // until the function returns.
    conv::SeenAs seen(expr.get(), subtype, typeName);
    return target->ConvertTo(flags, expr, targetName, 0, errNo, convFunc);
}
