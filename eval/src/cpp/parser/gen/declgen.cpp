// Generation of a full declaration: the symbol records of its variables
// when declarations are ordered, then its initialiser's code.
#include "dbgrec.hpp"
#include "../cxxcurs.hpp"
#include "../cxxdecl1.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../base/driver.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"

namespace {

void testRecord(VarName* v)
{
    if (v && v->scope && v->storage != 'C')
        GenTEST(v, 0);
}

} // namespace

// The position hook before a declaration's code: the debugger's evaluation
// generates no statements, so it writes nothing.
void GenLOC(long statement, long file, long line, int kind)
{
    (void)statement;
    (void)file;
    (void)line;
    (void)kind;
}

void NormalDecl::Generate()
{
    if (Options.optOrderedMembers) {
        testRecord(var);
        for (DeclaredVar* n = DeclaredVars(); n; n = n->next)
            testRecord(n->var);
    }
    if (!init)
        return;
    GenLOC(stmtNum, file, line, 0);
    init->Generate(NO_LOAD, 0, 0);
}

int eExpr::IsAddressOfAutomatic()
{
    ILAddrInfo* ai = ILAddrExpr.get();
    ILObject* owner = ai ? ai->fe_owner : nullptr;
    VarName* v = owner ? owner->var : nullptr;
    return v && (v->storage == '?' || v->storage == 'F');
}
