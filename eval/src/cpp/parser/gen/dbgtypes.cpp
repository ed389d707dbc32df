// Debug records of types (header list 5), numbered on first reference with
// component types first; pointer and function types that describe the same
// thing share one number.
#include "dbgrec.hpp"
#include "ilrecord.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"
#include "../base/target.hpp"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Gives a type its debug number and writes the records behind it. DebugTypeNumber is the main
// entry: it takes a number, sets kWritten and calls GenDebug, which picks a writer by the kind of
// type. The writers call DebugTypeNumber again for component types, so the walk is recursive and
// can come back to a type still in progress; kBeingWritten marks that state. Number and written
// bit share the status word of the type's ILType. Pointer and function types first search a hash
// table for an equal one, and ForgetDebugType takes their entries out again.
constexpr uint32_t kWritten = 0x2;          // ILType status: records written or shared
constexpr int kBuckets = 1021;

struct Shared : FeObject {
    Type* type;
    Type* key;
    Shared* next;
};
Shared* buckets[kBuckets];
// The buckets that hold entries of a type, so that forgetting a type looks
// only there.
std::unordered_multimap<Type*, int> bucketsOfType;

// ILDataType is called for its effect on t->ilType, which is read straight after; its result is
// dropped.
ILType* infoOf(Type* t)
{
    ILDataType(t);
    return static_cast<ILType*>(t->ilType);
}

// The number fills bits 2 to 30 of status, so it has 29 bits and 0 means none yet. Number 5 with
// the written bit set is stored as 0x16.
int32_t numberOf(ILType* it)
{
    return static_cast<int32_t>((it->status >> 2) & 0x1FFFFFFF);
}

void setNumber(ILType* it, int32_t n)
{
    // The mask keeps bit 31 and the two low bits, so kWritten survives a change of number.
    it->status = (it->status & 0x80000003u) | ((static_cast<uint32_t>(n) & 0x1FFFFFFF) << 2);
}

int32_t nextNumber()
{
    return ++wHeaderBuf.lastDebugNumber;
}

// Types that may share a number must land on the same key: the typedef's type where there is one,
// otherwise the subtype.
Type* keyOf(Type* t)
{
    TypeWithSubType* d = static_cast<TypeWithSubType*>(t);
    if (d->typeName && d->typeName->type)
        return d->typeName->type;
    return d->subtype;
}

int bucketOf(Type* key)
{
    return static_cast<int>((reinterpret_cast<uintptr_t>(key) >> 3) % kBuckets);
}

bool sameDescription(Type* a, Type* b)
{
    // Only the top twelve bits of kind take part, so types that differ in lower bits can still
    // match.
    if ((a->kind & 0xFFF00000) != (b->kind & 0xFFF00000))
        return false;
    if (a->IsFuncType())
        return EqualType(a, b) == 18 && a->Scope() == b->Scope();
    TypeWithSubType* x = static_cast<TypeWithSubType*>(a);
    TypeWithSubType* y = static_cast<TypeWithSubType*>(b);
    if (a->IsArray() != b->IsArray())
        return false;
    if (a->IsArray() &&
        static_cast<ArrayType*>(a)->dimension != static_cast<ArrayType*>(b)->dimension)
        return false;
    if (a->Size() != b->Size() || x->subtype != y->subtype)
        return false;
    if (x->typeName == y->typeName)
        return true;
    // Different typedefs of types that share one number describe the same.
    if (!x->typeName || !y->typeName)
        return false;
    // DebugNumberOf only looks up. Two typedef types without numbers both give 0, and the test of
    // nx keeps that from counting as a match.
    int32_t nx = DebugNumberOf(x->typeName->type);
    return nx && nx == DebugNumberOf(y->typeName->type);
}

// The number of a pointer or function type: an equal written one's, or a
// new one entered in the table.
int32_t sharedNumber(Type* t, bool& shared)
{
    shared = false;
    Type* key = keyOf(t);
    Shared*& head = buckets[bucketOf(key)];
    for (Shared* e = head; e; e = e->next) {
        ILType* other = static_cast<ILType*>(e->type->ilType);
        // Different keys can fall in one bucket, so the key is compared too. An entry whose
        // records are not marked written cannot lend its number.
        if (e->key == key && other && (other->status & kWritten) && sameDescription(t, e->type)) {
            shared = true;
            return numberOf(other);
        }
    }
    head = new Shared{{}, t, key, head};
    // Must name the same bucket as the insertion above, because ForgetDebugType searches no
    // others.
    bucketsOfType.emplace(t, bucketOf(key));
    return nextNumber();
}

uint8_t* typeRecord(uint8_t op, uint32_t size, uint8_t format)
{
    return wHeaderBuf.lists[5].Append(op, size, format);
}

uint32_t primitiveCode(Type* t)
{
    if (t->IsWcharT())
        t = BaseTypeForWcharT();
    BaseType* b = static_cast<BaseType*>(t);
    bool isUnsigned = b->signToken == 60 || (t->kind & T_Unsigned);
    bool isSigned = b->signToken == 59;
    switch (b->letter) {
    // The code alone does not identify a type: a plain 'c' and an 'f' both give 1. genBase writes
    // the data type and size beside it.
    case 'c': return isUnsigned ? 2 : isSigned ? 3 : 1;
    case 's': return isUnsigned ? 5 : 4;
    case 'i': return isUnsigned ? 7 : 6;
    case 'l': return isUnsigned ? 9 : 8;
    case 'f': return 1;
    case 'd': return 2;
    case 'r': return Options.optLongDouble80 ? 3 : 2;
    default: return 0;
    }
}

size_t nameLength(const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    // A name that does not fit is dropped whole, not cut: the record gets length 0 and no text.
    return ILNameFits(n) ? n : 0;
}

void genBase(Type* t, int32_t number)
{
    Type* d = t->IsWcharT() ? BaseTypeForWcharT() : t;
    uint8_t* r = typeRecord(UPRIM, 20, 30);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, ILDataType(d));
    PutRecord32(r, 12, primitiveCode(t));
    PutRecord32(r, 16, static_cast<uint32_t>(d->Size()));
}

// Component numbers are taken first; when that wrote this type meanwhile,
// nothing more is written here.
bool stillPending(Type* t)
{
    return t->kind & kBeingWritten;
}

void genPointer(Type* t, int32_t number)
{
    ArrayType* a = t->IsArray() ? static_cast<ArrayType*>(t) : nullptr;
    Type* sub = static_cast<TypeWithSubType*>(t)->subtype;
    // Numbering the pointee can lead back to this same type, for instance through a class with a
    // member of this pointer type. The inner visit then writes the record and clears
    // kBeingWritten, and the check below prevents a second one.
    int32_t pointee = sub ? DebugTypeNumber(sub) : 0;
    if (!stillPending(t))
        return;
    if (a) {
        int32_t elementSize = sub ? sub->Size() : 0;
        int32_t highest = 0;
        // The upper bound is the last index: a dimension of 10 gives 9. With dimension -1 it comes
        // from the sizes, so 40 bytes of 4-byte elements also give 9; the size tests avoid a
        // division by zero.
        if (a->dimension > 0)
            highest = a->dimension - 1;
        else if (a->dimension == -1 && a->Size() > 0 && elementSize > 0)
            highest = a->Size() / elementSize - 1;
        uint8_t* r = typeRecord(UARRY, 28, 40);
        PutRecord32(r, 4, static_cast<uint32_t>(number));
        PutRecord32(r, 8, static_cast<uint32_t>(pointee));
        PutRecord32(r, 12, static_cast<uint32_t>(elementSize));
        PutRecord32(r, 16, static_cast<uint32_t>(highest));
        PutRecord32(r, 24, a->dimension >= 0 ? 0xc00000 : 0x800000);
        return;
    }
    bool seg16 = (t->kind & T_Seg16) || (sub && (sub->kind & T_Seg16));
    uint8_t* r = typeRecord(UPTR, seg16 ? 16 : 12, seg16 ? 9 : 3);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(pointee));
    if (seg16)
        PutRecord32(r, 12, 1);
}

void genReference(Type* t, int32_t number)
{
    int32_t referred = DebugTypeNumber(static_cast<TypeWithSubType*>(t)->subtype);
    if (!stillPending(t))
        return;
    uint8_t* r = typeRecord(116, 12, 3);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(referred));
}

void genQualified(Type* t, ILType* it)
{
    QualType* q = static_cast<QualType*>(t);
    FE_ASSERT(q->subtype != NULL);
    // A _Seg16 qualification reaches the subtype while it is written.
    bool lend = (t->kind & T_Seg16) && !(q->subtype->kind & T_Seg16);
    // Lent only when the subtype lacks the flag, so clearing it afterwards restores the old state.
    // genPointer reads it from the subtype's kind to choose the longer record.
    if (lend)
        q->subtype->kind |= T_Seg16;
    int32_t sub = DebugTypeNumber(q->subtype);
    if (lend)
        q->subtype->kind &= ~T_Seg16;
    if (!stillPending(t))
        return;
    bool c = t->kind & T_Const, v = t->kind & T_Volatile;
    Type* named = q->typeName ? q->typeName->type : nullptr;
    uint32_t flags = 0;
    // Qualifiers that the typedef's own type already carries are not written again. A const
    // volatile type whose typedef names a const type gets only 0x10000000.
    if (c && v && !(named && named->IsQualType()))
        flags = 0x30000000;
    else if (c && !(named && (named->kind & T_Const)))
        flags = 0x20000000;
    else if (v && !(named && (named->kind & T_Volatile)))
        flags = 0x10000000;
    if (!flags) {
        // Nothing is left to add, so the type takes over its subtype's number, and the one it was
        // given earlier has no record.
        setNumber(it, sub);
        return;
    }
    uint8_t* r = typeRecord(117, 16, 9);
    PutRecord32(r, 4, static_cast<uint32_t>(numberOf(it)));
    PutRecord32(r, 8, static_cast<uint32_t>(sub));
    PutRecord32(r, 12, flags);
}

void genFunction(Type* t, ILType* it)
{
    FuncType* f = static_cast<FuncType*>(t);
    int32_t result = f->ReturnType() ? DebugTypeNumber(f->ReturnType()) : 0;
    ClassType* cls = f->scope && f->scope->IsClassObject() ? f->scope->TheClass() : nullptr;
    int32_t clsNumber = cls ? DebugTypeNumber(cls) : 0;
    // Parameter numbers are collected before the function's record is appended, because numbering
    // them may append records of their own; the UFPAR records then follow directly after UFUNC.
    std::vector<int32_t> params;
    for (ArgType* a = f->args; a; a = a->next)
        params.push_back(a->type ? DebugTypeNumber(a->type) : 0);
    if (!stillPending(t))
        return;
    int32_t number = numberOf(it);
    int32_t area = 0;
    // Each parameter is rounded up to a multiple of 4: sizes 1 and 6 add 4 and 8.
    for (ArgType* a = f->args; a; a = a->next)
        area += a->type ? (a->type->Size() + 3) / 4 * 4 : 0;
    uint8_t* r = typeRecord(UFUNC, cls ? 24 : 20, cls ? 10 : 30);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(result));
    PutRecord32(r, 12, static_cast<uint32_t>(area));
    PutRecord32(r, 16, f->maxCount == -1 ? 0x1000000 : 0);
    if (cls)
        PutRecord32(r, 20, static_cast<uint32_t>(clsNumber));
    for (int32_t p : params) {
        uint8_t* q = typeRecord(UFPAR, 20, 35);
        PutRecord32(q, 4, static_cast<uint32_t>(number));
        PutRecord32(q, 8, static_cast<uint32_t>(p));
    }
    uint32_t cv = (f->funcFlags & FF_Const ? 0x20000000 : 0) | (f->funcFlags & FF_Volatile ? 0x10000000 : 0);
    if (cv) {
        // A const or volatile function gets a second record around the plain one. The type then
        // answers to the new number, so later references reach the qualified form, while UFUNC and
        // UFPAR keep the first number.
        int32_t own = nextNumber();
        uint8_t* q = typeRecord(117, 16, 9);
        PutRecord32(q, 4, static_cast<uint32_t>(own));
        PutRecord32(q, 8, static_cast<uint32_t>(number));
        PutRecord32(q, 12, cv);
        setNumber(it, own);
    }
}

// No pending check is needed, as an enum's records refer to no other type and cannot lead back
// here.
void genEnum(Type* t, int32_t number)
{
    EnumType* e = static_cast<EnumType*>(t);
    const char* name = e->name ? e->name->text : "";
    size_t n = nameLength(name);
    uint8_t* r = typeRecord(UENUM, static_cast<uint32_t>(36 + n), 11);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(e->Size()));
    PutRecord32(r, 12, e->minimum < 0 ? 0x8000000 : 0);
    PutRecord16(r, 16, e->enumeratorCount);
    PutRecord32(r, 20, static_cast<uint32_t>(e->minimum));
    PutRecord32(r, 24, static_cast<uint32_t>(e->maximum));
    PutRecord16(r, 34, static_cast<uint32_t>(n));
    std::memcpy(r + 36, name, n);
    for (EnumeratorNode* k = e->enumerators; k; k = k->next) {
        EnumeratorType* et = k->enumerator;
        const char* text = et->name ? et->name->text : "";
        size_t m = nameLength(text);
        uint8_t* q = typeRecord(UECON, static_cast<uint32_t>(20 + m), 35);
        PutRecord32(q, 4, static_cast<uint32_t>(number));
        PutRecord32(q, 12, static_cast<uint32_t>(et->value));
        PutRecord16(q, 18, static_cast<uint32_t>(m));
        std::memcpy(q + 20, text, m);
    }
}

void genMemPtr(Type* t, int32_t number)
{
    // A missing component is written as 0, the value that also stands for no number.
    MemPtrType* m = static_cast<MemPtrType*>(t);
    int32_t member = m->subtype ? DebugTypeNumber(m->subtype) : 0;
    int32_t cls = m->ofClass ? DebugTypeNumber(m->ofClass) : 0;
    int32_t layout = m->representation ? DebugTypeNumber(m->representation) : 0;
    if (!stillPending(t))
        return;
    uint8_t* r = typeRecord(115, 24, 10);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(member));
    PutRecord32(r, 12, static_cast<uint32_t>(cls));
    PutRecord32(r, 16, static_cast<uint32_t>(layout));
    uint32_t flags = 0;
    if (m->ofClass && !m->ofClass->vBases.Empty())
        flags |= 0x400;
    if (m->ofClass && (m->ofClass->classFlags & 0x40000000))
        flags |= 0x200;
    PutRecord32(r, 20, flags);
}

} // namespace

uint8_t DebugClassOp(uint8_t key)
{
    switch (key) {
    case 64: return UCLS;
    case 72: return UREC;
    case 74: return UVREC;
    default: return 0;
    }
}

void ForgetDebugType(Type* t)
{
    // Only pointer and function types are ever entered in the table. The call must come while t is
    // still alive, since its kind is read here.
    if (!t->IsPtrType() && !t->IsFuncType())
        return;
    auto held = bucketsOfType.equal_range(t);
    for (auto i = held.first; i != held.second; ++i)
        for (Shared** p = &buckets[i->second]; *p;) {
            // After a removal p stays put, because the link it points to already holds the next
            // entry. An entry left behind would make sharedNumber read the forgotten type.
            if ((*p)->type == t) {
                Shared* dead = *p;
                *p = dead->next;
                delete dead;
            } else {
                p = &(*p)->next;
            }
        }
    bucketsOfType.erase(held.first, held.second);
}

int32_t NextDebugNumber()
{
    return nextNumber();
}

// Leaves kWritten clear, so a later DebugTypeNumber keeps this number and writes the records then.
// A pointer or function type numbered here first skips the sharing table.
int32_t DebugNumberWithoutRecords(Type* t)
{
    FE_ASSERT(t != NULL);
    ILType* it = infoOf(t);
    if (numberOf(it) == 0)
        setNumber(it, nextNumber());
    return numberOf(it);
}

int32_t DebugNumberOf(Type* t)
{
    return t && t->ilType ? numberOf(static_cast<ILType*>(t->ilType)) : 0;
}

void GenDebug(Type* t)
{
    ILType* it = infoOf(t);
    if (t->IsClassType()) {
        GenClassDebug(static_cast<ClassType*>(t), numberOf(it));
        return;
    }
    FE_ASSERT(!(t->kind & T_OverloadedFunc) && "FALSE");
    t->kind |= kBeingWritten;
    // genQualified and genFunction get the ILType instead of this copy because they may replace
    // the number.
    int32_t number = numberOf(it);
    if (t->IsEnumeratorType()) {
        EnumeratorType* e = static_cast<EnumeratorType*>(t);
        // An enumerator has no record of its own here; it takes the number of the type that owns
        // it.
        Type* owner = e->container ? e->container->type : e->enumeration;
        if (owner)
            setNumber(it, DebugTypeNumber(owner));
    } else if (t->IsEnumType()) {
        genEnum(t, number);
    } else if (t->IsQualType()) {
        genQualified(t, it);
    } else if (t->IsMemPtrType()) {
        genMemPtr(t, number);
    } else if (t->IsFuncType()) {
        genFunction(t, it);
    } else if (t->IsRefType()) {
        genReference(t, number);
    } else if (t->IsPtrType()) {
        genPointer(t, number);
    } else if (t->IsBaseType()) {
        genBase(t, number);
    }
    t->kind &= ~kBeingWritten;
}

int32_t DebugTypeNumber(Type* who)
{
    FE_ASSERT(who != NULL);
    ILType* it = infoOf(who);
    if (it->status & kWritten) {
        bool beingWritten = who->kind & kBeingWritten;
        if (who->IsClassType()) {
            // Full records once a class with a forward record is defined; a
            // forward record for one met again while it is being written.
            ClassType* c = static_cast<ClassType*>(who);
            // A class that has a forward record and is still undefined passes both tests below
            // without writing and just returns its number.
            bool forward = c->classFlags & kForwardWritten;
            if ((forward && c->IsDefined() && !beingWritten) ||
                (!forward && (beingWritten || !c->IsDefined())))
                GenDebug(who);
        } else if (beingWritten && (who->IsPtrType() || who->IsRefType() || who->IsFuncType() ||
                                    who->IsQualType() || who->IsMemPtrType())) {
            // Met again while its components are being numbered. This inner run writes the record
            // under the number already taken and clears kBeingWritten, so the outer run stops at
            // its pending check.
            GenDebug(who);
        }
        return numberOf(it);
    }
    if (numberOf(it) == 0) {
        bool shared = false;
        // A shared number comes with its records already written, so kWritten is set and GenDebug
        // is skipped.
        int32_t n = who->IsPtrType() || who->IsFuncType() ? sharedNumber(who, shared) : nextNumber();
        setNumber(it, n);
        if (shared)
            it->status |= kWritten;
    }
    if (!(it->status & kWritten)) {
        // Set before GenDebug, so that a type which reaches itself through its components takes
        // the branch above instead of starting afresh.
        it->status |= kWritten;
        GenDebug(who);
    }
    // Read again, since GenDebug may have changed the number, as for a qualified type that adds
    // nothing.
    return numberOf(it);
}
