// Class layout: the size and alignment of a class the front end defines,
// the offsets of its members, bit-fields, base subobjects, virtual bases and
// hidden pointers, its copy regions, and its virtual-function tables.
// Classes imported from the debuggee arrive laid out from their debug
// records and are never laid out again.
#include "classmapper.hpp"
#include "../cxxsymb.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"
#include "../base/msgtext.hpp"
#include "../base/sysserv.hpp"
#include "../sym/vftable.hpp"

namespace {

// Lays out a class in one pass over its parts. ClassType::DoMap places its own virtual-function
// pointer if it needs one, the primary base, the other non-virtual bases, virtual-base pointers,
// the self pointer, declared members and finally the virtual bases. ClassMapper holds the running
// size and alignment and gathers copy regions, while VbaseMapper remembers which virtual-base
// pointers the placed bases already bring. Offsets go into both the symbol and its link in the
// class's list. Inherited members and copy regions are settled last, because they depend on the
// finished offsets and size.
constexpr uint8_t kUnionKey = 74;

// Such a variable takes no room in the object; placeMembers uses this to pass over it.
bool isStatic(const VarName* v)
{
    return v->storage == 'G' || v->storageToken == ST_Static ||
           (v->kind & SK_TemplateCandidate);
}

ClassType* classOf(Type* t)
{
    return t && t->IsClassType() ? static_cast<ClassType*>(t) : nullptr;
}

// The declaration link of a variable in the class's own list.
MemberVarChain* linkOf(ClassType* cls, VarName* v)
{
    // The kind of link is tested before the cast, and the declScope test leaves out links that
    // belong to another class.
    for (ScopeChain* l = cls->varScope; l; l = l->globalNext)
        if (l->IsVar() && static_cast<VarChain*>(l)->var == v && l->declScope == cls &&
            l->IsMember())
            return static_cast<MemberVarChain*>(l);
    return nullptr;
}

// Gives a member its offset and, when it is entered in the class, its link.
void place(ClassType* cls, VarName* v, int32_t offset)
{
    v->Offset(offset);
    if (MemberVarChain* l = linkOf(cls, v))
        l->offset = offset;
}

// The hidden members of the class's bases and virtual bases that are made
// here when the base records do not have them yet. A virtual-base record
// and the direct record of the same class share one pair of members, which
// the class's scope owns.
void completeBaseNames(ClassType* cls)
{
    // Names already present are kept; only gaps are filled, so that placing the bases finds a
    // varName on each record.
    for (BaseClass* b = cls->bases; b; b = b->next)
        if (!b->varName)
            b->varName = b->IsVirtual() ? NewVbaseName(b->base, cls) : NewBaseName(b->base, cls);
    for (BaseClass* v = cls->vBases.head; v; v = v->next) {
        BaseClass* direct = nullptr;
        for (BaseClass* b = cls->bases; b; b = b->next)
            if (b->base == v->base && b->IsVirtual())
                direct = b;
        // Names the record owns are deleted before the shared ones replace them. Clearing
        // ownsNames records that the new pair belongs to someone else.
        if (v->ownsNames) {
            delete v->varName;
            delete v->ptrName;
            v->ownsNames = 0;
        }
        v->varName = direct ? direct->varName : NewVbaseName(v->base, cls);
        if (direct && !direct->ptrName)
            direct->ptrName = NewVbpName(v->base, cls);
        v->ptrName = direct ? direct->ptrName : NewVbpName(v->base, cls);
    }
}

BaseClass* directRecord(ClassType* cls, ClassType* base)
{
    for (BaseClass* b = cls->bases; b; b = b->next)
        if (b->base == base)
            return b;
    return nullptr;
}

// The offset of a member declared in `target` relative to `cls`: virtual
// bases first (the offset inside the virtual base is kept), then the
// non-virtual bases, adding their subobject offsets.
bool inheritedOffset(ClassType* cls, ClassType* target, int32_t& offset, bool withVirtual,
                     int depth);

// Depth-first search in declaration order, in which the first path found wins. On entry, offset is
// the member's place in target; each level adds its base's offset on the way back. A member at 4
// in a base at 8 of a base at 16 gives 4, 12, then 28. Virtual bases are skipped.
bool searchNonVirtual(ClassType* cls, ClassType* target, int32_t& offset, int depth)
{
    FE_ASSERT(depth < 200);
    for (BaseClass* b = cls->bases; b; b = b->next) {
        if (b->IsVirtual() || !b->varName)
            continue;
        // Each branch works on a copy, so a failed search leaves the caller's offset as it was.
        int32_t inner = offset;
        if (b->base == target || searchNonVirtual(b->base, target, inner, depth + 1)) {
            offset = inner + b->varName->Offset();
            return true;
        }
    }
    return false;
}

bool inheritedOffset(ClassType* cls, ClassType* target, int32_t& offset, bool withVirtual,
                     int depth)
{
    if (withVirtual)
        for (BaseClass* v = cls->vBases.head; v; v = v->next)
            if (v->base == target || searchNonVirtual(v->base, target, offset, depth + 1))
                return true;
    return searchNonVirtual(cls, target, offset, depth);
}

// Regions are switched off while the base is placed, which also ends an open one, so a base
// subobject is not part of a copy region. The base needs its offset before SetPtrs runs, since
// SetPtrs adds it to the offsets of the base's own virtual-base pointers.
void placeBase(ClassType* cls, ClassMapper& mapper, BaseClass* b, VbaseMapper& vbases)
{
    FE_ASSERT(b->varName != nullptr);
    bool saved = mapper.regionsEnabled;
    mapper.regionsEnabled = false;
    place(cls, b->varName, mapper.AppendBase(b->base, false));
    mapper.regionsEnabled = saved;
    vbases.SetPtrs(b);
}

// Hidden pointers stay out of the copy regions too, so a plain byte copy of a region does not
// overwrite them. Unlike place alone, this takes new room in the class.
int32_t placeHidden(ClassType* cls, ClassMapper& mapper, VarName* v)
{
    bool saved = mapper.regionsEnabled;
    mapper.regionsEnabled = false;
    int32_t offset = mapper.AppendMember(v);
    mapper.regionsEnabled = saved;
    place(cls, v, offset);
    return offset;
}

// Whether the scope is the anonymous union or one nested in it, whose
// members are hoisted through it.
bool inAnonUnion(PgmObject* scope, ClassType* anon)
{
    // Climbs outward through the containers and gives up at the first class that is not an
    // anonymous union.
    for (int depth = 0; anon && scope && scope->IsClassObject(); ++depth) {
        FE_ASSERT(depth < 200);
        ClassType* c = scope->TheClass();
        if (c == anon)
            return true;
        if (!(c->classFlags & CF_AnonUnion))
            return false;
        scope = c->container;
    }
    return false;
}

// Unlinks an unnamed bit-field from the class, which it only takes room in.
void dropMember(ClassType* cls, ScopeChain** at, ScopeChain* prev)
{
    VarChain* link = static_cast<VarChain*>(*at);
    *at = link->globalNext;
    // The tail pointer must move back to the preceding link, which is null when the dropped one
    // was first.
    if (cls->lastVarScope == link)
        cls->lastVarScope = prev;
    RemoveVar(link, 1);
    delete link;
}

// Places one data member; answers false when it left the member list.
bool placeData(ClassType* cls, ClassMapper& mapper, VarChain* link, VarName*& prevAnonUnion)
{
    VarName* v = link->var;
    if (v->kind & SK_Bitfield) {
        BitPos pos = {0, 0};
        // A negative width counts as zero.
        int16_t width = static_cast<int16_t>(v->bitWidth < 0 ? 0 : v->bitWidth);
        if (cls->key == kUnionKey)
            mapper.OverlayBits(pos, width);
        else
            mapper.AppendBits(pos, width);
        v->Offset(pos.byte);
        link->MemberOffset(pos.byte);
        v->bitOffset = pos.bit;
        // A generated bit-field has used its room by now, and the false answer makes placeMembers
        // unlink it.
        return !(v->kind & SK_Generated);
    }
    int32_t at = cls->key == kUnionKey ? mapper.OverlayMember(v) : mapper.AppendMember(v);
    v->Offset(at);
    link->MemberOffset(at);
    ClassType* c = classOf(v->type);
    // Remembers the anonymous union just placed, because its hoisted members follow it in the list
    // and need its offset. The next ordinary data member resets it.
    prevAnonUnion = c && (c->classFlags & CF_AnonUnion) ? v : nullptr;
    return true;
}

void placeMembers(ClassType* cls, ClassMapper& mapper)
{
    VarName* prevAnonUnion = nullptr;
    ScopeChain* prev = nullptr;
    // Walks by the address of each link, so an entry can be removed in place. After a removal, *at
    // is already the next link and at must not advance.
    for (ScopeChain** at = &cls->varScope; *at;) {
        ScopeChain* l = *at;
        VarChain* link = static_cast<VarChain*>(l);
        VarName* v = l->IsVar() ? link->var : nullptr;
        bool keep = true;
        // Hidden members were placed earlier by DoMap; placing them again here would give them a
        // second slot.
        if (v && v->type && link->usage == V_LOCAL && !IsHiddenMember(cls, v)) {
            if (v->scope != cls) {
                // A member of an anonymous union hoisted into the class:
                // the symbol too holds its offset in the class, from which
                // the classes derived from this one find it.
                if (prevAnonUnion && inAnonUnion(v->scope, classOf(prevAnonUnion->type))) {
                    // A member at 4 inside a union at 8 ends up at 12. The sum replaces the
                    // symbol's own offset, so this step must run just once for each member.
                    int32_t at = prevAnonUnion->Offset() + v->Offset();
                    link->MemberOffset(at);
                    v->Offset(at);
                }
            } else {
                if (!v->type->IsMapped())
                    v->type->DoMap();
                // Every overload goes to NewFn. DoMap has merged the bases' function tables before
                // this point.
                if (v->type->IsFunc()) {
                    for (VarName* f = v->FirstVariant(); f; f = f->NextVariant())
                        if (f->IsFuncName())
                            cls->NewFn(static_cast<FuncName*>(f));
                } else if (!isStatic(v) && !(v->type->kind & T_Enumerator)) {
                    keep = placeData(cls, mapper, link, prevAnonUnion);
                }
            }
        }
        if (keep) {
            prev = l;
            at = &l->globalNext;
        } else {
            dropMember(cls, at, prev);
        }
    }
}

// Members that the class's list holds but another class declared.
void offsetsOfOtherMembers(ClassType* cls)
{
    // Only the link is changed here: the symbol belongs to the declaring class, and its offset
    // stays relative to that class.
    for (ScopeChain* l = cls->varScope; l; l = l->globalNext) {
        if (!l->IsVar() || !l->IsMember())
            continue;
        VarName* other = static_cast<VarChain*>(l)->var;
        if (!other || other->scope == cls || !other->scope || !other->scope->IsClassObject())
            continue;
        if (other->type && other->type->IsFunc())
            continue;
        ClassType* owner = other->scope->TheClass();
        int32_t offset = other->Offset();
        if (inheritedOffset(cls, owner, offset, true, 0)) {
            l->MemberOffset(offset);
            continue;
        }
        // A member of an anonymous union: follow the unions outward.
        FE_ASSERT(owner->classFlags & CF_AnonUnion);
        // The union is not a base, so the search needs the class around it. The member's symbol
        // already includes the union's offset in that class, as placeMembers stored it, and only
        // the base offsets remain to be added.
        ClassType* outer = owner;
        int depth = 0;
        while (outer->container && outer->container->IsClassObject() &&
               (outer->classFlags & CF_AnonUnion) && outer->container != cls) {
            FE_ASSERT(++depth < 200);
            outer = outer->container->TheClass();
        }
        // The union sits directly in this class, so placeMembers has already set the offset.
        if (outer == cls || outer->container == cls)
            continue;
        int32_t at = other->Offset();
        bool enclosureIsBaseClass = inheritedOffset(cls, outer, at, true, 0);
        FE_ASSERT(enclosureIsBaseClass);
        l->MemberOffset(at);
    }
}

void takeRegions(ClassType* cls, ClassMapper& mapper)
{
    // One region that covers the whole object needs no region members: the flag says it all and
    // copyRegions stays as it is. Otherwise the regions become members of the class.
    bool spans = mapper.CopyRegionSpansClass();
    if (spans) {
        cls->flagBytes[0] |= CL_OneCopyRegion;
        return;
    }
    cls->flagBytes[0] &= ~CL_OneCopyRegion;
    // The last region is still pending after the layout and would be missing from the list if it
    // were not entered first.
    if (mapper.regionPending)
        mapper.NewCopyRegion();
    cls->copyRegions = mapper.TakeRegions();
    for (ScopeChain* r = cls->copyRegions; r; r = r->globalNext) {
        VarName* m = static_cast<VarChain*>(r)->var;
        VarChain* chain = AddVar(m, cls);
        FE_ASSERT(chain != NULL);
        chain->MemberOffset(m->Offset());
    }
}

} // namespace

// Compares by identity, so the names must be in the base records before members are placed. A name
// shared by a virtual-base record and a direct record matches either way.
bool IsHiddenMember(ClassType* cls, VarName* v)
{
    if (v == cls->vfptr || v == cls->selfptr)
        return true;
    for (BaseClass* b = cls->bases; b; b = b->next)
        if (v == b->varName || v == b->ptrName)
            return true;
    for (BaseClass* b = cls->vBases.head; b; b = b->next)
        if (v == b->varName || v == b->ptrName)
            return true;
    return false;
}

// The pointer type is mapped here so that its size is known when the member is placed. Entering
// the name in the class and giving it an offset are left to the caller.
MemberName* NewVfpName(ClassType* cls)
{
    MemberName* m = new MemberName(OpName(162, nullptr), cls);
    Type* entry = ClassType::VftEntry();
    PtrType* p = CreatePtrType(entry ? entry : globStruct.voidType);
    if (!p->IsMapped())
        p->DoMap();
    m->type = p;
    m->kind |= SK_Generated;
    m->storage = '\\';
    m->access = AC_Public;
    return m;
}

// Must not be called on a mapped class. A class that is undefined or whose body is still being
// read returns unmarked, so a later call can lay it out.
void ClassType::DoMap()
{
    FE_ASSERT(!IsMapped());
    if (!(classFlags & CF_Defined) || (classFlags & CF_BodyBeingRead))
        return;
    // Marked before the work starts, so code that checks IsMapped during the layout does not enter
    // it again for this class.
    kind |= T_Mapped;
    // The no-layout mark counts only while the front end's state flag is set,
    // which no expression sets.
    if (globStruct.temporariesFlag &&
        ((classFlags & CF_TemplateMember) || (flagBytes[0] & CL_InheritedNoLayout)))
        return;
    completeBaseNames(this);
    VbaseMapper vbases;
    ClassMapper mapper(this);
    bool polymorphic = classFlags & CF_HasVfptr;

    BaseSelector selector(this);
    // Only non-virtual bases can be primary. The comparison reads as "b is a better choice than
    // the current one", and a tie keeps the earlier base.
    for (BaseClass* b = bases; b; b = b->next)
        if (!b->IsVirtual()) {
            if (!b->base->IsMapped())
                b->base->DoMap();
            if (selector < b)
                selector.Take(b);
        }
    firstMappedBase = selector.choice;
    BaseClass* primary = firstMappedBase;
    bool primaryPolymorphic = primary && (primary->base->classFlags & CF_HasVfptr);

    // The class needs a pointer of its own only when the primary base brings none. It is placed
    // ahead of all bases.
    if (polymorphic && !primaryPolymorphic) {
        MemberName* vfp = NewVfpName(this);
        vfptr = vfp;
        classFlags |= CF_OwnVfptr;
        AddVar(vfp, this);
        placeHidden(this, mapper, vfp);
        MakeOwnVftable();
    }
    if (primary) {
        placeBase(this, mapper, primary, vbases);
        if (primary->base->classFlags & CF_HasVfptr) {
            MergeFirstVftables(primary->base);
            FE_ASSERT(vfptr == NULL);
            FE_ASSERT(firstMappedBase->varName->Offset() == 0);
            FE_ASSERT(primary->base->vfptr != NULL && primary->base->vfptr->Offset() == 0);
            // The class gets its own name for the primary base's pointer, at the same offset. It
            // is placed, not appended, so the object does not grow.
            MemberName* vfp = NewVfpName(this);
            vfptr = vfp;
            AddVar(vfp, this);
            place(this, vfp, firstMappedBase->varName->Offset() + primary->base->vfptr->Offset());
            FE_ASSERT(primaryVftable != NULL);
            Vftable* basePrimary = primary->base->primaryVftable;
            if (basePrimary)
                primaryVftable->number = basePrimary->number;
        }
    }
    for (BaseClass* b = bases; b; b = b->next) {
        if (b == primary)
            continue;
        // Virtual bases add only their tables here; their storage comes after the members, at the
        // end of the object.
        if (b->IsVirtual()) {
            if (b->base->classFlags & CF_HasVfptr)
                MergeOtherVftables(b->base);
            continue;
        }
        placeBase(this, mapper, b, vbases);
        if (b->base->classFlags & CF_HasVfptr)
            MergeOtherVftables(b->base);
    }
    for (BaseClass* v = vBases.head; v; v = v->next) {
        // A placed base that already has a pointer to this virtual base lends it, so no room is
        // taken. The provided offset is already relative to this class. The flag is 0x8 for a
        // borrowed pointer and 0x4 for a new one.
        if (vbases.PtrMapped(v)) {
            BaseClass* provided = vbases.Find(v);
            FE_ASSERT(NULL != provided);
            FE_ASSERT(v->ptrName != NULL);
            place(this, v->ptrName, provided->ptrName->Offset());
            v->flags |= 0x8;
        } else {
            if (!v->base->IsMapped())
                v->base->DoMap();
            FE_ASSERT(v->ptrName != NULL);
            placeHidden(this, mapper, v->ptrName);
            v->flags |= 0x4;
        }
        // The direct record of the same base must agree with the virtual-base record, so it takes
        // over the pointer name and both flag bits.
        if (BaseClass* d = directRecord(this, v->base)) {
            d->ptrName = v->ptrName;
            d->flags = (d->flags & ~0xCu) | (v->flags & 0xC);
        }
    }
    if (!vBases.Empty()) {
        if (!selfptr)
            selfptr = NewVbpName(this, this);
        ClassType* pb = primary ? primary->base : nullptr;
        // The primary base's self pointer is shared only if both classes are polymorphic or
        // neither is; otherwise the class makes room for its own.
        bool share = pb && pb->selfptr && (pb->classFlags & CF_OwnVbptr || !pb->vBases.Empty()) &&
                     ((pb->classFlags & CF_HasVfptr) != 0) == polymorphic;
        if (share) {
            FE_ASSERT(firstMappedBase->varName != NULL);
            place(this, selfptr, firstMappedBase->varName->Offset() + pb->selfptr->Offset());
            flagBytes[1] |= CP_SharedVbptr;
        } else {
            placeHidden(this, mapper, selfptr);
            classFlags |= CF_OwnVbptr;
        }
    }
    placeMembers(this, mapper);
    mapper.EndOfClass();
    // The size without virtual bases is what AppendBase uses when this class becomes a base. With
    // 12 bytes of its own and a virtual base of 8, both aligned to 4, baseSize is 12 and size
    // becomes 20.
    baseSize = mapper.cur.size;
    baseAlign = mapper.cur.align;

    // Virtual bases are kept out of the copy regions.
    mapper.regionsEnabled = false;
    for (BaseClass* v = vBases.head; v; v = v->next) {
        FE_ASSERT(!vbases.VarMapped(v));
        FE_ASSERT(v->varName != NULL);
        place(this, v->varName, mapper.AppendBase(v->base, true));
        if (BaseClass* d = directRecord(this, v->base))
            d->varName = v->varName;
    }
    mapper.regionsEnabled = true;
    // Runs a second time so that the full size, virtual bases included, is padded too.
    mapper.EndOfClass();
    size = mapper.cur.size;
    alignment = static_cast<int32_t>(mapper.cur.align);

    // Needs the offsets of all bases, virtual ones included, so it cannot run earlier.
    offsetsOfOtherMembers(this);
    takeRegions(this, mapper);
    if (classFlags & CF_NeedsConsTables)
        NumberConsTables();
    MakeVftableNames();
}
