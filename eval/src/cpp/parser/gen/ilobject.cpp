// Alias-analysis objects of variables and indirect accesses, numbered type
// records and their data-type codes. A variable owns its object and a type
// its indirect objects and its type record: they die with it, so that the
// types and symbols an expression makes leave nothing behind.
#include "ilinfo.hpp"
#include "aliasing.hpp"
#include "dbgrec.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/driver.hpp"
#include "../base/msgtext.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"

#include <cstring>

int32_t ILInfo::nextSym = 0;
int32_t ILInfo::nextSymT = 0;

namespace {

bool qualifiedAs(Type* t, uint32_t bit)
{
    for (; t && t->IsQualType(); t = static_cast<QualType*>(t)->subtype)
        if (t->kind & bit)
            return true;
    return false;
}

bool typeIsConst(Type* t)
{
    return qualifiedAs(t, T_Const);
}

bool typeIsVolatile(Type* t)
{
    return qualifiedAs(t, T_Volatile);
}

int32_t mappedSize(Type* t)
{
    return t ? t->Size() : 0;
}

} // namespace

bool ILIsConst(Type* t)
{
    return typeIsConst(t);
}

bool ILIsVolatile(Type* t)
{
    return typeIsVolatile(t);
}

Type* ILRepresentation(Type* t)
{
    while (t && t->IsQualType())
        t = static_cast<QualType*>(t)->subtype;
    return t ? t->Representation() : nullptr;
}

ILObject::ILObject(VarName* v)
{
    number = ++nextSym;
    type = ILRepresentation(v->type);
    isConst = typeIsConst(v->type);
    isVolatile = typeIsVolatile(v->type);
    addressTaken = (v->kind & SK_AddressTaken) != 0;
    var = v;
    name = v->name ? v->name->Text() : "";
    fe_owner = wc_owner = this;
    size = mappedSize(type);
    referenced = 1;
}

ILObject::ILObject(Type* t, int32_t c, int32_t v)
{
    type = ILRepresentation(t);
    isConst = typeIsConst(t) || c;
    isVolatile = typeIsVolatile(t) || v;
    BuildString printed;
    Type::Print(printed, t, nullptr, nullptr);
    SetName(printed.Text());
    size = mappedSize(type);
    if (!type || !type->IsClassType())
        number = ++nextSym;
    referenced = 1;
}

ILObject::~ILObject()
{
    ILObject* n = next;
    next = nullptr;
    while (n) {
        ILObject* after = n->next;
        n->next = nullptr;
        delete n;
        n = after;
    }
    feDelete(ownedName);
}

void ILObject::SetName(const char* text)
{
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(feNew(n + 1));
    std::memcpy(copy, text, n + 1);
    feDelete(ownedName);
    ownedName = copy;
    name = copy;
}

int32_t ILObject::Overlap(const ILObject& o) const
{
    return o.aliasOffset < aliasOffset + size && aliasOffset < o.aliasOffset + o.size;
}

void ILObject::SetOwner_AddressTaken()
{
    if (var && fe_owner && fe_owner->var && (var->kind & SK_AddressTaken))
        fe_owner->var->kind |= SK_AddressTaken;
}

ILType::ILType(Type* t) : type(t)
{
    SetwcType();
}

void ILType::SetwcType()
{
    Type* r = ILRepresentation(type);
    if (!r)
        return;
    bool plainCharSigned = Options.optCharSigned != 0;
    if (r->IsEnumeratorType()) {
        wcType = 5;
    } else if (r->IsEnumType()) {
        wcType = (r->kind & T_Signed) ? 5 : 6;
    } else if (r->kind & T_Void) {
        wcType = 16;
    } else if (r->IsBaseType()) {
        BaseType* b = static_cast<BaseType*>(r);
        bool isSigned = b->signToken == 59 || (r->kind & T_Signed);
        bool isUnsigned = b->signToken == 60 || (r->kind & T_Unsigned);
        switch (b->letter) {
        case 'c': wcType = isSigned || (!isUnsigned && plainCharSigned) ? 5 : 6; break;
        case 's':
        case 'i':
        case 'l':
        case 'w':
        case 't': wcType = isUnsigned ? 6 : 5; break;
        case 'f':
        case 'd':
        case 'r': wcType = 11; break;
        case 'v': wcType = 16; break;
        default: break;
        }
    } else if (r->IsFuncType()) {
        wcType = 14;
    } else if (r->IsArray()) {
        wcType = 13;
    } else if (r->IsPtr() || r->IsRef()) {
        Type* target = ILRepresentation(static_cast<TypeWithSubType*>(r)->subtype);
        if (r->IsPtr() && (r->kind & T_Seg16))
            wcType = 22;
        else
            wcType = target && target->IsFuncType() ? 2 : 4;
    } else if (r->IsClassType()) {
        wcType = 13;
    }
}

namespace {
ILType* ilTypeOf(Type* t)
{
    if (!t->ilType)
        t->ilType = new ILType(t);
    return static_cast<ILType*>(t->ilType);
}
} // namespace

int32_t ILTypeNumber(Type* t)
{
    ILType* it = ilTypeOf(t);
    if (it->number == 0)
        it->number = ++ILInfo::nextSymT;
    return it->number;
}

uint8_t ILDataType(Type* t)
{
    return ilTypeOf(t)->wcType;
}

ILObject* ILIndType(Type* t, int32_t isConst, int32_t isVolatile)
{
    Type* r = ILRepresentation(t);
    FE_ASSERT(r != NULL);
    bool c = typeIsConst(t) || isConst;
    bool v = typeIsVolatile(t) || isVolatile;
    int slot = c && v ? 3 : c ? 1 : v ? 2 : 0;
    if (!r->accessRecords[slot]) {
        ILObject* o = new ILObject(r, c, v);
        r->accessRecords[slot] = o;
        if (!r->IsClassType()) {
            Type* shared = globStruct.charType;
            if (r->IsBaseType() && static_cast<BaseType*>(r)->letter == 'c' &&
                !r->IsWcharT() && shared && !shared->accessRecords[0])
                shared->accessRecords[0] = o;
            if (Options.optOptimize >= 2 && theAliasing)
                theAliasing->ScalarTypeAliases(r, c, v);
            GenILDB(o);
        }
    }
    return static_cast<ILObject*>(r->accessRecords[slot]);
}

uint32_t ILObjNumber(VarName* var)
{
    if (!var->ilObject)
        var->ilObject = new ILObject(var);
    ILObject* o = static_cast<ILObject*>(var->ilObject);
    o->referenced = 1;
    return static_cast<uint32_t>(o->number);
}

int32_t wcMem(VarName* v)
{
    switch (v->storage) {
    case '?':
    case 'F': return v->IsParameter() ? 2 : 1;
    case 'C':
        if (v->kind & SK_Defined)
            return v->storageToken == 4 ? 5 : 4;
        return 6;
    case 'G': return 7;
    default: FE_ASSERT(0); return 0;
    }
}

void ReleaseAccessRecords(Type* t)
{
    // Most types never had one made.
    static_assert(sizeof t->accessRecords / sizeof t->accessRecords[0] == 4);
    void* const* r = t->accessRecords;
    if (!r[0] && !r[1] && !r[2] && !r[3])
        return;
    Type* shared = globStruct.charType;
    for (void*& slot : t->accessRecords) {
        ILObject* o = static_cast<ILObject*>(slot);
        slot = nullptr;
        // The shared char type may hold another char type's plain object.
        if (!o || o->type != t)
            continue;
        if (shared && shared != t && shared->accessRecords[0] == o)
            shared->accessRecords[0] = nullptr;
        delete o;
    }
}

void ReleaseILInfo(Type* t)
{
    ReleaseAccessRecords(t);
    ForgetDebugType(t);
    delete static_cast<ILType*>(t->ilType);
    t->ilType = nullptr;
}

void ReleaseILInfo(VarName* v)
{
    delete static_cast<ILObject*>(v->ilObject);
    v->ilObject = nullptr;
}
