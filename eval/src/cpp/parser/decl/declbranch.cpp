// The declaration branches that only full declarations reach: functions,
// destructors, typedefs and access declarations. No full declaration is
// built while expressions are evaluated, and these branches are not built
// yet: reaching one abandons the expression.
#include "declhelp.hpp"

FuncName* IdDeclarator::DtorSemantic(int, Type*&, SpecifierHandle&, int, PgmObject*, uint8_t,
                                     uint8_t, uint8_t)
{
    FE_ASSERT(!"destructor declarations are not built");
    return nullptr;
}

FuncName* IdDeclarator::FunctionSemantic(int, Type*&, SpecifierHandle&, int, PgmObject*, uint8_t,
                                         uint8_t, uint8_t)
{
    FE_ASSERT(!"function declarations are not built");
    return nullptr;
}

void IdDeclarator::AccessSpecSemantic(int, VarName*&, Type*&, SpecifierHandle&, int, PgmObject*,
                                      uint8_t, uint8_t)
{
    FE_ASSERT(!"access declarations are not built");
}

void IdDeclarator::TypedefSemantic(int, VarName*&, Type*&, SpecifierHandle&, int, PgmObject*,
                                   uint8_t, uint8_t)
{
    FE_ASSERT(!"typedef declarations are not built");
}
