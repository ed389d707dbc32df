// Operator functions: an operator with a class operand looks for a member
// and a non-member operator function, weighs them against the built-in
// operator, and becomes a call of the function that wins.
#include "sema/overload.hpp"

#include "base/diag.hpp"
#include "base/sysserv.hpp"
#include "check/check.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

// An operand's type, a reference standing for what it refers to.
Type* OperandType(eExpr* e)
{
    if (!e || !e->type)
        return nullptr;
    Type* t = e->type;
    if (t->Unqualify()->IsRefType())
        t = static_cast<TypeWithSubType*>(t->Unqualify())->SubType();
    return t;
}

bool IsFunction(Symbol* s) { return s && s->type && s->type->IsFunc(); }

// The first declaration of the name outside every class.
FuncName* NonMember(NameTableEntry* name)
{
    // A link without a scope counts as outside every class. The symbol found need not be a
    // function; the caller tests that with IsFunction.
    for (ScopeChain* link = name->varChain; link; link = link->nameNext) {
        PgmObject* s = link->Scope();
        if (!s || !s->IsClassObject())
            return static_cast<FuncName*>(link->Sym());
    }
    return nullptr;
}

// The member of the class under the name; a member found along two
// paths is reported.
FuncName* Member(NameTableEntry* name, ClassType* cls, eExpr* op)
{
    VarChain* found = FindVar(name, cls);
    if (!found)
        return nullptr;
    // Ambiguity does not end the lookup: after the message the member found is still returned and
    // takes part in the resolution.
    if (ClassType* other = found->AmbigBase()) {
        PgmObject* declaring = found->Scope();
        FE_ASSERT(declaring && declaring->IsClassObject());
        PgmObject* scope = op->owner.get();
        error(M_TypeNameAmbiguousOr, op->file, op->line, found->DoPrint(scope),
              Type::Print(declaring->TheClass(), nullptr, scope), Type::Print(other, nullptr, scope));
    }
    return static_cast<FuncName*>(found->Var());
}

void DefineIfNeeded(ClassType* cls, eExpr* lhs)
{
    if (cls && !cls->IsDefined())
        cls->DefineClass(lhs->owner.get());
}

} // namespace

// Only the left operand and the first of args are looked at for a class type; when neither has
// one, the answer is 0 before expr is touched.
uint8_t FindOperatorFunc(eExprHandle& expr, eExprHandle& lhs, ExprList& args)
{
    FE_ASSERT(isValidHandle(lhs));
    eExpr* first = args.head ? args.head->expr.get() : nullptr;
    Type* leftType = OperandType(lhs.get());
    Type* rightType = OperandType(first);
    ClassType* leftClass = GetClassType(leftType);
    ClassType* rightClass = GetClassType(rightType);
    if (!leftClass && !rightClass)
        return 0;
    // Without a class on the left there is no object type to hand to CallOverload.
    if (!leftClass)
        leftType = nullptr;
    DefineIfNeeded(leftClass, lhs.get());
    DefineIfNeeded(rightClass, lhs.get());
    FE_ASSERT(isValidHandle(expr));
    eExpr* op = expr.get();
    NameTableEntry* opName = op->OperatorFuncName();
    FuncName* nonMember = nullptr;
    FuncName* member = nullptr;
    // A generated node skips the lookup unless it is forced; both functions then stay null and
    // only the operand conversion is tried.
    if (!op->TestFlag(EF_IsGenerated) || op->TestFlag(EF_ForceOperatorLookup)) {
        nonMember = NonMember(opName);
        if (leftClass)
            member = Member(opName, leftClass, op);
    }
    bool haveNonMember = IsFunction(nonMember);
    bool haveMember = IsFunction(member);
    int count = 0;
    FuncName* chosen = nullptr;
    if (!haveNonMember && !haveMember) {
        // With no function found, chosen stays null and forced false, so the answer is 0 whether
        // or not the conversion works.
        count = op->ConvertClassOperands(nullptr, nullptr) ? 1 : 0;
    } else {
        CandidateSet set;
        ExprList local;
        local.move(args);
        // The left operand counts as an argument: for a + b the list holds two entries and n is 2.
        local.prepend(lhs.get());
        short n = static_cast<short>(local.count());
        if (haveNonMember)
            BldOverloadCandidates(nonMember, 0, n);
        if (haveMember) {
            int kind = op->WhatAmI();
            BldOverloadCandidates(member, kind == allocExpr || kind == deallocExpr ? 0 : 1, n);
        }
        BldOverloadCandidates(op, n);
        // A count above 1 still comes with a function, the first of the best, so the call is built
        // even after an ambiguity report.
        chosen = CallOverload(local, OV_ReportNoChoice | OV_ReportAmbiguity | OV_QuietNoMatch, 0,
                              leftType, 0, op->owner.get(), op->file, op->line, nullptr, &count);
        // The left operand leaves the front of the list again.
        ExprList::Link* front = local.head;
        local.head = front->next;
        front->next = nullptr;
        delete front;
        args.move(local);
        // Count 1 without a function means the built-in operator won. If its operands do not
        // convert after all, count 0 lets the forced call below come into play.
        if (count == 1 && !chosen && !op->ConvertClassOperands(nullptr, nullptr))
            count = 0;
    }
    // Nothing was chosen although a function of that name exists: the call is then built from the
    // bare operator name, unless the operator has two forms.
    bool forced = count == 0 && (haveMember || haveNonMember) && !op->HasTwoOperatorForms();
    if (!chosen && !forced)
        return 0;

    // The operands now belong to a call, so their pending used-before-set marks are dropped.
    lhs->ClearFlag(EF_UsedBeforeSetPending);
    if (args.head)
        args.head->expr->ClearFlag(EF_UsedBeforeSetPending);
    PgmObject* owner = op->owner.get();
    eIdentifier* callee = CreateIdentifier(owner, op->file, op->line, chosen ? chosen->name : opName);
    callee->column = op->column;
    if (!op->TestFlag(EF_IsGenerated))
        callee->ClearFlag(EF_IsGenerated);
    if (chosen) {
        callee->var = chosen;
        callee->type = chosen->type;
        callee->idScope = chosen->scope;
    } else {
        callee->idScope = haveMember ? member->scope : nonMember->scope;
    }
    PgmObject* calleeScope = callee->idScope.get();
    eExpr* function = callee;
    // A function in a class is called on the left operand, a + b becoming a.operator+(b);
    // otherwise that operand goes first among the arguments, as in operator+(a, b).
    if (calleeScope && calleeScope->IsClassObject())
        function = CreateDotQualExpr(owner, op->file, op->line, lhs.get(), callee, 0);
    else
        args.prepend(lhs.get());
    eCallExpr* call = CreateCallExpr(owner, op->file, op->line, function, &args, 0);
    // From here on the operator node may be gone.
    expr = call;
    expr->Semantic(0, expr);
    return 1;
}

uint8_t FindOperatorFunc(eExprHandle& expr, eExprHandle& lhs, eExprHandle& rhs)
{
    ExprList others;
    others.append(rhs.get());
    return FindOperatorFunc(expr, lhs, others);
}

bool OfferedToOperatorFunc(eExprHandle& expr, eExprHandle& lhs, eExprHandle& rhs)
{
    if (FindOperatorFunc(expr, lhs, rhs))
        return true;
    // An operand without a type leaves nothing for the built-in operator to check, so the caller
    // is told to stop although no call was built.
    if (!lhs->type || !rhs->type)
        return true;
    lhs->CheckUsedBeforeSet();
    rhs->CheckUsedBeforeSet();
    return false;
}
