// Extraction of conditional expressions: a conditional (&&, ||, ?:, or a
// pointer conversion that tests for null) evaluated after another operand
// is hoisted in front of the expression that holds it, its value kept in a
// compiler temporary that its old place reads.
#include "extract.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/driver.hpp"
#include "../base/sysserv.hpp"
#include "../check/check.hpp"
#include "../parse/enodes.hpp"

namespace {

// Each node's Extract visits its operands and passes down two handles: where hoisted code goes and
// which place gives up its value. Outside a context, an operand with nothing evaluated before it
// is a root, and a conditional there stays put; a later operand is visited in context. A
// conditional met in context calls HoistConditional, which wraps the expression at the insertion
// point in a comma and leaves a replacement behind. In holder mode the whole holder moves instead,
// and a result of 1 tells the callers so.
constexpr uint32_t kNoNullTest = 0x1000000;
constexpr uint32_t kCopyRoot = 0x80000;
// Shares bit 0x1000000 with kNoNullTest; this one is tested on calls, the other on pointer
// conversions.
constexpr uint32_t kCalleeLast = 0x1000000 | 0x4000000;
constexpr long kAssignFlags = 0x1000000;
constexpr long kIndirectFlags = 0x400;

// The arguments of one walk step.
struct Walk {
    // The handle whose expression gets wrapped in a comma, with the hoisted part on the left.
    eExprHandle& insertAt;
    // The place whose expression is replaced by a read of the temporary.
    eExprHandle& holder;
    // Set when the whole expression in holder has to move, not just the conditional found inside
    // it.
    uint8_t hoistHolder;
    // Set when a conditional found here must be hoisted; clear lets it stay where it is.
    uint8_t inContext;
    uint8_t needLvalue;
};

// Runs a node's extraction while a handle of its own keeps it alive: the
// holder it is given may be replaced under it.
int run(eExprHandle& x, eExprHandle& insertAt, eExprHandle& holder, uint8_t hh, uint8_t ic,
        uint8_t nl)
{
    eExprHandle keep(x);
    FE_ASSERT(keep.get() != NULL);
    return keep->Extract(insertAt, holder, hh, ic, nl);
}

int rootVisit(eExprHandle& x)
{
    return run(x, x, x, 0, 0, 0);
}

int lateVisit(eExprHandle& x, const Walk& w, uint8_t v = 0)
{
    // The node's own holder becomes the insertion point, so the hoisted code runs before the whole
    // node.
    return run(x, w.holder, x, 0, 1, v);
}

// An operand while hoisting is active: the holder visit in holder mode
// (true ends holder mode for the rest of the node), else the context
// visit.
int activeVisit(eExprHandle& x, Walk& w, uint8_t v = 0)
{
    if (w.hoistHolder) {
        if (run(x, w.insertAt, w.holder, 1, 1, 0)) {
            // The holder has moved to the front as a whole, so the remaining operands no longer
            // need hoisting out of it.
            w.inContext = 0;
            return 1;
        }
        return 0;
    }
    run(x, w.insertAt, x, 0, 1, v);
    return 0;
}

Type* representation(Type* t)
{
    while (t && t->IsQualType())
        t = static_cast<QualType*>(t)->subtype;
    return t ? t->Representation() : nullptr;
}

bool isVoid(Type* t)
{
    return t && (t->kind & T_Void);
}

eTemp* readTemp(eExpr* at, VarName* var)
{
    eTemp* t = CreateTemp(at->owner.get(), at->file, at->line, var->type, 0);
    t->tempVar = var;
    return t;
}

VarName* newTemp(eExpr* at, Type* type)
{
    VarChain* link = GenerateTempVar(type, at->owner.get(), at->line, at->column);
    FE_ASSERT(link != NULL && link->var != NULL);
    return link->var;
}

void check(eExprHandle& h)
{
    if (h)
        h->Semantic(0, h);
}

// One operand that must exist; its result is the node's result.
int oneOperand(eExprHandle& x, Walk& w, uint8_t v)
{
    FE_ASSERT(x.get() != NULL);
    if (!w.inContext) {
        rootVisit(x);
        return 0;
    }
    return activeVisit(x, w, v);
}

} // namespace

// The one transformation of the pass (see the file's head). Answers true
// when the whole expression of the holder was hoisted in holder mode.
int HoistConditional(eExpr* node, eExprHandle& insertAt, eExprHandle& holder, uint8_t hoistHolder,
                     VarName*& resultVar, uint8_t needLvalue)
{
    // Hoisted by an earlier visit: this place also reads the temporary, and no second comma is
    // built.
    if (resultVar) {
        holder = readTemp(node, resultVar);
        check(holder);
        return 0;
    }
    // The old expression becomes the right side; the left side is filled in below. Each new comma
    // wraps the earlier ones, so what is hoisted last runs first.
    eExprHandle comma(CreateCommaExpr(node->owner.get(), node->file, node->line, nullptr,
                                      insertAt.get(), 0));
    eExpr* c = comma.get();
    eExprHandle replacement;
    int result = 0;
    if (hoistHolder) {
        eExpr* e = holder.get();
        Type* t = representation(e->type);
        e->type = t;
        bool constructed = t && t->IsClassType() &&
                           (static_cast<ClassType*>(t)->classFlags & CF_HasConstructors);
        // Such an object already has a result temporary, so the old place refers to that and no
        // copy is made. A comma without one borrows it from its right operand.
        if (constructed && !e->TestFlag(0x40) && !e->TestFlag(0x80)) {
            if (!e->ResultTemp() && e->WhatAmI() == commaExpr && e->RhsOperand())
                e->ResultTempNode(e->RhsOperand()->ResultTempNode());
            FE_ASSERT(e->ResultTemp() != NULL);
            c->LhsOperand() = e;
            replacement = e->ResultTempNode();
        } else if (isVoid(t)) {
            // A void expression has no value to keep; a constant 0 of void type fills its place.
            c->LhsOperand() = e;
            replacement = CreateInteger(node->owner.get(), node->file, node->line, 0, t, 0);
        } else {
            // Arrays, functions and the remaining constructed classes are kept by address: the
            // temporary gets &e and the old place reads through it.
            bool throughPointer = constructed || (t && (t->IsArray() || t->IsFuncType()));
            VarName* temp = newTemp(node, throughPointer ? CreatePtrType(t) : t);
            eExpr* value = throughPointer ? static_cast<eExpr*>(CreateAddressExpr(e, 0)) : e;
            c->LhsOperand() = CreateAssignExpr(readTemp(node, temp), value, kAssignFlags);
            eExpr* read = readTemp(node, temp);
            replacement = throughPointer ? static_cast<eExpr*>(CreateIndirectExpr(read, kIndirectFlags)) : read;
        }
        result = 1;
    } else {
        Type* t = representation(node->type);
        if (isVoid(t)) {
            replacement = CreateInteger(node->owner.get(), node->file, node->line, 0, t, 0);
        } else {
            bool throughPointer = needLvalue || (t && (t->IsArray() || t->IsFuncType()));
            // No assignment is built here, unlike in holder mode. The node's own member, set
            // through this reference, is what ties it to the temporary.
            resultVar = newTemp(node, throughPointer ? CreatePtrType(t) : t);
            eExpr* read = readTemp(node, resultVar);
            if (throughPointer) {
                eIndirectExpr* ind = CreateIndirectExpr(read, kIndirectFlags);
                ind->type = t;
                replacement = ind;
            } else {
                replacement = read;
            }
        }
        c->LhsOperand() = node;
    }
    eExprHandle keepNode(node);
    insertAt = c;
    check(insertAt);
    holder = replacement;
    check(holder);
    return result;
}

int eExprWith1Operand::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    Walk w{a, b, hh, ic, nl};
    return oneOperand(expr, w, 0);
}

int eIncDecExpr::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    Walk w{a, b, hh, ic, nl};
    int kind = WhatAmI();
    // For these two kinds a hoisted operand must remain an lvalue, so its address is kept instead
    // of a copy of its value.
    return oneOperand(expr, w, kind == 32 || kind == 34);
}

int eExprWith1OptionalOperand::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic,
                                       uint8_t nl)
{
    if (!expr)
        return 0;
    Walk w{a, b, hh, ic, nl};
    return oneOperand(expr, w, 0);
}

int eLhsTemp::Extract(eExprHandle&, eExprHandle&, uint8_t, uint8_t, uint8_t)
{
    return 0;
}

namespace {

// Right operand, then left; without hoisting the right one hoists in front
// of the node and the left one is a root (or, for an assignment target
// that is not one, hoists in front with an lvalue kept).
int twoOperands(eExprHandle& lhs, eExprHandle& rhs, Walk& w, uint8_t leftLvalue, bool leftRoot)
{
    FE_ASSERT(rhs.get() != NULL);
    FE_ASSERT(lhs.get() != NULL);
    int result = 0;
    // Outside a context, a + (b && c) becomes (b && c, a + t), where t is the temporary.
    if (w.inContext)
        result |= activeVisit(rhs, w);
    else
        lateVisit(rhs, w);
    // In context the left operand goes second, so its comma wraps the right one's and hoisted left
    // code still runs before hoisted right code.
    if (w.inContext)
        result |= activeVisit(lhs, w, leftLvalue);
    else if (leftRoot)
        rootVisit(lhs);
    else
        lateVisit(lhs, w, leftLvalue);
    return result;
}

} // namespace

int eExprWith2Operands::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    Walk w{a, b, hh, ic, nl};
    return twoOperands(lhs, rhs, w, 0, true);
}

int eCopyExpr::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    Walk w{a, b, hh, ic, nl};
    return twoOperands(lhs, rhs, w, 1, TestFlag(kCopyRoot));
}

int eCommaExpr::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    FE_ASSERT(lhs.get() != NULL);
    FE_ASSERT(rhs.get() != NULL);
    Walk w{a, b, hh, ic, nl};
    eExpr* right = rhs.get();
    int result = 0;
    if (w.inContext) {
        uint8_t holderMode = w.hoistHolder;
        // The right side is visited in holder mode even if this comma is not: a conditional there
        // must not run ahead of the left side, so the whole holder moves with both.
        if (run(rhs, w.insertAt, w.holder, 1, 1, 0)) {
            if (holderMode)
                result = 1;
            else
                rootVisit(rhs);
            w.inContext = 0;
        }
    } else {
        rootVisit(rhs);
    }
    if (w.inContext)
        result |= activeVisit(lhs, w);
    else
        rootVisit(lhs);
    // The visit may have put another expression on the right, so the comma's result temporary is
    // taken from the new one.
    if (rhs.get() != right && rhs)
        ResultTempNode(rhs->ResultTempNode());
    return result;
}

int eCallExpr::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    Walk w{a, b, hh, ic, nl};
    int result = 0;
    bool first = true;
    // Outside a context only the first operand visited is a root. For arguments a and b && c, the
    // second is hoisted and the call becomes (b && c, f(a, t)).
    auto visit = [&](eExprHandle& x) {
        if (w.inContext)
            result |= activeVisit(x, w);
        else if (first)
            rootVisit(x);
        else
            lateVisit(x, w);
        first = false;
    };
    if (objectExpr)
        visit(objectExpr);
    for (ExprList::Link* l = args.head; l; l = l->next)
        if (l->expr)
            visit(l->expr);
    if (TestFlag(kCalleeLast)) {
        FE_ASSERT(expr.get() != NULL);
        visit(expr);
    }
    return result;
}

int eLogicalExpr::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    int result = 0;
    if (ic) {
        // In holder mode the node's operands are left alone here; the comma that began that mode
        // visits its right side again as a root.
        result = HoistConditional(this, a, b, hh, resultVar, 0);
        if (hh)
            return result;
    }
    // The operands are roots because hoisting from the right one past this node would evaluate it
    // even when the left one decides the result.
    rootVisit(rhs);
    rootVisit(lhs);
    return result;
}

int eConditionalExpr::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    int result = 0;
    if (ic) {
        // Passes needLvalue on, so a conditional used as an lvalue leaves an address behind.
        result = HoistConditional(this, a, b, hh, resultVar, nl);
        if (hh)
            return result;
    }
    for (eExprHandle* x : {&falseExpr, &trueExpr, &condition})
        if (*x)
            rootVisit(*x);
    return result;
}

namespace {

int pointerConversion(eExpr* node, eExprHandle& operand, VarName*& resultVar, Walk& w)
{
    if (!operand)
        return 0;
    // Without a null test the conversion has no branch and is walked like any node with one
    // operand.
    if (node->TestFlag(kNoNullTest))
        return oneOperand(operand, w, 0);
    int result = 0;
    if (w.inContext) {
        result = HoistConditional(node, w.insertAt, w.holder, w.hoistHolder, resultVar, 0);
        if (w.hoistHolder)
            return result;
    }
    rootVisit(operand);
    return result;
}

} // namespace

int ePtrDtoB::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    Walk w{a, b, hh, ic, nl};
    // tempVar serves here as resultVar does in the logical and conditional nodes.
    return pointerConversion(this, expr, tempVar, w);
}

int ePtrBtoD::Extract(eExprHandle& a, eExprHandle& b, uint8_t hh, uint8_t ic, uint8_t nl)
{
    Walk w{a, b, hh, ic, nl};
    return pointerConversion(this, expr, tempVar, w);
}
