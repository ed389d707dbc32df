// Stand-in of a variable's intermediate-code object number until the
// intermediate-language objects exist: one number per variable, from 1.
#include "../cxxgen.hpp"

#include <map>

uint32_t ILObjNumber(VarName* var)
{
    // Kept for the life of the library, reachable from here.
    static std::map<VarName*, uint32_t>* numbers = new std::map<VarName*, uint32_t>;
    auto it = numbers->find(var);
    if (it != numbers->end())
        return it->second;
    uint32_t n = static_cast<uint32_t>(numbers->size()) + 1;
    (*numbers)[var] = n;
    return n;
}
