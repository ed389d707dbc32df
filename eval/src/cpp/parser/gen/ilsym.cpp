// Symbol-definition records of variables and functions, type-definition
// records, the global labels of initialisation functions and the pairing
// of bit-fields that share a storage unit.
#include "ilinfo.hpp"
#include "ilrecord.hpp"
#include "../cxxgen.hpp"
#include "../cxxobj.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/diag.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"
#include "../base/target.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kDefinitionOp = 34;
constexpr uint8_t kTypeOp = 85;
constexpr uint8_t kSymbolFormat = 15;
constexpr uint8_t kExtensionFormat = 29;
constexpr uint8_t kTypeFormat = 16;
constexpr uint8_t kPairFormat = 3;
constexpr uint32_t kObjectKindImported = 0x4000000;
long globalLabelCounter = 0;

// Where the records of one declaration go: appended or inserted into
// header list 4, or written straight to stream 1.
class Sink {
public:
    enum Mode { Append, Insert, Direct };
    explicit Sink(Mode m) : mode(m) {}
    uint8_t* Record(uint8_t op, uint32_t size, uint8_t format)
    {
        if (mode == Append)
            return wHeaderBuf.lists[4].Append(op, size, format);
        if (mode == Insert)
            return wHeaderBuf.lists[4].Insert(op, size, format);
        pending.emplace_back(size, 0);
        uint8_t* r = pending.back().data();
        PutRecord16(r, 0, size);
        r[2] = op;
        r[3] = format;
        return r;
    }
    ~Sink()
    {
        IcodeStream* s = StreamOf(WS_HEADER);
        for (const std::vector<uint8_t>& r : pending)
            if (s)
                s->WriteRecord(r.data(), static_cast<uint32_t>(r.size()), 1);
    }

private:
    Mode mode;
    std::vector<std::vector<uint8_t>> pending;
};

Type* stripQualifiers(Type* t, bool& isConst, bool& isVolatile)
{
    while (t && t->IsQualType()) {
        isConst = isConst || (t->kind & T_Const);
        isVolatile = isVolatile || (t->kind & T_Volatile);
        t = static_cast<QualType*>(t)->subtype;
    }
    return t;
}

FuncType* functionType(Type* t)
{
    return t && t->IsFuncType() ? static_cast<FuncType*>(t) : nullptr;
}

void raiseHighestObject(int32_t n)
{
    if (n > wHeaderBuf.highestObject)
        wHeaderBuf.highestObject = n;
}

int32_t parameterArea(FuncType* f)
{
    int32_t bytes = 0;
    for (ArgType* a = f->args; a; a = a->next)
        if (a->type)
            bytes += (a->type->Size() + 3) / 4 * 4;
    return bytes;
}

uint32_t functionFlags(VarName* var, FuncType* f)
{
    uint32_t flags = 0x08;
    if (f->maxCount == -1)
        flags |= 0x10;
    if (!var->scope && var->name && std::strcmp(var->name->text, "main") == 0)
        flags |= 0x04;
    if (f->linkage == 3)
        flags |= 0x40;
    if (var->kind & SK_Virtual)
        flags |= 0x01;
    if ((var->kind & SK_Inline) && AllowInline())
        flags |= 0x80;
    return flags;
}

uint8_t functionMemoryClass(VarName* var)
{
    if (var->storage == 'C' || var->storage == 0) {
        if (var->storageToken == 10)
            return 0;
        return (var->kind & SK_Defined) ? 9 : 10;
    }
    return var->storage == 'G' ? 11 : 10;
}

uint32_t dataFlags(VarName* var, bool isConst, bool isVolatile, Type* r, uint8_t code)
{
    uint32_t flags = 0;
    if (isVolatile)
        flags |= 0x8000000;
    if (var->kind & 0x40000000) {
        flags |= 0x40000000;
        if (isConst)
            flags |= 0x4000000;
    }
    ILObject* o = static_cast<ILObject*>(var->ilObject);
    if (!o || o->referenced)
        flags |= 0x80000000;
    if (var->storage == 'F')
        flags |= 0x20000000;
    if (var->kind & SK_Pure)
        flags |= 0x1000000;
    if (var->name && (var->name->flags & 4))
        flags |= 0x10000000;
    if (code == 2) {
        flags |= 0x08;
        FuncType* target = functionType(ILRepresentation(static_cast<TypeWithSubType*>(r)->subtype));
        if (target && target->maxCount == -1)
            flags |= 0x30;
    }
    return flags;
}

int32_t ownerNumber(VarName* var, bool isFunction)
{
    if (isFunction && (var->kind & SK_Virtual)) {
        FuncName* owner = static_cast<FuncName*>(var)->Owner();
        FE_ASSERT(owner != NULL);
        return static_cast<int32_t>(ILObjNumber(owner));
    }
    ILObject* o = static_cast<ILObject*>(var->ilObject);
    FE_ASSERT(o != NULL);
    FE_ASSERT(o->wc_owner != NULL);
    if (o->wc_owner->var != var)
        return o->wc_owner->number;
    FuncName* function = ILScopeFunction(var->scope);
    return function ? static_cast<int32_t>(ILObjNumber(function)) : 0;
}

} // namespace

// The function whose body holds the scope: through the blocks out to the
// first one that belongs to a function; none at file or class scope.
FuncName* ILScopeFunction(PgmObject* scope)
{
    for (int depth = 0; scope && scope->IsBlockObject(); scope = scope->container) {
        FE_ASSERT(++depth < 100000);
        CompoundStatement* block = static_cast<CompoundStatement*>(scope);
        if (block->function)
            return block->function;
        if (block->funcBlock && block->funcBlock->function)
            return block->funcBlock->function;
    }
    return nullptr;
}

int32_t ILLinkage(Type* t)
{
    FuncType* f = functionType(t);
    FE_ASSERT(f != NULL);
    switch (f->linkage) {
    case 4: return 4;
    case 10: return 7;
    case 11: return 13;
    case 12: return 8;
    case 13: return 14;
    case 14: return 9;
    default: return 1;
    }
}

void GenSYMT(Type* type, uint8_t noPromotion)
{
    FE_ASSERT(type != NULL);
    FE_ASSERT(!type->IsQualType());
    FE_ASSERT(!type->IsMemPtrType());
    int32_t number = ILTypeNumber(type);
    ILType* info = static_cast<ILType*>(type->ilType);
    if (info->Emitted())
        return;
    Type* described = type;
    if (!noPromotion && type->IsPromotable()) {
        if (type->IsBaseType() && static_cast<BaseType*>(type)->letter == 'f')
            described = CreateBaseType('d', 0);
        else if (Type* promoted = CommonType(type, CreateBaseType('i', 0)))
            described = promoted;
    }
    bool allowed = type->IsBaseType() || type->IsEnumType() || type->IsEnumeratorType() ||
                   type->IsPtr() || type->IsRef() || type->IsClassType();
    if (!allowed)
        FE_ASSERT(0);
    uint8_t* r = wHeaderBuf.lists[4].Insert(kTypeOp, 40, kTypeFormat);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 20, static_cast<uint32_t>(described->Size()));
    r[36] = ILDataType(described);
    r[37] = static_cast<uint8_t>(described->alignment);
    if (number > wHeaderBuf.highestType)
        wHeaderBuf.highestType = number;
    info->SetEmitted();
}

void GenILD(VarName* var, int toList)
{
    FE_ASSERT(var != NULL);
    const char* signature = var->GenSignature();
    size_t length = signature ? std::strlen(signature) : 0;
    if (!ILNameFits(length))
        return;
    FE_ASSERT(var->type != NULL);
    bool isConst = false, isVolatile = false;
    Type* t = var->type->IsWcharT() ? BaseTypeForWcharT() : var->type;
    t = stripQualifiers(t, isConst, isVolatile);
    FE_ASSERT(t != NULL);
    Type* r = ILRepresentation(t);
    FuncType* f = functionType(r);
    bool isArray = r->IsArray();
    bool isClass = r->IsClassType();
    bool isPointer = r->IsPtrOrRef() && !isArray;
    uint32_t symbolFlags = f ? functionFlags(var, f) : 0;
    int32_t size = 0;
    uint8_t code = f ? 14 : isArray ? 13 : ILDataType(r);
    if (!f) {
        size = r->Size();
        if (isArray && size == 0)
            size = ILRepresentation(static_cast<ArrayType*>(r)->subtype)->Size();
        symbolFlags = dataFlags(var, isConst, isVolatile, r, code);
    }
    int32_t number = static_cast<int32_t>(ILObjNumber(var));
    ILObject* object = static_cast<ILObject*>(var->ilObject);
    FE_ASSERT(!object->Emitted());
    uint32_t storageFlags = 0;
    if (var->kind & SK_Used)
        storageFlags |= 0x40000000;
    if (!f && (var->kind & kObjectKindImported))
        storageFlags |= 0x20000000;
    if (var->kind & SK_AddressTaken)
        storageFlags |= 0x10000000;
    if ((isArray || isClass) && var->defKind)
        storageFlags |= 0x80000000;
    if (isArray)
        storageFlags |= 0x1000000;
    uint8_t memoryClass = f ? functionMemoryClass(var) : static_cast<uint8_t>(wcMem(var));
    uint32_t align = f ? 0 : static_cast<uint32_t>(r->alignment);
    if (!f && var->IsParameter() && align > 4)
        align = 4;
    int32_t extra = SystemGetILDEExtraSize(var);
    bool extension = f || isPointer || isArray || extra != 0 || object->aliasSet != 0;
    Sink sink(f ? Sink::Insert : toList ? Sink::Append : Sink::Direct);
    auto writeExtension = [&] {
        uint8_t* e = sink.Record(kDefinitionOp, static_cast<uint32_t>(28 + extra), kExtensionFormat);
        PutRecord32(e, 4, static_cast<uint32_t>(number));
        PutRecord32(e, 12, static_cast<uint32_t>(object->aliasSet));
        if (f) {
            PutRecord32(e, 8, static_cast<uint32_t>(ILTypeNumber(ILRepresentation(f->ReturnType()))));
            e[16] = static_cast<uint8_t>(ILLinkage(f));
            PutRecord16(e, 18, static_cast<uint32_t>(parameterArea(f)));
        }
        if (extra != 0)
            SystemModifyILDE(var, e);
    };
    if (f && extension)
        writeExtension();
    uint8_t* s = sink.Record(kDefinitionOp, static_cast<uint32_t>(32 + length), kSymbolFormat);
    PutRecord32(s, 4, static_cast<uint32_t>(number));
    PutRecord32(s, 8, static_cast<uint32_t>(size));
    PutRecord32(s, 12, static_cast<uint32_t>(ownerNumber(var, f != nullptr)));
    PutRecord32(s, 16, symbolFlags);
    PutRecord32(s, 20, storageFlags);
    s[24] = code;
    s[25] = memoryClass;
    s[26] = static_cast<uint8_t>(align);
    s[27] = var->flagByte;
    PutRecord16(s, 30, static_cast<uint32_t>(length));
    if (length)
        std::memcpy(s + 32, signature, length);
    if (!f && extension)
        writeExtension();
    if (f)
        GenSYMT(ILRepresentation(f->ReturnType()), f->linkage != 0 && f->linkage != 1);
    if (isArray || isClass)
        for (ILObject* o = object->next; o; o = o->next)
            GenILDB(o);
    raiseHighestObject(number);
    object->SetEmitted();
}

long EmitGlobalLabelForInitialization(FuncName* function)
{
    int32_t number = ++ILInfo::nextSym;
    char name[32];
    std::snprintf(name, sizeof name, "__glab%ld", globalLabelCounter);
    size_t length = std::strlen(name);
    uint8_t* r = wHeaderBuf.lists[4].Append(kDefinitionOp, static_cast<uint32_t>(32 + length),
                                            kSymbolFormat);
    PutRecord32(r, 4, static_cast<uint32_t>(number));
    PutRecord32(r, 8, static_cast<uint32_t>(globalLabelCounter++));
    PutRecord32(r, 12, ILObjNumber(function));
    PutRecord32(r, 16, 0x40000000);
    PutRecord32(r, 20, 0x50000000);
    r[24] = 15;
    r[25] = 8;
    PutRecord16(r, 30, static_cast<uint32_t>(length));
    std::memcpy(r + 32, name, length);
    raiseHighestObject(number);
    WI.GenWI(UGLAB, static_cast<long>(number), static_cast<LAB_TYPE_T>(2));
    return number;
}

void genILDBNamespaces(ILObject* first)
{
    if (Options.optOptimize < 2)
        return;
    auto isBits = [](ILObject* o) {
        return o->var && (o->var->kind & SK_Bitfield) && o->var->bitWidth > 0;
    };
    bool any = false;
    for (ILObject* o = first; o; o = o->next) {
        o->sharedUnit = 0;
        any = any || isBits(o);
    }
    if (!any)
        return;
    auto pair = [](ILObject* p, ILObject* q) {
        uint8_t* r = wHeaderBuf.lists[4].Append(UNAME, 12, kPairFormat);
        PutRecord32(r, 4, static_cast<uint32_t>(p->number));
        PutRecord32(r, 8, static_cast<uint32_t>(q->number));
    };
    for (ILObject* q = first; q; q = q->next) {
        if (!isBits(q) || q->sharedUnit)
            continue;
        pair(q, q);
        uint32_t unit = static_cast<BitfieldName*>(q->var)->layoutWord;
        for (ILObject* p = q->next; p; p = p->next)
            if (isBits(p) && !p->sharedUnit && static_cast<BitfieldName*>(p->var)->layoutWord == unit) {
                pair(p, q);
                p->sharedUnit = 1;
            }
    }
}
