// Pointer, array, reference and qualified types: the factories that share
// equal derived types through the subtype's list, and their layout.
#include "../cxxtype.hpp"
#include "../cxxexpr.hpp"
#include "../cxxsymb.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"

#include <cstdio>

namespace {

// The first reusable entry of the subtype's list that `match` accepts.
template <class T, class F>
T* findShared(Type* sub, F match)
{
    for (Type* d = sub->derivedTypes; d && (d->kind & T_Reusable);
         d = static_cast<TypeWithSubType*>(d)->nextDerived)
        if (match(d))
            return static_cast<T*>(d);
    return nullptr;
}

Type* resolveSub(Type* sub, TypeName* tn)
{
    if (sub)
        return sub;
    FE_ASSERT(tn != nullptr);
    FE_ASSERT(tn->type != nullptr);
    return tn->type;
}

int32_t generatedNames;

} // namespace

PtrType* CreatePtrType(Type* sub, TypeName* tn, bool seg16)
{
    sub = resolveSub(sub, tn);
    uint32_t seg = seg16 ? uint32_t(T_Seg16) : 0u;
    if (PtrType* p = findShared<PtrType>(sub, [&](Type* d) {
            return (d->kind & 0xFFF00000) == T_PtrType &&
                   static_cast<TypeWithSubType*>(d)->typeName == tn && (d->kind & T_Seg16) == seg;
        }))
        return p;
    PtrType* p = new PtrType;
    p->Attach(sub, tn);
    p->kind = T_PtrType | T_Reusable | seg;
    return p;
}

ArrayType* CreateArrayType(Type* element, int32_t dimension, TypeName* tn)
{
    element = resolveSub(element, tn);
    ArrayType* a = new ArrayType;
    a->Attach(element, tn);
    a->kind = T_PtrType | T_Array;
    a->dimension = dimension;
    return a;
}

RefType* CreateRefType(Type* sub, TypeName* tn)
{
    sub = resolveSub(sub, tn);
    if (RefType* r = findShared<RefType>(sub, [&](Type* d) {
            return (d->kind & T_RefType) && static_cast<TypeWithSubType*>(d)->typeName == tn;
        }))
        return r;
    RefType* r = new RefType;
    r->Attach(sub, tn);
    r->kind = T_RefType | T_Reusable;
    return r;
}

QualType* CreateQualType(Type* sub, uint32_t q, TypeName* tn)
{
    sub = resolveSub(sub, tn);
    if (sub->IsQualType())
        sub = static_cast<QualType*>(sub)->subtype;
    FE_ASSERT(!sub->IsQualType());
    q &= T_QualFlags;
    if (QualType* t = findShared<QualType>(sub, [&](Type* d) {
            return (d->kind & T_QualType) && static_cast<TypeWithSubType*>(d)->typeName == tn &&
                   (d->kind & T_QualFlags) == q;
        }))
        return t;
    QualType* t = new QualType;
    t->Attach(sub, tn);
    t->kind = T_QualType | T_Reusable | q;
    return t;
}

ArrayType::~ArrayType()
{
    ReleaseNode(bound);
    bound = nullptr;
}

ClassType* ArrayType::GetCopyRegion()
{
    FE_ASSERT(IsArray());
    FE_ASSERT(dimension != -1);
    FE_ASSERT(IsMapped());
    FE_ASSERT(subtype->IsMapped());
    if (!copyRegion) {
        char text[32];
        std::snprintf(text, sizeof text, "__cpr%ld", static_cast<long>(++generatedNames));
        NameTableEntry* n = nameTable.Find(text, -1, 1);
        ClassType* c = new ClassType(72, n, nullptr);
        c->outlives = outlives;
        c->size = size;
        c->alignment = 1;
        c->kind |= T_Mapped;
        c->classFlags |= CF_Defined | CF_CompilerGenerated;
        TypeName* tn = new TypeName(n, nullptr);
        tn->type = c;
        tn->kind |= SK_Generated;
        c->typeName = tn;
        AddType(tn, nullptr);
        copyRegion = c;
    }
    return copyRegion;
}

long QualType::ConvertLong(long value) const
{
    FE_ASSERT(subtype != nullptr);
    return subtype->ConvertLong(value);
}

long double QualType::ConvertLongDouble(long double value) const
{
    FE_ASSERT(subtype != nullptr);
    return subtype->ConvertLongDouble(value);
}

void PtrType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    size = alignment = 4;
}

void RefType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    size = alignment = 4;
}

// An array whose count is only known at run time is laid out as one
// element; the run-time size is not produced during layout, since layout
// may run in the middle of another node's generation.
void ArrayType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    if (!subtype->IsMapped())
        subtype->DoMap();
    alignment = subtype->alignment;
    if (dimension >= 0)
        size = dimension * subtype->size;
    else if (bound)
        size = subtype->size;
}
