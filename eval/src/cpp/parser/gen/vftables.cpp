// Virtual-function tables of a class being laid out: slots of new and
// overriding functions, tables derived from the bases' tables with the
// access path of their pointer, construction tables, and table variables.
#include "classmapper.hpp"
#include "../cxxsymb.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"
#include "../base/mangle.hpp"
#include "../base/msgtext.hpp"
#include "../base/sysserv.hpp"
#include "../check/check.hpp"
#include "../sym/overrides.hpp"
#include "../sym/vftable.hpp"

namespace {

constexpr long kPathFlags = 0x4000;
constexpr uint32_t kSlotMask = 0xFFFFF;

bool pathHolds(const Vftable* t, const ClassType* c)
{
    for (const BaseClass* b = t->basePath; b; b = b->next)
        if (b->base == c)
            return true;
    return false;
}

bool samePath(const Vftable* a, const Vftable* b)
{
    const BaseClass* x = a->basePath;
    const BaseClass* y = b->basePath;
    for (; x && y; x = x->next, y = y->next)
        if (x->base != y->base)
            return false;
    return !x && !y;
}

void pushPath(Vftable* t, ClassType* c)
{
    BaseClass* b = new BaseClass;
    b->base = c;
    b->next = t->basePath;
    if (t->basePath)
        t->basePath->prev = b;
    t->basePath = b;
}

VftableList& tablesOf(ClassType* c)
{
    if (!c->vftables)
        c->vftables = new VftableList;
    return *c->vftables;
}

void setPrimary(ClassType* c, Vftable* t)
{
    t->Retain();
    if (c->primaryVftable)
        c->primaryVftable->Release();
    c->primaryVftable = t;
}

eIdentifier* memberIdentifier(ClassType* cls, MemberName* m)
{
    return CreateIdentifier(cls, 0, 0, nullptr, m->name, m);
}

bool isBaseOf(ClassType* base, ClassType* derived)
{
    return derived != base && FindBaseClass(derived, base, 0, 0, nullptr, nullptr) != nullptr;
}

bool related(ClassType* owner, ClassType* b)
{
    return owner == b || isBaseOf(owner, b) || isBaseOf(b, owner);
}

} // namespace

// The access path of a table pointer rewritten to start at a base
// subobject: the innermost `this` (or identifier) X becomes X->member. With
// `toDot` a `->` access over a rewritten `->` side becomes `.` (the base is
// a subobject); otherwise every operator is kept (the base is reached
// through a pointer).
static eExpr* rerootPath(eExpr* expr, eIdentifier* member, bool toDot)
{
    int kind = expr->WhatAmI();
    if (kind != arrowExpr && kind != dotExpr) {
        FE_ASSERT(kind == identifierExpr || kind == thisPtrExpr);
        return CreatePtrQualExpr(expr, member, kPathFlags);
    }
    eClassMemExpr* access = static_cast<eClassMemExpr*>(expr);
    FE_ASSERT(access->rhs->WhatAmI() == identifierExpr);
    eExpr* inner = rerootPath(access->lhs.get(), member, toDot);
    eExpr* rhs = access->rhs.get();
    bool dot = kind == dotExpr;
    if (toDot && !dot) {
        dot = inner->WhatAmI() == arrowExpr;
        FE_ASSERT(dot || inner->WhatAmI() == dotExpr);
    }
    if (dot)
        return CreateDotQualExpr(inner, rhs, kPathFlags);
    return CreatePtrQualExpr(inner, rhs, kPathFlags);
}

eExpr* InsertIdentifier(eExpr* expr, eIdentifier* member)
{
    return rerootPath(expr, member, true);
}

eExpr* InsertPointer(eExpr* expr, eIdentifier* member)
{
    return rerootPath(expr, member, false);
}

Type* ClassType::VftEntry()
{
    NameTableEntry* n = nameTable.Find("__vftyp", -1, 0);
    TypeChain* t = n ? FindType(n, nullptr) : nullptr;
    if (!t)
        return nullptr;
    FE_ASSERT(t->TName() != NULL);
    return t->TName()->type;
}

bool ClassType::operator>(ClassType* base)
{
    return FindBaseClass(this, base, 0, 0, nullptr, nullptr) != nullptr;
}

void ClassType::MakeOwnVftable()
{
    FE_ASSERT(vfptr != NULL);
    Vftable* t = new Vftable(this);
    t->named = 1;
    pushPath(t, this);
    eThis* self = CreateThis(this, 0, 0, 0);
    t->vfp = CreatePtrQualExpr(self, memberIdentifier(this, static_cast<MemberName*>(vfptr)),
                               kPathFlags);
    tablesOf(this).Add(t);
    setPrimary(this, t);
}

void ClassType::OverrideVftables(FuncName* f, uint32_t slot, ClassType* declaring)
{
    if (!vftables)
        return;
    for (VftableList::Node* n = vftables->first; n; n = n->next)
        if (pathHolds(n->table, declaring)) {
            n->table->named = 1;
            n->table->Add(f, static_cast<int32_t>(slot));
        }
}

void ClassType::NewFn(FuncName* f)
{
    if (!(f->kind & SK_Virtual) || f->StayOutOfVtable())
        return;
    VirtualFuncName* vf = static_cast<VirtualFuncName*>(f);
    AppOverrideSet* adjusted = vf->finalOverriders;
    FuncType* ft = f->type && f->type->IsFuncType() ? static_cast<FuncType*>(f->type) : nullptr;
    ClassType* r = ft ? GetTheClass(ft->ReturnType()) : nullptr;
    if (adjusted && adjusted->head && r) {
        r->DefineClass(this);
        if (!r->IsMapped())
            r->DoMap();
        for (FuncName* o = adjusted->First(); o; o = adjusted->Next()) {
            AppOverride& a = adjusted->CurrentData();
            VirtualFuncName* vo = static_cast<VirtualFuncName*>(o);
            FE_ASSERT((vo->slot & kSlotMask) != 0);
            FuncType* ot = o->type && o->type->IsFuncType() ? static_cast<FuncType*>(o->type)
                                                             : nullptr;
            ClassType* q = ot ? GetTheClass(ot->ReturnType()) : nullptr;
            if (q) {
                a.values[0] = a.values[1] = 0;
                ClassType* through = nullptr;
                FindBaseClass(r, q, 0, 0, &through, nullptr);
                if (through) {
                    BaseClass* theVbase = r->vBases.Find(through);
                    FE_ASSERT(theVbase != NULL);
                    a.values[1] = theVbase->ptrName ? static_cast<uint32_t>(theVbase->ptrName->Offset()) : 0;
                    a.flags |= 3;
                    adjusted->flags |= 3;
                }
                int32_t offset = 0;
                uint8_t found = 0;
                CalcOffsetToNonvirtualBase(offset, through ? through : r, q, found);
                a.values[0] = static_cast<uint32_t>(offset);
                if (offset != 0) {
                    a.flags |= 1;
                    adjusted->flags |= 1;
                }
            }
            FuncName* entry = f;
            if (a.flags & 1) {
                VirtualFuncName* copy = new VirtualFuncName(*static_cast<NonVirtualFuncName*>(
                    static_cast<FuncName*>(f)));
                *copy->overrides = *vo->overrides;
                copy->slot = vo->slot;
                copy->Offset(static_cast<int32_t>(vo->slot & kSlotMask));
                copy->kind |= SK_SecondaryEntry;
                copy->nextVariant = f;
                bool thunk = !(f->kind & (SK_Generated | SK_Inline));
                copy->ForceSignature(MangleName(f->name->text, f->scope, ft, 0, thunk,
                                                ot ? ot->ReturnType() : nullptr));
                a.secondary = copy;
                entry = copy;
            }
            FuncNameClassTypePtrPtrSet* rs = vo->overrides;
            if (rs && rs->head) {
                for (FuncName* rr = rs->First(); rr; rr = rs->Next()) {
                    FE_ASSERT(rr->scope && rr->scope->IsClassObject());
                    OverrideVftables(entry, static_cast<VirtualFuncName*>(rr)->slot & kSlotMask,
                                     rr->scope->TheClass());
                }
            } else {
                FE_ASSERT(o->scope && o->scope->IsClassObject());
                OverrideVftables(entry, vo->slot & kSlotMask, o->scope->TheClass());
            }
        }
    }
    FuncNameClassTypePtrPtrSet* overridden = vf->overrides;
    if (overridden && overridden->head) {
        FuncName* first = overridden->First();
        uint32_t slot = static_cast<VirtualFuncName*>(first)->slot & kSlotMask;
        vf->slot = (vf->slot & ~kSlotMask) | slot;
        vf->Offset(static_cast<int32_t>(slot));
        for (FuncName* o = overridden->First(); o; o = overridden->Next()) {
            FE_ASSERT(o->scope && o->scope->IsClassObject());
            OverrideVftables(f, static_cast<VirtualFuncName*>(o)->slot & kSlotMask,
                             o->scope->TheClass());
        }
        return;
    }
    FE_ASSERT(primaryVftable != NULL);
    uint32_t slot = primaryVftable->number + 1;
    primaryVftable->number = slot;
    vf->slot = (vf->slot & ~kSlotMask) | slot;
    vf->Offset(static_cast<int32_t>(slot));
    primaryVftable->named = 1;
    primaryVftable->Add(f, static_cast<int32_t>(slot));
}

Vftable* NewDerivedVftable(ClassType* c, VftableList& list, Vftable* baseTable, BaseClassSet& vbases)
{
    FE_ASSERT(baseTable != NULL);
    FE_ASSERT(baseTable->owner != NULL);
    ClassType* b = baseTable->owner;
    ClassType* v = baseTable->virtualBase;
    bool ownVirtual = false;
    if (!v && vbases.Find(b)) {
        v = b;
        ownVirtual = true;
    }
    if (v) {
        // A table that takes T as a further parent stands for it; the
        // remaining tables are still examined.
        bool merged = false;
        for (VftableList::Node* n = list.first; n;) {
            Vftable* u = n->table;
            VftableList::Node* next = n->next;
            if (u->virtualBase != v || !samePath(u, baseTable)) {
                n = next;
                continue;
            }
            bool decided = false;
            for (VftableList::Node* p = u->derived.first; p; p = p->next) {
                ClassType* owner = p->table->owner;
                if (!related(owner, b))
                    continue;
                decided = true;
                if (isBaseOf(owner, b)) {
                    list.Remove(u);
                    next = list.first ? list.first->next : nullptr;
                    break;
                }
                return nullptr;
            }
            if (!decided) {
                u->AddDerivedTable(baseTable);
                u->named |= baseTable->named;
                merged = true;
            }
            n = next;
        }
        if (merged)
            return nullptr;
    }
    Vftable* copy = new Vftable(*baseTable);
    copy->AddDerivedTable(baseTable);
    copy->owner = c;
    if (ownVirtual)
        copy->virtualBase = b;
    else if (v)
        copy->named = baseTable->named;
    if (v) {
        BaseClass* rec = vbases.Find(b);
        MemberName* vbp = rec && rec->ptrName ? rec->ptrName : nullptr;
        if (vbp)
            copy->vfp = InsertPointer(baseTable->vfp.get(), memberIdentifier(c, vbp));
    } else {
        MemberName* sub = nullptr;
        for (BaseClass* r = c->bases; r; r = r->next)
            if (r->base == b && !r->IsVirtual())
                sub = r->varName;
        if (sub)
            copy->vfp = InsertIdentifier(baseTable->vfp.get(), memberIdentifier(c, sub));
    }
    list.Add(copy);
    return copy;
}

void ClassType::MergeFirstVftables(ClassType* base)
{
    FE_ASSERT(base->IsMapped());
    if (!base->vftables)
        return;
    VftableList& mine = tablesOf(this);
    for (VftableList::Node* n = base->vftables->first; n; n = n->next) {
        Vftable* t = n->table;
        Vftable* made = NewDerivedVftable(this, mine, t, vBases);
        FE_ASSERT(made != NULL);
        if (pathHolds(t, base)) {
            pushPath(made, this);
            FE_ASSERT(primaryVftable == NULL);
            setPrimary(this, made);
        }
    }
}

void ClassType::MergeOtherVftables(ClassType* base)
{
    FE_ASSERT(base->IsMapped());
    if (!base->vftables)
        return;
    VftableList& mine = tablesOf(this);
    for (VftableList::Node* n = base->vftables->first; n; n = n->next)
        NewDerivedVftable(this, mine, n->table, vBases);
}

void ClassType::MergeConsTables(Vftable* table, uint32_t index)
{
    ConsVftable* t = new ConsVftable(*table);
    t->owner = this;
    t->word1 = index;
    t->named = table->named;
    t->model = table;
    t->AddDerivedTable(table);
    if (!consTables)
        consTables = new VftableTable;
    consTables->Add(t);
    ++qtyVirtualVftables;
}

void ClassType::MergeConsTables(BaseClass* b)
{
    FE_ASSERT(b != NULL);
    uint32_t first = qtyVirtualVftables;
    b->flags = (b->flags & 0xF) | (first << 4);
    ClassType* bc = b->base;
    if (bc->consTables)
        for (VftableList::Node* n = bc->consTables->list.first; n; n = n->next) {
            MergeConsTables(n->table, first + n->table->word1);
            consTables->list.first->table->model = n->table->model;
        }
    if (bc->vftables)
        for (VftableList::Node* n = bc->vftables->first; n; n = n->next)
            if (n->table->virtualBase)
                MergeConsTables(n->table, first + n->table->word1);
    if (b->IsVirtual()) {
        BaseClass* fromVbases = vBases.Find(bc);
        FE_ASSERT(fromVbases != NULL);
        fromVbases->flags = (fromVbases->flags & 0xF) | (first << 4);
        for (BaseClass* v = bc->vBases.head; v; v = v->next) {
            BaseClass* mine = vBases.Find(v->base);
            FE_ASSERT(mine != NULL);
            mine->flags = (mine->flags & 0xF) | (((v->flags >> 4) + first) << 4);
        }
    }
}

void ClassType::NumberConsTables()
{
    FE_ASSERT(qtyVirtualVftables == 0);
    if (vftables)
        for (VftableList::Node* n = vftables->first; n; n = n->next)
            if (n->table->virtualBase)
                n->table->word1 = qtyVirtualVftables++;
    for (BaseClass* b = bases; b; b = b->next)
        MergeConsTables(b);
    if (qtyVirtualVftables > maxVirtualVftables)
        maxVirtualVftables = qtyVirtualVftables;
}

namespace {

bool unambiguousBase(ClassType* owner, ClassType* of)
{
    return owner != of && isBaseOf(owner, of) && !of->ambigBases.Find(owner);
}

// The classes along the table's first parents that tell its path apart.
void pathPart(BuildString& s, Vftable* table, ClassType* start)
{
    ClassType* current = start;
    ClassType* highestUnambig = nullptr;
    Vftable* t = table;
    int depth = 0;
    while (t->derived.first) {
        FE_ASSERT(++depth < 100000);
        Vftable* nextTable = t->derived.first->table;
        FE_ASSERT(nextTable->owner != NULL);
        ClassType* owner = nextTable->owner;
        if (unambiguousBase(owner, current)) {
            highestUnambig = owner;
        } else if (owner != current && isBaseOf(owner, current)) {
            FE_ASSERT(highestUnambig != NULL);
            s.Cat(highestUnambig->Mangle());
            current = highestUnambig;
            highestUnambig = unambiguousBase(owner, current) ? owner : nullptr;
        }
        t = nextTable;
    }
    if (t != table)
        s.Cat(t->owner->Mangle());
}

void blockQualifier(BuildString& s, ClassType* cls)
{
    PgmObject* scope = cls->enclosingNonClassScope;
    if (scope && scope->IsBlockObject())
        AddBlockQualifier(s, cls);
}

void nameVftable(ClassType* cls, Vftable* t, const char* text)
{
    MemberName* m = new MemberName(nameTable.Find(text, -1, 1), cls->enclosingNonClassScope);
    Type* entry = ClassType::VftEntry();
    m->type = CreateArrayType(entry ? entry : CreatePtrType(globStruct.voidType), -1);
    m->kind |= SK_Generated;
    m->storage = 'G';
    AddVar(m, cls->enclosingNonClassScope);
    t->name = m;
}

} // namespace

MemberName* NewVftableTableName(ClassType* cls, PgmObject* scope)
{
    BuildString s;
    // Like the hidden base members, the name marks a class of a block with
    // "__L_" rather than the tables' block qualifier.
    s.Cat("__vtt");
    if (cls->enclosingNonClassScope && cls->enclosingNonClassScope->IsBlockObject())
        s.Cat("__L_");
    s.Cat(cls->Mangle());
    MemberName* m = new MemberName(nameTable.Find(s.Text(), -1, 1), scope);
    Type* entry = ClassType::VftEntry();
    m->type = CreateArrayType(CreatePtrType(entry ? entry : globStruct.voidType), -1);
    m->kind |= SK_Generated;
    m->storage = 'G';
    AddVar(m, scope);
    if (!cls->consTables)
        cls->consTables = new VftableTable;
    cls->consTables->name = m;
    return m;
}

void ClassType::MakeVftableNames()
{
    if (vftables)
        for (VftableList::Node* n = vftables->first; n; n = n->next) {
            Vftable* t = n->table;
            if (!t->named)
                continue;
            BuildString s;
            s.Cat("__vft");
            blockQualifier(s, this);
            s.Cat(t->owner->Mangle());
            pathPart(s, t, t->owner);
            nameVftable(this, t, s.Text());
        }
    if (consTables)
        for (VftableList::Node* n = consTables->list.first; n; n = n->next) {
            Vftable* table = n->table;
            if (!table->named)
                continue;
            FE_ASSERT(table != NULL);
            FE_ASSERT(table->model != NULL);
            FE_ASSERT(table->model->owner != NULL);
            BuildString s;
            s.Cat("__vft");
            blockQualifier(s, this);
            ClassType* modelOwner = table->model->owner;
            s.Cat(modelOwner->Mangle());
            pathPart(s, table, modelOwner);
            s.Cat("_");
            s.Cat(Mangle());
            ClassType* previous = this;
            int depth = 0;
            for (Vftable* p = table->derived.first ? table->derived.first->table : nullptr;
                 p && p != table->model;
                 p = p->derived.first ? p->derived.first->table : nullptr) {
                FE_ASSERT(++depth < 100000);
                if (p->owner && unambiguousBase(p->owner, previous)) {
                    s.Cat(p->owner->Mangle());
                    previous = p->owner;
                }
            }
            nameVftable(this, table, s.Text());
        }
}
