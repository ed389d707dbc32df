// The type-id rule: type specifiers and an abstract declarator, resolved
// to a type.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

intptr_t ParseTypeName(Type*& type, int flags, uint8_t newTypeId, uint8_t conversion,
                       uint8_t specFlag2, uint8_t noDefinitions, TypeName** nameOut)
{
    type = nullptr;
    DepthGuard guard;
    if (!guard.ok())
        return 0;
    SpecifierHandle spec;
    DeclaratorHandle declarator;
    short specFlags = static_cast<short>(1 | (specFlag2 ? 2 : 0) | (noDefinitions ? 4 : 0));
    if (!ParseTypeSpecifier(TKNONE, spec, 0, specFlags) || !spec)
        return 0;
    if (nameOut)
        *nameOut = spec->typeName;
    uint8_t context = newTypeId ? 3 : conversion ? 4 : (flags & 2) ? 5 : 2;
    ParseDeclarator(declarator, context, nullptr, 0);
    spec->Semantic(globStruct.currentScope, Cursor.file(), Cursor.line());
    type = spec->type;
    if (declarator) {
        FE_ASSERT(type != nullptr);
        VarName* var = nullptr;
        declarator->Semantic(flags, var, type, spec, TKNONE, 2, globStruct.currentScope, 0, 0);
        if (!type)
            type = globStruct.intType;
        return 0;
    }
    return reinterpret_cast<intptr_t>(spec->writtenThrough);
}
