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
        ::error(M_AssignmentOrCopyNotAllowed, node->file, node->line, nullptr, nullptr, nullptr);
    else
        ::error(M_NotAllowedDebuggerExpressionWould, node->file, node->line, node->OperatorSpelling(), nullptr, nullptr);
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
        Report(node, M_ReferenceMemberBoundAddressLocal, member->Print(0, member->scope));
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

namespace {

// Checks both operands of an assignment: the source as a value (its address
// when it binds a reference), the target as the thing assigned or updated.
void CheckAssignOperands(eAssignExpr* node, long flags, bool plain, bool init)
{
    FE_ASSERT(isValidHandle(node->rhs));
    long sourceFlags = (flags & PassThroughMask) | CX_OperandValue;
    if (node->TestFlag(BindsReference))
        sourceFlags |= CX_AddressOfOperand;
    node->rhs->Semantic(sourceFlags, node->rhs);
    node->rhs->CheckUsedBeforeSet();
    FE_ASSERT(isValidHandle(node->lhs));
    long targetFlags = plain ? (flags & ~CX_UpdateTarget) | CX_AssignTarget
                             : (flags & ~CX_AssignTarget) | CX_UpdateTarget;
    if (init)
        targetFlags = flags | CX_KeepReference;
    node->lhs->Semantic(targetFlags, node->lhs);
}

enum class ClassTarget { Done, Convert, Keep };

// An assignment (not an initialization) to a class object: one the class's
// own assignment operator would take is refused (3191); a member-wise copy
// outside the implicit copy assignment is reported (3209) and the source
// kept; a source of the same class is kept as it is.
ClassTarget CheckClassTarget(eAssignExpr* node, eExprHandle& result)
{
    if (OfferedToOperatorFunc(result, node->lhs, node->rhs))
        return ClassTarget::Done;
    Type* l = Unqualified(node->lhs->type);
    TypeName* ln = UnqualifiedName(node->lhs.get());
    if (!l->IsClassType())
        return ClassTarget::Convert;
    ClassType* c = static_cast<ClassType*>(l);
    if (c->classFlags & CF_AssignOp) {
        if (!ConvertsTo(l, ln, node->rhs))
            return ClassTarget::Convert;
        Report(node, M_ClassAssignedOwnCopyAssignment, Printed(l, ln, node));
        return ClassTarget::Done;
    }
    if ((c->classFlags & CF_NeedsMemberwiseAssign) && OutsideImplicitCopyAssignment(node)) {
        if (!ConvertsTo(l, ln, node->rhs))
            return ClassTarget::Convert;
        Report(node, M_ClassCannotAssignedWhole, Printed(l, ln, node));
        return ClassTarget::Keep;
    }
    if (EqualType(Unqualified(node->rhs->type), l, 0) == C_EXACT_MATCH)
        return ClassTarget::Keep;
    return ClassTarget::Convert;
}

// The node's storage flags from its target; a reference target, outside an
// initialization, becomes the object it refers to. The unqualified target
// type, or null when the target lost its type.
Type* TakeTarget(eAssignExpr* node, bool init)
{
    Type* t = Unqualified(node->lhs->type);
    node->SetFlag(EF_IsAddressCalc);
    if (t->IsRefType()) {
        node->lhs->type = t;
        if (!init) {
            IsDefinedType(node->rhs.get(), nullptr, nullptr);
            RefToIndirect(0, node->lhs);
            IsDefinedType(node->lhs.get(), nullptr, nullptr);
            if (!node->lhs->type)
                return nullptr;
            t = Unqualified(node->lhs->type);
        }
        node->SetFlag(EF_IsLvalue | EF_HasStorage);
    } else {
        IsDefinedType(node->lhs.get(), nullptr, nullptr);
        IsDefinedType(node->rhs.get(), nullptr, nullptr);
        node->SetFlag(node->lhs->flags & (EF_IsLvalue | EF_HasStorage));
    }
    node->SetFlag(node->lhs->flags & EF_IsModifiable);
    return t;
}

// A target that is not an lvalue, is void, or may not be changed: the
// message, and true.
bool TargetRefused(eAssignExpr* node, Type* t, bool init)
{
    if ((!node->TestFlag(EF_IsLvalue) && !node->TestFlag(EF_IsGenerated)) || (t->kind & T_Void)) {
        Report(node, M_OperandMustLvalue, node->OperatorSpelling());
        return true;
    }
    if (node->TestFlag(EF_IsModifiable) || init)
        return false;
    int kind = node->lhs->WhatAmI();
    if (kind == identifierExpr && !t->IsArray() && !t->IsFunc()) {
        eIdentifier* id = static_cast<eIdentifier*>(node->lhs.get());
        Report(node, M_CannotModified_3277, id->var ? id->var->Print(0, node->owner.get()) : "");
    } else if (kind == thisPtrExpr) {
        Report(node, M_CannotModified_3394, "this");
    } else {
        Report(node, M_ExpressionCannotModified);
    }
    return true;
}

// a op= b becomes a = E op b, E the target once more; a class target is
// refused (3054). False when the node has no type after it.
bool RewriteCompound(eAssignExpr* node, long flags, Type* t, Type* w, TypeName* wName)
{
    if (t->IsClassType()) {
        Report(node, M_OperatorDoesNotTakeOperands, node->OperatorSpelling(), Printed(w, wName, node),
               Printed(node->rhs->type, node->rhs->typeName, node));
        node->type = nullptr;
        return false;
    }
    eExpr* op = node->CreateRhsExpr(node->owner.get(), node->file, node->line);
    op->SetFlag(EF_IsGenerated);
    eExprWith2Operands* bin = static_cast<eExprWith2Operands*>(op);
    bin->rhs = node->rhs;
    node->rhs = op;
    eLhsTemp* again = new eLhsTemp(node->owner.get(), node->file, node->line, 0);
    again->SetFlag(EF_IsGenerated);
    again->expr = node->lhs;
    again->type = node->lhs->type;
    again->typeName = node->lhs->typeName;
    bin->lhs = again;
    node->rhs->Semantic(flags & PassThroughMask, node->rhs);
    if (!node->rhs->type)
        node->type = nullptr;
    return node->type != nullptr;
}

// The source converted to the target's type (3055 or the conversion's own
// message when it cannot be); whether its value may then be built in the
// target itself.
bool ConvertSource(eAssignExpr* node, Type* t, bool init, bool convert, Type* w, TypeName* wName)
{
    bool inPlace = InPlace(node, t, node->rhs->type);
    if (inPlace || !convert)
        return inPlace;
    int errNo = M_CannotConverted;
    FuncName* f = nullptr;
    short convFlags = init ? CV_Initialization : 0;
    int rank = node->lhs->type->ConvertTo(convFlags, node->rhs, node->lhs->typeName, 1, errNo, f);
    eExprHandle& rhs = node->rhs;
    if (rank == C_NO_MATCH && rhs->type)
        ::error(errNo, rhs->file, rhs->line, Printed(rhs->type, rhs->typeName, rhs.get()),
                Printed(w, wName, node), nullptr);
    else if (rhs->type)
        inPlace = InPlace(node, t, Unqualified(rhs->type));
    return inPlace;
}

// The source's result temporary takes the target: the source node, with the
// assignment's storage flags, is the result.
void BuildInPlace(eAssignExpr* node, eExprHandle& result)
{
    eTemp* temp = node->rhs->ResultTemp();
    FE_ASSERT(temp != nullptr && !temp->expr);
    temp->SetExpr(node->lhs.get());
    node->rhs->SetAddressCalc();
    eExprHandle source;
    source = node->rhs;
    const uint32_t bits = EF_IsModifiable | EF_IsLvalue | EF_HasStorage | EF_HasSideEffects;
    source->flags = (source->flags & ~bits) | (node->flags & bits);
    result = source;
}

} // namespace

void eAssignExpr::Semantic(long flags, eExprHandle& result)
{
    if (Refused(this, false))
        return;
    bool plain = WhatAmI() == assignExpr;
    bool init = TestFlag(IsInitAssign);
    CheckAssignOperands(this, flags, plain, init);
    if (!lhs->type || !rhs->type)
        return;
    SetFlag(EF_HasSideEffects | EF_NotConstantExpr);
    bool convert = true;
    if (!init) {
        ClassTarget c = CheckClassTarget(this, result);
        if (c == ClassTarget::Done)
            return;
        convert = c == ClassTarget::Convert;
    }
    // The target as it stands, for messages: a reference target becomes
    // the object it refers to in TakeTarget.
    Type* w = lhs->type;
    TypeName* wName = lhs->typeName;
    Type* t = TakeTarget(this, init);
    if (!t || !rhs->type || TargetRefused(this, t, init))
        return;
    type = lhs->type;
    typeName = lhs->typeName;
    if (!plain) {
        FE_ASSERT(!init);
        if (!RewriteCompound(this, flags, t, w, wName))
            return;
    }
    eExprHandle keep;
    keep = this;
    if (ConvertSource(this, t, init, convert, w, wName)) {
        BuildInPlace(this, result);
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
