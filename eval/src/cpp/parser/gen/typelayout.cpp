// Layout of base, enumeration, enumerator and qualified types on the
// 32-bit target.
#include "layout.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/sysserv.hpp"

const SizeAlign SATable[SA_Entries] = {
    {1, 1}, {4, 4}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {4, 4}, {4, 4},
    {4, 4}, {1, 1}, {2, 2}, {4, 4}, {4, 4}, {8, 4}, {16, 4}, {4, 4},
    {4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 0}, {4, 1}, {4, 4}, {4, 1},
};

uint32_t PaddingFor(int32_t size, uint32_t align)
{
    if (align <= 1)
        return 0;
    uint32_t r = align - static_cast<uint32_t>(size) % align;
    return r == align ? 0 : r;
}

int32_t SizeAlign::AppendMember(const SizeAlign& m)
{
    int32_t offset = size + static_cast<int32_t>(PaddingFor(size, m.align));
    size = offset + m.size;
    if (m.align > align)
        align = m.align;
    return offset;
}

int32_t SizeAlign::OverlayMember(const SizeAlign& m)
{
    if (m.size > size)
        size = m.size;
    if (m.align > align)
        align = m.align;
    return 0;
}

namespace {

void take(Type* t, const SizeAlign& sa)
{
    t->size = sa.size;
    t->alignment = static_cast<int32_t>(sa.align);
}

void mapFirst(Type* t)
{
    if (!t->IsMapped())
        t->DoMap();
}

} // namespace

void BaseType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    int entry;
    switch (letter) {
    case 'v': entry = SA_Void; break;
    case 'c': entry = SA_Char; break;
    case 's': entry = SA_Short; break;
    case 'w': entry = SA_WcharT; break;
    case 't': entry = SA_Int32; break;
    case 'l': entry = SA_Long; break;
    case 'f': entry = SA_Float; break;
    case 'd': entry = SA_Double; break;
    case 'r': entry = SA_LongDouble; break;
    default: entry = SA_Int; break;
    }
    take(this, SATable[entry]);
}

void EnumType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    switch (letter) {
    case 'c': take(this, SATable[SA_Char]); break;
    case 's': take(this, SATable[SA_Short]); break;
    case 't': take(this, SATable[SA_Int32]); break;
    case 'i': take(this, SATable[SA_Int]); break;
    default: FE_ASSERT(0); break;
    }
}

void EnumeratorType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    Type* owner = container ? container->type : enumeration;
    FE_ASSERT(owner != NULL && owner->IsEnumType());
    mapFirst(owner);
    letter = static_cast<EnumType*>(owner)->letter;
    size = owner->size;
    alignment = owner->alignment;
}

void QualType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    FE_ASSERT(HasSubType());
    if (!subtype)
        return;
    mapFirst(subtype);
    size = subtype->size;
    alignment = subtype->alignment;
}
