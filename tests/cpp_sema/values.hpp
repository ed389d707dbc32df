// Operands for the semantic tests: checked nodes of a given type that are
// no literals, so conversions wrap or retype them.
#ifndef CPP_SEMA_VALUES_HPP
#define CPP_SEMA_VALUES_HPP

#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

#include <string>

inline eExprHandle CheckedValue(Type* t, uint32_t extra = 0, long line = 5)
{
    eExpr* n = new eIdentifier(nullptr, 0, line, 0);
    n->type = t;
    n->SetFlag(extra | EF_HasBeenChecked);
    return eExprHandle(n);
}

// Checked literals: constants, zero-marked when 0.
inline eExpr* CheckedInteger(int32_t v, Type* t = nullptr)
{
    eInteger* n = new eInteger(nullptr, 0, 5, 0);
    n->value = v;
    n->type = t ? t : CreateBaseType('i', 0);
    n->SetFlag(EF_IsArithmeticConst | EF_HasBeenChecked | (v == 0 ? uint32_t(EF_IsZeroConst) : 0u));
    return n;
}
inline eExpr* CheckedReal(long double v)
{
    eReal* n = new eReal(nullptr, 0, 5, 0);
    n->value = v;
    n->type = CreateBaseType('d', 0);
    n->SetFlag(EF_IsArithmeticConst | EF_HasBeenChecked | (v == 0 ? uint32_t(EF_IsZeroConst) : 0u));
    return n;
}

// The rank of converting e to target (rewriting with doIt); the message
// number the conversion leaves goes to *err.
inline int ConvertRank(Type* target, eExprHandle& e, short flags = 0, uint8_t doIt = 0,
                       int* err = nullptr)
{
    int errNo = 0;
    FuncName* f = nullptr;
    int r = target->ConvertTo(flags, e, nullptr, doIt, errNo, f);
    if (err)
        *err = errNo;
    return r;
}

// The class a debuggee class of that name imports as.
inline ClassType* ImportedClass(const char* name)
{
    std::string s = std::to_string(std::string(name).size()) + name;
    return static_cast<ClassType*>(DemangleType(s.c_str(), nullptr));
}

#endif
