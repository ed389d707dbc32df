// The object pointer a member-function call through a member access takes
// as `this`, the class that pointer points to, and calls through a pointer
// to member function.
#include "checkutil.hpp"
#include "../cxxtype.hpp"
#include "../sema/operand.hpp"

using namespace check;

namespace {

// The type with one level of reference, then of pointer, stripped.
Type* objectOf(Type* t)
{
    t = t->Unqualify();
    if (t->IsRefType())
        t = Sub(t)->Unqualify();
    if (t->IsPtrType())
        t = Sub(t);
    return t;
}

ClassType* qualifierClass(Type* t)
{
    FE_ASSERT(t->IsQualType() || t->IsClassType());
    return GetClassType(t);
}

// The address of an object, checked.
eExprHandle addressOf(eExpr* object)
{
    eExprHandle h = CreateAddressExpr(object, 0);
    h->Semantic(0, h);
    return h;
}

// Whether a call through a pointer to member function of the class may
// dispatch through the object's table: a class with a table pointer, or
// one whose layout came from the debug information.
uint8_t mayDispatch(ClassType* cls)
{
    return (cls->classFlags & 0x1000000) || !(cls->classFlags & CF_Defined) ? 1 : 0;
}

int callThrough(eExprHandle& pointer, eExprHandle& memPtr, ExprList& args, eExprHandle& result)
{
    FE_ASSERT(pointer && pointer->type && memPtr && memPtr->type);
    Type* t = pointer->type->Unqualify();
    FE_ASSERT(t->IsPtrType());
    ClassType* cls = GetClassType(Sub(t));
    FE_ASSERT(cls != nullptr);
    Type* m = memPtr->type->Unqualify();
    FE_ASSERT(m->IsMemPtrType());
    static_cast<MemPtrType*>(m)->ExtractMemPtrFunc(pointer, memPtr, args, result,
                                                    mayDispatch(cls));
    return 1;
}

} // namespace

void eClassMemExpr::ExtractThis(eExprHandle& h)
{
    FE_ASSERT(isValidHandle(lhs));
    h = PtrExpr(lhs.get());
    h->Semantic(0, h);
    eIdentifier* m = Member();
    if (!h || !h->type || !m || !m->TestFlag(EF_IsExplicitlyQualified) || !m->idScope ||
        !m->idScope->IsClassObject())
        return;
    ClassType* target = m->idScope->TheClass();
    ClassType* pointee = GetClassType(objectOf(h->type));
    if (!pointee || pointee == target)
        return;
    ClassType* lastVirtual = nullptr;
    if (!FindBaseClass(pointee, target, file, line, &lastVirtual, nullptr)) {
        h.clear();
        return;
    }
    h = CreatePtrDtoB(target, h.get(), lastVirtual ? 0x8000 : 0);
    h->Semantic(0, h);
}

ClassType* ePtrQualExpr::ExtractThisQualifier()
{
    FE_ASSERT(lhs && lhs->type);
    return qualifierClass(objectOf(lhs->type));
}

ClassType* eDotQualExpr::ExtractThisQualifier()
{
    FE_ASSERT(lhs && lhs->type);
    Type* t = lhs->type->Unqualify();
    if (t->IsRefType())
        t = Sub(t);
    return qualifierClass(t);
}

void eMemPtrExpr::ExtractThis(eExprHandle& h) { h = lhs.get(); }

void eMemRefExpr::ExtractThis(eExprHandle& h) { h = addressOf(lhs.get()); }

ClassType* eMemPtrExpr::ExtractThisQualifier()
{
    FE_ASSERT(lhs && lhs->HasBeenChecked() && lhs->type);
    return qualifierClass(objectOf(lhs->type));
}

ClassType* eMemRefExpr::ExtractThisQualifier()
{
    eExprHandle a = addressOf(lhs.get());
    FE_ASSERT(a && a->type);
    return qualifierClass(objectOf(a->type));
}

int eMemPtrExpr::FindPtrToMemFunc(ExprList& args, eExprHandle& result)
{
    return callThrough(lhs, rhs, args, result);
}

int eMemRefExpr::FindPtrToMemFunc(ExprList& args, eExprHandle& result)
{
    eExprHandle pointer = addressOf(lhs.get());
    return callThrough(pointer, rhs, args, result);
}
