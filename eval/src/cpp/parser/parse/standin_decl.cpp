// Stand-in of the specifier and declarator semantics until the semantic
// subsystems exist: keywords combine into base types, each declarator of
// a chain applies its derivation, and a parameter becomes an entry of the
// function type.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

Type* Specifier::BaseTypeOf(uint8_t base, uint8_t length, uint8_t sign)
{
    char letter = 'i';
    switch (base) {
    case KWchar: letter = 'c'; break;
    case KWdouble: letter = length == KWlong ? 'r' : 'd'; break;
    case KWfloat: letter = 'f'; break;
    case KWvoid: letter = 'v'; break;
    case KWwchar_t: letter = 'w'; break;
    default: letter = length == KWlong ? 'l' : length == KWshort ? 's' : 'i'; break;
    }
    return CreateBaseType(letter, sign);
}

void Specifier::Semantic(PgmObject*, long, long)
{
    if (flags & SF_Resolved)
        return;
    flags |= SF_Resolved;
    if (!type) {
        if (!base && !length && !sign && !pendingClassName)
            flags |= SF_ImplicitInt;
        if (!pendingClassName)
            type = BaseTypeOf(base, length, sign);
    }
    uint32_t q = (flags & SF_Const ? T_Const : 0u) | (flags & SF_Volatile ? T_Volatile : 0u);
    if (type && q)
        type = CreateQualType(type, q);
}

namespace {

Type* qualify(Type* t, uint32_t kindFlags)
{
    uint32_t q = (kindFlags & DF_Const ? T_Const : 0u) | (kindFlags & DF_Volatile ? T_Volatile : 0u);
    return q && t ? CreateQualType(t, q) : t;
}

void passOn(DeclaratorHandle& inner, int flags, VarName*& var, Type*& type, SpecifierHandle& spec,
            TokenValues token, int kind, PgmObject* scope)
{
    if (inner && type)
        inner->Semantic(flags, var, type, spec, token, kind, scope, 0, 0);
}

} // namespace

void PtrDeclarator::Semantic(int f, VarName*& v, Type*& type, SpecifierHandle& s, TokenValues t,
                             int k, PgmObject* scope, uint8_t, uint8_t)
{
    if (type)
        type = qualify(CreatePtrType(type, nullptr, kindFlags & DF_Seg16), kindFlags);
    passOn(inner, f, v, type, s, t, k, scope);
}

void RefDeclarator::Semantic(int f, VarName*& v, Type*& type, SpecifierHandle& s, TokenValues t,
                             int k, PgmObject* scope, uint8_t, uint8_t)
{
    if (type)
        type = CreateRefType(type);
    passOn(inner, f, v, type, s, t, k, scope);
}

void MemPtrDeclarator::Semantic(int f, VarName*& v, Type*& type, SpecifierHandle& s,
                                TokenValues t, int k, PgmObject* scope, uint8_t, uint8_t)
{
    ClassType* cls = ClassOf(ofClass);
    type = type && cls ? qualify(CreateMemPtrType(type, cls), kindFlags) : nullptr;
    passOn(inner, f, v, type, s, t, k, scope);
}

void ArrayDeclarator::Semantic(int f, VarName*& v, Type*& type, SpecifierHandle& s,
                               TokenValues t, int k, PgmObject* scope, uint8_t, uint8_t)
{
    int32_t n = -1;
    if (bound && bound->type && bound->TestFlag(EF_Constant))
        n = static_cast<int32_t>(bound->EvalLong());
    if (type)
        type = CreateArrayType(type, n);
    passOn(inner, f, v, type, s, t, k, scope);
}

void FuncDeclarator::Semantic(int f, VarName*& v, Type*& type, SpecifierHandle& s,
                              TokenValues t, int k, PgmObject* scope, uint8_t, uint8_t)
{
    if (type) {
        FuncType* ft = CreateFuncType(type);
        for (ArgType* a = args; a; a = a->next)
            ft->AddArg(a->type, a->typeName);
        ft->ellipsis = (kindFlags & DF_Ellipsis) ? 1 : 0;
        ft->funcFlags = (kindFlags & DF_Const ? 0x8 : 0) | (kindFlags & DF_Volatile ? 0x10 : 0);
        type = ft;
    }
    passOn(inner, f, v, type, s, t, k, scope);
}

void IdDeclarator::Semantic(int, VarName*&, Type*&, SpecifierHandle&, TokenValues, int,
                            PgmObject*, uint8_t, uint8_t)
{
}

void BitFieldDeclarator::Semantic(int, VarName*&, Type*&, SpecifierHandle&, TokenValues, int,
                                  PgmObject*, uint8_t, uint8_t)
{
}

ArgType* ArgDeclarator::Semantic(PgmObject* parameterScope, uint8_t)
{
    if (!spec)
        return nullptr;
    spec->Semantic(parameterScope, line, file);
    Type* type = spec->type;
    VarName* var = nullptr;
    if (declarator && type)
        declarator->Semantic(0, var, type, spec, TKNONE, 2, parameterScope, 0, 0);
    if (!type)
        return nullptr;
    if (type->IsArray())
        type = CreatePtrType(static_cast<ArrayType*>(type)->SubType());
    else if (type->IsFuncType())
        type = CreatePtrType(type);
    ArgType* a = new ArgType;
    a->type = type;
    return a;
}
