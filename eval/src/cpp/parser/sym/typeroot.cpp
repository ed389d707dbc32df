// The type root: the derived-type lists that make equal derived types
// shared, their destruction, and the kind tests built on the kind word.
#include "../gen/ilinfo.hpp"
#include "../cxxtype.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"

Type::~Type()
{
    ReleaseDerivedTypes();
}

void Type::ReleaseDerivedTypes()
{
    // Derived types go first, each taking its own derived types with it.
    while (derivedTypes) {
        TypeWithSubType* d = static_cast<TypeWithSubType*>(derivedTypes);
        derivedTypes = d->nextDerived;
        d->subtype = nullptr;   // already unlinked
        delete d;
    }
    ReleaseILInfo(this);
}

void Type::Scope(PgmObject*)
{
    FE_ASSERT(false);
}

char Type::Format() const
{
    FE_ASSERT(false);
    return 'v';
}

Type* Type::Unqualify()
{
    return IsQualType() ? static_cast<TypeWithSubType*>(this)->subtype : this;
}

bool Type::IsPromotable() const
{
    const Type* t = IsQualType() ? static_cast<const TypeWithSubType*>(this)->subtype : this;
    return t->kind & 0x60001500;
}

bool Type::IsSignedIntegral() const
{
    if (kind & T_Enumerator)
        return true;
    if (kind & T_EnumType)
        return kind & T_Signed;
    if (IsCharFamily())
        return (kind & T_Signed) || (!(kind & (T_Signed | T_Unsigned)) && Options.optCharSigned);
    return (kind & 0xE00) && !(kind & T_Unsigned);
}

bool Type::IsUnsignedIntegral() const
{
    if (kind & T_EnumType)
        return !(kind & T_Signed);
    if (IsCharFamily())
        return (kind & T_Unsigned) ||
               (!(kind & (T_Signed | T_Unsigned)) && !Options.optCharSigned);
    return (kind & 0xE00) && (kind & T_Unsigned);
}

namespace {

// The link that points at `t` in its subtype's list, or null.
Type** findLink(Type* sub, Type* t)
{
    for (Type** p = &sub->derivedTypes; *p; p = &static_cast<TypeWithSubType*>(*p)->nextDerived)
        if (*p == t)
            return p;
    return nullptr;
}

// The position after the leading run of reusable entries.
Type** boundary(Type* sub)
{
    Type** p = &sub->derivedTypes;
    while (*p && ((*p)->kind & T_Reusable))
        p = &static_cast<TypeWithSubType*>(*p)->nextDerived;
    return p;
}

} // namespace

void TypeWithSubType::Attach(Type* sub, TypeName* tn)
{
    FE_ASSERT(sub != nullptr);
    subtype = sub;
    typeName = tn;
    outlives = sub->outlives;
    Type** p = boundary(sub);
    nextDerived = *p;
    *p = this;
}

TypeWithSubType::~TypeWithSubType()
{
    if (subtype)
        if (Type** p = findLink(subtype, this))
            *p = nextDerived;
}

void TypeWithSubType::ChangeSubType(Type* newType, TypeName* tn)
{
    FE_ASSERT(newType != nullptr);
    FE_ASSERT(subtype != nullptr);
    typeName = tn;
    if (newType == subtype)
        return;
    if (Type** p = findLink(subtype, this))
        *p = nextDerived;
    subtype = newType;
    // Now outliving the expressions, it makes its texts again in the
    // session's arena.
    if (newType->outlives && !outlives)
        printedText = mangledText = nonLocalMangledText = nullptr;
    outlives = newType->outlives;
    Type** p = (kind & T_Reusable) ? &newType->derivedTypes : boundary(newType);
    nextDerived = *p;
    *p = this;
}

void Type::DoMap()
{
    kind |= T_Mapped;
}
