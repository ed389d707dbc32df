// Helpers of the parse rules: the nesting guard, look-ahead, and the
// lookups of names as the rules need them.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

int DepthGuard::depth;

namespace {
long steps;
}

DepthGuard::DepthGuard()
{
    // Only the outermost guard resets the count, so every retry after backtracking within one
    // top-level parse draws on the same budget.
    if (depth == 0)
        steps = 0;
    // Raised even when the guard fails, because the destructor lowers it in every case.
    ++depth;
    ok_ = depth <= kMaxParseDepth && ++steps <= kMaxParseSteps;
    if (!ok_)
        SaveError(M_SyntaxErrorExpectedInstead, T_Expression, nullptr, nullptr);
}

bool DepthGuard::ChainTooLong(int links)
{
    // At depth 3 a chain of 997 links still passes, and 998 is too long.
    if (depth + links <= kMaxParseDepth)
        return false;
    SaveError(M_SyntaxErrorExpectedInstead, T_Expression, nullptr, nullptr);
    return true;
}

DepthGuard::~DepthGuard()
{
    --depth;
}

Token* PeekNext()
{
    Token* here = Cursor.current();
    if (!here)
        return nullptr;
    if (here->next)
        return here->next;
    // The end token counts as its own successor, so looking ahead never reads past it.
    if (here->value() == TKeof)
        return here;
    Cursor.advance();
    Token* next = Cursor.current();
    Cursor.setCurrent(here);
    return next;
}

void LowerSequence()
{
    if (Token* t = Cursor.current())
        if (t->seq > 0)
            --t->seq;
}

ClassType* ClassScope(PgmObject* scope)
{
    return scope && scope->IsClassObject() ? scope->TheClass() : nullptr;
}

ClassType* ClassOf(TypeName* tn)
{
    if (!tn || !tn->type || !tn->type->IsClassType())
        return nullptr;
    return static_cast<ClassType*>(tn->type);
}

TypeName* OwnTypeName(ClassType* cls)
{
    if (!cls || !cls->name)
        return nullptr;
    // Several types can share one name, so the entry must match the class itself.
    for (ScopeChain* l = cls->name->typeChain; l; l = l->nameNext) {
        TypeName* tn = static_cast<TypeChain*>(l)->TName();
        if (tn && tn->type == cls)
            return tn;
    }
    return nullptr;
}
