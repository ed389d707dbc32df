// Checks of ->* and .*: the member pointer is converted to a member of the
// object's class and its type builds the selection, typed as the member.
#include "../base/msgno.hpp"
#include "checkutil.hpp"
#include "../sema/operand.hpp"

using namespace check;

namespace {

// The class of a pointer to a data member of an unambiguous base of cls.
ClassType* BaseOfObject(MemPtrType* memPtr, ClassType* cls, eExpr* node)
{
    ClassType* base = memPtr->ofClass;
    if (memPtr->IsFuncMember() || !base || EqualType(base, cls) == 18)
        return nullptr;
    uint8_t ambiguous = 0;
    if (!FindBaseClass(cls, base, node->file, 0, nullptr, &ambiguous) || ambiguous)
        return nullptr;
    return base;
}

// The steps both operators share once the object's class is known; the
// pointer to the object is the left operand of ->*, the address of the
// left operand of .*.
void selectMember(eBinExpr* node, long flags, eExprHandle& result, ClassType* cls, bool arrow)
{
    Type* rt = Unqual(node->rhs->type);
    if (!rt->IsMemPtrType()) {
        Report(node, M_RightOperandNotPointerMember, node->OperatorSpelling(), check::PrintType(node->rhs.get()));
        return;
    }
    if (Sub(rt)->IsFunc() && !(flags & CX_CalleeName)) {
        Report(node, M_MemberFunctionSelectedThroughPointer);
        return;
    }
    eExprHandle objectHandle(arrow ? node->lhs.get() : CreateAddressExpr(node->lhs.get(), 0));
    // A data member of a base class is selected from the object's base
    // part: the object pointer converts to the base, which needs none of
    // the temporaries that a converted member-pointer value is built in.
    if (ClassType* base = BaseOfObject(static_cast<MemPtrType*>(rt), cls, node)) {
        if (!arrow)
            objectHandle->Semantic(0, objectHandle);
        int ignored = 0;
        FuncName* none = nullptr;
        if (!objectHandle->type ||
            !CreatePtrType(base)->ConvertTo(0, objectHandle, nullptr, 1, ignored, none) ||
            !objectHandle || !objectHandle->type)
            return;
        cls = base;
    }
    MemPtrType* target = CreateMemPtrType(Sub(rt), cls);
    int errNo = M_CannotConverted;
    FuncName* func = nullptr;
    // A member pointer of the object's own class needs no conversion.
    bool same = EqualType(rt, target) == 18;
    if (!same && !target->ConvertTo(0, node->rhs, nullptr, 1, errNo, func)) {
        if (node->rhs && node->rhs->type)
            Report(node->rhs.get(), errNo, check::PrintType(node->rhs.get()),
                   check::PrintType(target, node->owner.get()));
        return;
    }
    if (!node->rhs || !node->rhs->type)
        return;
    Type* converted = Unqual(node->rhs->type);
    Type* member = Sub(converted);
    // The node stays alive while the selection replaces it.
    eExprHandle keep(node);
    eExprHandle memPtr(node->rhs.get());
    static_cast<MemPtrType*>(converted)
        ->CreateMemberExpr(result, objectHandle.get(), memPtr, node->owner.get(), node->file,
                           node->line);
    eExpr* e = result.get();
    if (!e || e == node)
        return;
    eExpr* lhs = node->lhs.get();
    eExpr* rhs = node->rhs.get();
    e->type = member;
    e->typeName = rhs->typeName;
    if (arrow) {
        e->SetFlag(EF_IsAddressCalc | EF_IsModifiable);
        if (lhs->TestFlag(EF_HasSideEffects) || rhs->TestFlag(EF_HasSideEffects))
            e->SetFlag(EF_HasSideEffects);
    } else {
        e->SetFlag(EF_IsAddressCalc);
        e->SetFlag(lhs->flags & (EF_HasSideEffects | EF_IsModifiable));
    }
    if (!Unqual(member)->IsFunc())
        e->SetFlag(lhs->flags & (EF_IsLvalue | EF_HasStorage));
    if (e->TestFlag(EF_IsLvalue) && (member->kind & T_Const))
        e->ClearFlag(EF_IsModifiable);
    if (Unqual(member)->IsRefType() && !(flags & CX_KeepReference))
        RefToIndirect(flags, result);
}

// Both operands checked with the masked context; false when one failed.
bool operands(eBinExpr* node, long flags)
{
    bool l = Operand(node->lhs, flags);
    bool r = Operand(node->rhs, flags);
    return l && r;
}

} // namespace

void eMemPtrExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    long f = flags & PassThroughMask;
    if (!operands(this, f))
        return;
    FE_ASSERT(result.get() == this);
    if ((IsClass(lhs.get()) || IsClass(rhs.get())) && OperatorFunction(result, lhs, rhs.get()))
        return;
    lhs->CheckUsedBeforeSet();
    rhs->CheckUsedBeforeSet();
    Type* lt = Unqual(lhs->type);
    if (!lt->IsPtrType()) {
        Report(this, M_LeftOperandNotPointer, OperatorSpelling());
        return;
    }
    Type* target = Unqual(Sub(lt));
    if (!target->IsClassType()) {
        Report(this, M_LeftOperandTypeNotClass, check::PrintType(lhs.get()), OperatorSpelling());
        return;
    }
    selectMember(this, f, result, static_cast<ClassType*>(target), true);
}

void eMemRefExpr::Semantic(long flags, eExprHandle& result)
{
    if (!Begin(this))
        return;
    long f = flags & PassThroughMask;
    if (!operands(this, f))
        return;
    rhs->CheckUsedBeforeSet();
    Type* lt = Unqual(lhs->type);
    if (!lt->IsClassType()) {
        Report(this, M_LeftOperandTypeNotClass, check::PrintType(lhs.get()), OperatorSpelling());
        return;
    }
    selectMember(this, f, result, static_cast<ClassType*>(lt), false);
}

namespace {

void addressCalc(eBinExpr* node)
{
    node->lhs->SetAddressCalc();
    node->rhs->SetAddressCalc();
    node->SetFlag(EF_IsAddressCalc);
}

} // namespace

void eMemPtrExpr::SetAddressCalc() { addressCalc(this); }
void eMemRefExpr::SetAddressCalc() { addressCalc(this); }
