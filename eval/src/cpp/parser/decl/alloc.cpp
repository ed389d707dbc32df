// new expressions: refused while code is generated (an evaluated
// expression never allocates in the debuggee); after a severe error has
// turned generation off, rewritten into the calls a compiler would make
// (operator new, the constructor, the runtime's array routines) and that
// tree checked, so that every message about the expression is given.
#include "sidefx.hpp"
#include "veccall.hpp"

#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/options.hpp"
#include "../check/check.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

constexpr uint32_t kGlobalNew = 0x1000000;

struct NewParts {
    Type* element = nullptr;     // innermost element type
    long count = -1;             // known element count, -1 none
    eExpr* countExpr = nullptr;  // the count as an expression
    bool unknownSize = false;
};

// The element type and count of an array new; the first bound may be a
// run-time expression.
NewParts arrayParts(eAllocExpr* n, Type* t)
{
    // For new T[n][3][4] with n known at run time, the count starts at 1, the inner bounds make it
    // 12, and the count expression is n * 12. For new T[5][3] the array declarator keeps no bound
    // expression, so the dimension 5 is used and the expression is the literal 15.
    NewParts parts;
    parts.element = t;
    if (!t->IsArray())
        return parts;
    auto* a = static_cast<ArrayType*>(t);
    parts.count = 1;
    eExpr* bound = a->bound;
    if (!bound) {
        t->Size();
        parts.count = a->dimension;
        if (a->dimension < 0)
            parts.unknownSize = true;
    }
    Type* e = Unqualified(a->SubType());
    while (e->IsArray()) {
        auto* inner = static_cast<ArrayType*>(e);
        // An unknown outer count must stay -1: multiplied by an inner 3 it would be -3 and no
        // longer the value that stands for none.
        if (inner->dimension >= 0 && parts.count >= 0)
            parts.count *= inner->dimension;
        e = Unqualified(inner->SubType());
    }
    parts.element = e;
    if (parts.count >= 0) {
        eExpr* literal = CreateInteger(n->owner.get(), n->file, n->line,
                                       static_cast<unsigned long>(parts.count),
                                       globStruct.intType, 0);
        parts.countExpr = bound ? CreateMultExpr(n->owner.get(), n->file, n->line, bound, literal, 0)
                                : literal;
    } else if (bound) {
        parts.countExpr = bound;
    }
    return parts;
}

// operator new: the global one, or the class's own for a class object.
eIdentifier* allocator(eAllocExpr* n, ClassType* cls, bool arrayNew)
{
    eIdentifier* id = CreateIdentifier(n->owner.get(), n->file, n->line, OpName(155, nullptr));
    id->flags |= (EF_ExactScopeLookup | EF_IsExplicitlyQualified);
    id->idScope = nullptr;
    bool placement = !n->placement.empty();
    // An array new looks in the class only for the placement form under optCompatible; new C[3]
    // without placement keeps the global function. A lookup that finds nothing also leaves the
    // global one.
    if (!(n->flags & kGlobalNew) && cls && (!arrayNew || (Options.optCompatible && placement)))
        if (VarChain* link = FindVar(id->name, cls))
            id->idScope = link->Scope();
    return id;
}

} // namespace

// Returns true when the caller must stop, with the message already given. A node the front end
// generated gets the message about assignment or copy, since the user wrote no such keyword there.
bool RefusedWhileGenerating(eExpr* n, int keywordToken)
{
    if (!globStruct.generateCode)
        return false;
    if (n->flags & EF_IsGenerated)
        error(M_AssignmentOrCopyNotAllowed, n->file, n->line, nullptr, nullptr, nullptr);
    else
        error(M_NotAllowedDebuggerExpressionWould, n->file, n->line, TokString(keywordToken), nullptr, nullptr);
    return true;
}

// Works from the type to the element and count, then the checked call of operator new, then the
// construction around that call, which becomes the result. An early return leaves the result
// handle as it was. The checked flag is set before anything can fail, so a second visit repeats no
// message.
void eAllocExpr::Semantic(long contextFlags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    flags |= EF_HasBeenChecked;
    if (RefusedWhileGenerating(this, 82))
        return;
    long ctx = contextFlags & PassThroughMask;
    FE_ASSERT(allocType != nullptr);
    Type* written = allocType;
    if (written->IsQualType() && (written->kind & T_QualFlags)) {
        error(M_OperandNotValid, "new", Type::Print(written, nullptr, owner.get()), nullptr);
        return;
    }
    flags |= 0x200;
    Type* t = Unqualified(written);
    NewParts parts = arrayParts(this, t);
    bool arrayNew = t->IsArray();
    // Holds the count expression through the checks, because the same node goes into the amount
    // for operator new and later into BuildVecCall.
    eExprHandle countHold = parts.countExpr;
    // The initialisers are dropped but the work goes on, so later messages about the same
    // expression still appear.
    if (arrayNew && !init.empty()) {
        error(M_ArrayCreatedNewCannotInitializers, nullptr, nullptr, nullptr);
        init.clear();
    }
    Type* e = parts.element;
    if (parts.unknownSize || e->IsRefType() || e->IsFunc()) {
        error(M_OperandNotValid, "new", Type::Print(written, nullptr, owner.get()), nullptr);
        return;
    }
    CheckNameAccess(scopeTypeName, nullptr, owner.get());
    ClassType* cls = e->IsClassType() ? static_cast<ClassType*>(e) : nullptr;
    if (cls) {
        // The class is defined, if it can be, before its flags are read for the abstract test, the
        // destructor and the constructors.
        if (!cls->IsDefined())
            cls->DefineClass(owner.get());
        if (cls->flagBytes[0] & 0x1) {
            error(M_ObjectAbstractClassCannotCreated_3174, Printed(cls), nullptr, nullptr);
            cls->ListPureVirtualFuncs();
            // Clearing the bit makes this a single report for the class. ArgDeclarator's abstract
            // check tests and clears the same bit, so one report serves both.
            cls->flagBytes[0] &= ~0x1;
            return;
        }
    }
    eExprHandle size = CreateTypeSizeExpr(owner.get(), file, line, e, 0);
    size->Semantic(0, size);
    // Must come before the amount is prepended below: allocator takes a non-empty placement list
    // to mean that the user wrote placement arguments.
    eIdentifier* function = allocator(this, cls, arrayNew);
    eExpr* amount = size.get();
    if (arrayNew && parts.countExpr)
        amount = CreateMultExpr(owner.get(), file, line, parts.countExpr, amount, 0);
    bool placed = !placement.empty();
    // A placed new of a class with a destructor asks for 8 bytes more. Three objects of 16 bytes
    // give 3 * 16 + 8 = 56.
    if (placed && cls && (cls->classFlags & CF_HasDestructor))
        amount = CreateAddExpr(owner.get(), file, line, amount,
                               CreateInteger(owner.get(), file, line, 8, globStruct.intType, 0), 0);
    // The amount becomes the first argument of operator new, with the user's placement arguments
    // after it. From here on the list is no longer empty, which is why placed was read beforehand.
    placement.prepend(amount);
    eExprHandle call = CreateCallExpr(owner.get(), file, line, function, &placement, 0);
    call->Semantic(ctx, call);
    // A failed call is only noted here, so that the initialisers below are still checked and their
    // messages given.
    bool failed = !call || !call->type;
    eExprHandle built;
    // Only arrays of classes with a constructor or destructor need the runtime's array routine. It
    // gets the checked operator new call for a placed new and null otherwise. Everything else,
    // arrays of plain types included, takes the branch below.
    if (arrayNew && parts.countExpr && cls &&
        (cls->classFlags & (CF_HasConstructors | CF_HasDestructor))) {
        if (failed)
            return;
        bool withDtor = cls->classFlags & CF_HasDestructor;
        if (placed)
            FE_ASSERT(withDtor || (cls->classFlags & CF_HasConstructors));
        BuildVecCall(built, placed ? call.get() : nullptr, parts.countExpr, size.get(), cls,
                     placed && withDtor ? NEW_VEC_PLACE_CALL : NEW_VEC_CALL, nullptr);
    } else {
        for (ExprList::Link* l = init.head; l; l = l->next) {
            l->expr->Semantic(ctx, l->expr);
            if (!l->expr || !l->expr->type)
                failed = true;
        }
        if (failed)
            return;
        built = BuildNewInitialisation(this, e, cls, call.get());
    }
    built->Semantic(ctx, built);
    if (!built)
        return;
    // An array new yields a pointer to the outermost array's element, not to the innermost one:
    // new T[n][3] has the type pointer to T[3].
    built->type = CreatePtrType(arrayNew ? static_cast<ArrayType*>(t)->SubType() : t, nullptr,
                                false);
    result = built.get();
}
