// Member-pointer types: the choice of the value's form by what the class
// needs, and the two structures that hold the values.
#include "../cxxtype.hpp"
#include "../cxxsymb.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"

namespace {

ClassType* dataStructure;
ClassType* funcStructure;

// A process-wide structure: its members are kept in its own list, outside
// the per-expression name chains, so that no expression's clean-up or name
// table reaches them.
ClassType* makeStructure(const char* name, const char* const* members, Type* const* types, int n)
{
    NameTableEntry* entry = new NameTableEntry();
    entry->text = name;
    entry->length = 0;
    while (name[entry->length])
        ++entry->length;
    ClassType* c = new ClassType(72, entry, nullptr);
    c->outlives = 1;
    c->classFlags |= CF_CompilerGenerated;
    int32_t offset = 0;
    for (int i = 0; i < n; ++i) {
        NameTableEntry* m = new NameTableEntry();
        m->text = members[i];
        m->length = 0;
        while (members[i][m->length])
            ++m->length;
        MemberName* v = new MemberName(m, c);
        v->type = types[i];
        v->kind |= SK_Generated;
        v->access = AC_Public;
        v->Offset(offset);
        offset += 4;
        VarChain* link = new MemberVarChain;
        link->var = v;
        link->declScope = c;
        if (c->lastVarScope)
            c->lastVarScope->globalNext = link;
        else
            c->varScope = link;
        c->lastVarScope = link;
    }
    c->classFlags |= CF_Defined;
    c->size = offset;
    c->alignment = 4;
    c->kind |= T_Mapped;
    TypeName* tn = new TypeName(entry, nullptr);
    tn->type = c;
    tn->kind |= SK_Generated;
    c->typeName = tn;
    return c;
}

void dropStructure(ClassType*& c)
{
    if (!c)
        return;
    NameTableEntry* entry = c->name;
    for (ScopeChain* l = c->varScope; l;) {
        ScopeChain* next = l->globalNext;
        VarChain* v = static_cast<VarChain*>(l);
        NameTableEntry* m = v->var->name;
        delete v->var;
        delete m;
        delete l;
        l = next;
    }
    c->varScope = c->lastVarScope = nullptr;
    TypeName* tn = c->typeName;
    tn->type = nullptr;
    delete tn;
    delete c;
    delete entry;
    c = nullptr;
}

bool hasVirtualBases(ClassType* c)
{
    return !c->vBases.Empty();
}

} // namespace

ClassType* DataMemberStructure()
{
    if (!dataStructure) {
        Type* l = CreateBaseType('l', 0);
        static const char* const names[] = {"__mdisp", "__pdisp"};
        Type* const types[] = {l, l};
        dataStructure = makeStructure("__pm", names, types, 2);
    }
    return dataStructure;
}

ClassType* FuncMemberStructure()
{
    if (!funcStructure) {
        Type* l = CreateBaseType('l', 0);
        Type* f = CreatePtrType(CreateFuncType(CreateBaseType('i', 0)));
        static const char* const names[] = {"__faddr", "__fdisp", "__tdisp", "__pdisp"};
        Type* const types[] = {f, l, l, l};
        funcStructure = makeStructure("__pmf", names, types, 4);
    }
    return funcStructure;
}

void ForgetMemberStructures()
{
    dropStructure(dataStructure);
    dropStructure(funcStructure);
}

MemPtrType* CreateMemPtrType(Type* member, TypeName* memberName, Type* cls, TypeName* className)
{
    if (!member) {
        FE_ASSERT(memberName != nullptr);
        member = memberName->type;
        FE_ASSERT(member != nullptr);
    }
    if (!cls) {
        FE_ASSERT(className != nullptr);
        cls = className->type;
        FE_ASSERT(cls != nullptr);
    }
    FE_ASSERT(cls->IsClassType());
    ClassType* c = static_cast<ClassType*>(cls);
    for (Type* d = member->derivedTypes; d && (d->kind & T_Reusable);
         d = static_cast<TypeWithSubType*>(d)->nextDerived) {
        if (!d->IsMemPtrType())
            continue;
        MemPtrType* m = static_cast<MemPtrType*>(d);
        if (m->typeName == memberName && m->ofClass == c && m->classTypeName == className)
            return m;
    }
    MemPtrType* m = new MemPtrType;
    m->Attach(member, memberName);
    m->kind = T_MemPtrType | T_Reusable;
    m->ofClass = c;
    if (className && (className->kind & (SK_TypedefAlias | SK_TemplateArg)))
        m->classTypeName = className;
    if (member->IsFuncType()) {
        m->form = hasVirtualBases(c) ? MP_Func3 : c->HasMI() ? MP_Func2 : MP_Func1;
        m->representation = FuncMemberStructure();
    } else {
        m->form = hasVirtualBases(c) ? MP_VirtualData : MP_Simple;
        m->representation = DataMemberStructure();
    }
    // The class keeps its member pointers, so that they go with it even when
    // the member type outlives the class.
    m->nextOfClass = c->memPtrTypes;
    c->memPtrTypes = m;
    return m;
}

MemPtrType::~MemPtrType()
{
    if (ofClass)
        for (MemPtrType** p = &ofClass->memPtrTypes; *p; p = &(*p)->nextOfClass)
            if (*p == this) {
                *p = nextOfClass;
                break;
            }
}

Type* MemPtrType::Representation()
{
    FE_ASSERT(representation != nullptr);
    return representation;
}

void MemPtrType::DoMap()
{
    FE_ASSERT(!IsMapped());
    kind |= T_Mapped;
    FE_ASSERT(representation != nullptr);
    if (!representation->IsMapped())
        representation->DoMap();
    size = representation->size;
    alignment = representation->alignment;
}

void MemPtrType::NullValue(int32_t* members) const
{
    if (IsFuncMember()) {
        members[0] = 0;    // __faddr
        members[1] = -1;   // __fdisp
        members[2] = 0;    // __tdisp
        members[3] = 0;    // __pdisp
    } else {
        members[0] = -1;   // __mdisp
        members[1] = 0;    // __pdisp
    }
}
