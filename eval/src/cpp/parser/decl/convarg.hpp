// Conversion of an argument to its parameter's type.
#ifndef DECL_CONVARG_HPP
#define DECL_CONVARG_HPP

#include "../cxxexpr.hpp"

struct ArgType;
class VarName;
class PgmObject;

// Converts the argument in place to the parameter's type; 0 when it does
// not convert (reported). Messages issued while converting argument
// `number` (above 0) are followed by one that says where they came from.
int ConvertArgument(ArgType* parameter, eExprHandle& argument, int number, VarName* function,
                    PgmObject* scope);

#endif
