// Bit-field declarators of a class body: the field's integral type and
// width, and the member that holds it.
#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/options.hpp"
#include "../base/xref.hpp"
#include "../parse/parser.hpp"

#include <string>

using namespace decl;

namespace {

// A reference of the kind to the field's record, when it has one.
void recordReference(VarName* field, uint8_t kind, const BitFieldDeclarator& d)
{
    // A kind of 0 means no reference was asked for, so callers can pass their kind on without
    // testing it first.
    if (field->xref && kind)
        field->xref->AddReference(kind, d.file, d.line, d.column, d.sequence);
}

// Binary digits needed for the enumerators of an enumeration.
int32_t enumeratorBits(const EnumType* e)
{
    // A negative minimum counts through -(minimum + 1), worked out in 64 bits, and the larger of
    // the two values is measured. With minimum 0 and maximum 5 the loop shifts 5, 2, 1 and gives
    // 3; when minimum and maximum are both 0 it never runs and the answer is 0.
    int64_t high = e->maximum;
    if (e->minimum < 0 && -(static_cast<int64_t>(e->minimum) + 1) > high)
        high = -(static_cast<int64_t>(e->minimum) + 1);
    int32_t bits = 0;
    for (; high > 0; high >>= 1)
        ++bits;
    return bits;
}

// The unsigned base type of the same letter (a plain bit-field is
// unsigned), keeping the operand's qualification.
Type* plainAsUnsigned(Type* operand, Type* t)
{
    // t is the operand without its qualifier. Enumerations, the char family and types that are not
    // base types keep the operand exactly as written.
    if (!t->IsBaseType() || t->IsCharFamily() || t->IsEnumType())
        return operand;
    Type* u = CreateBaseType(static_cast<BaseType*>(t)->letter, KWunsigned);
    if (operand->IsQualType()) {
        // The qualifier node itself is pointed at the unsigned type, so const or volatile survives
        // and the caller gets the same node back.
        static_cast<QualType*>(operand)->ChangeSubType(u, nullptr);
        return operand;
    }
    return u;
}

} // namespace

// Checks run in the order type, specifiers, width, name, and a reported fault is repaired with a
// usable value instead of ending the declaration, so a field is still entered after an error. Only
// a name already declared in the scope returns early, with the existing member as the result.
void BitFieldDeclarator::Semantic(int, VarName*& result, Type*& type, SpecifierHandle& spec,
                                  TokenValues access, int xrefKind, PgmObject* scope, uint8_t,
                                  uint8_t)
{
    result = nullptr;
    // A missing type is reported but treated as int, because everything below needs a type to ask
    // for its size and kind.
    Type* operand = type ? type : globStruct.intType;
    if (!type)
        error(M_DeclaratorNoTypeApply, file, line, nullptr, nullptr, nullptr);
    if (exportByte)
        error(M_CannotApplied, file, line, Spelling(exportByte), Text(T_BitField), nullptr);
    Type* t = Unqualified(operand);
    Type* unsignedInt = CreateBaseType('i', KWunsigned);
    if (!t->IsIntegral() || (Options.optLanguageC && t != globStruct.intType)) {
        error(M_CannotUsedType, file, line, Text(T_BitField), Printed(operand), nullptr);
        // Both variables are replaced together: t supplies the size for the width checks, and
        // operand becomes the type of the field.
        operand = t = unsignedInt;
    } else if (!(spec && spec->sign)) {
        operand = plainAsUnsigned(operand, t);
        // The operand may be a new node now, so t has to be taken from it again.
        t = Unqualified(operand);
    }
    if (spec) {
        static const struct {
            int token;
            uint32_t flag;
        } refused[] = {{69, SF_Inline}, {75, SF_Virtual}, {68, SF_Friend}, {73, SF_Typedef}};
        // One message at most is given. A storage class goes before the flags, and among the flags
        // the table order decides: inline together with virtual reports token 69 only.
        int first = spec->storage;
        for (const auto& r : refused)
            if (!first && (spec->flags & r.flag))
                first = r.token;
        if (first)
            error(M_WordsCannotUsedTogether, file, line, Spelling(first), Text(T_BitField), nullptr);
        // The refused words are removed from the specifier itself, which the caller shares through
        // the handle.
        spec->storage = 0;
        spec->flags &= ~(SF_Inline | SF_Virtual | SF_Friend | SF_Typedef);
    }
    ClassType* cls = IsClassScope(scope) ? scope->TheClass() : nullptr;
    FE_ASSERT(cls != nullptr);
    // This is set before the name is looked up, so a const field marks the class even if it turns
    // out to be a duplicate.
    if (operand->IsQualType() && (operand->kind & T_Const))
        cls->classFlags |= 0x4000000;
    // The width is limited by the storage of the type: with a size of 4 the limit is 32, so 33 is
    // reported and becomes 1. A width of 0 stays only for a field without a name.
    int32_t bits = 8 * t->Size();
    if (width < 0) {
        error(M_WidthBitFieldCannotNegative, file, line, nullptr, nullptr, nullptr);
        width = 1;
    } else if (width > bits) {
        error(M_WidthBitFieldCannotGreater, file, line, std::to_string(bits).c_str(), nullptr, nullptr);
        width = 1;
    } else if (width == 0 && name) {
        error(M_NamedBitFieldCannotWidth, file, line, nullptr, nullptr, nullptr);
        width = 1;
    }
    if (name && width > 0 && t->IsEnumType()) {
        // If 3 digits are needed, a width of 2 is reported in every case, but a width of 4 only
        // when message category 6 is switched on.
        int32_t needed = enumeratorBits(static_cast<EnumType*>(t));
        std::string text = std::to_string(needed);
        if (width < needed)
            error(M_BitFieldNeedsBitsValues, file, line, text.c_str(), Printed(t), nullptr);
        else if (width > needed && Options.optInfo && Options.optInfo->category[6])
            error(M_BitFieldWiderBitsValues, file, line, text.c_str(), Printed(t), nullptr);
    }
    // This must be noted before the next step, since afterwards every field has a name.
    bool generated = !name;
    if (!name)
        name = GenerateName();
    uint8_t hiding = 0;
    if (VarChain* link = FindVar(name, scope)) {
        // An entry with a usage of 0 or 1 makes this a repeated declaration; with a higher usage
        // the new field is added and marked as hiding it.
        if (link->usage <= 1)
            result = link->Var();
        else
            hiding = 1;
    }
    uint8_t xref = xrefKind ? XR_Definition : 0;
    if (result) {
        error(M_NameDeclaredTwice, file, line, name->text, nullptr, nullptr);
        // The existing member keeps its definition, so this place is recorded as a mere
        // declaration of it. The caller's type is left unchanged on this path.
        if (xref)
            xref = XR_Declaration;
        recordReference(result, xref, *this);
        return;
    }
    BitfieldName* b = new BitfieldName(name, scope);
    b->type = operand;
    b->writtenThrough = spec ? spec->writtenThrough : nullptr;
    b->kind |= SK_Defined;
    b->access = static_cast<uint8_t>(access);
    if (generated || line == 0)
        b->kind |= SK_Generated;
    b->bitWidth = width;
    b->declFile = file;
    b->declLine = line;
    b->declColumn = column;
    AddVar(b, nullptr, scope, hiding, V_LOCAL);
    result = b;
    // The caller receives the type after any repair or change to unsigned, not the one it passed
    // in.
    type = operand;
    recordReference(result, xref, *this);
}
