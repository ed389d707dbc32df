// delete expressions: refused while code is generated; after a severe
// error has turned generation off, rewritten into the destructor call,
// the runtime's array routine or operator delete, under a null test, and
// that tree checked.
#include "buildtree.hpp"
#include "sidefx.hpp"
#include "veccall.hpp"

#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"
#include "../base/options.hpp"
#include "../base/srcfile.hpp"
#include "../check/check.hpp"
#include "../parse/parser.hpp"
#include "../sema/temps.hpp"

#include <cstring>

using namespace decl;

namespace {

constexpr uint32_t kGlobalDelete = 0x1000000;
constexpr uint32_t kFreesObject = 0x10000000;

// The object type a delete operand points to; null when it may not be
// deleted (not a plain pointer, a const target or a function).
Type* objectType(Type* operand)
{
    // The pointer's own qualifier is looked through, so a const pointer may be deleted. The target
    // is tested for const before its qualifier is removed, because the test needs that outer node.
    Type* p = Unqualified(operand);
    if (!p || !p->IsPtr())
        return nullptr;
    Type* t = SubTypeOf(p);
    if (t->IsQualType() && (t->kind & T_Const))
        return nullptr;
    t = Unqualified(t);
    return t->IsFunc() ? nullptr : t;
}

Type* withoutArrays(Type* t)
{
    // Qualifiers are removed at every level, since an element type may carry its own: int[3][4]
    // goes to int[4] and then to int.
    while (t->IsArray())
        t = Unqualified(SubTypeOf(t));
    return t;
}

// (void)(test ? ifSet : 0) at the node's position.
eExpr* nullTested(eDeallocExpr* n, eExpr* test, eExpr* ifSet)
{
    // The else arm is an int 0, and the cast to void drops the value of the whole test.
    PgmObject* o = n->owner.get();
    eExpr* zero = CreateInteger(o, n->file, n->line, 0, globStruct.intType, 0);
    eExpr* c = CreateConditionalExpr(o, n->file, n->line, test, ifSet, zero, 0);
    return CreateCastExpr(o, n->file, n->line, globStruct.voidType, c, 0);
}

} // namespace

// The operand is checked first, then one of three trees is built: the array routine for arrays of
// a class with a destructor, a destructor call that also frees the object, or a call of operator
// delete. The checked tree replaces this node through result; on the failing paths result is left
// as it was.
void eDeallocExpr::Semantic(long contextFlags, eExprHandle& result)
{
    if (HasBeenChecked())
        return;
    // Marking comes before the refusal, so a refused node returns at once when it is checked
    // again.
    flags |= EF_HasBeenChecked;
    if (RefusedWhileGenerating(this, 80))
        return;
    long ctx = contextFlags & PassThroughMask;
    FE_ASSERT(expr.get() != nullptr);
    expr->Semantic(ctx, expr);
    if (!expr || !expr->type)
        return;
    flags |= 0x200;
    // This only gives a message; the rewrite goes on with the address as its operand.
    if (expr->WhatAmI() == addressExpr)
        error(M_DeleteAppliedAddress, nullptr, nullptr, nullptr);
    Type* t = objectType(expr->type);
    if (!t) {
        error(M_OperandNotValid, "delete", Printed(expr->type), nullptr);
        return;
    }
    PgmObject* o = owner.get();
    // t stays the type pointed to and supplies the size for a class's own operator delete; e is
    // the element type and decides about the class and its destructor.
    Type* e = withoutArrays(t);
    eExprHandle lifted, temp;
    // The operand can appear twice in the new tree, as the null test and inside the call. One with
    // this flag is cut apart first, and finish pastes the pieces onto the finished tree.
    bool cut = expr->flags & 0x200;
    if (cut)
        Cut(expr, lifted, temp);
    ClassType* cls = e->IsClassType() ? static_cast<ClassType*>(e) : nullptr;
    if (cls && !cls->IsDefined()) {
        // An incomplete class is given one chance to be defined here. If that fails the message is
        // issued and the rewrite still continues.
        cls->DefineClass(o);
        if (!cls->IsDefined())
            error(M_ClassNotDefinedDeleteDoes, Printed(cls), nullptr, nullptr);
    }
    bool arrayDelete = flags & EF_ArrayDelete;
    bool global = flags & kGlobalDelete;
    eIdentifier* function = CreateIdentifier(o, file, line, OpName(156, nullptr));
    eExprHandle holdFunction = function;
    function->flags |= (EF_ExactScopeLookup | EF_IsExplicitlyQualified);
    function->idScope = nullptr;
    VarName* own = nullptr;
    // A class's own operator delete is considered only for the plain form; a global or array
    // delete keeps the null scope set above.
    if (!global && !arrayDelete && cls)
        if (VarChain* link = FindVar(function->name, cls)) {
            own = link->Var();
            FE_ASSERT(own != nullptr && own->type != nullptr && own->type->IsFuncType());
            function->idScope = link->Scope();
            function->var = own;
        }
    // Pasting has to come before the check so that the whole tree is checked together. If the
    // check leaves nothing, result is not touched.
    auto finish = [&](eExpr* tree) {
        eExprHandle built = tree;
        if (cut)
            Paste(built, temp, lifted);
        built->Semantic(ctx, built);
        if (built)
            result = built.get();
    };
    eExprHandle pointerArg = expr.get();
    bool nullTest = false;
    if (cls && (cls->classFlags & CF_HasDestructor)) {
        if (arrayDelete) {
            // The array routine takes the operand once, without a null test, so the lifted operand
            // goes in directly and finish is not used.
            if (cut)
                expr = lifted.get();
            eExprHandle call;
            BuildVecCall(call, expr.get(), nullptr, CreateTypeSizeExpr(o, file, line, e, 0), cls,
                         DELETE_VEC_CALL, nullptr);
            call->Semantic(ctx, call);
            if (call)
                result = call.get();
            return;
        }
        // Past this point the pointer must lead to the class itself; an array type with a plain
        // delete does not pass here.
        FE_ASSERT(e == t);
        FE_ASSERT(cls->dtorEntry != nullptr);
        VarName* dtor = static_cast<VarChain*>(cls->dtorEntry)->Var();
        eIdentifier* dtorId = CreateIdentifier(o, file, line, cls->dtorEntry,
                                               cls->dtorEntry->Name(), nullptr);
        eExpr* member = CreatePtrQualExpr(o, file, line, expr.get(), dtorId, 0);
        eCallExpr* call = CreateCallExpr(o, file, line, member, nullptr, 0);
        eExprHandle holdCall = call;
        if (!global) {
            // The call is marked to free the object as well, so this form returns below without
            // building a call of operator delete.
            call->flags |= kFreesObject;
            FE_ASSERT(!IsClassScope(o));
        }
        // The null base means a complete object. If the class has no tables, a virtual destructor
        // still gets a 0 argument and any other gets none.
        PassVftableToDtor(nullptr, cls, call, dtor && (dtor->kind & SK_Virtual) ? 1 : 0);
        if (!global) {
            eExpr* tree = nullTested(this, expr.get(), call);
            tree->typeName = expr->typeName;
            return finish(tree);
        }
        call->Semantic(ctx, holdCall);
        if (!holdCall)
            return;
        holdCall->typeName = expr->typeName;
        // For the global form the checked destructor call becomes the argument of operator delete,
        // so the destructor runs before the storage is released.
        pointerArg = holdCall.get();
        nullTest = true;
    }
    ExprList args;
    args.append(pointerArg.get());
    // limit counts the arguments already supplied, and a class's own operator delete gets the size
    // only if it takes more. With the debug heap pointer, file and line make 3, so a function of 4
    // parameters receives the size; without it, one of 2 does.
    int limit = 1;
    if (own || Options.optDebugHeap) {
        if (Options.optDebugHeap) {
            const char* name = GetShortFileName(file);
            name = name ? name : "";
            args.append(CreateString(o, file, line,
                                     EncodeLiteral(name, static_cast<int32_t>(std::strlen(name)), 1),
                                     0));
            args.append(CreateInteger(o, file, line, static_cast<unsigned long>(line),
                                      CreateBaseType('i', KWunsigned), 0));
            limit = 3;
        }
        if (own) {
            if (static_cast<FuncType*>(own->type)->argCount > limit)
                args.append(CreateTypeSizeExpr(o, file, line, t, 0));
            nullTest = true;
        }
    }
    function->var = nullptr;
    eExpr* call = CreateCallExpr(o, file, line, function, &args, 0);
    if (nullTest) {
        eExpr* zero = CreateInteger(o, file, line, 0, globStruct.intType, 0);
        // The comma gives the call an int value of 0, so both arms of the test have the same type:
        // (void)(p ? (call, 0) : 0).
        call = nullTested(this, expr.get(), CreateCommaExpr(o, file, line, call, zero, 0));
    }
    finish(call);
}
