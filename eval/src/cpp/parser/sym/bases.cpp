// Base classes: the records of a class's bases, sets of them, the search
// for a base inside a derived class and the offsets of base subobjects.
#include "../cxxtype.hpp"
#include "../cxxsymb.hpp"
#include "../base/diag.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"
#include "../base/textbuf.hpp"

#include <cstring>

namespace {

// Searches walk every path through the bases; a debuggee's class graph
// could make that exponential, so one search has a budget of steps.
constexpr long kSearchBudget = 1000000;

struct Budget {
    long left = kSearchBudget;
    void step()
    {
        FE_ASSERT(--left > 0);
    }
};

MemberName* copyName(const MemberName* m)
{
    return m ? new MemberName(*m) : nullptr;
}

bool matches(const BaseClass* r, ClassType* searched)
{
    if (r->base == searched)
        return true;
    return (searched->classFlags & CF_TemplateMember) && EqualType(r->base, searched) == 18;
}

struct ClassLocator {
    ClassType* searched;
    BaseClass* result = nullptr;
    ClassType* lastVirtual = nullptr;
    uint8_t ambiguous = 0;
    Budget budget;

    ClassLocator(ClassType* bottom, ClassType* s, bool wantAmbiguity) : searched(s)
    {
        if (bottom == searched)
            return;
        if (bottom->HasMI()) {
            locate(bottom, nullptr);
            if (wantAmbiguity && result && bottom->ambigBases.Find(result->base))
                ambiguous = 1;
            return;
        }
        ClassType* remembered = nullptr;
        for (BaseClass* r = bottom->bases; r; r = r->base->bases) {
            budget.step();
            if (matches(r, searched)) {
                result = r;
                lastVirtual = r->IsVirtual() ? r->base : remembered;
                return;
            }
            if (r->IsVirtual())
                remembered = r->base;
        }
    }

    bool locate(ClassType* cls, ClassType* vb)
    {
        for (BaseClass* r = cls->bases; r; r = r->next) {
            budget.step();
            if (matches(r, searched)) {
                result = r;
                lastVirtual = r->IsVirtual() ? r->base : vb;
                return true;
            }
            if (r->base->bases && locate(r->base, r->IsVirtual() ? r->base : vb))
                return true;
        }
        return false;
    }
};

bool nonVirtualSearch(int32_t& offset, ClassType* cls, ClassType* base, Budget& budget)
{
    if (!cls->IsMapped())
        cls->DoMap();
    FE_ASSERT(cls->IsMapped());
    int32_t start = offset;
    for (BaseClass* r = cls->bases; r; r = r->next) {
        budget.step();
        if (r->IsVirtual())
            continue;
        FE_ASSERT(r->varName != nullptr);
        offset = start + r->varName->Offset();
        if (r->base == base || nonVirtualSearch(offset, r->base, base, budget))
            return true;
    }
    return false;
}

// The name of a hidden member: prefix, "__L_" for a local class, the
// class's mangled name. The text is written once, into the names' arena,
// and given back when the table holds the name already.
template <size_t N>
NameTableEntry* hiddenName(const char (&prefix)[N], ClassType* base)
{
    const char* mangled = base->Mangle();
    size_t m = std::strlen(mangled);
    size_t local = base->IsLocal() ? 4 : 0;
    size_t n = N - 1 + local + m;
    FE_ASSERT(n < 0x7FFFFFF0u);
    char* text = encodeString.Allocate(n + 1);
    std::memcpy(text, prefix, N - 1);
    std::memcpy(text + N - 1, "__L_", local);
    std::memcpy(text + N - 1 + local, mangled, m + 1);
    int32_t length = static_cast<int32_t>(n);
    NameTableEntry* e = nameTable.Find(text, length, HashText(text, length), 0);
    if (e->text != text)
        encodeString.ReturnSpace(text);
    return e;
}

template <size_t N>
MemberName* hiddenMember(const char (&prefix)[N], ClassType* base, ClassType* derived, Type* type)
{
    MemberName* m = new MemberName(hiddenName(prefix, base), derived);
    m->type = type;
    m->kind |= SK_Generated;
    m->storage = '\\';
    m->access = AC_Public;
    AddVar(m, derived);
    return m;
}

} // namespace

BaseClass::BaseClass(const BaseClass& o)
    : varName(copyName(o.varName)), ptrName(copyName(o.ptrName)), qualifier(o.qualifier),
      base(o.base), word(o.word), line(o.line), fileNumber(o.fileNumber), number(o.number),
      flags(o.flags & ~0xCu), access(o.access), ownsNames(1)
{
}

BaseClass::~BaseClass()
{
    if (ownsNames) {
        delete varName;
        delete ptrName;
    }
}

BaseClass* Dup(const BaseClass* list)
{
    BaseClass* head = nullptr;
    BaseClass* tail = nullptr;
    for (; list; list = list->next) {
        BaseClass* c = new BaseClass(*list);
        c->prev = tail;
        (tail ? tail->next : head) = c;
        tail = c;
    }
    return head;
}

void BaseClassSet::Clear()
{
    while (head) {
        BaseClass* b = head;
        head = b->next;
        delete b;
    }
}

BaseClass* BaseClassSet::Find(const ClassType* cls) const
{
    for (BaseClass* b = head; b; b = b->next)
        if (b->base == cls)
            return b;
    return nullptr;
}

int BaseClassSet::Length() const
{
    int n = 0;
    for (BaseClass* b = head; b; b = b->next)
        ++n;
    return n;
}

bool BaseClassSet::operator==(const BaseClassSet& other) const
{
    BaseClass *a = head, *b = other.head;
    for (; a && b; a = a->next, b = b->next)
        if (a->base != b->base)
            return false;
    return !a && !b;
}

BaseClass* BaseClassSet::Union(const BaseClass* y)
{
    FE_ASSERT(y != nullptr);
    if (BaseClass* b = Find(y->base)) {
        b->flags |= y->flags & 0x2;
        return b;
    }
    BaseClass* c = new BaseClass(*y);
    BaseClass* tail = head;
    while (tail && tail->next)
        tail = tail->next;
    c->prev = tail;
    (tail ? tail->next : head) = c;
    return c;
}

void BaseClassSet::Union(const BaseClassSet& other)
{
    for (BaseClass* b = other.head; b; b = b->next)
        Union(b);
}

BaseClass* BaseClassSet::Push(const BaseClass* y)
{
    FE_ASSERT(y != nullptr);
    if (BaseClass* b = Find(y->base)) {
        b->flags |= y->flags & 0x2;
        return b;
    }
    BaseClass* c = new BaseClass(*y);
    c->next = head;
    if (head)
        head->prev = c;
    head = c;
    return c;
}

void BaseClassSet::Difference(const ClassType* cls)
{
    BaseClass* b = Find(cls);
    if (!b)
        return;
    (b->prev ? b->prev->next : head) = b->next;
    if (b->next)
        b->next->prev = b->prev;
    delete b;
}

BaseClass* FindBaseClass(Type* derived, Type* base, long file, long line,
                         ClassType** lastVirtual, uint8_t* ambiguous)
{
    FE_ASSERT(derived != nullptr && derived->IsClassType());
    FE_ASSERT(base != nullptr);
    ClassType* d = static_cast<ClassType*>(derived);
    if (!d->IsDefined())
        d->DefineClass(nullptr);
    if (!base->IsClassType())
        return nullptr;
    ClassLocator loc(d, static_cast<ClassType*>(base), ambiguous != nullptr);
    if (loc.ambiguous && line > 0)
        error(M_BaseClassAmbiguous, file, line, 0, Type::Print(derived, nullptr, nullptr),
              Type::Print(base, nullptr, nullptr), nullptr);
    if (ambiguous)
        *ambiguous = loc.ambiguous;
    if (lastVirtual)
        *lastVirtual = loc.lastVirtual;
    return loc.result;
}

void CalcOffsetToNonvirtualBase(int32_t& offset, Type* cls, Type* base, uint8_t& found)
{
    FE_ASSERT(cls->IsClassType());
    Budget budget;
    if (!found && nonVirtualSearch(offset, static_cast<ClassType*>(cls),
                                   static_cast<ClassType*>(base), budget))
        found = 1;
}

void CalcOffsetToVirtualBase(int32_t& vbpOffset, int32_t& offset, BaseClass* first, Type* base,
                             uint8_t& found)
{
    Budget budget;
    for (BaseClass* b = first; b && !found; b = b->next) {
        if (!b->base->IsMapped())
            b->base->DoMap();
        FE_ASSERT(b->base->IsMapped());
        offset = 0;
        if (b->base == base ||
            nonVirtualSearch(offset, b->base, static_cast<ClassType*>(base), budget)) {
            found = 1;
            FE_ASSERT(b->ptrName != nullptr);
            vbpOffset = b->ptrName->Offset();
        }
    }
}

void CalcOffsetToBase(int32_t& vbpOffset, int32_t& offset, Type* bottom, Type* base,
                      uint8_t& found, uint8_t& throughVirtual)
{
    FE_ASSERT(bottom != nullptr && bottom->IsClassType());
    if (!bottom->IsMapped())
        bottom->DoMap();
    FE_ASSERT(bottom->IsMapped());
    found = 0;
    throughVirtual = 0;
    CalcOffsetToNonvirtualBase(offset, bottom, base, found);
    if (found)
        return;
    offset = 0;
    CalcOffsetToVirtualBase(vbpOffset, offset, static_cast<ClassType*>(bottom)->vBases.head,
                            base, found);
    if (found)
        throughVirtual = 1;
}

MemberName* NewBaseName(ClassType* base, ClassType* derived)
{
    return hiddenMember("__base", base, derived, base);
}

MemberName* NewVbaseName(ClassType* base, ClassType* derived)
{
    return hiddenMember("__vbase", base, derived, base);
}

MemberName* NewVbpName(ClassType* base, ClassType* derived)
{
    PtrType* p = CreatePtrType(base);
    if (!p->IsMapped())
        p->DoMap();
    return hiddenMember("__vbp", base, derived, p);
}
