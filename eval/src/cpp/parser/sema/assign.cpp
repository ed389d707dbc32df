// Assignments, compound assignments and copies. While the expression is
// still to be generated every one of them is refused: the evaluator never
// changes the program. Once a severe message has cleared the generate
// flag they are checked in full.
#include "sema/context.hpp"
#include "sema/conv.hpp"
#include "sema/operand.hpp"
#include "sema/overload.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"
#include "check/check.hpp"
#include "cxxobj.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

enum : uint32_t { IsInitAssign = 0x1000000, BindsReference = 0x4000000 };

// The refusal that starts both checks; true when the node is done.
bool Refused(eExpr* node, bool isCopy)
{
    if (node->HasBeenChecked())
        return true;
    node->SetFlag(EF_HasBeenChecked);
    if (!globStruct.generateCode)
        return false;
    if (isCopy || node->TestFlag(EF_IsGenerated))
        ::error(3349, node->file, node->line, nullptr, nullptr, nullptr);
    else
        ::error(3347, node->file, node->line, node->OperatorSpelling(), nullptr, nullptr);
    return true;
}

Type* Unqualified(Type* t) { return t->IsQualType() ? static_cast<QualType*>(t)->subtype : t; }
TypeName* UnqualifiedName(eExpr* e)
{
    return e->type->IsQualType() ? static_cast<QualType*>(e->type)->typeName : e->typeName;
}

const char* Printed(Type* t, TypeName* name, eExpr* at)
{
    return Type::Print(t, name, "", at->owner.get());
}

void Report(eExpr* at, int n, const char* i1 = nullptr, const char* i2 = nullptr,
            const char* i3 = nullptr)
{
    ::error(n, at->file, at->line, i1, i2, i3);
}

// Whether the source converts to the class target (rank only).
bool ConvertsTo(Type* l, TypeName* ln, eExprHandle& source)
{
    if (EqualType(Unqualified(source->type), l, 0) == C_EXACT_MATCH)
        return true;
    int errNo = 0;
    FuncName* f = nullptr;
    return l->ConvertTo(0, source, ln, 0, errNo, f) != C_NO_MATCH;
}

// A member-wise assignment written in a block outside the implicit copy
// assignment's own body, which alone may copy that way.
bool OutsideImplicitCopyAssignment(eExpr* node)
{
    PgmObject* owner = node->owner.get();
    if (!owner || !owner->IsBlockObject())
        return false;
    CompoundStatement* body = static_cast<CompoundStatement*>(owner)->funcBlock;
    FuncName* f = body ? body->function : nullptr;
    return !f || f->name != globStruct.specialNames[SN_dftcpas];
}

// An object of an empty class copies nothing: the source is evaluated and
// the target is the value. The comma node goes into result, checked.
bool EmptyClassCopy(Type* t, eExpr* target, eExpr* source, long context, eExprHandle& result)
{
    if (!t->IsClassType())
        return false;
    if (!t->IsMapped())
        t->DoMap();
    if (!(static_cast<ClassType*>(t)->flagBytes[0] & CL_Empty))
        return false;
    eExprHandle comma = CreateCommaExpr(source, target, 0);
    result = comma;
    result->Semantic(context, result);
    result->SetFlag(EF_HasSideEffects);
    return true;
}

// A reference member of an object reached through a pointer, bound in a
// block to the address of a local object: warning 3475.
void WarnReferenceToLocal(eAssignExpr* node, Type* t)
{
    PgmObject* owner = node->owner.get();
    if (!t->IsRefType() || !node->TestFlag(IsInitAssign) || !owner || !owner->IsBlockObject())
        return;
    eExpr* target = node->lhs.get();
    if (target->WhatAmI() != arrowExpr)
        return;
    eExpr* named = static_cast<ePtrQualExpr*>(target)->rhs.get();
    VarName* member = named && named->WhatAmI() == identifierExpr
                          ? static_cast<eIdentifier*>(named)->var
                          : nullptr;
    if (!member || !member->scope || !member->scope->IsClassObject())
        return;
    if (node->rhs->CheckAddressOfLocal(0))
        Report(node, 3475, member->Print(0, member->scope));
}

// Sets the built-in operand rank for the time of a ranking.
class OperandRankAs {
public:
    explicit OperandRankAs(int rank) : saved_(globStruct.classOperandRank)
    {
        globStruct.classOperandRank = rank;
    }
    ~OperandRankAs() { globStruct.classOperandRank = saved_; }
    OperandRankAs(const OperandRankAs&) = delete;
    OperandRankAs& operator=(const OperandRankAs&) = delete;

private:
    int saved_;
};

// The rank given to both operands of the built-in assignment.
constexpr int kBuiltInAssignRank = 3;

// Whether the source's value may be built in the target itself.
bool InPlace(eCopyExpr* node, Type* t, Type* sourceType)
{
    eExpr* target = node->lhs.get();
    eExpr* source = node->rhs.get();
    bool constructed = t->IsClassType() && (static_cast<ClassType*>(t)->classFlags & CF_HasConstructors);
    return (node->TestFlag(IsInitAssign) || !constructed) && !sourceType->IsMemPtrType() &&
           !target->TestFlag(EF_HasSideEffects) && EqualType(sourceType, t, 0) == C_EXACT_MATCH &&
           source->ResultTemp();
}

} // namespace

void eCopyExpr::Semantic(long flags, eExprHandle& result)
{
    if (Refused(this, true))
        return;
    FE_ASSERT(isValidHandle(rhs));
    rhs->Semantic(flags & PassThroughMask, rhs);
    FE_ASSERT(isValidHandle(lhs));
    lhs->Semantic((flags & ~CX_UpdateTarget) | CX_AssignTarget, lhs);
    if (!lhs->type || !rhs->type)
        return;
    SetFlag(EF_HasSideEffects | EF_HasStorage);
    IsDefinedType(lhs.get(), nullptr, nullptr);
    IsDefinedType(rhs.get(), nullptr, nullptr);
    if (EmptyClassCopy(Unqualified(lhs->type), lhs.get(), rhs.get(), flags, result))
        return;
    SetFlag(lhs->flags & (EF_IsAddressCalc | EF_IsLvalue | EF_IsModifiable));
    type = lhs->type;
    typeName = lhs->typeName;
}

void eAssignExpr::Semantic(long flags, eExprHandle& result)
{
    if (Refused(this, false))
        return;
    bool plain = WhatAmI() == assignExpr;
    bool init = TestFlag(IsInitAssign);
    FE_ASSERT(isValidHandle(rhs));
    long sourceFlags = (flags & PassThroughMask) | CX_OperandValue;
    if (TestFlag(BindsReference))
        sourceFlags |= CX_AddressOfOperand;
    rhs->Semantic(sourceFlags, rhs);
    rhs->CheckUsedBeforeSet();
    FE_ASSERT(isValidHandle(lhs));
    long targetFlags = plain ? (flags & ~CX_UpdateTarget) | CX_AssignTarget
                             : (flags & ~CX_AssignTarget) | CX_UpdateTarget;
    if (init)
        targetFlags = flags | CX_KeepReference;
    lhs->Semantic(targetFlags, lhs);
    if (!lhs->type || !rhs->type)
        return;
    SetFlag(EF_HasSideEffects | EF_NotConstantExpr);
    bool convert = true;
    if (!init) {
        if (OfferedToOperatorFunc(result, lhs, rhs))
            return;
        Type* l = Unqualified(lhs->type);
        TypeName* ln = UnqualifiedName(lhs.get());
        if (l->IsClassType()) {
            ClassType* c = static_cast<ClassType*>(l);
            if (c->classFlags & CF_AssignOp) {
                if (ConvertsTo(l, ln, rhs)) {
                    Report(this, 3191, Printed(l, ln, this));
                    return;
                }
            } else if ((c->classFlags & CF_NeedsMemberwiseAssign) &&
                       OutsideImplicitCopyAssignment(this)) {
                if (ConvertsTo(l, ln, rhs)) {
                    Report(this, 3209, Printed(l, ln, this));
                    convert = false;
                }
            } else if (EqualType(Unqualified(rhs->type), l, 0) == C_EXACT_MATCH) {
                convert = false;
            }
        }
    }
    Type* t = Unqualified(lhs->type);
    // The target as it stands, for messages: a reference target becomes
    // the object it refers to below.
    Type* w = lhs->type;
    TypeName* wName = lhs->typeName;
    SetFlag(EF_IsAddressCalc);
    if (t->IsRefType()) {
        lhs->type = t;
        if (!init) {
            IsDefinedType(rhs.get(), nullptr, nullptr);
            RefToIndirect(0, lhs);
            IsDefinedType(lhs.get(), nullptr, nullptr);
            if (!lhs->type)
                return;
            t = Unqualified(lhs->type);
        }
        SetFlag(EF_IsLvalue | EF_HasStorage);
    } else {
        IsDefinedType(lhs.get(), nullptr, nullptr);
        IsDefinedType(rhs.get(), nullptr, nullptr);
        SetFlag(lhs->flags & (EF_IsLvalue | EF_HasStorage));
    }
    SetFlag(lhs->flags & EF_IsModifiable);
    if (!rhs->type)
        return;
    if (!TestFlag(EF_IsLvalue) && !TestFlag(EF_IsGenerated)) {
        Report(this, 3058, OperatorSpelling());
        return;
    }
    if (t->kind & T_Void) {
        Report(this, 3058, OperatorSpelling());
        return;
    }
    if (!TestFlag(EF_IsModifiable) && !init) {
        int kind = lhs->WhatAmI();
        if (kind == identifierExpr && !t->IsArray() && !t->IsFunc()) {
            eIdentifier* id = static_cast<eIdentifier*>(lhs.get());
            Report(this, 3277, id->var ? id->var->Print(0, owner.get()) : "");
        } else if (kind == thisPtrExpr) {
            Report(this, 3394, "this");
        } else {
            Report(this, 3276);
        }
        return;
    }
    type = lhs->type;
    typeName = lhs->typeName;
    if (!plain) {
        FE_ASSERT(!init);
        if (t->IsClassType()) {
            Report(this, 3054, OperatorSpelling(), Printed(w, wName, this),
                   Printed(rhs->type, rhs->typeName, this));
            type = nullptr;
            return;
        }
        // a op= b becomes a = E op b, E the target once more.
        eExpr* op = CreateRhsExpr(owner.get(), file, line);
        op->SetFlag(EF_IsGenerated);
        eExprWith2Operands* bin = static_cast<eExprWith2Operands*>(op);
        bin->rhs = rhs;
        rhs = op;
        eLhsTemp* again = new eLhsTemp(owner.get(), file, line, 0);
        again->SetFlag(EF_IsGenerated);
        again->expr = lhs;
        again->type = lhs->type;
        again->typeName = lhs->typeName;
        bin->lhs = again;
        rhs->Semantic(flags & PassThroughMask, rhs);
        if (!rhs->type)
            type = nullptr;
    }
    if (!type)
        return;
    eExprHandle keep;
    keep = this;
    bool inPlace = InPlace(this, t, rhs->type);
    if (!inPlace && convert) {
        int errNo = 3055;
        FuncName* f = nullptr;
        short convFlags = init ? CV_Initialization : 0;
        int rank = lhs->type->ConvertTo(convFlags, rhs, lhs->typeName, 1, errNo, f);
        if (rank == C_NO_MATCH && rhs->type) {
            ::error(errNo, rhs->file, rhs->line, Printed(rhs->type, rhs->typeName, rhs.get()),
                    Printed(w, wName, this), nullptr);
        } else if (rhs->type) {
            inPlace = InPlace(this, t, Unqualified(rhs->type));
        }
    }
    if (inPlace) {
        eTemp* temp = rhs->ResultTemp();
        FE_ASSERT(temp != nullptr && !temp->expr);
        temp->SetExpr(lhs.get());
        rhs->SetAddressCalc();
        eExprHandle source;
        source = rhs;
        const uint32_t bits = EF_IsModifiable | EF_IsLvalue | EF_HasStorage | EF_HasSideEffects;
        source->flags = (source->flags & ~bits) | (this->flags & bits);
        result = source;
        return;
    }
    if (!rhs->type)
        return;
    if (EmptyClassCopy(t, lhs.get(), rhs.get(), init ? CV_Initialization : 0, result))
        return;
    WarnReferenceToLocal(this, t);
}

int eAssignExpr::ConvertClassOperands(int* ranks, FuncName** funcs)
{
    if (WhatAmI() != assignExpr) {
        // The built-in binary operator, its operands ranked as plain ones.
        OperandRankAs rank(kBuiltInAssignRank);
        eExprHandle local = CreateRhsExpr(owner.get(), file, line);
        eExprWith2Operands* bin = static_cast<eExprWith2Operands*>(local.get());
        bin->lhs = lhs;
        bin->rhs = rhs;
        int answer = local->ConvertClassOperands(ranks, funcs);
        lhs = bin->lhs;
        rhs = bin->rhs;
        return answer;
    }
    if (lhs && lhs->type) {
        Type* l = Unqualified(lhs->type);
        if (l->IsClassType() &&
            (static_cast<ClassType*>(l)->classFlags & (CF_AssignOp | CF_NeedsMemberwiseAssign)))
            return ranks == nullptr;
    }
    FE_ASSERT(lhs != nullptr && lhs->type != nullptr);
    FE_ASSERT(rhs != nullptr && rhs->type != nullptr);
    if (EqualType(Unqualified(lhs->type), Unqualified(rhs->type), 0) != C_EXACT_MATCH) {
        int errNo = 0;
        FuncName* none = nullptr;
        if (lhs->type->ConvertTo(0, rhs, nullptr, ranks == nullptr, errNo, none) == C_NO_MATCH)
            return 0;
    }
    if (ranks)
        ranks[1] = ranks[2] = kBuiltInAssignRank;
    return 1;
}

void eCopyExpr::TakeAddress()
{
    FE_ASSERT(isValidHandle(lhs));
    lhs->TakeAddress();
}

void eCopyExpr::SetAddressCalc()
{
    FE_ASSERT(isValidHandle(lhs));
    FE_ASSERT(isValidHandle(rhs));
    lhs->SetAddressCalc();
    rhs->SetAddressCalc();
    SetFlag(EF_IsAddressCalc);
}

VarName* eCopyExpr::GetBitField() { return lhs ? lhs->GetBitField() : nullptr; }

void eCopyExpr::BldDestructorCalls(eExprHandle& list)
{
    if (TestFlag(EF_DtorCallsBuilt))
        return;
    SetFlag(EF_DtorCallsBuilt);
    lhs->BldDestructorCalls(list);
    rhs->BldDestructorCalls(list);
    CompleteDestructorCalls(list);
}
