// Stand-in of the type factories and the layout of types until the symbols
// and types and the class-layout subsystems exist: base types are shared per
// letter and sign, derived types are shared through their subtype's list.
#include "../cxxtype.hpp"
#include "../cxxcurs.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"

#include <cstring>

namespace {

// Creates types, compares them and works out their size and alignment. Base types are kept on the
// baseTypes list, one per letter and sign; a derived type hangs on the derivedTypes list of its
// subtype, where the factories for pointers, references, qualifiers and member pointers look
// before making a new one. The DoMap methods fill in the layout and set T_Mapped. DestroyBaseTypes
// frees the base types with what is derived from them.
BaseType* baseTypes;
OverloadedFuncType* overloaded;

uint32_t baseKind(char letter)
{
    switch (letter) {
    case 'c': return 0x100 | T_Arith;
    case 'i': return 0x200 | T_Arith;
    case 's':
    case 't': return 0x400 | T_Arith;
    case 'w': return 0x500 | T_Arith;
    case 'l': return 0x800 | T_Arith;
    case 'f': return 0x1000 | T_Arith;
    case 'd': return 0x2000 | T_Arith;
    case 'r': return 0x4000 | T_Arith;
    case 'v': return T_Void;
    case 'A': return 0x20000 | T_Arith;
    default: return T_Arith;
    }
}

// A type is reused if it is marked T_Reusable, has the same type name and equals kindWanted in the
// bits of kindMask; the dynamic_cast then confirms its C++ class.
template <class T>
T* findDerived(Type* sub, TypeName* tn, uint32_t kindMask, uint32_t kindWanted)
{
    for (Type* d = sub->derivedTypes; d; d = static_cast<TypeWithSubType*>(d)->nextDerived) {
        TypeWithSubType* w = static_cast<TypeWithSubType*>(d);
        if ((d->kind & T_Reusable) && (d->kind & kindMask) == kindWanted && w->typeName == tn)
            if (T* t = dynamic_cast<T*>(d))
                return t;
    }
    return nullptr;
}

// Makes sub the subtype of a fresh type and puts that type at the head of sub's list. kind is
// overwritten, not merged, so the caller passes the full set of flags.
template <class T>
T* link(T* t, Type* sub, TypeName* tn, uint32_t kind)
{
    t->subtype = sub;
    t->typeName = tn;
    t->kind = kind;
    t->nextDerived = sub->derivedTypes;
    sub->derivedTypes = t;
    return t;
}

void destroyDerived(Type* t)
{
    Type* d = t->derivedTypes;
    // The list is detached before the walk, so t no longer points to types being deleted; next is
    // read while d still exists, and what hangs on d goes before d.
    t->derivedTypes = nullptr;
    while (d) {
        Type* next = static_cast<TypeWithSubType*>(d)->nextDerived;
        destroyDerived(d);
        delete d;
        d = next;
    }
}

} // namespace

Type::~Type() {}

void Type::DoMap()
{
    kind |= T_Mapped;
}

BaseType* CreateBaseType(char letter, uint8_t signToken)
{
    for (BaseType* b = baseTypes; b; b = b->nextBase)
        if (b->letter == letter && b->signToken == signToken)
            return b;
    BaseType* b = new BaseType;
    b->letter = letter;
    b->signToken = signToken;
    b->kind = baseKind(letter);
    if (signToken == KWsigned)
        b->kind |= T_Signed;
    if (signToken == KWunsigned)
        b->kind |= T_Unsigned;
    b->nextBase = baseTypes;
    baseTypes = b;
    return b;
}

PtrType* CreatePtrType(Type* sub, TypeName* tn, bool seg16)
{
    FE_ASSERT(sub != nullptr);
    uint32_t kind = T_PtrType | T_Reusable | (seg16 ? uint32_t(T_Seg16) : 0u);
    // T_Seg16 belongs to the mask, so pointers with and without it are kept apart. Arrays carry
    // T_PtrType as well, hence the refusal of a match that is an ArrayType.
    if (PtrType* p = findDerived<PtrType>(sub, tn, 0xFFF00000 | T_Seg16, kind & (0xFFF00000 | T_Seg16)))
        if (!dynamic_cast<ArrayType*>(p))
            return p;
    return link(new PtrType, sub, tn, kind);
}

ArrayType* CreateArrayType(Type* element, int32_t dimension, TypeName* tn)
{
    FE_ASSERT(element != nullptr);
    // Without T_Reusable the array is not offered by findDerived, so two requests for the same
    // element and dimension give two objects.
    ArrayType* a = link(new ArrayType, element, tn, T_PtrType | T_Array);
    a->dimension = dimension;
    return a;
}

RefType* CreateRefType(Type* sub, TypeName* tn)
{
    FE_ASSERT(sub != nullptr);
    if (RefType* r = findDerived<RefType>(sub, tn, 0xFFF00000, T_RefType))
        return r;
    return link(new RefType, sub, tn, T_RefType | T_Reusable);
}

QualType* CreateQualType(Type* sub, uint32_t q, TypeName* tn)
{
    FE_ASSERT(sub != nullptr);
    q &= T_QualFlags;
    // The qualifier bits must match exactly: a request for const does not get an existing const
    // volatile type.
    if (QualType* t = findDerived<QualType>(sub, tn, T_QualType | T_QualFlags, T_QualType | q))
        return t;
    return link(new QualType, sub, tn, T_QualType | T_Reusable | q);
}

MemPtrType* CreateMemPtrType(Type* member, ClassType* cls, TypeName* tn)
{
    FE_ASSERT(member != nullptr && cls != nullptr);
    // findDerived does not compare ofClass, so the list is searched here: pointers to int members
    // of two classes need two types.
    for (Type* d = member->derivedTypes; d; d = static_cast<TypeWithSubType*>(d)->nextDerived)
        if (MemPtrType* m = dynamic_cast<MemPtrType*>(d))
            if (m->ofClass == cls && m->typeName == tn)
                return m;
    MemPtrType* m = link(new MemPtrType, member, tn, T_MemPtrType | T_Reusable);
    m->ofClass = cls;
    return m;
}

FuncType* CreateFuncType(Type* result, TypeName* tn)
{
    FE_ASSERT(result != nullptr);
    // Made anew on each call: AddArg extends the argument list afterwards, and a shared object
    // would mix the arguments of two functions.
    return link(new FuncType, result, tn, T_FuncType);
}

void FuncType::AddArg(Type* t, TypeName* tn)
{
    ArgType* a = new ArgType;
    a->type = t;
    a->typeName = tn;
    ArgType** p = &args;
    while (*p)
        p = &(*p)->next;
    *p = a;
    ++argCount;
}

OverloadedFuncType* TheOverloadedFuncType()
{
    if (!overloaded) {
        overloaded = new OverloadedFuncType;
        overloaded->kind = T_OverloadedFunc;
    }
    return overloaded;
}

void DestroyBaseTypes()
{
    while (baseTypes) {
        BaseType* b = baseTypes;
        baseTypes = b->nextBase;
        destroyDerived(b);
        delete b;
    }
}

ClassType* GetTheClass(Type* t)
{
    // Pointers, references and qualifiers are peeled off in whatever order they come: a reference
    // to a pointer to const Foo gives Foo, a pointer to int gives null.
    while (t && (t->IsPtrType() || t->IsRefType() || t->IsQualType()))
        t = static_cast<TypeWithSubType*>(t)->subtype;
    return t && t->IsClassType() ? static_cast<ClassType*>(t) : nullptr;
}

// Returns 18 for equal types and 0 otherwise. Distinct objects can be equal if they have subtypes
// and agree level by level down to one shared object; two different class objects are unequal even
// under the same name.
int EqualType(Type* a, Type* b)
{
    if (a == b)
        return 18;
    if (!a || !b || a->kind != b->kind)
        return 0;
    if (a->HasSubType()) {
        if (a->IsArray() &&
            static_cast<ArrayType*>(a)->dimension != static_cast<ArrayType*>(b)->dimension)
            return 0;
        if (a->IsMemPtrType() &&
            static_cast<MemPtrType*>(a)->ofClass != static_cast<MemPtrType*>(b)->ofClass)
            return 0;
        if (a->IsFuncType()) {
            FuncType* fa = static_cast<FuncType*>(a);
            FuncType* fb = static_cast<FuncType*>(b);
            if (fa->argCount != fb->argCount || fa->ellipsis != fb->ellipsis ||
                fa->funcFlags != fb->funcFlags)
                return 0;
            for (ArgType *x = fa->args, *y = fb->args; x && y; x = x->next, y = y->next)
                if (EqualType(x->type, y->type) != 18)
                    return 0;
        }
        return EqualType(static_cast<TypeWithSubType*>(a)->subtype,
                         static_cast<TypeWithSubType*>(b)->subtype);
    }
    return 0;
}

const char* ClassType::NameText() const
{
    return name ? name->text : "";
}

int ClassType::Levels() const
{
    // A class inside a class inside a file-level class gives 3; counting stops at the first
    // container that is not a class.
    int n = 1;
    for (PgmObject* s = container; s && s->IsClassObject(); s = s->container)
        ++n;
    return n;
}

// Layout: base types take a fixed size and alignment per letter; pointers
// and references are 4/4; classes lay their members out in order.
void BaseType::DoMap()
{
    switch (letter) {
    case 'v':
    case 'c': size = alignment = 1; break;
    case 's':
    case 'w': size = alignment = 2; break;
    case 'd': size = 8, alignment = 4; break;
    case 'r': size = 16, alignment = 4; break;
    default: size = alignment = 4; break;
    }
    kind |= T_Mapped;
}

void PtrType::DoMap()
{
    size = alignment = 4;
    kind |= T_Mapped;
}

void ArrayType::DoMap()
{
    // The element is mapped first because its size is read next: 10 elements of 4 bytes take 40, a
    // dimension of -1 or 0 takes 0.
    if (!subtype->IsMapped())
        subtype->DoMap();
    size = dimension > 0 ? dimension * subtype->size : 0;
    alignment = subtype->alignment;
    kind |= T_Mapped;
}

void RefType::DoMap()
{
    size = alignment = 4;
    kind |= T_Mapped;
}

void QualType::DoMap()
{
    // A second run trips the assertion, so callers test IsMapped first.
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    if (!subtype->IsMapped())
        subtype->DoMap();
    size = subtype->size;
    alignment = subtype->alignment;
}

void MemPtrType::DoMap()
{
    size = 8;
    alignment = 4;
    kind |= T_Mapped;
}

void ClassType::DoMap()
{
    // The size is left as it was set earlier, for instance by FindType on import.
    if (alignment == 0)
        alignment = 1;
    kind |= T_Mapped;
}

void EnumType::DoMap()
{
    size = letter == 'c' ? 1 : letter == 's' ? 2 : 4;
    alignment = size;
    kind |= T_Mapped;
}
