// Class types: a class is a type and the scope of its members. Imported
// classes live for one expression; DestroyMembers empties them at its end.
#include "../cxxtype.hpp"
#include "vftable.hpp"
#include "../cxxsymb.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"
#include "../gen/ilinfo.hpp"

ClassType::ClassType(uint8_t k, NameTableEntry* n, PgmObject* enclosing)
{
    kind = T_ClassType;
    key = k;
    name = n;
    ctorName = n;
    container = enclosing;
    useCount = kFixedUses;
    classFlags = CF_Constructed;
    flagBytes[0] = 0x10;
    if (enclosing && enclosing->IsBlockObject()) {
        classFlags |= CF_LocalToBlock;
    } else if (enclosing && enclosing->IsClassObject()) {
        ClassType* outer = enclosing->TheClass();
        classFlags |= outer->classFlags & (CF_LocalToBlock | CF_TemplateMember);
        flagBytes[0] |= outer->flagBytes[0] & 0x40;
    }
    PgmObject* s = enclosing;
    while (s && s->IsClassObject())
        s = s->container;
    enclosingNonClassScope = s;
}

ClassType::~ClassType()
{
    releaseContents(!membersReleased);
}

void ClassType::releaseContents(bool members)
{
    if (members)
        DestroyMembers();
    ReleaseVftables(true);
    while (memPtrTypes)
        delete memPtrTypes;
    while (AccessAdjustment* a = accessAdjustments) {
        accessAdjustments = a->next;
        delete a;
    }
}

void ClassType::EndWithTypeName()
{
    // The class's own links hold it too; they go first.
    DestroyMembers();
    if (useCount <= kFixedUses) {
        membersReleased = true;
        delete this;
        return;
    }
    releaseContents();
    ReleaseDerivedTypes();
    typeName = nullptr;
    name = ctorName = objectName = nullptr;
    useCount -= kFixedUses;
}

const char* ClassType::NameText() const
{
    return name ? name->text : "";
}

int ClassType::Levels() const
{
    int n = 1;
    for (PgmObject* s = container; s && s->IsClassObject(); s = s->container)
        ++n;
    return n;
}

BaseClass* ClassType::LastBase() const
{
    BaseClass* b = bases;
    while (b && b->next)
        b = b->next;
    return b;
}

// Whether the class holds none of the records DestroyMembers gives back:
// a class emptied once (at its type name's end, then at its own) is
// emptied again without walking them.
bool ClassType::holdsNoMembers() const
{
    for (void* slot : accessRecords)
        if (slot)
            return false;
    return !varScope && !typeScope && !copyRegions && !primaryVftable &&
           !(vftables && vftables->first) && !bases && !vBases.head && !ambigBases.head && !friends &&
           !inheritedFriends && !orderedMembers;
}

void ClassType::DestroyMembers()
{
    if (holdsNoMembers()) {
        lastVarScope = lastTypeScope = nullptr;
        ctorEntry = dtorEntry = nullptr;
        selfptr = nullptr;
        vfptr = nullptr;
        firstMappedBase = nullptr;
        RemoveUsedInClass(this);
        classFlags &= ~CF_Defined;
        defined = 0;
        return;
    }
    ReleaseScopeLists(this, varScope, lastVarScope, typeScope, lastTypeScope);
    // The copy-region list shares its members with the variable list.
    while (ScopeChain* r = copyRegions) {
        copyRegions = r->globalNext;
        delete r;
    }
    ctorEntry = dtorEntry = nullptr;
    selfptr = nullptr;
    vfptr = nullptr;
    ReleaseVftables(false);
    while (bases) {
        BaseClass* b = bases;
        bases = b->next;
        delete b;
    }
    vBases.Clear();
    ambigBases.Clear();
    firstMappedBase = nullptr;
    ReleaseAccessRecords(this);
    FriendSpec** lists[] = {&friends, &inheritedFriends};
    for (FriendSpec** list : lists)
        while (*list) {
            FriendSpec* f = *list;
            *list = f->next;
            delete f;
        }
    while (MemberType* m = orderedMembers) {
        orderedMembers = m->next;
        delete m;
    }
    RemoveUsedInClass(this);
    classFlags &= ~CF_Defined;
    defined = 0;
}

void ClassType::AssertAssignOp(uint8_t own)
{
    classFlags |= CF_AssignOp;
    if (own) {
        classFlags |= CF_ImplicitAssignOp;
        return;
    }
    for (BaseClass* v = vBases.head; v; v = v->next)
        v->flags |= 0x2;
    for (BaseClass* b = bases; b; b = b->next)
        if (b->IsVirtual())
            b->flags |= 0x2;
}

void ClassType::ReleaseVftables(bool all)
{
    if (primaryVftable)
        primaryVftable->Release();
    primaryVftable = nullptr;
    if (vftables && vftables->first)
        vftables->Clear();
    if (all) {
        delete vftables;
        vftables = nullptr;
        delete consTables;
        consTables = nullptr;
    }
}

namespace {

void pushFriend(ClassType* to, const FriendSpec* record, ClassType* grantor)
{
    FriendSpec* copy = new FriendSpec(*record);
    copy->grantor = grantor;
    copy->next = to->inheritedFriends;
    to->inheritedFriends = copy;
}

void befriend(ClassType* c, FriendSpec* record)
{
    record->next = c->friends;
    c->friends = record;
    c->BefriendBases(c, record, true);
}

} // namespace

void ClassType::Befriend(Type* cls, TypeName* tn)
{
    FriendSpec* f = new FriendSpec;
    f->cls = cls;
    f->className = tn;
    befriend(this, f);
}

void ClassType::Befriend(VarName* function)
{
    FriendSpec* f = new FriendSpec;
    f->function = function;
    befriend(this, f);
}

void ClassType::BefriendBases(ClassType* grantor, const FriendSpec* record, bool withVirtual)
{
    for (BaseClass* b = bases; b; b = b->next) {
        if (b->IsVirtual())
            continue;
        pushFriend(b->base, record, grantor);
        b->base->BefriendBases(grantor, record, false);
    }
    if (!withVirtual)
        return;
    // Access to a virtual base is always granted.
    for (BaseClass* v = vBases.head; v; v = v->next) {
        pushFriend(v->base, record, grantor);
        v->base->BefriendBases(grantor, record, false);
    }
}

void ClassType::ListPureVirtualFuncs()
{
    for (ScopeChain* l = varScope; l; l = l->globalNext) {
        VarName* v = static_cast<VarChain*>(l)->var;
        if (!v || !v->type || !v->type->IsFunc())
            continue;
        for (VarName* f = v->FirstVariant(); f; f = f->NextVariant())
            if ((f->kind & SK_Virtual) && (f->kind & SK_Pure) &&
                !(f->kind & (SK_InError | SK_Generated)))
                error(M_PureVirtualFunction, f->declFile, f->declLine, f->Print(1, nullptr), nullptr, nullptr);
    }
}
