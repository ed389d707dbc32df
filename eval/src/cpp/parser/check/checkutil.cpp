// Message inserts and node tests shared by the expression checks.
#include "checkutil.hpp"
#include "../base/msgtext.hpp"
#include "../base/textbuf.hpp"
#include "../sema/overload.hpp"

#include <cstring>

namespace check {

bool OperatorFunction(eExprHandle& result, eExprHandle& first, eExpr* second)
{
    // The node in `result` stays alive while it is replaced.
    eExprHandle keep(result.get());
    ExprList others;
    if (second)
        others.append(second);
    if (FindOperatorFunc(result, first, others))
        return true;
    return !first || !first->type || (second && !second->type);
}

const char* PrintType(Type* t, PgmObject* scope) { return Type::Print(t, nullptr, scope); }

const char* WithPrefix(int n, const char* spelling)
{
    const char* text = Text(n);
    size_t a = text ? std::strlen(text) : 0, b = std::strlen(spelling);
    a = a > 128 ? 128 : a;
    b = b > 128 ? 128 : b;
    char* out = opTextBuf.Allocate(a + b + 2);
    std::memcpy(out, text, a);
    out[a] = ' ';
    std::memcpy(out + a + 1, spelling, b);
    out[a + b + 1] = 0;
    return out;
}

} // namespace check
