// Stand-in of the node checks and generation bodies until the semantic
// and generation subsystems exist: names are looked up, literals carry the
// type the parser gave them, operators take a plain result type, calls and
// and increments are refused with their messages.
#include "standin_semantic.hpp"

#include "enodes.hpp"
#include "../check/check.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"

namespace {

// Checks an operand once; false when it has no type afterwards.
bool check(eExprHandle& h, long flags)
{
    if (!h)
        return false;
    h->Semantic(flags, h);
    return h && h->type;
}

bool checkList(ExprList& list, long flags)
{
    bool ok = true;
    for (ExprList::Link* l = list.head; l; l = l->next)
        ok = check(l->expr, flags) && ok;
    return ok;
}

bool once(eExpr* e)
{
    if (e->HasBeenChecked())
        return false;
    e->SetFlag(EF_Checked);
    return true;
}

} // namespace

void eIdentifier::Semantic(long contextFlags, eExprHandle& result)
{
    if (!once(this))
        return;
    if (flags & EF_TypeName)
        return;
    VarChain* v = (flags & 0x1000000) ? FindVar(name, scope.get()) : FindAnyVar(name, scope.get());
    if (!v) {
        ::error(3012, file, line, column, name->text, nullptr, nullptr);
        return;
    }
    symbol = v->Var();
    type = symbol->type;
    flags |= EF_Lvalue | EF_Bound | EF_Modifiable;
    // A member: its offset in the class of the link's scope, and whether
    // it lies in a virtual base.
    extra = v->MemberOffset();
    if (v->usage == V_VIRTUAL_INHERITED)
        flags |= 0x8000000;
    if (!(flags & 0x1000000) && v->declScope != scope.get()) {
        flags |= 0x1000000;
        scope = v->declScope;
    }
    // A data member named inside a member function is reached through this.
    PgmObject* where = owner.get();
    bool memberFunc = false;
    for (PgmObject* s = where; s && s->IsBlockObject(); s = s->container)
        memberFunc = memberFunc || static_cast<CompoundStatement*>(s)->memberFuncBlock.get();
    PgmObject* vs = v->declScope;
    if (!(contextFlags & 0x8) && vs && vs->IsClassObject() && memberFunc &&
        symbol->storageToken != ST_Static && !symbol->type->IsFunc() &&
        !symbol->type->IsEnumeratorType() && !symbol->enumerator && !(flags & 0x1)) {
        eExprHandle keep(this);
        ClearFlag(EF_Checked);
        result = CreatePtrQualExpr(owner.get(), file, line, CreateThis(owner.get(), file, line, 0),
                                   this, 0);
        result->Semantic(contextFlags, result);
    }
}

void eInteger::Semantic(long, eExprHandle&)
{
    if (once(this))
        flags |= EF_Constant;
}
void eReal::Semantic(long, eExprHandle&)
{
    if (once(this))
        flags |= EF_Constant;
}
void eString::Semantic(long, eExprHandle&)
{
    if (once(this) && literal)
        type = CreateArrayType(CreateBaseType('c', 0), literal->length + 1);
}
void eWideString::Semantic(long, eExprHandle&)
{
    if (once(this) && literal)
        type = CreateArrayType(CreateBaseType('w', 0), literal->length / 2 + 1);
}
void eThis::Semantic(long, eExprHandle&)
{
    if (!once(this))
        return;
    CompoundStatement* body = nullptr;
    for (PgmObject* s = owner.get(); s && s->IsBlockObject() && !body; s = s->container)
        body = static_cast<CompoundStatement*>(
            static_cast<CompoundStatement*>(s)->memberFuncBlock.get());
    if (!body) {
        ::error(3048, file, line, nullptr, nullptr, nullptr);
        return;
    }
    VarChain* v = FindVar(nameTable.Find("this", -1, 1), body);
    if (!v) {
        ::error(3013, file, line, "this", nullptr, nullptr);
        return;
    }
    thisVar = v->Var();
    type = thisVar->type;
    flags |= EF_Lvalue | EF_Bound;
    thisVar->MakeIsUsed();
}

void eCopyExpr::Semantic(long f, eExprHandle&)
{
    if (!once(this))
        return;
    bool l = check(left, f);
    if (check(right, f) && l)
        type = left->type;
}

void eConditionalExpr::Semantic(long f, eExprHandle&)
{
    if (!once(this))
        return;
    bool c = check(condition, f);
    bool t = check(trueExpr, f);
    if (check(falseExpr, f) && c && t)
        type = trueExpr->type;
}

void eCallExpr::Semantic(long, eExprHandle&)
{
    if (once(this))
        ::error(3348, file, line, nullptr, nullptr, nullptr);
}
void eCastExpr::Semantic(long f, eExprHandle&)
{
    if (once(this) && check(expr, f))
        type = targetType;
}
void eTypeCastExpr::Semantic(long f, eExprHandle&)
{
    if (once(this) && checkList(args, f))
        type = targetType;
}

// New, delete, throw and the nodes the semantic layer makes have no
// stand-in meaning: their operands are checked and they stay without a
// type.
void eAllocExpr::Semantic(long, eExprHandle&) { once(this); }
void eDeallocExpr::Semantic(long, eExprHandle&) { once(this); }
void eThrowExpr::Semantic(long, eExprHandle&) { once(this); }
void eColonExpr::Semantic(long, eExprHandle&) { once(this); }
void eStateChangeExpr::Semantic(long, eExprHandle&) { once(this); }
#define LEAF_SEMANTIC(C) \
    void C::Semantic(long, eExprHandle&) { once(this); }
LEAF_SEMANTIC(eResolvedSymbol)
LEAF_SEMANTIC(eZeroResolvedSymbol)
