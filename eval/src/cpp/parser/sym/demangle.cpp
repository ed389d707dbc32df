// Debug type strings: the debuggee's type strings become front-end types;
// the classes and enumerations they name are looked up in the debuggee and
// imported on first mention.
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../cxxcurs.hpp"
#include "../base/driver.hpp"
#include "../base/febridge.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Type strings nest through pointers, arrays and qualified names; a
// hostile string must not exhaust the stack.
constexpr int kMaxDepth = 256;

struct Parser {
    const char* p;
    int depth = 0;

    bool digit() const { return *p >= '0' && *p <= '9'; }

    // A decimal number that must fit the rest of the string's purpose.
    long number()
    {
        FE_ASSERT(digit());
        long n = 0;
        while (digit()) {
            n = n * 10 + (*p++ - '0');
            FE_ASSERT(n <= 0x7FFFFFF);
        }
        return n;
    }

    // n characters of name; a length past the end of the string fails.
    std::string name(long n)
    {
        FE_ASSERT(n > 0);
        FE_ASSERT(static_cast<long>(strnlen(p, static_cast<size_t>(n))) == n);
        std::string s(p, static_cast<size_t>(n));
        p += n;
        return s;
    }

    Type* type(PgmObject* scope, bool inClass, uint8_t sign);
    Type* classOrInstance(PgmObject* scope, bool inClass, bool local);
};

// The block scope objects from `scope` outward, asked in turn.
StackItem* findLocalType(const char* text, PgmObject* scope)
{
    for (PgmObject* s = scope; s; s = s->container)
        if (s->IsBlockObject())
            if (ScopeRecord* rec = static_cast<CompoundStatement*>(s)->debugScope)
                if (StackItem* item = symFindType(text, rec))
                    return item;
    return nullptr;
}

StackItem* findNamedType(const std::string& text, PgmObject* scope, bool inClass, bool local)
{
    if (local)
        return findLocalType(text.c_str(), scope);
    if (inClass) {
        ScopeRecord* rec = scope ? scope->TheClass()->debugScope : nullptr;
        return rec ? symFindType(text.c_str(), rec) : nullptr;
    }
    return symFindType(text.c_str(), nonLocalFileScope);
}

Type* Parser::classOrInstance(PgmObject* scope, bool inClass, bool local)
{
    const char* start = p;
    std::string text = name(number());
    if (*p == 'X') {
        ++p;
        while (*p != '_') {
            FE_ASSERT(*p != '\0');
            char c = *p++;
            if (c == 'T') {
                FE_ASSERT(type(nullptr, false, 0) != nullptr);
            } else if (c == 'A') {
                name(number());
            }
        }
        ++p;
        text.assign(start, static_cast<size_t>(p - start));
    }
    StackItem* item = findNamedType(text, scope, inClass, local);
    if (!item)
        return nullptr;
    ScopeRecord* classScope = scopeClass(item);
    FE_ASSERT(classScope != nullptr);
    return ImportClass(classScope);
}

Type* Parser::type(PgmObject* scope, bool inClass, uint8_t sign)
{
    FE_ASSERT(++depth <= kMaxDepth);
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{depth};
    bool isConst = false, isVolatile = false;
    if (*p == 'C') {
        isConst = true;
        ++p;
    }
    if (*p == 'S' || *p == 'U') {
        FE_ASSERT(sign == 0);
        sign = *p == 'S' ? KWsigned : KWunsigned;
        ++p;
    }
    if (*p == 'V') {
        isVolatile = true;
        ++p;
    }
    if ((isConst || isVolatile) && *p != 'F') {
        Type* t = type(scope, inClass, sign);
        if (!t)
            return nullptr;
        return CreateQualType(t, (isConst ? uint32_t(T_Const) : 0u) | (isVolatile ? uint32_t(T_Volatile) : 0u));
    }
    bool local = false;
    if (*p == 'L') {
        local = true;
        ++p;
    }
    char c = *p;
    if (c == '\0')
        FE_ASSERT(false);
    if (std::strchr("vcsilfdr", c)) {
        ++p;
        return CreateBaseType(c, sign);
    }
    if (c == 'w') {
        ++p;
        return CreateBaseType('w', 0);
    }
    if (digit())
        return classOrInstance(scope, inClass, local);
    ++p;
    switch (c) {
    case 'E': {
        std::string text = name(number());
        StackItem* item = findNamedType(text, scope, inClass, local);
        return item ? ImportEnum(item) : nullptr;
    }
    case 'Q': {
        FE_ASSERT(sign == 0);
        FE_ASSERT(*p > '0' && *p <= '9');
        int levels = *p++ - '0';
        if (*p == '_')
            ++p;
        PgmObject* in = scope;
        bool nested = inClass;
        Type* t = nullptr;
        for (int i = 0; i < levels; ++i) {
            if (i > 0) {
                FE_ASSERT(t->IsClassType());
                in = static_cast<ClassType*>(t);
                nested = true;
            }
            t = type(in, nested, 0);
            if (!t)
                return nullptr;
        }
        return t;
    }
    case 'A': {
        FE_ASSERT(sign == 0);
        FE_ASSERT(*p != '0');
        long n = number();
        FE_ASSERT(n > 0);
        FE_ASSERT(*p == '_');
        ++p;
        Type* e = type(scope, inClass, 0);
        return e ? CreateArrayType(e, static_cast<int32_t>(n)) : nullptr;
    }
    case 'O':
        FE_ASSERT(sign == 0);
        FE_ASSERT(*p == 'P');
        ++p;
        if (Type* t = type(scope, inClass, 0))
            return CreatePtrType(t, nullptr, true);
        return nullptr;
    case 'P':
    case 'R': {
        FE_ASSERT(sign == 0);
        Type* t = type(scope, inClass, 0);
        if (!t)
            return nullptr;
        return c == 'P' ? static_cast<Type*>(CreatePtrType(t))
                        : static_cast<Type*>(CreateRefType(t));
    }
    case 'M': {
        Type* cls = type(scope, inClass, 0);
        if (!cls)
            return nullptr;
        FE_ASSERT(cls->IsClassType());
        Type* member = type(scope, inClass, 0);
        if (!member)
            return nullptr;
        MemPtrType* m = CreateMemPtrType(member, nullptr, cls, nullptr);
        if (!m->IsMapped()) {
            m->kind |= T_Mapped;
            m->size = m->representation->size;
            m->alignment = m->representation->alignment;
        }
        return m;
    }
    default:
        FE_ASSERT(false);
        return nullptr;
    }
}

// The front-end scope object of a debuggee block record: the block made for
// it when the context has one, else the expression's innermost scope.
PgmObject* blockOwner(ScopeRecord* container)
{
    for (PgmObject* s = globStruct.currentScope; s; s = s->container)
        if (s->IsBlockObject() && static_cast<CompoundStatement*>(s)->debugScope == container)
            return s;
    return globStruct.currentScope;
}

struct Owner {
    PgmObject* scope = nullptr;
    bool outward = false;
};

Owner ownerOf(ScopeRecord* container)
{
    FE_ASSERT(container != nullptr);
    Owner o;
    if (scopeIsFile(container))
        return o;
    if (scopeIsBlock(container)) {
        o.scope = blockOwner(container);
        o.outward = true;
        return o;
    }
    FE_ASSERT(scopeIsClass(container));
    o.scope = ImportClass(container);
    return o;
}

template <class Match>
Type* findImported(NameTableEntry* name, Owner o, Match match)
{
    for (PgmObject* s = o.scope;; s = s->container) {
        for (ScopeChain* l = name->typeChain; l; l = l->nameNext) {
            Type* t = static_cast<TypeChain*>(l)->tname->type;
            if (l->declScope == s && t && match(t))
                return t;
        }
        if (!o.outward || !s)
            return nullptr;
    }
}

// Base records are the engine's; a damaged list (a loop, an endless chain)
// must end.
constexpr int kMaxBases = 1024;

// Bases and enclosing classes are imported first, recursively; a damaged
// chain of them must not exhaust the stack.
constexpr int kMaxImportDepth = 200;
int importDepth;

FixedName vfpName("__vfp");
FixedName ctName("__ct");
FixedName dtName("__dt");

void importClassBody(ClassType* cls, const ClassInfo& info)
{
    // The base records are copied before any base is imported; most
    // classes have a few, kept here without the heap.
    constexpr size_t kFewBases = 8;
    ClassBaseInfo few[kFewBases];
    std::vector<ClassBaseInfo> many;
    size_t count = 0;
    for (ClassBaseInfo* b = info.bases; b; b = b->next) {
        FE_ASSERT(count < static_cast<size_t>(kMaxBases));
        if (count < kFewBases) {
            few[count] = *b;
        } else {
            if (count == kFewBases)
                many.assign(few, few + kFewBases);
            many.push_back(*b);
        }
        ++count;
    }
    ClassBaseInfo* nodes = count > kFewBases ? many.data() : few;
    if (info.size > 0) {
        FE_ASSERT(info.size <= 0x7FFFFFFF);
        cls->size = static_cast<int32_t>(info.size);
        cls->alignment = 1;
        cls->kind |= T_Mapped;
        cls->classFlags |= CF_Defined;
        cls->defined = 1;
        if (VarChain* v = FindVar(vfpName.Get(), cls)) {
            cls->vfptr = v->var;
            cls->classFlags |= CF_HasVfptr;
        }
        cls->selfptr = NewVbpName(cls, cls);
        if (info.kind & 8)
            cls->flagBytes[0] |= 0x1;
        if ((cls->ctorEntry = FindVar(ctName.Get(), cls)))
            cls->classFlags |= CF_HasConstructors;
        if ((cls->dtorEntry = FindVar(dtName.Get(), cls)))
            cls->classFlags |= CF_HasDestructor;
    }
    cls->importing = 1;
    BaseClass* tail = nullptr;
    for (size_t i = 0; i < count; ++i) {
        FE_ASSERT(nodes[i].base != nullptr);
        ClassType* base = ImportClass(nodes[i].base);
        // A class cannot derive from itself, directly or through its bases.
        FE_ASSERT(base != cls && !base->importing);
        BaseClass* b = new BaseClass;
        b->base = base;
        b->access = AC_Public;
        b->prev = tail;
        (tail ? tail->next : cls->bases) = b;
        tail = b;
        if (nodes[i].isVirtual) {
            b->flags |= 0x1;
            b->varName = NewVbaseName(base, cls);
            b->ptrName = NewVbpName(base, cls);
            b->ptrName->Offset(nodes[i].offset);
        } else {
            b->varName = NewBaseName(base, cls);
            b->varName->Offset(nodes[i].offset);
        }
    }
    cls->importing = 0;
    if (!cls->bases)
        return;
    cls->classFlags |= CF_HasMI;
    cls->ProcessBases();
    for (BaseClass* v = cls->vBases.head; v; v = v->next) {
        bool direct = false;
        for (BaseClass* b = cls->bases; b; b = b->next)
            direct |= b->IsVirtual() && b->base == v->base;
        if (direct)
            continue;
        for (BaseClass* b = cls->bases; b; b = b->next)
            if (BaseClass* found = b->base->vBases.Find(v->base)) {
                FE_ASSERT(b->varName != nullptr);
                FE_ASSERT(found->ptrName != nullptr);
                FE_ASSERT(v->ptrName != nullptr);
                v->ptrName->Offset(found->ptrName->Offset() + b->varName->Offset());
                break;
            }
    }
}

} // namespace

Type* DemangleType(const char* typeString, PgmObject* scope)
{
    FE_ASSERT(typeString != nullptr);
    Parser parser{typeString};
    Type* t = parser.type(scope, false, 0);
    FE_ASSERT(t != nullptr);
    FE_ASSERT(*parser.p == '\0');
    return t;
}

ClassType* ImportClass(ScopeRecord* classScope)
{
    FE_ASSERT(classScope != nullptr);
    FE_ASSERT(scopeIsClass(classScope));
    FE_ASSERT(importDepth < kMaxImportDepth);
    struct Depth {
        Depth() { ++importDepth; }
        ~Depth() { --importDepth; }
    } depth;
    const char* text = scopeClassName(classScope, 0, 1);
    FE_ASSERT(text != nullptr && *text != '\0');
    NameTableEntry* name = nameTable.Find(text, -1, 1);
    Owner owner = ownerOf(scopeContainer(classScope));
    if (Type* t = findImported(name, owner, [&](Type* t) {
            return t->IsClassType() && static_cast<ClassType*>(t)->name == name;
        }))
        return static_cast<ClassType*>(t);
    ClassInfo* info = typeClassInfo(classScope);
    FE_ASSERT(info != nullptr);
    ClassInfo copy = *info;
    uint8_t key;
    if (copy.kind & 1)
        key = KWstruct;
    else if (copy.kind & 4)
        key = KWclass;
    else {
        FE_ASSERT(copy.kind & 2);
        key = KWunion;
    }
    ClassType* cls = new ClassType(key, name, owner.scope);
    cls->debugScope = classScope;
    TypeName* tn = new TypeName(name, owner.scope);
    tn->type = cls;
    tn->debugItem = nullptr;
    cls->typeName = tn;
    AddType(tn, owner.scope);
    importClassBody(cls, copy);
    return cls;
}

EnumType* ImportEnum(StackItem* item)
{
    const char* text = symName(item);
    FE_ASSERT(text != nullptr && *text != '\0');
    NameTableEntry* name = nameTable.Find(text, -1, 1);
    Owner owner = ownerOf(symScope(item));
    if (Type* t = findImported(name, owner, [&](Type* t) {
            return t->IsEnumType() && static_cast<EnumType*>(t)->name == name;
        }))
        return static_cast<EnumType*>(t);
    EnumInfo* info = typeEnumInfo(item);
    FE_ASSERT(info != nullptr);
    EnumInfo copy = *info;
    EnumType* e = new EnumType;
    e->name = name;
    e->container = owner.scope;
    TypeName* tn = new TypeName(name, owner.scope);
    tn->type = e;
    tn->debugItem = item;
    AddType(tn, owner.scope);
    if (copy.flags & 2) {
        e->flags |= EF_EnumDefined;
        e->kind |= T_Mapped;
        e->size = copy.length;
        e->alignment = copy.length ? copy.length : 1;
        e->letter = copy.length == 1 ? 'c' : copy.length == 2 ? 's' : 'i';
        e->kind |= (copy.flags & 1) ? T_Signed : T_Unsigned;
    }
    return e;
}
