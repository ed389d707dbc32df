// Argument conversion: the parameter type converts the argument in place;
// the messages of the conversion are followed by the argument's number. A
// class object that needs its copy constructor or destructor is passed by
// its address.
#include "convarg.hpp"

#include "declhelp.hpp"

#include "../base/diag.hpp"
#include "../check/check.hpp"

#include <string>

int ConvertArgument(ArgType* parameter, eExprHandle& argument, int number, VarName* function,
                    PgmObject* scope)
{
    FE_ASSERT(parameter != nullptr);
    FE_ASSERT(argument.get() != nullptr);
    if (!parameter->type || !argument->type)
        return 1;
    int32_t before = totalMsgCount;
    int message = M_CannotConverted;
    FuncName* conversion = nullptr;
    int converted = 1;
    if (!parameter->type->ConvertTo(0x800, argument, parameter->typeName, 1, message,
                                    conversion) &&
        argument && argument->type) {
        error(message, argument->file, argument->line, decl::Printed(argument->type),
              Type::Print(parameter->type, parameter->typeName, nullptr, scope), nullptr);
        converted = 0;
    }
    int32_t issued = totalMsgCount - before;
    if (number > 0 && issued > 0) {
        std::string count = std::to_string(issued), which = std::to_string(number);
        long file = argument ? argument->file : 0, line = argument ? argument->line : 0;
        if (function) {
            const char* name = function->Print(0, scope);
            if (issued > 1)
                error(M_NotesWhileArgumentConverted_3373, file, line, count.c_str(), which.c_str(), name);
            else
                error(M_ArgumentConvertedNoted_3306, file, line, which.c_str(), name, nullptr);
        } else if (issued > 1) {
            error(M_NotesWhileArgumentConverted_3372, file, line, count.c_str(), which.c_str(), nullptr);
        } else {
            error(M_ArgumentConvertedNoted_3283, file, line, which.c_str(), nullptr, nullptr);
        }
        return converted;
    }
    // An object that may not travel as plain bytes is passed by its address.
    Type* t = parameter->type->Unqualify();
    if (t->IsClassType() && !static_cast<ClassType*>(t)->MayPassByValue()) {
        argument = CreateAddressExpr(argument.get(), 0);
        argument->Semantic(0, argument);
    }
    return converted;
}
