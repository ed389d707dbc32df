/*
 * Builds expressions from text, one at a time, and gives access to their messages, type and
 * operands. Build frees the record of the previous expression and clears the messages first, so
 * pointers into an earlier tree do not survive the next call. TearDown frees the last one.
 */
#include "harness.hpp"

#include <cstdlib>

void CheckText::SetUp()
{
    SymTest::SetUp();
    EndExpression();
}

void CheckText::Free()
{
    if (built_)
        exprFree(&record_);
    record_ = {};
    built_ = false;
}

// A test may also have opened an expression by hand (NextExpression).
void CheckText::TearDown()
{
    Free();
    SymTest::TearDown();
}

bool CheckText::Build(const std::string& text, ScopeRecord* scope)
{
    Free();
    sym::messages.clear();
    sym::texts.clear();
    uint8_t lvalue = 0;
    char* result = exprBuild(text.c_str(), scope ? scope : &sym::file, &lvalue, &record_);
    // Set even when exprBuild returned null, so that Free also releases the record of a failed
    // build.
    built_ = true;
    type = result ? result : "";
    return result != nullptr;
}

std::string CheckText::TextOf(int number) const
{
    for (size_t i = 0; i < sym::messages.size(); ++i)
        if (sym::messages[i] == number)
            return sym::texts[i];
    return "";
}

eExpr* Operand(eExpr* e) { return e->ExprOperand().get(); }
eExpr* Left(eExpr* e) { return e->LhsOperand().get(); }
eExpr* Right(eExpr* e) { return e->RhsOperand().get(); }

ScopeRecord* DeclareTableClasses()
{
    ScopeRecord* entry = sym::cls(sym::file, "__vftyp", 8);
    sym::var(*entry, "__tdisp", "s", 0);
    sym::var(*entry, "__faddr", "Pv", 4);
    ScopeRecord* v = sym::cls(sym::file, "V", 8);
    sym::var(*v, "__vfp", "P7__vftyp", 0);
    return v;
}
