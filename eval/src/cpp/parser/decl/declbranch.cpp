// The declaration branch of destructors, which only full declarations
// reach. No full declaration is built while expressions are evaluated,
// and this branch is not built: reaching it abandons the expression.
#include "declhelp.hpp"

FuncName* IdDeclarator::DtorSemantic(int, Type*&, SpecifierHandle&, int, PgmObject*, uint8_t,
                                     uint8_t, uint8_t)
{
    FE_ASSERT(!"destructor declarations are not built");
    return nullptr;
}
