// The declaration branches of functions and destructors, which only full
// declarations reach. No full declaration is built while expressions are
// evaluated, and these branches are not built: reaching one abandons the
// expression.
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
