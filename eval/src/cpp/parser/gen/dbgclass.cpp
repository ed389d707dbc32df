// Debug records of classes (header, bases, hidden pointers, members, end)
// and the symbol records of variables.
#include "dbgrec.hpp"
#include "ilrecord.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/sysserv.hpp"
#include "../sym/vftable.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBeingWritten = 0x40000;
constexpr uint32_t kForwardWritten = 0x80000000;
constexpr uint8_t kEndOfClass = 60;
constexpr uint8_t kBaseClass = 109;
constexpr uint8_t kMemberAttributes = 111;
constexpr uint8_t kMemberFunction = 112;
constexpr uint8_t kNestedType = 113;
constexpr uint8_t kStaticMember = 114;

uint8_t* record(uint8_t op, uint32_t size, uint8_t format)
{
    return wHeaderBuf.lists[5].Append(op, size, format);
}

uint32_t accessCode(uint8_t access)
{
    switch (access) {
    case AC_Private: return 0;
    case AC_Protected: return 1;
    case AC_Public: return 2;
    default: FE_ASSERT(!"FALSE"); return 0;
    }
}

size_t fitting(const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    return ILNameFits(n) ? n : 0;
}

void header(ClassType* c, int32_t number, uint32_t flags)
{
    uint8_t op = DebugClassOp(c->key);
    if (!op)
        return;
    const char* name = c->name ? c->name->text : "";
    size_t n = fitting(name);
    uint8_t* r = record(op, static_cast<uint32_t>(36 + n), 11);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(c->size));
    PutRecord32(r, 12, flags);
    PutRecord16(r, 34, static_cast<uint32_t>(n));
    std::memcpy(r + 36, name, n);
}

void attributes(uint32_t accessOrTwo, uint32_t kindFlags, uint32_t object, const char* name)
{
    size_t n = name ? fitting(name) : 0;
    uint8_t* r = record(kMemberAttributes, static_cast<uint32_t>(16 + n), name ? 41 : 9);
    PutRecord32(r, 4, accessOrTwo);
    PutRecord32(r, 8, kindFlags);
    PutRecord32(r, 12, object);
    if (name) {
        PutRecord16(r, 14, static_cast<uint32_t>(n));
        std::memcpy(r + 16, name, n);
    }
}

void dataMember(int32_t type, uint32_t flags, uint32_t bits, int32_t offset, const char* name)
{
    size_t n = fitting(name);
    uint8_t* r = record(URMEM, static_cast<uint32_t>(24 + n), 38);
    PutRecord32(r, 4, static_cast<uint32_t>(type));
    PutRecord32(r, 8, flags);
    PutRecord32(r, 12, bits);
    PutRecord32(r, 16, static_cast<uint32_t>(offset));
    PutRecord16(r, 22, static_cast<uint32_t>(n));
    std::memcpy(r + 24, name, n);
}

void hiddenPointer(VarName* v, uint32_t kindFlag, const char* attributeName)
{
    attributes(2, kindFlag, 0, attributeName);
    dataMember(DebugTypeNumber(v->type), 0x40000000, 0, v->Offset(), v->name->text);
}

bool isStaticMember(const VarName* v)
{
    return v->storage == 'G' || v->storageToken == ST_Static || (v->kind & SK_TemplateCandidate);
}

void memberFunction(ClassType* c, VarName* f)
{
    FuncType* ft = f->type && f->type->IsFuncType() ? static_cast<FuncType*>(f->type) : nullptr;
    uint32_t flags = 0;
    if (ft && (ft->funcFlags & FF_Const))
        flags |= 0x20000000;
    if (ft && (ft->funcFlags & FF_Volatile))
        flags |= 0x10000000;
    if (f->storage == 'G')
        flags |= 0x20000;
    uint32_t slot = 0;
    if (f->kind & SK_Virtual) {
        flags |= 0x100000;
        if (f->kind & SK_Pure)
            flags |= 0x2000;
        slot = static_cast<VirtualFuncName*>(f)->slot & 0xFFFFF;
    }
    if (f->kind & SK_Inline)
        flags |= 0x4000;
    uint32_t special = ft ? (ft->funcFlags & 0x1 ? 1 : ft->funcFlags & 0x2 ? 2 : 0) : 0;
    std::string name = f->name ? f->name->text : "";
    if (special == 1)
        name = c->NameText();
    else if (special == 2)
        name = std::string("~") + c->NameText();
    size_t n = fitting(name.c_str());
    uint8_t* r = record(kMemberFunction, static_cast<uint32_t>(28 + n), 42);
    PutRecord32(r, 4, static_cast<uint32_t>(f->type ? DebugTypeNumber(f->type) : 0));
    PutRecord32(r, 8, accessCode(f->access));
    PutRecord32(r, 12, flags);
    PutRecord32(r, 16, special);
    PutRecord32(r, 20, slot);
    PutRecord16(r, 26, static_cast<uint32_t>(n));
    std::memcpy(r + 28, name.data(), n);
}

} // namespace

void GenClassDebug(ClassType* c, int32_t number)
{
    if (!c->IsDefined() || (c->kind & kBeingWritten)) {
        c->classFlags |= kForwardWritten;
        header(c, number, 0x200000);
        return;
    }
    c->kind |= kBeingWritten;
    c->flagBytes[1] |= 0x10;
    // Component numbers first.
    if (c->vfptr)
        DebugTypeNumber(c->vfptr->type);
    for (BaseClass* b = c->bases; b; b = b->next) {
        DebugTypeNumber(b->base);
        if (b->ptrName)
            DebugTypeNumber(b->ptrName->type);
    }
    if (c->selfptr && (c->classFlags & CF_OwnVbptr))
        DebugTypeNumber(c->selfptr->type);
    bool restricted = c->classFlags & CF_AnonUnion;
    std::vector<VarName*> members;
    for (ScopeChain* l = c->varScope; l; l = l->globalNext) {
        if (!l->IsVar() || l->usage != V_LOCAL)
            continue;
        VarName* v = static_cast<VarChain*>(l)->var;
        if (!v || !v->type || (v->kind & SK_Generated) || (restricted && v->scope != c))
            continue;
        DebugTypeNumber(v->type);
        members.push_back(v);
    }
    uint32_t flags = 0;
    if (c->classFlags & (CF_HasDestructor | CF_NeedsCopy))
        flags |= 0x800;
    if (c->name && (c->classFlags & CF_CompilerGenerated))
        flags |= 0x40000000;
    header(c, number, flags);
    for (BaseClass* b = c->bases; b; b = b->next) {
        uint8_t* r = record(kBaseClass, 20, 30);
        PutRecord32(r, 4, static_cast<uint32_t>(DebugNumberOf(b->base)));
        PutRecord32(r, 8, accessCode(b->access));
        PutRecord32(r, 12, b->IsVirtual() ? 0x100000 : 0);
        PutRecord32(r, 16, static_cast<uint32_t>(b->varName ? b->varName->Offset() : 0));
    }
    if (c->vfptr && c->primaryVftable) {
        Vftable* t = c->primaryVftable;
        FE_ASSERT(t->name != NULL);
        hiddenPointer(c->vfptr, 0x10000, t->name->name->text);
    }
    for (BaseClass* v = c->vBases.head; v; v = v->next) {
        FE_ASSERT(v->ptrName != NULL);
        hiddenPointer(v->ptrName, 0x8000, nullptr);
    }
    if (c->selfptr && (c->classFlags & CF_OwnVbptr))
        hiddenPointer(c->selfptr, 0x1000, nullptr);
    for (VarName* v : members) {
        if (v->type->IsFunc()) {
            for (VarName* f = v->FirstVariant(); f; f = f->NextVariant())
                memberFunction(c, f);
        } else if (isStaticMember(v)) {
            const char* sig = v->Signature();
            size_t n = fitting(sig);
            uint8_t* r = record(kStaticMember, static_cast<uint32_t>(16 + n), 41);
            PutRecord32(r, 4, static_cast<uint32_t>(DebugTypeNumber(v->type)));
            PutRecord32(r, 8, 0x80000);
            PutRecord16(r, 14, static_cast<uint32_t>(n));
            std::memcpy(r + 16, sig, n);
        } else if (!(v->type->kind & T_Enumerator)) {
            attributes(accessCode(v->access), 0, 0, nullptr);
            uint32_t mflags = 0;
            uint32_t bits = 0;
            if (v->storage == 'F')
                mflags |= 0x4000000;
            if (v->type->kind & T_Const)
                mflags |= 0x20000000;
            if (v->type->kind & T_Volatile)
                mflags |= 0x10000000;
            if ((v->kind & SK_Bitfield) && v->bitWidth > 0) {
                mflags |= 0x2000000;
                bits = static_cast<uint32_t>(v->bitOffset * 256 + v->bitWidth);
            }
            dataMember(DebugNumberOf(v->type), mflags, bits, v->Offset(), v->name->text);
        }
    }
    for (ScopeChain* l = c->typeScope; l; l = l->globalNext) {
        TypeName* tn = l->IsType() ? static_cast<TypeChain*>(l)->TName() : nullptr;
        if (!tn || !tn->type || l->usage != V_LOCAL || (tn->kind & SK_Generated))
            continue;
        uint8_t* r = record(kNestedType, 16, 9);
        PutRecord32(r, 4, static_cast<uint32_t>(DebugTypeNumber(tn->type)));
        PutRecord32(r, 8, accessCode(tn->access ? tn->access : uint8_t(AC_Public)));
    }
    record(kEndOfClass, 4, 1);
    c->classFlags &= ~kForwardWritten;
    c->kind &= ~kBeingWritten;
    if (c->container && c->container->IsClassObject())
        DebugTypeNumber(c->container->TheClass());
}

void GenTEST(VarName* var, int stream)
{
    FE_ASSERT(var != NULL);
    FE_ASSERT(var->type != NULL);
    int32_t object = static_cast<int32_t>(ILObjNumber(var));
    if (var->storageToken == 10)
        return;
    int32_t type = DebugTypeNumber(var->type);
    ILObject* o = static_cast<ILObject*>(var->ilObject);
    o->status = (o->status & 0x80000003u) | ((static_cast<uint32_t>(type) & 0x1FFFFFFF) << 2);
    char storage = var->storage;
    if (var->kind & SK_Inline)
        storage = 'G';
    else if (var->scope && var->scope->IsClassObject() && storage != 'G')
        storage = 'C';
    bool parameter = var->IsParameter();
    uint32_t code = 0;
    switch (storage) {
    case 'F': code = parameter ? 3 : 2; break;
    case '?': code = parameter ? 3 : 1; break;
    case 'C': code = (var->kind & SK_Defined) ? 129 : 128; break;
    case 'G': code = 5; break;
    default: break;
    }
    Type* t = var->type;
    uint32_t flags = 0;
    if (var->storage == 'F')
        flags |= 0x4000000;
    if (t->kind & T_Const)
        flags |= 0x20000000;
    if (t->kind & T_Volatile)
        flags |= 0x10000000;
    if (t->IsFuncType() && static_cast<FuncType*>(t)->maxCount == -1)
        flags |= 0x1000000;
    if (var->kind & SK_SignedTypedef)
        flags |= 0x200000;
    long bits = 0;
    if ((var->kind & SK_Bitfield) && var->bitWidth > 0) {
        FE_ASSERT(var->bitWidth < 64);
        FE_ASSERT(var->bitOffset < 32);
        flags |= 0x2000000;
        bits = var->bitOffset * 256 + var->bitWidth;
    }
    short offset = var->scope && var->scope->IsBlockObject() ? static_cast<short>(var->offset) : 0;
    WI.GenWI(UTEST, static_cast<long>(type), code, flags, static_cast<unsigned long>(object), bits,
             0L, offset, 0L, var->GenSignature(), static_cast<WstreamValues>(stream));
    if (stream == 0)
        ++wHeaderBuf.symbolDebugCount;
}
