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
    e->SetFlag(EF_HasBeenChecked);
    return true;
}

} // namespace

void eIdentifier::Semantic(long contextFlags, eExprHandle& result)
{
    if (!once(this))
        return;
    if (flags & EF_HasPresetType)
        return;
    VarChain* v = (flags & 0x1000000) ? FindVar(name, idScope.get()) : FindAnyVar(name, idScope.get());
    if (!v) {
        ::error(3012, file, line, column, name->text, nullptr, nullptr);
        return;
    }
    var = v->Var();
    type = var->type;
    flags |= EF_IsLvalue | EF_HasStorage | EF_IsModifiable;
    // A member: its offset in the class of the link's scope, and whether
    // it lies in a virtual base.
    baseOffset = v->MemberOffset();
    if (v->usage == V_VIRTUAL_INHERITED)
        flags |= 0x8000000;
    if (!(flags & 0x1000000) && v->declScope != idScope.get()) {
        flags |= 0x1000000;
        idScope = v->declScope;
    }
    // A data member named inside a member function is reached through this.
    PgmObject* where = owner.get();
    bool memberFunc = false;
    for (PgmObject* s = where; s && s->IsBlockObject(); s = s->container)
        memberFunc = memberFunc || static_cast<CompoundStatement*>(s)->memberFuncBlock.get();
    PgmObject* vs = v->declScope;
    if (!(contextFlags & 0x8) && vs && vs->IsClassObject() && memberFunc &&
        var->storageToken != ST_Static && !var->type->IsFunc() &&
        !var->type->IsEnumeratorType() && !var->enumerator && !(flags & 0x1)) {
        eExprHandle keep(this);
        ClearFlag(EF_HasBeenChecked);
        result = CreatePtrQualExpr(owner.get(), file, line, CreateThis(owner.get(), file, line, 0),
                                   this, 0);
        result->Semantic(contextFlags, result);
    }
}

void eCopyExpr::Semantic(long f, eExprHandle&)
{
    if (!once(this))
        return;
    bool l = check(lhs, f);
    if (check(rhs, f) && l)
        type = lhs->type;
}

void eCastExpr::Semantic(long f, eExprHandle&)
{
    if (once(this) && check(expr, f))
        type = cast;
}
void eTypeCastExpr::Semantic(long f, eExprHandle&)
{
    if (once(this) && checkList(args, f))
        type = cast;
}

// New, delete, throw and the nodes the semantic layer makes have no
// stand-in meaning: their operands are checked and they stay without a
// type.
#define LEAF_SEMANTIC(C) \
    void C::Semantic(long, eExprHandle&) { once(this); }
LEAF_SEMANTIC(eResolvedSymbol)
LEAF_SEMANTIC(eZeroResolvedSymbol)
