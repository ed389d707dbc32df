// Walks over whole expression trees: clearing the latest-duplicate links,
// resetting the checked flag, the template argument an expression names,
// constructed temporaries, addresses of locals and repositioning.
#include "cxxexpr.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

#include <initializer_list>

namespace {

// Recursive walks that share one shape: a node handles its own state and the nodes in side slots 1
// and 2 where the walk concerns them, then passes the request to its operands, with leaves ending
// at the eExpr version. Operands a class must have go through required, which asserts, while
// optional operands and list entries are skipped when empty. ClearExpr prepares a tree for
// DupTree, and ResetSemanticFlag lets a tree be checked again. The two query walks at the end
// combine the operands' answers into one result.
eExpr* required(const eExprHandle& h)
{
    FE_ASSERT(h.get() != nullptr);
    return h.get();
}

// The node test of HasConstructedTemp: the holder of `temp`, or true for
// any other constructed temporary.
int constructsTemp(eExpr* node, eTemp* temp, eExpr*& holder)
{
    // Finding temp itself is reported through holder and not through the result. If one node
    // constructs temp and another constructs a different temporary, the walk sets holder to the
    // first and answers 1 because of the second.
    eExpr* c = node->SideGet(1);
    if (!c)
        return 0;
    if (c == static_cast<eExpr*>(temp)) {
        holder = node;
        return 0;
    }
    return 1;
}

void position(eExpr* parent, eExpr* operand, long f, long l, long c)
{
    // The owner must be set before the call, because the operand's SetPosition hands its own owner
    // on to the nodes below it.
    operand->owner = parent->owner.get();
    operand->SetPosition(f, l, c);
}

} // namespace

// SetPosition: the node, its constructed temporary and state change, then
// the operands, each taking the parent's owner first.

void eExpr::SetPosition(long f, long l, long c)
{
    // A negative file number leaves file, line and column as they are, but the walk still goes on,
    // so it then only spreads the owner.
    if (f >= 0) {
        file = static_cast<uint16_t>(f);
        line = static_cast<int32_t>(l);
        column = static_cast<uint16_t>(c);
    }
    // Only the constructed temporary and the state change are followed; the result temporary and
    // the destructor call are not.
    for (int which : {1, 2})
        if (eExpr* e = SideGet(which))
            position(this, e, f, l, c);
}

void eExprWith1Operand::SetPosition(long f, long l, long c)
{
    // The operand is tested first, so a missing one asserts before this node has been moved.
    eExpr* e = required(expr);
    eExpr::SetPosition(f, l, c);
    position(this, e, f, l, c);
}

void eExprWith1OptionalOperand::SetPosition(long f, long l, long c)
{
    eExpr::SetPosition(f, l, c);
    if (expr)
        position(this, expr.get(), f, l, c);
}

void eExprWith2Operands::SetPosition(long f, long l, long c)
{
    eExpr* a = required(lhs);
    eExpr* b = required(rhs);
    eExpr::SetPosition(f, l, c);
    // Both operands get the new owner before either subtree is walked.
    a->owner = owner.get();
    b->owner = owner.get();
    a->SetPosition(f, l, c);
    b->SetPosition(f, l, c);
}

void eConditionalExpr::SetPosition(long f, long l, long c)
{
    eExpr* parts[] = {required(condition), required(trueExpr), required(falseExpr)};
    eExpr::SetPosition(f, l, c);
    for (eExpr* e : parts)
        position(this, e, f, l, c);
}

void eCallExpr::SetPosition(long f, long l, long c)
{
    // Unlike the fixed-operand nodes, a call may lack a callee, an object expression or an
    // argument in a list link, so each is tested before use.
    eExpr::SetPosition(f, l, c);
    if (expr)
        position(this, expr.get(), f, l, c);
    if (objectExpr)
        position(this, objectExpr.get(), f, l, c);
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr)
            position(this, a->expr.get(), f, l, c);
}

// A functional cast holds its operands in its argument list.
void eTypeCastExpr::SetPosition(long f, long l, long c)
{
    eExpr::SetPosition(f, l, c);
    if (expr)
        position(this, expr.get(), f, l, c);
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr)
            position(this, a->expr.get(), f, l, c);
}

// ClearExpr: the node's own link, its constructed temporary and state
// change, then the operands.

void eExpr::ClearExpr()
{
    // DupOnce returns latestDup whenever it is set. A link left over from an earlier duplication
    // would put a node of the old copy into the new tree instead of a fresh one.
    latestDup.clear();
    // These are the same two slots that finish in exprdup.cpp duplicates. A slot added there must
    // be cleared here too, or its old copy would be reused.
    for (int which : {1, 2})
        if (eExpr* e = SideGet(which))
            e->ClearExpr();
}

void eExprWith1Operand::ClearExpr()
{
    eExpr* e = required(expr);
    eExpr::ClearExpr();
    e->ClearExpr();
}

void eExprWith1OptionalOperand::ClearExpr()
{
    eExpr::ClearExpr();
    if (expr)
        expr->ClearExpr();
}

void eExprWith2Operands::ClearExpr()
{
    eExpr* a = required(lhs);
    eExpr* b = required(rhs);
    eExpr::ClearExpr();
    a->ClearExpr();
    b->ClearExpr();
}

void eConditionalExpr::ClearExpr()
{
    eExpr* parts[] = {required(condition), required(trueExpr), required(falseExpr)};
    eExpr::ClearExpr();
    for (eExpr* e : parts)
        e->ClearExpr();
}

// Covers the parts that eCallExpr::DupExpr duplicates: callee, object expression and arguments.
void eCallExpr::ClearExpr()
{
    eExpr::ClearExpr();
    if (expr)
        expr->ClearExpr();
    if (objectExpr)
        objectExpr->ClearExpr();
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr)
            a->expr->ClearExpr();
}

void eTypeCastExpr::ClearExpr()
{
    eExpr::ClearExpr();
    if (expr)
        expr->ClearExpr();
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr)
            a->expr->ClearExpr();
}

// ResetSemanticFlag: operands first, then the node.

void eExpr::ResetSemanticFlag() { ClearFlag(EF_HasBeenChecked); }

// The walk does not look at the flag first, so operands are reset even below a node that was
// already unchecked. Nodes in the side record keep their flags.
void eExprWith1Operand::ResetSemanticFlag()
{
    required(expr)->ResetSemanticFlag();
    eExpr::ResetSemanticFlag();
}

void eExprWith1OptionalOperand::ResetSemanticFlag()
{
    if (expr)
        expr->ResetSemanticFlag();
    eExpr::ResetSemanticFlag();
}

void eExprWith2Operands::ResetSemanticFlag()
{
    // Both operands are tested before either flag is cleared, so a missing right operand does not
    // leave the left one reset.
    eExpr* a = required(lhs);
    eExpr* b = required(rhs);
    a->ResetSemanticFlag();
    b->ResetSemanticFlag();
    eExpr::ResetSemanticFlag();
}

void eConditionalExpr::ResetSemanticFlag()
{
    eExpr* parts[] = {required(condition), required(trueExpr), required(falseExpr)};
    for (eExpr* e : parts)
        e->ResetSemanticFlag();
    eExpr::ResetSemanticFlag();
}

void eCallExpr::ResetSemanticFlag()
{
    if (expr)
        expr->ResetSemanticFlag();
    if (objectExpr)
        objectExpr->ResetSemanticFlag();
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr)
            a->expr->ResetSemanticFlag();
    eExpr::ResetSemanticFlag();
}

void eTypeCastExpr::ResetSemanticFlag()
{
    if (expr)
        expr->ResetSemanticFlag();
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr)
            a->expr->ResetSemanticFlag();
    eExpr::ResetSemanticFlag();
}

// ExprTemplateArg: the template argument named at the leaf of the walk.

Symbol* eExprWith1Operand::ExprTemplateArg() { return required(expr)->ExprTemplateArg(); }

Symbol* eExprWith2Operands::ExprTemplateArg()
{
    // The left operand wins: the right one is asked only when the left names no template argument.
    // Both must exist even so.
    eExpr* a = required(lhs);
    eExpr* b = required(rhs);
    if (Symbol* s = a->ExprTemplateArg())
        return s;
    return b->ExprTemplateArg();
}

Symbol* eTypeCastExpr::ExprTemplateArg()
{
    // The first argument that names a template argument decides, in list order. The expr handle is
    // not asked.
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr)
            if (Symbol* s = a->expr->ExprTemplateArg())
                return s;
    return nullptr;
}

// HasConstructedTemp: every operand is asked, except that in a call the
// first argument that answers true ends the walk.

int eExpr::HasConstructedTemp(eTemp* temp, eExpr*& holder)
{
    // holder is written only on a match and never cleared, so the caller must set it to null
    // beforehand to recognize that temp was not found.
    return constructsTemp(this, temp, holder);
}

int eExprWith1Operand::HasConstructedTemp(eTemp* temp, eExpr*& holder)
{
    int found = constructsTemp(this, temp, holder);
    // An emptied operand (va_start) contributes nothing.
    if (expr)
        found |= expr->HasConstructedTemp(temp, holder);
    return found;
}

int eExprWith1OptionalOperand::HasConstructedTemp(eTemp* temp, eExpr*& holder)
{
    int found = constructsTemp(this, temp, holder);
    if (expr)
        found |= expr->HasConstructedTemp(temp, holder);
    return found;
}

int eExprWith2Operands::HasConstructedTemp(eTemp* temp, eExpr*& holder)
{
    int found = constructsTemp(this, temp, holder);
    // The results are joined with |=, which evaluates its right side even when found is already 1.
    // A short-circuit || could skip the operand that constructs temp and leave holder unset. If
    // several nodes hold temp, the last one visited stays in holder.
    found |= required(lhs)->HasConstructedTemp(temp, holder);
    found |= required(rhs)->HasConstructedTemp(temp, holder);
    return found;
}

int eConditionalExpr::HasConstructedTemp(eTemp* temp, eExpr*& holder)
{
    int found = constructsTemp(this, temp, holder);
    for (eExprHandle* h : {&condition, &trueExpr, &falseExpr})
        found |= required(*h)->HasConstructedTemp(temp, holder);
    return found;
}

int eCallExpr::HasConstructedTemp(eTemp* temp, eExpr*& holder)
{
    int found = constructsTemp(this, temp, holder);
    if (expr)
        found |= expr->HasConstructedTemp(temp, holder);
    if (objectExpr)
        found |= objectExpr->HasConstructedTemp(temp, holder);
    // The early exit affects holder. With arguments that construct temp and then another
    // temporary, holder is set and the answer is 1; in the reverse order the answer is 1 with
    // holder untouched by the second argument.
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr && a->expr->HasConstructedTemp(temp, holder))
            return 1;
    return found;
}

int eTypeCastExpr::HasConstructedTemp(eTemp* temp, eExpr*& holder)
{
    int found = constructsTemp(this, temp, holder);
    if (expr)
        found |= expr->HasConstructedTemp(temp, holder);
    for (ExprList::Link* a = args.head; a; a = a->next)
        if (a->expr)
            found |= a->expr->HasConstructedTemp(temp, holder);
    return found;
}

// CheckAddressOfLocal: whether the expression yields the address of a
// local object; addressTaken says the enclosing expression uses the
// address of this node's value.

int eExpr::CheckAddressOfLocal(uint8_t) { return 0; }

// By default the question goes down unchanged, and an empty operand answers 0.
int eExprWith1Operand::CheckAddressOfLocal(uint8_t addressTaken)
{
    return expr ? expr->CheckAddressOfLocal(addressTaken) : 0;
}

namespace {

// One operand that yields a local's address is enough, and the second is not asked once the first
// says yes.
int eitherOperand(eExprHandle& a, eExprHandle& b, uint8_t addressTaken)
{
    if (a && a->CheckAddressOfLocal(addressTaken))
        return 1;
    return b ? b->CheckAddressOfLocal(addressTaken) : 0;
}

} // namespace

int eCopyExpr::CheckAddressOfLocal(uint8_t t) { return eitherOperand(lhs, rhs, t); }
int eAddExpr::CheckAddressOfLocal(uint8_t t) { return eitherOperand(lhs, rhs, t); }
int eSubExpr::CheckAddressOfLocal(uint8_t t) { return eitherOperand(lhs, rhs, t); }
// Either branch may become the value; the condition cannot, so it is not asked.
int eConditionalExpr::CheckAddressOfLocal(uint8_t t) { return eitherOperand(trueExpr, falseExpr, t); }
// The value of a comma expression is its right operand, so an address on the left does not count.
int eCommaExpr::CheckAddressOfLocal(uint8_t t) { return rhs ? rhs->CheckAddressOfLocal(t) : 0; }
// A member lies inside the object on the left, so that object decides.
int eClassMemExpr::CheckAddressOfLocal(uint8_t t) { return lhs ? lhs->CheckAddressOfLocal(t) : 0; }
int eMemPtrExpr::CheckAddressOfLocal(uint8_t t) { return lhs ? lhs->CheckAddressOfLocal(t) : 0; }
int eMemRefExpr::CheckAddressOfLocal(uint8_t t) { return lhs ? lhs->CheckAddressOfLocal(t) : 0; }
// Whatever the enclosing expression wanted, the operand's address is now in use. For &x the walk
// arrives with 0 and asks x with 1.
int eAddressExpr::CheckAddressOfLocal(uint8_t) { return expr ? expr->CheckAddressOfLocal(1) : 0; }
// Only the left operand is asked; the index in rhs does not matter.
int eIndexExpr::CheckAddressOfLocal(uint8_t) { return lhs ? lhs->CheckAddressOfLocal(1) : 0; }

int eTemp::CheckAddressOfLocal(uint8_t addressTaken)
{
    if (!addressTaken)
        return 0;
    // A temporary with no expression behind it has storage of its own, so its address is local.
    // One that names an expression leaves the answer to that expression.
    if (!expr)
        return 1;
    // This comes before the question below because an identifier's answer depends on its own
    // EF_AddressTaken flag.
    if (TestFlag(EF_AddressTaken))
        expr->TakeAddress();
    return expr->CheckAddressOfLocal(1);
}

int eIdentifier::CheckAddressOfLocal(uint8_t addressTaken)
{
    if (!addressTaken || !TestFlag(EF_IsLocalOfCurrentFunction) || !TestFlag(EF_AddressTaken))
        return 0;
    // With no variable or type to look at, the flags alone decide and the address counts as local.
    if (!var || !var->type)
        return 1;
    Type* t = var->type;
    if (t->IsQualType())
        t = static_cast<TypeWithSubType*>(t)->SubType();
    // The address of a reference is that of the object it refers to, which need not be local. With
    // the flags above set, a local int x gives 1 and a local int& r gives 0; one qualifier layer
    // is removed first.
    return !(t && t->IsRefType());
}
