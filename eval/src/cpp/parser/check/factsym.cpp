// Node factories of names, resolved symbols, state changes and the member
// trees built through `this`.
#include "factory.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"

using factory::Make;

// Builds identifiers, resolved symbols, state changes, nodes on a variable and the trees for
// access to a member through `this`. Three local helpers do the work that related node classes
// share, and the public functions add the fields that differ. The member trees are stacked: an
// assignment wraps a member access, which joins a `this` node and an identifier. Some results
// depend on global state, namely the code generation switch and the name table.
#define POS PgmObject *o, long f, long l

// Assigns field by field; `next` is taken as it stands, without walking along it. The helper for
// resolved symbols uses this to give a node its own GenInfo.
GenInfo& GenInfo::operator=(const GenInfo& other)
{
    word1 = other.word1;
    word2 = other.word2;
    word3 = other.word3;
    next = other.next;
    ilInfo = other.ilInfo;
    return *this;
}

eIdentifier* CreateIdentifier(POS, ScopeChain* entry, NameTableEntry* name, VarName* var)
{
    eIdentifier* n = Make<eIdentifier>(o, f, l, 0);
    // The sources are tried in order: a scope entry wins over a variable, and the bare name counts
    // only when both are null.
    if (entry) {
        PgmObject* s = entry->Scope();
        if (s && s->IsClassObject()) {
            // The class is mapped before MemberOffset is read below, so that the offset comes from
            // a mapped class. The test keeps a class from being mapped twice.
            ClassType* c = s->TheClass();
            if (!c->IsMapped())
                c->DoMap();
        }
        n->name = entry->Name();
        n->idScope = s;
        n->baseOffset = entry->MemberOffset();
        if (entry->usage == V_VIRTUAL_INHERITED)
            n->flags |= EF_ViaVirtualBase;
        // The cast to VarChain holds only for entries that answer IsVar; for others `var` is left
        // alone.
        if (entry->IsVar())
            n->var = static_cast<VarChain*>(entry)->Var();
    } else if (var) {
        n->name = var->name;
        n->idScope = var->scope;
        n->var = var;
        // Only a function type is set in advance. For other variables this function leaves the
        // type to be found later.
        if (var->type && var->type->IsFuncType())
            n->type = var->type;
    } else {
        // With a name alone, neither scope nor variable is recorded, so the identifier still has
        // to be resolved.
        n->name = name;
    }
    return n;
}

eIdentifier* CreateIdentifier(POS, NameTableEntry* name)
{
    return CreateIdentifier(o, f, l, nullptr, name, nullptr);
}

namespace {

template <class N>
N* resolved(POS, Type* t, GenInfo* info, long flags)
{
    N* n = Make<N>(o, f, l, flags);
    n->type = t;
    // The node gets its own copy, so later changes to the caller's fields do not reach it. Without
    // code generation, or with a null `info`, nothing is allocated.
    if (globStruct.generateCode && info) {
        n->symGenInfo = new GenInfo;
        *n->symGenInfo.get() = *info;
    }
    return n;
}

eStateChangeExpr* stateChange(POS, long w1, long w2, long w3, long w4, uint8_t flagByte,
                              bool always, bool haveObject)
{
    eStateChangeExpr* n = Make<eStateChangeExpr>(o, f, l, 0);
    n->state[0] = static_cast<int32_t>(w1);
    n->state[1] = static_cast<int32_t>(w2);
    n->state[2] = static_cast<int32_t>(w3);
    n->state[3] = static_cast<int32_t>(w4);
    // `always` sets the mark even when the object is null; otherwise the mark depends on an object
    // being given.
    if (always || haveObject)
        n->flags |= EF_StateVar;
    // Only whether the byte is zero matters; its value is not stored in the node.
    if (flagByte)
        n->flags |= EF_StateRequest;
    return n;
}

template <class N>
N* onVar(POS, VarName* var, long flags)
{
    N* n = Make<N>(o, f, l, flags);
    n->var = var;
    return n;
}

} // namespace

eResolvedSymbol* CreateResolvedSymbol(POS, Type* t, GenInfo* info, long flags)
{
    return resolved<eResolvedSymbol>(o, f, l, t, info, flags);
}

eZeroResolvedSymbol* CreateZeroResolvedSymbol(POS, Type* t, GenInfo* info, long extra, long flags)
{
    eZeroResolvedSymbol* n = resolved<eZeroResolvedSymbol>(o, f, l, t, info, flags);
    n->extra = static_cast<int32_t>(extra);
    return n;
}

eStateChangeExpr* CreateStateChangeExpr(POS, long w1, long w2, long w3, long w4, VarName* var,
                                        Type* stateType, uint8_t flagByte)
{
    // Here a null `var` is a valid case and leaves EF_StateVar unset, unlike in the two variants
    // below.
    eStateChangeExpr* n = stateChange(o, f, l, w1, w2, w3, w4, flagByte, false, var != nullptr);
    n->var = var;
    n->stateType = stateType;
    return n;
}

eStateChangeExpr* CreateStateChangeExpr1(POS, long w1, long w2, long w3, long w4, eTemp* temp,
                                         Type* stateType, uint8_t flagByte)
{
    // The object is a temporary and goes into `temp`; EF_StateVar is set without looking at the
    // pointer.
    eStateChangeExpr* n = stateChange(o, f, l, w1, w2, w3, w4, flagByte, true, true);
    n->temp = temp;
    n->stateType = stateType;
    return n;
}

eStateChangeExpr* CreateStateChangeExpr2(POS, long w1, long w2, long w3, long w4, VarName* var,
                                         eStateChangeExpr* chained, uint8_t flagByte)
{
    // This form links to another state change through `chained` and sets no `stateType`.
    eStateChangeExpr* n = stateChange(o, f, l, w1, w2, w3, w4, flagByte, true, true);
    n->var = var;
    n->chained = chained;
    return n;
}

eKillTemp* CreateKillTemp(POS, VarName* var, long flags) { return onVar<eKillTemp>(o, f, l, var, flags); }

eStaticCtorOrDtor* CreateStaticCtorOrDtor(POS, VarName* var, long flags)
{
    return onVar<eStaticCtorOrDtor>(o, f, l, var, flags);
}

eOffsetExpr* CreateOffsetExpr(POS, VarName* var, long flags)
{
    eOffsetExpr* n = onVar<eOffsetExpr>(o, f, l, var, flags);
    n->type = CreateBaseType('l', 0);
    return n;
}

// The type of "__fp" is looked up at every call: types live only as long
// as the expression that imported them.
eLabelAddress* CreateLabelAddress(POS, long label, long flags)
{
    // If "__fp" or its type is not found, the node is returned without a type being set and
    // without a message, so callers must allow for that.
    eLabelAddress* n = Make<eLabelAddress>(o, f, l, flags);
    n->label = static_cast<int32_t>(label);
    if (NameTableEntry* name = nameTable.Find("__fp", -1, 0))
        if (TypeChain* t = FindType(name, nullptr))
            n->type = t->TName()->type;
    return n;
}

ePtrQualExpr* CreateMemberExpr(POS, VarName* member, long flags)
{
    FE_ASSERT(member != NULL);
    // Only the member's name is passed on, not the variable itself, so the identifier is still to
    // be resolved when the access is checked.
    eIdentifier* id = CreateIdentifier(o, f, l, member->name);
    eThis* self = CreateThis(o, f, l, 0);
    // The caller's flags go to the -> node alone; the identifier and `this` are made with 0.
    return CreatePtrQualExpr(self->owner.get(), self->file, self->line, self, id, flags);
}

eAssignExpr* CreateMemberAssignment(POS, VarName* member, eExpr* value, long flags)
{
    // `flags` reaches the member access on the left, while the assignment itself starts with 0 and
    // gets its marks below.
    eAssignExpr* n = CreateAssignExpr(o, f, l, CreateMemberExpr(o, f, l, member, flags), value, 0);
    n->flags |= EF_IsInitAssign;
    // For a member of reference type the initialization binds the reference, and the extra mark
    // records this. A member without a type is passed over.
    if (member->type && member->type->IsRefType())
        n->flags |= EF_BindsReference;
    return n;
}
