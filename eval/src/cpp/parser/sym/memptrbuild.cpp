// Member-pointer values as node trees: selections of the value's
// structure, the value builders, and operands read once.
#include "memptrbuild.hpp"

#include "../cxxsymb.hpp"
#include "../check/check.hpp"
#include "../sema/temps.hpp"
#include "../base/driver.hpp"
#include "../base/sysserv.hpp"

#include <cstring>

namespace memptrbuild {




Pos at(eExpr* e)
{
    return {e->owner.get(), e->file, e->line};
}

VarName* memberOf(ClassType* rep, const char* name)
{
    for (ScopeChain* l = rep->varScope; l; l = l->globalNext) {
        VarName* v = static_cast<VarChain*>(l)->var;
        if (v && std::strcmp(v->name->text, name) == 0)
            return v;
    }
    FE_ASSERT(!"member of a member-pointer structure");
    return nullptr;
}

// object.name: the identifier is bound to the structure's member already,
// since those members stay out of the name chains.
eExpr* select(const Pos& p, eExpr* object, ClassType* rep, const char* name)
{
    VarName* m = memberOf(rep, name);
    eIdentifier* id = CreateIdentifier(p.owner, p.file, p.line, nullptr, nullptr, m);
    id->type = m->type;
    id->idScope = rep;
    id->flags |= EF_HasBeenChecked;
    return CreateDotQualExpr(p.owner, p.file, p.line, object, id, EF_NoAccessCheck);
}

eExpr* integer(const Pos& p, long v)
{
    return CreateInteger(p.owner, p.file, p.line, static_cast<unsigned long>(v),
                         globStruct.intType, 0);
}

struct Member {
    const char* name;
    eExpr* value;
};

// comma(...comma(copy(temp.m1, v1), copy(temp.m2, v2))..., temp), the copies
// evaluated in their order, the one into "__pdisp" marked as the
// displacement copy; the temporary is the result's.
eExpr* buildValue(const Pos& p, MemPtrType* t, const Member* members, int n, eTemp* temp)
{
    ClassType* rep = static_cast<ClassType*>(t->Representation());
    if (!temp)
        temp = CreateTemp(p.owner, p.file, p.line, rep, 0);
    eExpr* chain = nullptr;
    for (int i = 0; i < n; ++i) {
        long flags = std::strcmp(members[i].name, "__pdisp") == 0 ? long(EF_ValueDiscarded) : 0L;
        eExpr* copy = CreateCopyExpr(p.owner, p.file, p.line,
                                     select(p, temp, rep, members[i].name), members[i].value,
                                     flags);
        chain = chain ? CreateCommaExpr(p.owner, p.file, p.line, chain, copy, 0) : copy;
    }
    eExpr* value = CreateCommaExpr(p.owner, p.file, p.line, chain, temp, 0);
    value->ResultTempNode(temp);
    return value;
}

eExpr* dataValue(const Pos& p, MemPtrType* t, eExpr* mdisp, eExpr* pdisp)
{
    const Member m[] = {{"__mdisp", mdisp}, {"__pdisp", pdisp}};
    return buildValue(p, t, m, 2, nullptr);
}

eExpr* funcValue(const Pos& p, MemPtrType* t, eExpr* fdisp, eExpr* faddr, eExpr* tdisp,
                 eExpr* pdisp)
{
    const Member m[] = {{"__fdisp", fdisp}, {"__faddr", faddr}, {"__tdisp", tdisp},
                        {"__pdisp", pdisp}};
    return buildValue(p, t, m, 4, nullptr);
}

// Lifts an operand with side effects (or a built value) into a temporary,
// so that the rebuilt tree reads it once.
eExpr* nullValue(const Pos& p, MemPtrType* t)
{
    if (t->IsFuncMember())
        return funcValue(p, t, integer(p, -1), integer(p, 0), integer(p, 0), integer(p, 0));
    return dataValue(p, t, integer(p, -1), integer(p, 0));
}

void Lifted::cut(eExprHandle& where)
{
    if (where && (where->flags & (EF_HasSideEffects | kMemPtrValue)))
        Cut(where, expr, temp);
}

void Lifted::paste(eExprHandle& into)
{
    if (expr)
        Paste(into, temp, expr);
}

// A value made here: typed as the member pointer, marked as built.
void finishValue(eExprHandle& h, MemPtrType* t, bool keepSideEffect)
{
    if (!h)
        return;
    h->Semantic(0, h);
    if (!h)
        return;
    h->type = t;
    if (!keepSideEffect)
        h->flags &= ~EF_HasSideEffects;
    h->flags |= kMemPtrValue;
}


} // namespace memptrbuild
