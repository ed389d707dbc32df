// Calls of the runtime's array routines, which create, destroy, copy and
// assign arrays of class objects element by element through the class's
// generated element routines. The call is built, not checked.
#include "veccall.hpp"

#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/hashtab.hpp"
#include "../base/options.hpp"
#include "../base/srcfile.hpp"
#include "../check/check.hpp"
#include "../parse/parser.hpp"

#include <cstring>

namespace {

// Assembles the call node for one of the runtime's array routines. BuildVecCall picks the routine
// from kind and appends the arguments in the order that routine takes them, which differs between
// kinds. The class's element routines are passed by address, with an integer 0 where the class has
// none to offer. The finished call is handed back in result, and the caller has to check it.
constexpr long kRuntimeName = (EF_ExactScopeLookup | EF_IsExplicitlyQualified);

// The position of the nodes: the element size expression's.
struct At {
    PgmObject* owner;
    long file, line;
};

Type* voidPointer() { return CreatePtrType(globStruct.voidType, nullptr, false); }

eExpr* literal(const At& at, long value)
{
    // The cast keeps the bit pattern, so -1, used for a missing count, survives the unsigned
    // parameter.
    return CreateInteger(at.owner, at.file, at.line, static_cast<unsigned long>(value),
                         globStruct.intType, 0);
}

eExpr* asVoidPointer(eExpr* address)
{
    // The cast takes the position of the address itself rather than the common position of the
    // call.
    return CreateCastExpr(address->owner.get(), address->file, address->line, voidPointer(),
                          address, 0);
}

// The address of one of the class's element routines, a member named by
// the class's scope.
eExpr* elementRoutine(const At& at, ClassType* cls, SpecialName which)
{
    eIdentifier* id = CreateIdentifier(at.owner, at.file, at.line,
                                       globStruct.specialNames[which]);
    // The scope is set by hand and the lookup kept to exactly that class, so a routine of the same
    // name elsewhere is not taken.
    id->idScope = cls;
    id->flags |= kRuntimeName;
    return CreateAddressExpr(at.owner, at.file, at.line, id, 0);
}

SpecialName routineOf(int kind)
{
    switch (kind) {
    case DELETE_VEC_CALL: return SN_vecDelete;
    case NEW_VEC_CALL: return SN_vecNew;
    case ASSIGN_VEC_CALL: return SN_vecAssign;
    case COPY_VEC_CALL: return SN_vecCopy;
    // Covers NEW_VEC_PLACE_CALL; BuildVecCall asserts the range of kind beforehand, so other
    // values are not expected here.
    default: return SN_vecNewPlace;
    }
}

NameTableEntry* routineName(int kind)
{
    // The debug heap changes the routine for deletion alone, and this test must match the one in
    // BuildVecCall that adds the two extra arguments.
    if (kind == DELETE_VEC_CALL && Options.optDebugHeap)
        return nameTable.Find("__vec__debug__delete", -1, 1);
    return globStruct.specialNames[routineOf(kind)];
}

// The default-construction routine, or 0 when the class has none usable.
eExpr* constructionRoutine(const At& at, ClassType* cls)
{
    uint32_t f = cls->classFlags;
    if (!(f & CF_HasConstructors))
        return literal(at, 0);
    // Constructors exist, but bit 0x20000 or 0x40000 is missing: the error is reported and 0 still
    // returned, so the argument list keeps its length and building goes on.
    if (!(f & 0x20000)) {
        error(M_ClassNoDefaultConstructor, at.file, at.line, decl::Printed(cls), nullptr, nullptr);
        return literal(at, 0);
    }
    if (!(f & 0x40000)) {
        error(M_DefaultConstructorCannotUsed, at.file, at.line, decl::Printed(cls), nullptr, nullptr);
        return literal(at, 0);
    }
    FE_ASSERT(cls->ctorEntry != nullptr);
    return elementRoutine(at, cls, SN_dftct);
}

eExpr* destructionRoutine(const At& at, ClassType* cls)
{
    // Without a destructor the argument is still passed, as 0, because its place in the list is
    // fixed.
    if (!(cls->classFlags & CF_HasDestructor))
        return literal(at, 0);
    FE_ASSERT(cls->dtorEntry != nullptr);
    FE_ASSERT(static_cast<VarChain*>(cls->dtorEntry)->Var() != nullptr);
    return elementRoutine(at, cls, SN_dftdt);
}

} // namespace

void BuildVecCall(eExprHandle& result, eExpr* address, eExpr* count, eExpr* sizeExpr,
                  ClassType* cls, int kind, eExpr* source)
{
    FE_ASSERT(DELETE_VEC_CALL <= kind && kind <= NEW_VEC_PLACE_CALL);
    FE_ASSERT(sizeExpr != nullptr);
    At at{sizeExpr->owner.get(), sizeExpr->file, sizeExpr->line};
    // Hold the given nodes while the call is assembled.
    eExprHandle holdAddress = address, holdCount = count, holdSize = sizeExpr,
                holdSource = source;
    eIdentifier* routine = CreateIdentifier(at.owner, at.file, at.line, routineName(kind));
    // The runtime routine belongs to no class, so the scope is null, unlike the element routines,
    // which carry their class.
    routine->idScope = nullptr;
    routine->flags |= kRuntimeName;
    eExprHandle holdRoutine = routine;
    ExprList args;
    args.append(address ? asVoidPointer(address) : literal(at, 0));
    // The debug routine takes a file name and a line straight after the address. They describe the
    // address expression if there is one, otherwise the size expression.
    if (kind == DELETE_VEC_CALL && Options.optDebugHeap) {
        At where = address ? At{address->owner.get(), address->file, address->line} : at;
        const char* name = GetShortFileName(static_cast<int>(where.file));
        if (!name)
            name = "";
        args.append(CreateString(where.owner, where.file, where.line,
                                 EncodeLiteral(name, static_cast<int32_t>(std::strlen(name)), 1),
                                 0));
        args.append(CreateInteger(where.owner, where.file, where.line,
                                  static_cast<unsigned long>(where.line),
                                  CreateBaseType('i', KWunsigned), 0));
    }
    // The source array, when given, comes before the count.
    if (source)
        args.append(asVoidPointer(source));
    // A count of -1 says that the number of elements is not given by the expression.
    args.append(count ? count : literal(at, -1));
    args.append(sizeExpr);
    if (kind == NEW_VEC_CALL || kind == NEW_VEC_PLACE_CALL)
        args.append(constructionRoutine(at, cls));
    if (kind == COPY_VEC_CALL)
        args.append(elementRoutine(at, cls, SN_dftcpct));
    // Every kind except assignment ends with the destructor routine. A copy thus passes address,
    // source, count, size, copy constructor and destructor, while an assignment passes address,
    // source, count, size and the assignment routine.
    if (kind != ASSIGN_VEC_CALL)
        args.append(destructionRoutine(at, cls));
    else
        args.append(elementRoutine(at, cls, SN_dftcpas));
    result = CreateCallExpr(at.owner, at.file, at.line, routine, &args, 0);
}
