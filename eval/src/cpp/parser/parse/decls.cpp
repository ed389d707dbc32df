// The declarator and specifier records: destruction of a function
// declarator with its parameters and scope, and the parameter record.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

FuncDeclarator::~FuncDeclarator()
{
    for (ArgType* a = args; a;) {
        ArgType* next = a->next;
        delete a;
        a = next;
    }
    args = nullptr;
}

void FuncDeclarator::AppendArg(ArgType* arg)
{
    arg->next = nullptr;
    ArgType** tail = &args;
    while (*tail)
        tail = &(*tail)->next;
    *tail = arg;
}

int FuncDeclarator::ArgCount() const
{
    int n = 0;
    for (ArgType* a = args; a; a = a->next)
        ++n;
    return n;
}

ArgDeclarator::~ArgDeclarator()
{
    if (savedDefault)
        Cursor.consumeStream(savedDefault);
}
