// The alias objects of the addresses that generation forms: found in, or
// added to, the chain of their owner's object, and numbered on first use.
#include "gencommon.hpp"

namespace {

bool same_piece(const ILAddrInfo &a, const ILObject *o) {
    if (a.var) return o->var == a.var && o->offset == a.offset;
    return o->offset == a.offset && o->type && a.type && EqualType(o->type, a.type) == 18 &&
           o->wc_owner == a.wc_owner && o->subOffset == a.subOffset;
}

void give_number(ILObject *o) {
    if (o->number == 0) o->number = ++ILInfo::nextSym;
}

}  // namespace

// The chain runs from the owner's own object in ascending order of offset.
// Pieces that lie before the owner's object cannot precede it: they follow
// it at once, in ascending order, ahead of every other piece, and are
// searched there.
ILObject *ILAddrInfo::FindILObject() {
    FE_ASSERT(fe_owner != nullptr);
    ILObject *head = fe_owner;
    bool before = offset < head->offset;
    ILObject *last = head;
    for (ILObject *o = before ? head->next : head; o && o->offset <= offset; o = o->next) {
        if (before && o->offset >= head->offset) break;
        last = o;
        if (same_piece(*this, o)) {
            o->SetOwner_AddressTaken();
            return o;
        }
    }
    ILObject *o = new ILObject(*this);
    o->next = last->next;
    last->next = o;
    o->SetOwner_AddressTaken();
    return o;
}

long ILAddrInfo::ILObjNumber() {
    if (!fe_owner) {
        FE_ASSERT(type != nullptr);
        return ILIndType(type, isConst, isVolatile)->number;
    }
    ILObject *ildb = FindILObject();
    FE_ASSERT(ildb != nullptr);
    Type *ownerType = fe_owner->type ? cppeval::gen_rep(fe_owner->type) : nullptr;
    if (!fe_owner->var && ownerType && ownerType->IsClassType()) {
        give_number(ildb);
        return ildb->number;
    }
    FE_ASSERT(ildb->wc_owner != nullptr);
    give_number(ildb->wc_owner);
    give_number(ildb);
    return ildb->number;
}

ILObject *eExpr::FindILObject() {
    FE_ASSERT(ILAddrExpr.get() != nullptr);
    return ILAddrExpr->FindILObject();
}

long eExpr::ILObjNumber() {
    ILAddrInfo *a = ILAddrExpr.get();
    FE_ASSERT(a != nullptr);
    long n = a->ILObjNumber();
    if (a->fe_owner && a->fe_owner->var) a->fe_owner->var->SetReallyReferenced(owner.get());
    return n;
}
