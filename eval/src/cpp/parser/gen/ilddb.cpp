// Object-definition records of the intermediate code's symbol table.
#include "ilinfo.hpp"
#include "ilrecord.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../cxxobj.hpp"
#include "../base/diag.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"
#include "../base/target.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Writes the definition record of an alias object: 32 fixed bytes followed by the name. `GenILDB`
// skips objects that have no number or were written before, then fills the record either in header
// list 4 or, for blocks of inline functions, in a local buffer that goes straight to the header
// stream. It also raises `highestObject`, which the header's definition records report at the end.
constexpr uint8_t kDefinitionOp = 34;
constexpr uint8_t kObjectFormat = 32;

// While header records go out directly, the objects of variables in the
// blocks of inline functions are written at once.
bool writtenDirectly(const ILObject* o)
{
    if (!Options.bufferInlines || !o->wc_owner || !o->wc_owner->var)
        return false;
    // The scope is that of the owner's variable, so a sub-object takes the same route as the
    // storage it lies in.
    PgmObject* scope = o->wc_owner->var->scope;
    if (!scope || !scope->IsBlockObject())
        return false;
    FuncName* f = ILScopeFunction(scope);
    return f && (f->kind & SK_Inline);
}

} // namespace

bool ILNameFits(size_t length)
{
    if (length <= kLongestILName)
        return true;
    char text[24];
    std::snprintf(text, sizeof text, "%zu", length);
    ParseError(M_NameCharactersLongerCharacters, text, "32000", nullptr);
    return false;
}

void GenILDB(ILObject* ildb)
{
    FE_ASSERT(ildb != NULL);
    if (ildb->number == 0 || ildb->Emitted())
        return;
    Type* type = ildb->type;
    FE_ASSERT(type != NULL);
    // From here on the base type supplies the size, the data type code and the array test.
    if (type->IsWcharT())
        type = BaseTypeForWcharT();
    FE_ASSERT(!type->IsMemPtrType());
    // Marked before the name is checked, so a name that is too long is reported once and not on
    // every later call.
    ildb->SetEmitted();
    size_t length = ildb->name ? std::strlen(ildb->name) : 0;
    if (!ILNameFits(length))
        return;
    uint32_t size = static_cast<uint32_t>(32 + length);
    bool direct = writtenDirectly(ildb);
    // The vector starts out zeroed, like the space from the list, so both routes give the same
    // bytes where nothing is stored.
    std::vector<uint8_t> local(direct ? size : 0);
    uint8_t* r = direct ? local.data() : wHeaderBuf.lists[4].Append(kDefinitionOp, size, kObjectFormat);
    if (direct) {
        PutRecord16(r, 0, size);
        r[2] = kDefinitionOp;
        r[3] = kObjectFormat;
    }
    PutRecord32(r, 4, static_cast<uint32_t>(ildb->number));
    VarName* v = ildb->var;
    // For a bit-field, bytes 8 to 11 hold bit offset and width instead of the size in bytes; code
    // 7 or 8 in byte 28 marks this and tells signed from unsigned.
    if (v && (v->kind & SK_Bitfield) && v->bitWidth > 0) {
        FE_ASSERT(type->IsIntegral());
        PutRecord16(r, 8, static_cast<uint32_t>(v->bitOffset));
        PutRecord16(r, 10, static_cast<uint32_t>(v->bitWidth));
        bool isSigned = type->IsEnumType() ? (type->kind & T_Signed) != 0 : ILDataType(type) == 5;
        r[28] = isSigned ? 7 : 8;
    } else {
        PutRecord32(r, 8, static_cast<uint32_t>(type->Size()));
        r[28] = ILDataType(type);
    }
    // The owner appears by number, with 0 for none, so it needs its number before this record is
    // made.
    PutRecord32(r, 12, ildb->wc_owner ? static_cast<uint32_t>(ildb->wc_owner->number) : 0);
    PutRecord32(r, 16, static_cast<uint32_t>(ildb->subOffset));
    PutRecord32(r, 20, static_cast<uint32_t>(ildb->aliasSet));
    // The flags are independent bits: an object both const and volatile has 0xC000000.
    uint32_t flags = 0;
    if (ildb->isConst)
        flags |= 0x4000000;
    if (ildb->isVolatile)
        flags |= 0x8000000;
    if (ildb->addressTaken)
        flags |= 0x10000000;
    if (type->IsArray())
        flags |= 0x1000000;
    if (ildb->declFlag)
        flags |= 0x80000000;
    PutRecord32(r, 24, flags);
    PutRecord16(r, 30, static_cast<uint32_t>(length));
    if (length)
        std::memcpy(r + 32, ildb->name, length);
    // Direct records count here too, since the header reports one maximum for both routes.
    if (ildb->number > wHeaderBuf.highestObject)
        wHeaderBuf.highestObject = ildb->number;
    if (direct)
        if (IcodeStream* s = StreamOf(WS_HEADER))
            s->WriteRecord(r, size, 1);
}
