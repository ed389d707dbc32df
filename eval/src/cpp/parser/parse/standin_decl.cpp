// Stand-in of the specifier semantics until the semantic subsystem
// exists: keywords combine into base types.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

// The length matters for double and for the integer default: long double gives 'r', long alone
// 'l', short 's'. The sign is handed on as it is.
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

// Runs once per specifier, so qualifiers are not applied twice. While a class name is pending,
// type stays null and gets no qualifiers.
void Specifier::Semantic(PgmObject*, long, long)
{
    if (flags & SF_Resolved)
        return;
    flags |= SF_Resolved;
    if (!type) {
        // In "const x" nothing names a type, so the flag is set and BaseTypeOf then falls to 'i'.
        if (!base && !length && !sign && !pendingClassName)
            flags |= SF_ImplicitInt;
        if (!pendingClassName)
            type = BaseTypeOf(base, length, sign);
    }
    uint32_t q = (flags & SF_Const ? T_Const : 0u) | (flags & SF_Volatile ? T_Volatile : 0u);
    if (type && q)
        type = CreateQualType(type, q);
}
