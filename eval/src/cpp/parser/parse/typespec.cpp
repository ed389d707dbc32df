// Type specifiers: cv-qualifiers, class keys, enumerations, base-type
// keywords and type names, with the check that refuses a second type.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/hashtab.hpp"
#include "../base/msgtext.hpp"

#include <cstdio>
#include <cstring>

namespace {

uint32_t qualifierFlag(TokenValues v)
{
    return v == KWconst ? SF_Const : v == KWvolatile ? SF_Volatile : SF_Seg16;
}

void ensure(SpecifierHandle& spec)
{
    if (!spec)
        spec = new Specifier;
}

// The slot of a base-type keyword in the specifier, or null.
uint8_t* slotOf(Specifier* s, TokenValues v)
{
    switch (static_cast<int>(v)) {
    case KWlong: case KWshort: case KWint32: return &s->length;
    case KWsigned: case KWunsigned: return &s->sign;
    case KWchar: case KWdouble: case KWfloat: case KWint: case KWvoid: case KWwchar_t:
        return &s->base;
    default: return nullptr;
    }
}

// The qualified road of a simple type name.
int qualifiedTypeName(SpecifierHandle& spec, Token* mark)
{
    Token* mark2 = Cursor.current();
    ScopeChain* chain = nullptr;
    Type* qualType = nullptr;
    TypeChain* q = ParseQualifiedTypeName(0, chain, qualType, 1);
    if (q && Cursor.value() == TKcoloncolon) {
        StepBack();
        const char* spelling = Cursor.current()->TokToString();
        Cursor.advance();
        Cursor.advance();
        SaveError(M_NotClassNameBeforeOr, spelling, TokString(TKcoloncolon), TokString(KWclass));
        Cursor.setCurrent(mark2);
        q = nullptr;
    }
    if (!q)
        return 0;
    TypeName* tn = q->TName();
    int read = 1;
    if (!spec)
        spec = new Specifier;
    else
        read = TypeChecks(spec.get(), nullptr, tn->Print(nullptr, globStruct.currentScope), mark, 0);
    if (!read)
        return 0;
    Specifier* s = spec.get();
    s->qualType = qualType;
    s->typeName = tn;
    if (tn->kind & 0x80000)
        s->flags |= SF_Kind80000;
    Type* t = tn->type;
    if ((tn->kind & SK_TypedefAlias) && t && t->IsArray() &&
        static_cast<ArrayType*>(t)->dimension < 0) {
        s->type = CreateArrayType(static_cast<ArrayType*>(t)->SubType(), -1);
        s->writtenThrough = nullptr;
    } else {
        s->type = t;
        if (tn->kind & (SK_TypedefAlias | SK_TemplateArg))
            s->writtenThrough = tn;
    }
    s->ambigType = chain;
    s->flags &= ~SF_Complete;
    s->line = mark2->line();
    s->file = static_cast<int16_t>(mark2->file());
    s->column = mark2->column;
    if (mark2->value() == TKid && !qualType)
        NoteTypeUse(q, globStruct.currentScope);
    return 1;
}

} // namespace

int ParseTypeSpecifier(TokenValues context, SpecifierHandle& spec, uint8_t linkage, short flags)
{
    int read = 0;
    for (bool more = true; more;) {
        more = false;
        TokenValues v = Cursor.value();
        switch (static_cast<int>(v)) {
        case KWconst:
        case KWvolatile:
        case KWSeg16: {
            ensure(spec);
            uint32_t f = qualifierFlag(v);
            Token* t = Cursor.current();
            if ((spec->flags & f) && !(t->flags & TM_Reported)) {
                t->flags |= TM_Reported;
                ParseError(M_QualifierGivenMoreOnce, t->TokToString(), nullptr, nullptr);
            }
            spec->flags |= f;
            spec->flags &= ~SF_Complete;
            Cursor.advance();
            read = more = true;
            break;
        }
        case KWclass:
        case KWstruct:
        case KWunion:
        case KWnonbase:
            if (flags & 8)
                break;
            if (ParseClassSpecifier(spec, context, nullptr, linkage, flags)) {
                FE_ASSERT(spec != 0);
                spec->flags |= SF_ClassSpec;
                read = more = true;
            }
            break;
        case KWenum:
            if (ParseEnumSpecifier(spec, context, flags))
                read = more = true;
            break;
        default:
            if (ParseSimpleTypeName(spec, flags))
                read = more = true;
            break;
        }
        if (!(flags & 1))
            break;
    }
    if (spec)
        spec->context = context;
    return read;
}

int ParseSimpleTypeName(SpecifierHandle& spec, short flags)
{
    Token* mark = Cursor.current();
    if (mark->flags & TM_NoSimpleType)
        return 0;
    int read = 0;
    TokenValues v = Cursor.value();
    bool qualifiedRoad = false;
    if (v == TKtypeToken) {
        if (PeekValue() == TKcoloncolon) {
            qualifiedRoad = true;
        } else {
            ensure(spec);
            read = 1;
            Type* t = static_cast<Type*>(mark->semantic);
            spec->type = t;
            spec->flags |= SF_Complete;
            if (t && t->IsClassType())
                spec->typeName = OwnTypeName(static_cast<ClassType*>(t));
            Cursor.advance();
        }
    } else if (v == TKid || v == TKcoloncolon) {
        qualifiedRoad = true;
    } else if (v >= KWchar && v <= KWvoid) {
        bool typedefWchar = v == KWwchar_t && spec && (spec->flags & SF_Typedef) &&
                            (spec->sign || spec->length || spec->base);
        if (!typedefWchar) {
            if (!spec) {
                spec = new Specifier;
                read = 1;
            } else {
                read = TypeChecks(spec.get(), slotOf(spec.get(), v), mark->TokToString(), mark, 1);
            }
            if (read) {
                *slotOf(spec.get(), v) = v;
                spec->flags &= ~SF_Complete;
                Cursor.advance();
            }
        }
    }
    if (qualifiedRoad && !(flags & 8))
        read = qualifiedTypeName(spec, mark);
    if (!read && !(flags & 8))
        Cursor.current()->flags |= TM_NoSimpleType;
    return read;
}

int TypeChecks(Specifier* spec, uint8_t* slot, const char* newText, Token*& mark,
               uint8_t semicolonRecovery)
{
    const char* old = nullptr;
    if (spec->type) {
        old = spec->writtenThrough ? spec->writtenThrough->Print(nullptr, globStruct.currentScope)
                                   : Type::Print(spec->type, nullptr, globStruct.currentScope);
    } else if (spec->pendingClassName) {
        old = spec->pendingClassName->text;
    } else if (slot) {
        if (*slot)
            old = TokString(*slot);
    } else if (spec->base) {
        old = TokString(spec->base);
    } else if (spec->length) {
        old = TokString(spec->length);
    } else if (spec->sign) {
        old = TokString(spec->sign);
    }
    if (!old)
        return 1;
    Cursor.setCurrent(mark);
    if ((spec->flags & SF_Complete) && semicolonRecovery) {
        ParseError(M_ExpectedBefore, TokString(TKsemicolon), Cursor.current()->TokToString(), nullptr);
        Cursor.insertBefore(TKsemicolon, nullptr, 0);
        mark = Cursor.current();
    } else {
        SaveError(M_TypeCannotFollowType, newText, old, nullptr);
    }
    return 0;
}

NameTableEntry* GenerateName()
{
    static int counter;
    char text[12];
    int n = std::snprintf(text, sizeof text, "__%d", ++counter);
    FE_ASSERT(n > 0 && n < 12);
    return static_cast<NameTableEntry*>(nameTable.Find(text, n, 1));
}

Token* AddTemplateQualifier(Type* classType)
{
    Token* t = Cursor.current();
    if (t->value() == TKtypeToken && t->semantic == classType) {
        FE_ASSERT(t->semantic != nullptr);
        return t;
    }
    Cursor.insertAs(TKcoloncolon, nullptr, 0);
    Cursor.insertAs(TKtypeToken, classType, 0);
    Token* first = Cursor.current();
    Cursor.advance();
    Cursor.advance();
    return first;
}
