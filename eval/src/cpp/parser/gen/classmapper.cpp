// Placement of the members, bit-fields and bases of one class, and the
// copy regions: runs of adjacent members that may be copied as plain bytes.
#include "classmapper.hpp"
#include "../cxxsymb.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"
#include "../parse/parser.hpp"

#include <cstdio>
#include <cstring>

namespace {

// Keeps the running size and alignment of one class while ClassType::DoMap adds its parts in
// order. Members and bases go through appendTracked, bit-fields form runs that the next ordinary
// member closes, and the overlay methods do the same work for unions at offset 0. Along the way,
// copyable neighbours are joined into copy regions, which stay pending until a gap or the end of
// the layout shows that they cannot grow. EndOfClass closes open runs and adds the tail padding.
// VbaseMapper and BaseSelector help with shared virtual-base pointers and the choice of primary
// base.
constexpr int kBitsPerByte = 8;
constexpr int kBitSize = 4;   // bytes of the widest bit-field
constexpr int kCopyNameSize = 20;
// Shared by all classes, so each region member gets a new number in its name.
long copyCounter = 0;

uint32_t smaller(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

SizeAlign layoutOf(Type* t)
{
    if (!t->IsMapped())
        t->DoMap();
    return {t->size, static_cast<uint32_t>(t->alignment)};
}

// A class is plainly copyable when it has no copy regions of its own and
// does not declare a copy assignment; any other type is.
bool plainlyCopyable(Type* t)
{
    // Qualifiers and array levels can alternate, as in a const array of const objects, so both are
    // stripped until neither is left.
    for (;;) {
        while (t && t->IsQualType())
            t = static_cast<QualType*>(t)->subtype;
        if (t && t->IsArray())
            t = static_cast<ArrayType*>(t)->subtype;
        else
            break;
    }
    if (!t || !t->IsClassType())
        return true;
    ClassType* c = static_cast<ClassType*>(t);
    // A null copyRegions also fits a class with one region spanning all of it, as the layout then
    // sets only a flag. The class must be mapped before this is asked.
    return c->copyRegions == nullptr && !(c->classFlags & CF_AssignOp);
}

bool baseCopyable(ClassType* b)
{
    return b->copyRegions == nullptr && !(b->classFlags & CF_AssignOp);
}

} // namespace

ClassMapper::ClassMapper(ClassType* c)
    : cls(c), cur{c->size, static_cast<uint32_t>(c->alignment)},
      maxAlign(c->packing ? static_cast<uint32_t>(c->packing) : 4), forcedAlign(c->explicitAlign)
{
}

// Deletes only regions that were not handed over; TakeRegions empties the list and passes
// ownership to its caller.
ClassMapper::~ClassMapper()
{
    while (regions) {
        ScopeChain* l = regions;
        regions = l->globalNext;
        delete l;
    }
}

ScopeChain* ClassMapper::TakeRegions()
{
    ScopeChain* r = regions;
    regions = nullptr;
    return r;
}

// Called after each append, so a packing above 4 holds only for the first part appended to the
// class.
void ClassMapper::lowerCap()
{
    if (maxAlign > 4)
        maxAlign = 4;
}

// Keeps myBits between 0 and 7: size 4 with 11 bits becomes size 5 with 3 bits.
void ClassMapper::normaliseBits()
{
    cur.size += myBits / kBitsPerByte;
    myBits = static_cast<int16_t>(myBits % kBitsPerByte);
}

void ClassMapper::openRegionIfAllowed(int32_t at)
{
    if (!doingCopyRegion && regionsEnabled)
        StartCopyRegion(at);
}

void ClassMapper::closeRegionIfDisabled()
{
    if (!regionsEnabled && doingCopyRegion)
        EndCopyRegion(cur.size);
}

void ClassMapper::endBits()
{
    PadBits(SATable[SA_BitsAtEnd].align, false);
    doingBits = false;
}

// Rounds a partly used byte up and then pads to the alignment: size 5 with 3 bits goes to 6, and
// with alignment 4 to 8. A zero alignment leaves the partial byte in use, so the next bit-field
// can go on in it. With keepAlignment the class's own alignment is not raised.
void ClassMapper::PadBits(uint32_t align, bool keepAlignment)
{
    normaliseBits();
    uint32_t a = smaller(align, maxAlign);
    if (a == 0)
        return;
    FE_ASSERT(myBits < kBitsPerByte);
    if (myBits) {
        ++cur.size;
        myBits = 0;
    }
    cur.size += static_cast<int32_t>(PaddingFor(cur.size, a));
    if (!keepAlignment && a > cur.align)
        cur.align = a;
}

int32_t ClassMapper::AppendMember(VarName* member)
{
    if (doingBits)
        endBits();
    closeRegionIfDisabled();
    SizeAlign m = layoutOf(member->type);
    m.align = smaller(m.align, maxAlign);
    return appendTracked(m, plainlyCopyable(member->type));
}

int32_t ClassMapper::appendTracked(const SizeAlign& m, bool copyable)
{
    // Both decisions are taken before the member is placed, but the region starts or ends at the
    // member's aligned offset. Padding ahead of a member that is not plainly copyable therefore
    // falls inside the closing region.
    bool open = copyable && !doingCopyRegion && regionsEnabled;
    bool close = !copyable && doingCopyRegion;
    int32_t offset = cur.AppendMember(m);
    if (open)
        StartCopyRegion(offset);
    if (close)
        EndCopyRegion(offset);
    lowerCap();
    return offset;
}

int32_t ClassMapper::OverlayMember(VarName* member)
{
    if (doingBits)
        endBits();
    closeRegionIfDisabled();
    SizeAlign m = layoutOf(member->type);
    m.align = smaller(m.align, maxAlign);
    cur.OverlayMember(m);
    // Members of a union share their bytes, so the region opens at 0 whatever the member's type.
    openRegionIfAllowed(0);
    return 0;
}

void ClassMapper::startBits(int16_t width)
{
    FE_ASSERT(doingBits == false);
    SizeAlign box = SATable[width == 0 ? SA_ZeroWidthBits : SA_BitContainer];
    if (width == 0 && cls->key != 74 && (cls->flagBytes[1] & CP_WideZeroBits))
        ++cur.size;
    box.align = smaller(box.align, maxAlign);
    // The container is appended to a copy to learn where it would start and how it aligns. Its
    // size is not taken; the bits themselves add to the size as they come.
    SizeAlign probe = cur;
    cur.size = probe.AppendMember(box);
    cur.align = probe.align;
    doingBits = bitsDone = true;
}

// Measures from the start of the current unit. With a unit of 4, size 6 and 3 bits used, a width
// of 13 reaches exactly 32 and fits, while 14 does not. A zero unit sets no limit.
bool ClassMapper::unitOverflows(int16_t width) const
{
    int32_t u = cls->bitUnit;
    if (u == 0)
        return false;
    return (cur.size % u) * kBitsPerByte + myBits + width > u * kBitsPerByte;
}

void ClassMapper::AppendBits(BitPos& pos, int16_t width)
{
    bool wasOpen = doingBits;
    if (!doingBits) {
        openRegionIfAllowed(cur.size);
        int32_t u = cls->bitUnit;
        if (u != 0 && cur.size % u > 0 && unitOverflows(width)) {
            // The extra bit forces PadBits past the current byte, so the field begins at a later
            // boundary even if the size was already aligned.
            ++myBits;
            PadBits(SATable[SA_ZeroWidthBits].align, true);
            doingBits = false;
        }
        startBits(width);
    } else {
        uint32_t a = SATable[SA_BitsInRun].align;
        if (width == 0) {
            a = SATable[SA_ZeroWidthBits].align;
            if (cls->flagBytes[1] & CP_WideZeroBits)
                ++myBits;
        }
        PadBits(a, false);
    }
    FE_ASSERT(width <= (kBitSize * kBitsPerByte));
    if (wasOpen && unitOverflows(width)) {
        if (myBits)
            ++myBits;
        PadBits(SATable[SA_ZeroWidthBits].align, true);
        doingBits = false;
        startBits(width);
    }
    // The position is read before the width is added. With size 4 and 3 bits used here, a 7-bit
    // field starts at byte 4, bit 3, and leaves size 5 with 2 bits used.
    pos.byte = cur.size;
    pos.bit = myBits;
    myBits = static_cast<int16_t>(myBits + width);
    normaliseBits();
    lowerCap();
}

void ClassMapper::OverlayBits(BitPos& pos, int16_t width)
{
    if (!doingBits) {
        openRegionIfAllowed(cur.size);
        startBits(width);
    }
    pos.byte = 0;
    pos.bit = 0;
    int32_t bytes = width / kBitsPerByte;
    int16_t bits = static_cast<int16_t>(width % kBitsPerByte);
    // The size grows only to the widest field: after a width of 10 (1 byte, 2 bits), a width of 13
    // keeps 1 byte and raises the bits to 5.
    if (bytes > cur.size) {
        cur.size = bytes;
        myBits = bits;
    } else if (bytes == cur.size && bits > myBits) {
        myBits = bits;
    }
}

int32_t ClassMapper::AppendBase(ClassType* base, bool isVirtual)
{
    FE_ASSERT(!doingBits);
    closeRegionIfDisabled();
    if (!base->IsMapped())
        base->DoMap();
    // Uses the size without the base's own virtual bases, since the most derived class places
    // those once itself. An empty non-virtual base takes no room, but an empty virtual one does.
    SizeAlign b = {base->baseSize, smaller(base->baseAlign, maxAlign)};
    if (!isVirtual && (base->flagBytes[0] & CL_Empty))
        b = {0, 0};
    return appendTracked(b, baseCopyable(base));
}

void ClassMapper::EndOfClass()
{
    if (doingBits)
        endBits();
    bool explicitAlign = cls->flagBytes[1] & CP_ExplicitAlign;
    // An explicit alignment replaces the computed one, even when it is lower.
    if (explicitAlign && forcedAlign != 0)
        cur.align = static_cast<uint32_t>(forcedAlign);
    // An empty class still gets the size of the table's entry, and the CL_Empty mark lets
    // AppendBase drop that room again when the class is a non-virtual base.
    if (cur.size == 0) {
        openRegionIfAllowed(0);
        cur.AppendMember(SATable[SA_EmptyClass]);
        if (!explicitAlign)
            cur.align = maxAlign = 1;
        lowerCap();
        cls->flagBytes[0] |= CL_Empty;
    } else if (bitsDone) {
        PadBits(SATable[SA_BitsAtEnd].align, false);
    }
    // Size 10 with alignment 4 becomes 12, and a region still open takes in this tail padding.
    cur.size += static_cast<int32_t>(PaddingFor(cur.size, cur.align));
    if (doingCopyRegion)
        EndCopyRegion(cur.size);
}

void ClassMapper::StartCopyRegion(int32_t offset)
{
    FE_ASSERT(!doingCopyRegion);
    if (!regionsEnabled)
        return;
    doingCopyRegion = true;
    // A region that begins where the pending one ended continues it: after 4 to 12, a start at 12
    // keeps 4 as the beginning, while a start at 16 first enters 4 to 12 as a finished region.
    if (regionPending && regionEnd == offset)
        return;
    if (regionPending)
        NewCopyRegion();
    regionStart = offset;
}

void ClassMapper::EndCopyRegion(int32_t offset)
{
    FE_ASSERT(doingCopyRegion);
    regionEnd = offset;
    doingCopyRegion = false;
    regionPending = true;
}

// Regions without length are dropped. Others are pushed at the front, so the list runs from the
// highest offset down.
void ClassMapper::NewCopyRegion()
{
    if (regionEnd - regionStart > 0) {
        MemberName* m = CreateCopyRegion(regionEnd - regionStart);
        m->Offset(regionStart);
        MemberVarChain* link = new MemberVarChain;
        link->var = m;
        link->declScope = cls;
        link->offset = regionStart;
        link->globalNext = regions;
        regions = link;
    }
    regionStart = regionEnd = 0;
    regionPending = false;
}

// Makes a struct of the given length with alignment 1 to stand for the bytes. It is marked mapped
// because its size is set here and it must not be laid out.
MemberName* ClassMapper::CreateCopyRegion(int32_t length)
{
    NameTableEntry* structName = GenerateName();
    ClassType* s = new ClassType(72, structName, cls);
    s->size = s->baseSize = length;
    s->alignment = 1;
    s->baseAlign = 1;
    s->classFlags |= CF_Defined | CF_CompilerGenerated;
    s->kind |= T_Mapped;
    TypeName* tn = new TypeName(structName, cls);
    tn->type = s;
    tn->kind |= SK_Generated;
    s->typeName = tn;
    AddType(tn, cls);
    char buf[kCopyNameSize + 12];
    std::snprintf(buf, sizeof buf, "%s%ld", "__copy", ++copyCounter);
    FE_ASSERT(std::strlen(buf) < kCopyNameSize);
    MemberName* m = new MemberName(nameTable.Find(buf, -1, 1), cls);
    m->type = s;
    m->kind |= SK_Generated;
    m->storage = '\\';
    m->access = AC_Public;
    return m;
}

// Compares a single region's length with the full size. A class without regions passes only at
// size 0, and one finished region together with a pending one fails.
bool ClassMapper::CopyRegionSpansClass() const
{
    if (!regions) {
        if (regionPending)
            return regionEnd - regionStart == cur.size;
        return cur.size == 0;
    }
    return !regionPending && regions->globalNext == nullptr &&
           static_cast<VarChain*>(regions)->var->type->size == cur.size;
}

void VbaseMapper::SetPtrs(BaseClass* placed)
{
    FE_ASSERT(placed->varName != nullptr);
    // The first placed base to bring a pointer for a virtual base wins. Its offset is made
    // relative to the new class: a pointer at 4 in a base at 8 is recorded at 12.
    for (BaseClass* v = placed->base->vBases.head; v; v = v->next) {
        if (provided.Find(v->base) || !v->ptrName)
            continue;
        BaseClass* copy = provided.Push(v);
        copy->ptrName->Offset(placed->varName->Offset() + v->ptrName->Offset());
        delete copy->varName;
        copy->varName = nullptr;
    }
}

// The last answer is remembered and SetPtrs does not refresh it, so questions must wait until all
// non-virtual bases are placed, as in DoMap.
BaseClass* VbaseMapper::Find(BaseClass* b)
{
    if (b != lastAsked) {
        lastAsked = b;
        lastFound = provided.Find(b->base);
    }
    return lastFound;
}

// True when b should replace the current choice. A polymorphic base beats one that is not, and
// among polymorphic ones the first with virtual bases wins. Given a plain base, a polymorphic one
// and a polymorphic one with virtual bases, each replaces the one before. Virtual bases alone
// count only if neither the derived class nor the choice is polymorphic.
bool BaseSelector::operator<(BaseClass* b) const
{
    ClassType* c = b->base;
    bool poly = c->classFlags & CF_HasVfptr;
    bool vbases = !c->vBases.Empty();
    if (!choice)
        return true;
    return (!choicePolymorphic && !choiceHasVbases && !derivedPolymorphic && vbases) ||
           (!choicePolymorphic && poly) || (choicePolymorphic && !choiceHasVbases && poly && vbases);
}

void BaseSelector::Take(BaseClass* b)
{
    choice = b;
    choicePolymorphic = b->base->classFlags & CF_HasVfptr;
    choiceHasVbases = !b->base->vBases.Empty();
}
