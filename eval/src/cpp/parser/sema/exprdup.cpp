// Duplication of expression trees: each node is copied once between two
// ClearExpr calls, so shared nodes stay shared and a path back to a node
// ends at its copy.
#include "cxxexpr.hpp"
#include "parse/enodes.hpp"

eExpr* DupOnce(eExpr* node, PgmObject* owner, long file, long line)
{
    if (!node)
        return nullptr;
    if (node->latestDup)
        return node->latestDup.get();
    return node->DupExpr(owner, file, line);
}

eExpr* DupTree(eExpr* node, PgmObject* owner, long file, long line)
{
    node->ClearExpr();
    return node->DupExpr(owner, file, line);
}

namespace {

// Steps common to every class: a node of the source's class at the new
// owner, every field assigned member-wise, then the new position; the
// source records its copy before any operand is copied.
template <class C>
C* Copy(C* source, PgmObject* owner, long file, long line)
{
    C* c = new C(owner, file, line, 0);
    *c = *source;
    c->useCount = 0;
    c->owner = owner;
    c->file = static_cast<uint16_t>(file);
    c->line = static_cast<int32_t>(line);
    source->latestDup = c;
    return c;
}

void dupHandle(eExprHandle& h, PgmObject* owner, long file, long line)
{
    h = DupOnce(h.get(), owner, file, line);
}

// The state change and the constructed temporary of the side record; the
// result temporary and destructor call stay the source's nodes.
eExpr* finish(eExpr* source, eExpr* c, PgmObject* owner, long file, long line)
{
    if (eExpr* s = source->SideGet(2))
        c->Side(2) = DupOnce(s, owner, file, line);
    if (eExpr* t = source->SideGet(1))
        c->Side(1) = DupOnce(t, owner, file, line);
    return c;
}

void dupList(ExprList& list, PgmObject* owner, long file, long line)
{
    for (ExprList::Link* a = list.head; a; a = a->next)
        dupHandle(a->expr, owner, file, line);
}

template <class C>
eExpr* dup0(C* s, PgmObject* owner, long file, long line)
{
    return finish(s, Copy(s, owner, file, line), owner, file, line);
}

template <class C>
eExpr* dup1(C* s, PgmObject* owner, long file, long line)
{
    C* c = Copy(s, owner, file, line);
    dupHandle(c->expr, owner, file, line);
    return finish(s, c, owner, file, line);
}

template <class C>
eExpr* dup2(C* s, PgmObject* owner, long file, long line)
{
    C* c = Copy(s, owner, file, line);
    dupHandle(c->lhs, owner, file, line);
    dupHandle(c->rhs, owner, file, line);
    return finish(s, c, owner, file, line);
}

} // namespace

#define DUP_WITH(C, HOW) \
    eExpr* C::DupExpr(PgmObject* o, long f, long l) { return HOW(this, o, f, l); }

DUP_WITH(eEQEqualityExpr, dup2)
DUP_WITH(eNEEqualityExpr, dup2)
DUP_WITH(eLTRelationalExpr, dup2)
DUP_WITH(eLERelationalExpr, dup2)
DUP_WITH(eGTRelationalExpr, dup2)
DUP_WITH(eGERelationalExpr, dup2)
DUP_WITH(eLShiftExpr, dup2)
DUP_WITH(eRShiftExpr, dup2)
DUP_WITH(eBitwiseAndExpr, dup2)
DUP_WITH(eBitwiseOrExpr, dup2)
DUP_WITH(eBitwiseXorExpr, dup2)
DUP_WITH(eAddExpr, dup2)
DUP_WITH(eSubExpr, dup2)
DUP_WITH(eMultExpr, dup2)
DUP_WITH(eDivExpr, dup2)
DUP_WITH(eModExpr, dup2)
DUP_WITH(eCommaExpr, dup2)
DUP_WITH(eCopyExpr, dup2)
DUP_WITH(eAssignExpr, dup2)
DUP_WITH(eAssignAddExpr, dup2)
DUP_WITH(eAssignSubExpr, dup2)
DUP_WITH(eAssignMultExpr, dup2)
DUP_WITH(eAssignDivExpr, dup2)
DUP_WITH(eAssignModExpr, dup2)
DUP_WITH(eAssignAndExpr, dup2)
DUP_WITH(eAssignOrExpr, dup2)
DUP_WITH(eAssignXorExpr, dup2)
DUP_WITH(eAssignLSExpr, dup2)
DUP_WITH(eAssignRSExpr, dup2)
DUP_WITH(eMemPtrExpr, dup2)
DUP_WITH(eMemRefExpr, dup2)
DUP_WITH(eIndexExpr, dup2)
DUP_WITH(eColonExpr, dup2)
DUP_WITH(eLogicalAndExpr, dup2)
DUP_WITH(eLogicalOrExpr, dup2)
DUP_WITH(eDotQualExpr, dup2)
DUP_WITH(ePtrQualExpr, dup2)

DUP_WITH(eIndirectExpr, dup1)
DUP_WITH(eAddressExpr, dup1)
DUP_WITH(eLhsTemp, dup1)
DUP_WITH(eGenConv, dup1)
DUP_WITH(eUnaryPlusExpr, dup1)
DUP_WITH(eUnaryMinusExpr, dup1)
DUP_WITH(eLogNotExpr, dup1)
DUP_WITH(eOnesCompExpr, dup1)
DUP_WITH(ePreIncExpr, dup1)
DUP_WITH(ePreDecExpr, dup1)
DUP_WITH(ePostIncExpr, dup1)
DUP_WITH(ePostDecExpr, dup1)
DUP_WITH(ePtrDtoB, dup1)
DUP_WITH(ePtrBtoD, dup1)
DUP_WITH(eTemp, dup1)
DUP_WITH(eThrowExpr, dup1)
// Casts, sizeof of an expression, offsetof, va_start and delete copy like
// the other one-operand nodes, so that a constant's value expression that
// holds one can still be substituted.
DUP_WITH(eCastExpr, dup1)
DUP_WITH(eExprSizeExpr, dup1)
DUP_WITH(eOffsetOfExpr, dup1)
DUP_WITH(eVaStartExpr, dup1)
DUP_WITH(eDeallocExpr, dup1)

DUP_WITH(eInteger, dup0)
DUP_WITH(eString, dup0)
DUP_WITH(eWideString, dup0)
DUP_WITH(eThis, dup0)
DUP_WITH(eStaticCtorOrDtor, dup0)
DUP_WITH(eOffsetExpr, dup0)
DUP_WITH(eLabelAddress, dup0)
DUP_WITH(eTypeSizeExpr, dup0)
DUP_WITH(eKillTemp, dup0)
DUP_WITH(eReal, dup0)
DUP_WITH(eResolvedSymbol, dup0)
DUP_WITH(eZeroResolvedSymbol, dup0)
DUP_WITH(eIdentifier, dup0)

eExpr* eConditionalExpr::DupExpr(PgmObject* o, long f, long l)
{
    eConditionalExpr* c = Copy(this, o, f, l);
    dupHandle(c->condition, o, f, l);
    dupHandle(c->trueExpr, o, f, l);
    dupHandle(c->falseExpr, o, f, l);
    return finish(this, c, o, f, l);
}

// The callee and the object expression, the side record, then the
// arguments in place; the further handle and list keep the source's nodes.
eExpr* eCallExpr::DupExpr(PgmObject* o, long f, long l)
{
    eCallExpr* c = Copy(this, o, f, l);
    dupHandle(c->expr, o, f, l);
    dupHandle(c->objectExpr, o, f, l);
    finish(this, c, o, f, l);
    dupList(c->args, o, f, l);
    return c;
}

eExpr* eTypeCastExpr::DupExpr(PgmObject* o, long f, long l)
{
    eTypeCastExpr* c = Copy(this, o, f, l);
    dupHandle(c->expr, o, f, l);
    dupList(c->args, o, f, l);
    return finish(this, c, o, f, l);
}

eExpr* eAllocExpr::DupExpr(PgmObject* o, long f, long l)
{
    eAllocExpr* c = Copy(this, o, f, l);
    dupList(c->placement, o, f, l);
    dupList(c->init, o, f, l);
    return finish(this, c, o, f, l);
}

// The two reference fields are plain pointers; which one is copied
// depends on the kind code.
eExpr* eStateChangeExpr::DupExpr(PgmObject* o, long f, long l)
{
    eStateChangeExpr* c = Copy(this, o, f, l);
    if (KindCode() == KindOfTemp)
        c->temp = static_cast<eTemp*>(DupOnce(temp, o, f, l));
    else if (KindCode() == KindOfStateChange)
        c->chained = static_cast<eStateChangeExpr*>(DupOnce(chained, o, f, l));
    return finish(this, c, o, f, l);
}
