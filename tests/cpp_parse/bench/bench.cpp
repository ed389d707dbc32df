// Benchmark of the C++ parser (not a test): parses per second of typical
// debugger expressions, names looked up and imported as they are read,
// next to the C evaluator's parser building the same texts.
#include "fixture.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"
#include "cxxcurs.hpp"

#include <cpppp.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct ExprNode;
extern "C" std::uint16_t DbgBuildExprIntRep(const char* text, std::uint32_t context,
                                            ExprNode** out);
extern "C" void DbgFreeExprIntRep(ExprNode* tree);

namespace {

const char* const kExpressions[] = {"obj.m", "p->q->r[i]", "(Base*)d", "ns::C::s", "a < b ? x : y",
                                    "sizeof(C)"};

void declareDebuggee()
{
    using namespace bridge;
    for (const char* v : {"a", "b", "x", "y", "i", "obj"})
        var(fileScope, v, "i");
    var(fileScope, "p", "Pi");
    var(fileScope, "d", "Pi");
    cls(fileScope, "Base");
    cls(fileScope, "C");
    ScopeRecord* ns = cls(fileScope, "ns");
    ScopeRecord* c = cls(*ns, "C");
    ns->types["C"]->type = "Q2_2ns1C";
    var(*c, "s", "i");
}

using Clock = std::chrono::steady_clock;

// One expression set up as the driver does it (name table, scope objects,
// the per-expression lists), then, with `parse`, parsed alone; answers
// whether a tree was read.
bool once(const char* text, bool parse)
{
    ExprRecord record = {};
    uint8_t lvalue = 0;
    exprBuild("0", &bridge::fileScope, &lvalue, &record);
    bool ok = false;
    if (parse) {
        try {
            ResetSavedErrors();
            DrainPreprocessorInput();
            ppInsertText(text);
            ppInputEnded = false;
            Cursor.Clear();
            Cursor.insertBefore(TKsemicolon, nullptr, 0);
            Cursor.advance();
            globStruct.currentScope = record.scopeObject;
            eExprHandle root;
            ParseAssignExpr(root);
            if (root && Cursor.value() == OPcomma)
                ParseCommaExpr(root);
            ok = root && Cursor.value() == TKeof;
            FlushSavedError();
        } catch (...) {
        }
        GlobalState& g = globStruct;
        record.globalVars = g.globalVars;
        record.globalTypes = g.globalTypes;
        record.globClassMem = g.globClassMem;
        record.discardedTypes = g.discardedTypes;
        record.extraScope = g.extraScope;
    }
    exprFree(&record);
    bridge::reported.clear();
    return ok;
}

double seconds(int n, const char* text, bool parse, bool& ok)
{
    auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        ok = once(text, parse);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Parses per second: the time of set-up and parse less that of set-up.
double cppParses(const char* text, int n, bool& ok)
{
    bool unused = false;
    double setup = seconds(n, text, false, unused);
    double total = seconds(n, text, true, ok);
    return total > setup ? n / (total - setup) : 0;
}

double cParses(const char* text, int n, bool& ok)
{
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        ExprNode* tree = nullptr;
        ok = DbgBuildExprIntRep(text, 0, &tree) == 0 && tree;
        DbgFreeExprIntRep(tree);
    }
    return n / std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    InstallMessageFile();
    if (exprInit() != 1) {
        std::fprintf(stderr, "the front end does not start\n");
        return 1;
    }
    declareDebuggee();
    std::printf("%-16s %14s %7s %14s %7s\n", "expression", "C++ parses/s", "read", "C parses/s",
                "read");
    for (const char* text : kExpressions) {
        bool cppOk = false, cOk = false;
        double cpp = cppParses(text, n, cppOk);
        double c = cParses(text, n, cOk);
        std::printf("%-16s %14.0f %7s %14.0f %7s\n", text, cpp, cppOk ? "yes" : "no", c,
                    cOk ? "yes" : "no");
    }
    exprTerm();
    return 0;
}
