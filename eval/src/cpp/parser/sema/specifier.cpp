// Declaration specifiers: the words of a type-id or declaration become one
// type. A new elaborated class is declared, an ambiguous qualifier is
// reported, base-type words combine (an invalid combination drops the
// offending word with message 3025), _Seg16 and const/volatile apply.
#include "cxxcurs.hpp"
#include "cxxdecl1.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/diag.hpp"
#include "base/xref.hpp"
#include "parse/parser.hpp"
#include "decl/funcsem.hpp"
#include "sema/specifier.hpp"

namespace {

// The two inserts of message 3025; the later rule replaces the earlier.
struct Texts {
    const char* first = nullptr;
    const char* second = nullptr;
    void Set(const char* a, const char* b)
    {
        first = a;
        second = b;
    }
    bool Any() const { return first != nullptr; }
};

const char* printed(Type* t, PgmObject* scope) { return Type::Print(t, nullptr, scope); }

} // namespace

void ReportAmbiguousType(ScopeChain* entry, long file, long line, PgmObject* scope)
{
    FE_ASSERT(entry->AmbigBase() != nullptr);
    FE_ASSERT(entry->IsType() && static_cast<TypeChain*>(entry)->TName() != nullptr);
    PgmObject* holder = static_cast<TypeChain*>(entry)->TName()->scope;
    FE_ASSERT(holder && holder->IsClassObject());
    error(M_TypeNameAmbiguousOr, file, line, entry->DoPrint(scope), printed(holder->TheClass(), scope),
          printed(entry->AmbigBase(), scope));
}

namespace {

// A rule of the base-type words: the slot's word does not go with the
// base word.
void dropWord(uint8_t& slot, bool allowed, uint8_t base, Texts& texts)
{
    if (slot && !allowed) {
        texts.Set(TokString(slot), TokString(base));
        slot = 0;
    }
}

} // namespace

Type* Specifier::BaseTypeOf(uint8_t base, uint8_t length, uint8_t sign)
{
    return CreateBaseType(base, length, sign);
}

void Specifier::Semantic(PgmObject* scope, long atFile, long atLine)
{
    if (flags & SF_Resolved)
        return;
    flags |= SF_Resolved;
    long msgFile = line > 0 ? file : atFile;
    long msgLine = line > 0 ? line : atLine;
    bool ignore = IgnoreTemplateTypeArg(writtenThrough, scope);

    // A class named by an elaborated specifier and not found is declared.
    if (!type && pendingClassName) {
        PgmObject* target = scope;
        if (target && target->IsClassObject() && target->TheClass()->key == KWtemplate)
            target = target->TheClass()->container;
        if (target && target->IsClassObject() && IsUsedInClass(pendingClassName, target->TheClass()))
            ParseError(M_UsedClassBeforeDeclared, pendingClassName->text, nullptr, nullptr);
        TypeName* tn = new TypeName(pendingClassName, target);
        ClassType* cls = new ClassType(classKey, pendingClassName, target);
        typeName = tn;
        type = cls;
        tn->type = cls;
        tn->access = context;
        tn->declLine = line;
        tn->declFile = file;
        tn->declColumn = column;
        if (line == 0)
            tn->kind |= SK_Generated;
        cls->typeName = tn;
        AddType(tn, target, 0, V_LOCAL);
        if (tn->xref)
            tn->xref->AddReference(XR_Declaration, file, line, column, 0);
        if (flags & SF_Friend)
            FriendIntroducesName(pendingClassName->text, tn, target, file, line);
    }

    if (ambigType)
        ReportAmbiguousType(ambigType, msgFile, msgLine, scope);

    Texts texts;
    if (type) {
        if (sign || length || base) {
            if (!base)
                base = KWint;
            const char* written = writtenThrough && !ignore ? writtenThrough->Print(nullptr, scope)
                                                            : printed(type, scope);
            texts.Set(TokString(base), written);
            sign = length = base = 0;
        } else if (writtenThrough && (writtenThrough->kind & SK_SignedTypedef)) {
            // An explicit `signed` passes through the typedef.
            sign = KWsigned;
        }
    } else if (storage || sign || length || base || (flags & (SF_Const | SF_Volatile | SF_Typedef | SF_Inline))) {
        if (!sign && !length && !base)
            flags |= SF_ImplicitInt;
        if (!base)
            base = KWint;
        if (length == KWlong)
            dropWord(length, base == KWint || base == KWdouble, base, texts);
        if (length == KWshort || length == KWint32)
            dropWord(length, base == KWint, base, texts);
        dropWord(sign, base == KWint || base == KWchar, base, texts);
        type = CreateBaseType(base, length, sign);
    }
    if (!texts.Any() && (flags & SF_Seg16) && type && !type->Unqualify()->IsPtr()) {
        texts.Set(TokString(KWSeg16), printed(type, scope));
        flags &= ~SF_Seg16;
    }
    if (texts.Any())
        error(M_WordsCannotUsedTogether, msgFile, msgLine, texts.first, texts.second, nullptr);
    if (ignore)
        writtenThrough = nullptr;
    if (type && (flags & SF_Seg16) && type->Unqualify()->IsPtr() &&
        !(type->Unqualify()->kind & T_Seg16))
        type = ApplySeg16Qualifier(type);
    uint32_t mask = (flags & SF_Const ? T_Const : 0u) | (flags & SF_Volatile ? T_Volatile : 0u);
    if (type && mask)
        ApplyQualifiers(type, writtenThrough, mask);

    // Words that do not go with typedef, and inline with extern.
    if (flags & SF_Typedef) {
        const char* word = storage ? TokString(storage)
                           : (flags & SF_Inline) ? TokString(KWinline)
                           : (flags & SF_Virtual) ? TokString(KWvirtual)
                           : (flags & SF_Friend) ? TokString(KWfriend) : nullptr;
        if (word) {
            error(M_WordsCannotUsedTogether, msgFile, msgLine, word, TokString(KWtypedef), nullptr);
            storage = 0;
            flags &= ~(SF_Inline | SF_Virtual | SF_Friend);
        }
    } else if ((flags & SF_Inline) && storage == ST_Extern) {
        error(M_WordsCannotUsedTogether, msgFile, msgLine, TokString(KWinline), TokString(KWextern), nullptr);
        flags &= ~SF_Inline;
    }
}

void ApplyQualifiers(Type*& type, TypeName*& typeName, long mask)
{
    FE_ASSERT((mask & long(T_QualFlags)) == mask);
    uint32_t q = static_cast<uint32_t>(mask);
    if (type->IsQualType()) {
        if (q & ~(type->kind & T_QualFlags))
            typeName = nullptr;
        Type* sub = static_cast<TypeWithSubType*>(type)->SubType();
        type = CreateQualType(sub, (type->kind | q) & T_QualFlags, typeName);
        return;
    }
    if (type->IsArray()) {
        auto* array = static_cast<ArrayType*>(type);
        Type* element = array->SubType();
        TypeName* noName = nullptr;
        Type* qualified = element;
        ApplyQualifiers(qualified, noName, mask);
        typeName = nullptr;
        if (qualified != element) {
            ArrayType* copy = CreateArrayType(qualified, array->dimension, nullptr);
            RetainNode(array->bound);
            ReleaseNode(copy->bound);
            copy->bound = array->bound;
            type = copy;
        }
        return;
    }
    type = CreateQualType(type, q, typeName);
    typeName = nullptr;
}

Type* ApplySeg16Qualifier(Type* type)
{
    Type* p = type->Unqualify();
    FE_ASSERT(p->IsPtr());
    auto* ptr = static_cast<TypeWithSubType*>(p);
    Type* seg = CreatePtrType(ptr->SubType(), ptr->typeName, true);
    if (type->IsQualType())
        return CreateQualType(seg, type->kind & T_QualFlags,
                              static_cast<TypeWithSubType*>(type)->typeName);
    return seg;
}

bool IgnoreTemplateTypeArg(TypeName* name, PgmObject* scope)
{
    if (!name || !(name->kind & SK_TemplateArg))
        return false;
    for (PgmObject* s = scope; s; s = s->container)
        if (s->IsClassObject())
            return s->TheClass()->key != KWtemplate;
    return true;
}
