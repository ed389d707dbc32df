// Symbol records of variables, typedef records, and the debug records that
// are written as instructions on stream 0.
#include "dbgrec.hpp"
#include "ilrecord.hpp"
#include "../cxxgen.hpp"
#include "../cxxobj.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"
#include "../sym/overrides.hpp"

#include <cstring>

namespace {

// Writes symbol records for variables and records for typedefs and enumerations, tying each to its
// type by debug number. GenTEST gets the object number and type numbers, and symbolRecord adds
// storage code, flags and offset; an anonymous union is then repeated member by member. A
// typedef's number lives in its ilNumber and is given by whichever function needs it first, so
// later records must reuse it. EmitSubType decides whether a reference writes the type's records
// at once or is just noted on a function.
constexpr uint32_t kTypedefWritten = 0x100000;
constexpr uint32_t kFriendMark = 0x800;   // symbol flag 2048
constexpr uint8_t kTypedefOp = 71;

bool isClassScope(PgmObject* s)
{
    return s && s->IsClassObject();
}

// The function that type references of the variable's records are charged
// to while header records go out directly; none otherwise.
FuncName* chargedFunction(VarName* var)
{
    if (!Options.bufferInlines)
        return nullptr;
    // An inline function is charged with its own references, and any other variable charges the
    // function around it. With bufferInlines on there must be such a function.
    FuncName* inlineFunc = var->IsFuncName() && (var->kind & SK_Inline) ? static_cast<FuncName*>(var)
                                                                        : ILScopeFunction(var->scope);
    FE_ASSERT(inlineFunc != NULL);
    return inlineFunc;
}

// The storage letter the symbol record describes.
char storageOf(VarName* var)
{
    char storage = var->storage;
    // A member of an anonymous union takes its storage from the variable of the same name in the
    // enclosing class. If its scope is the union itself, the search moves one level out first.
    if (var->kind & SK_AnonUnionMember) {
        PgmObject* scope = var->scope;
        if (isClassScope(scope) && (scope->TheClass()->classFlags & CF_AnonUnion))
            scope = scope->container;
        FE_ASSERT(isClassScope(scope));
        VarChain* vc = FindVar(var->name, scope);
        FE_ASSERT(vc != NULL);
        FE_ASSERT(vc->Var() != NULL);
        storage = vc->Var()->storage;
    }
    // This test comes last but one so that an inline symbol is 'G' even inside a class, where
    // other storage becomes 'C'.
    if (var->kind & SK_Inline)
        return 'G';
    if (isClassScope(var->scope) && storage != 'G')
        return 'C';
    return storage;
}

uint32_t storageCode(VarName* var, char storage)
{
    // A parameter is 3 whether its storage is 'F' or '?'. Class members are 128, or 129 once
    // defined, and letters not listed give 0.
    bool parameter = var->IsParameter();
    switch (storage) {
    case 'F': return parameter ? 3 : 2;
    case '?': return parameter ? 3 : 1;
    case 'C': return (var->kind & SK_Defined) ? 129 : 128;
    case 'G': return 5;
    default: return 0;
    }
}

uint32_t symbolFlags(VarName* var, long& bits)
{
    Type* t = var->type;
    uint32_t flags = 0;
    if (var->kind & SK_AnonUnionMember)
        flags |= 0x100;
    if (var->kind & kFriendMark)
        flags |= 0x80;
    if (var->storage == 'F')
        flags |= 0x4000000;
    if (t->kind & T_Const)
        flags |= 0x20000000;
    if (t->kind & T_Volatile)
        flags |= 0x10000000;
    if (t->IsFuncType() && static_cast<FuncType*>(t)->maxCount == -1)
        flags |= 0x1000000;
    if (var->kind & SK_Generated)
        flags |= 0x40000000;
    if (var->kind & SK_SignedTypedef)
        flags |= 0x200000;
    bits = 0;
    if ((var->kind & SK_Bitfield) && var->bitWidth > 0) {
        // The width has to stay below 256 to fit under the offset in the packed word, and these
        // limits keep it there: offset 4 and width 6 give 4 * 256 + 6 = 1030.
        FE_ASSERT(var->bitWidth < 64);
        FE_ASSERT(var->bitOffset < 32);
        flags |= 0x2000000;
        bits = var->bitOffset * 256 + var->bitWidth;
    }
    return flags;
}

// The numbers of the variable's type (or typedef) and of the class scopes
// involved; answers the type's.
int32_t numberTypes(VarName* var, FuncName* charged)
{
    TypeName* theTypedef = var->writtenThrough;
    int32_t type = EmitSubType(theTypedef, var->type, charged);
    // The numbers of the class scopes are not used. The calls matter for their effect: they write
    // the class's records or add it to the charged function's references.
    if (theTypedef && isClassScope(theTypedef->scope))
        EmitSubType(nullptr, theTypedef->scope->TheClass(), charged);
    if (isClassScope(var->type->Scope()))
        EmitSubType(nullptr, var->type->Scope()->TheClass(), charged);
    if (isClassScope(var->scope))
        EmitSubType(nullptr, var->scope->TheClass(), charged);
    return type;
}

// Just variables of a block have an offset here; others give 0. The extra part is a union member's
// place inside its union, so a union at 8 with a member at 4 gives 12.
short localOffset(VarName* var, int32_t extra)
{
    if (!var->scope || !var->scope->IsBlockObject())
        return 0;
    uint8_t kind = static_cast<Statement*>(var->scope)->stmtType;
    FE_ASSERT(kind == BLOCKSTMT || kind == FUNCBLOCKSTMT);
    return static_cast<short>(var->offset + extra);
}

// One symbol record: `shown` gives type, flags and name, `var` the storage.
void symbolRecord(VarName* shown, VarName* var, int32_t type, uint32_t object, int32_t extraOffset,
                  int stream)
{
    long bits = 0;
    // Kept as a statement of its own because it fills bits, and the order in which call arguments
    // are evaluated is not fixed.
    uint32_t flags = symbolFlags(shown, bits);
    uint32_t code = storageCode(var, storageOf(var));
    WI.GenWI(UTEST, static_cast<long>(type), code, flags, object, bits, 0L,
             localOffset(var, extraOffset), 0L, shown->GenSignature(),
             static_cast<WstreamValues>(stream));
    if (stream == 0)
        ++wHeaderBuf.symbolDebugCount;
}

// The members of an anonymous union stand as variables of their own.
void unionMembers(VarName* var, ClassType* cls, int stream)
{
    ILObject* object = static_cast<ILObject*>(var->ilObject);
    // In a block the member's object number is asked for by address: the union's object as owner
    // plus the member's offset. Elsewhere the objects chained after the union's object already
    // hold number and offset.
    if (var->scope && var->scope->IsBlockObject()) {
        for (ScopeChain* l = cls->varScope; l; l = l->globalNext) {
            VarName* m = l->IsVar() && l->usage == V_LOCAL ? static_cast<VarChain*>(l)->var : nullptr;
            if (!m || !m->type || m->type->IsFunc())
                continue;
            ILAddrInfo at(m->type, 0, 0);
            at.fe_owner = at.wc_owner = object;
            at.var = m;
            at.offset = at.subOffset = m->Offset();
            uint32_t number = static_cast<uint32_t>(at.ILObjNumber());
            symbolRecord(m, var, DebugTypeNumber(m->type), number, m->Offset(), stream);
        }
        return;
    }
    for (ILObject* o = object->next; o; o = o->next)
        if (o->var && o->var->type)
            symbolRecord(o->var, var, DebugTypeNumber(o->var->type),
                         static_cast<uint32_t>(o->number), o->offset, stream);
}

} // namespace

int32_t GenTypedefDebug(TypeName* tn)
{
    FE_ASSERT(tn != NULL);
    FE_ASSERT(tn->type != NULL);
    // The type is still numbered on a repeated call, but the typedef's own record is not written
    // again.
    if (tn->kind & kTypedefWritten) {
        DebugTypeNumber(tn->type);
        FE_ASSERT(tn->ilNumber && "who->debugNumber");
        return static_cast<int32_t>(tn->ilNumber);
    }
    int32_t type = DebugTypeNumber(tn->type);
    tn->kind |= kTypedefWritten;
    // A number may already exist without a record, given by EmitSubType for a function or by
    // GenTypedefDbgSymbol. Records that used it rely on its being kept.
    if (!tn->ilNumber)
        tn->ilNumber = static_cast<uint32_t>(NextDebugNumber());
    const char* name = tn->name ? tn->name->text : "";
    size_t n = std::strlen(name);
    if (!ILNameFits(n))
        n = 0;
    uint8_t* r = wHeaderBuf.lists[5].Append(kTypedefOp, static_cast<uint32_t>(36 + n), 11);
    PutRecord32(r, 4, tn->ilNumber);
    PutRecord32(r, 8, static_cast<uint32_t>(type));
    PutRecord32(r, 12, tn->kind & SK_Generated ? 0x40000000 : 0);
    PutRecord16(r, 34, static_cast<uint32_t>(n));
    WriteInstrName(r + 36, name, n);
    return static_cast<int32_t>(tn->ilNumber);
}

int32_t EmitSubType(TypeName* typedefName, Type* type, FuncName* function)
{
    if (!function)
        return typedefName ? GenTypedefDebug(typedefName) : DebugTypeNumber(type);
    int32_t number;
    if (typedefName) {
        if (!typedefName->ilNumber)
            typedefName->ilNumber = static_cast<uint32_t>(NextDebugNumber());
        number = static_cast<int32_t>(typedefName->ilNumber);
    } else {
        number = DebugNumberWithoutRecords(type);
    }
    // The function keeps both the typedef and the type, since no record has been written for
    // either here.
    function->typeReferences = TypeReference::Add(function->typeReferences, typedefName, type);
    return number;
}

void GenTEST(VarName* var, int stream)
{
    FE_ASSERT(var != NULL);
    FE_ASSERT(var->type != NULL);
    uint32_t object = ILObjNumber(var);
    // This exit comes after ILObjNumber, so the variable has its object number even when no symbol
    // record follows.
    if (var->storageToken == 10)
        return;
    int32_t type = numberTypes(var, chargedFunction(var));
    ILObject* o = static_cast<ILObject*>(var->ilObject);
    // The type number goes into bits 2 to 30 of the status, and the two lowest bits and the top
    // bit are kept. Type 5 is stored as 5 << 2 = 20; a number above 29 bits loses its high part.
    o->status = (o->status & 0x80000003u) | ((static_cast<uint32_t>(type) & 0x1FFFFFFF) << 2);
    symbolRecord(var, var, type, object, 0, stream);
    Type* t = var->type;
    // Qualifiers are peeled off so that a const or volatile anonymous union is recognised too.
    while (t && t->IsQualType())
        t = static_cast<QualType*>(t)->subtype;
    if (t && t->IsClassType() && (static_cast<ClassType*>(t)->classFlags & CF_AnonUnion))
        unionMembers(var, static_cast<ClassType*>(t), stream);
}

// Does not set the written bit, so GenTypedefDebug can still put a record with the same number in
// list 5.
void GenTypedefDbgSymbol(TypeName* tn)
{
    FE_ASSERT(tn != NULL);
    FE_ASSERT(tn->type != NULL);
    int32_t type = DebugTypeNumber(tn->type);
    if (!tn->ilNumber)
        tn->ilNumber = static_cast<uint32_t>(NextDebugNumber());
    WI.GenWI(kTypedefOp, static_cast<long>(tn->ilNumber), static_cast<unsigned long>(type),
             tn->kind & SK_Generated ? 0x40000000ul : 0ul, 0ul, 0L, 0L, 0, 0L,
             tn->name ? tn->name->text : "", WS_INSTR);
}

void EnumType::GenDbgSymbol()
{
    // The flag 0x8000000 tells that the smallest value is negative, so the enumeration's range
    // needs a sign.
    WI.GenWI(UENUM, static_cast<long>(DebugNumberWithoutRecords(this)),
             static_cast<unsigned long>(Size()), minimum < 0 ? 0x8000000ul : 0ul,
             static_cast<unsigned long>(enumeratorCount), static_cast<long>(minimum),
             static_cast<long>(maximum), 0, 0L, name ? name->text : "", WS_INSTR);
}

void EnumeratorType::GenDbgSymbol()
{
    // The enumerator's record carries the number of the type it belongs to, taken from the
    // container when there is one and from enumeration otherwise.
    Type* owner = container ? container->type : enumeration;
    FE_ASSERT(owner != NULL);
    WI.GenWI(UECON, static_cast<long>(DebugNumberWithoutRecords(owner)), 0L,
             static_cast<long>(value), name ? name->text : "", WS_INSTR);
}
