// Benchmark of the C++ evaluation engine through the evaluator table: typical
// loads (statics, automatics, registers, members through pointers,
// indirections, constants, conversions and a comparison), the result
// formatted in its current representation. Built twice: with the driver
// double generating each expression (the engine alone), and over the real
// front end (the whole road: parse, checks, generation).
// Figures: validate + evaluate + format per second, and evaluate + format per
// second of forms validated once (a watched expression re-shown at each stop).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cxhost.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

#ifdef CXHOST_FRONT_END
void programs() {}
#else
void programs() {
    for (const char *n : {"g", "d", "name", "color", "pp"})
        program(n, [n](bool) {
            SymbolItem *s = symFindVar(n, scopeFilescope());
            genLoad(s);
            return s ? s->type : nullptr;
        });
    program("i", [](bool) { genLoad(symFindVar("i", cx.scope_start)); return "i"; });
    program("r", [](bool) { genLoad(symFindVar("r", cx.scope_start)); return "Ui"; });
    program("pp->y", [](bool) {
        genLoad(symFindVar("pp", scopeFilescope()));
        SymbolItem *t = symFindType("Point", scopeFilescope());
        genLoadMember(4, symFindVar("y", scopeClass(t)));
        return "i";
    });
    program("*pp", [](bool) {
        genLoad(symFindVar("pp", scopeFilescope()));
        genLoadIndirect(0, "5Point");
        return "5Point";
    });
    program("(double)g*2", [](bool) {
        genLoad(symFindVar("g", scopeFilescope()));
        genConvert("d");
        genLoadRealConstant(2.0L, 8);
        genMult();
        return "d";
    });
    program("i>g", [](bool) {
        genLoad(symFindVar("i", cx.scope_start));
        genLoad(symFindVar("g", scopeFilescope()));
        genGT();
        return "i";
    });
}
#endif

const char *const kExpressions[] = {"g", "d", "name", "color", "pp", "i", "r", "pp->y", "*pp", "(double)g*2", "i>g"};

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    Host host;
    standard_world(host);
    Engine engine(host);
    programs();
    auto build = engine.slot<BuildExprIntRepFn>(0);
    auto release = engine.slot<FreeExprIntRepFn>(2);
    auto validate = engine.slot<ValidateExprFn>(3);
    auto free_type = engine.slot<FreeTypeResultInfoFn>(4);
    auto root_of = engine.slot<BuildRootNodeInfoFn>(6);
    auto free_node = engine.slot<FreeTreeNodeInfoFn>(7);
    auto query = engine.slot<QueryResultTypeFn>(8);
    auto evaluate = engine.slot<EvaluateExprFn>(16);
    auto free_eval = engine.slot<FreeEvalResultInfoFn>(17);
    auto format = engine.slot<FormatTreeValueFn>(18);
    unsigned long failed = 0;

    // Evaluate + format of one validated form; false on any failure.
    auto show = [&](ExprIntRep *form, cppeval::TypeResultInfo *tr) {
        cppeval::EvalResultInfo *er = nullptr;
        char *etext = nullptr;
        bool ok = evaluate(form, CTX_FUNC, &er, &etext, 0) == DBG_EVAL_OK;
        cppeval::TreeNodeInfo *root = nullptr;
        char *shown = nullptr, *tname = nullptr;
        u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
        ok = ok && root_of(er, &root) == DBG_ROOT_OK &&
             query(tr, root, &count, &kinds, &reps, &current, &tname) == DBG_RESULT_TYPE_OK && count > 0;
        u32 rep = ok ? (current < count ? reps[current] : reps[0]) : 0;
        if (ok && rep) ok = format(root, rep, er, &shown) == DBG_FORMAT_OK;
        std::free(tname);
        free_node(root);
        free_eval(er);
        return ok;
    };

    using clock = std::chrono::steady_clock;
    unsigned long done = 0;
    auto start = clock::now();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (const char *text : kExpressions) {
            ExprIntRep *form = nullptr;
            cppeval::TypeResultInfo *tr = nullptr;
            bool ok = build(text, CTX_FUNC, &form) == 0 && validate(form, CTX_FUNC, &tr) == DBG_VALID;
            ok = ok && show(form, tr);
            if (!ok) ++failed;
            free_type(tr);
            release(form);
            ++done;
        }
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    std::printf("%lu expressions in %.2f s: %.0f validate+evaluate+format per second (%lu failed)\n", done, elapsed,
                done / elapsed, failed);

    ExprIntRep *forms[sizeof kExpressions / sizeof *kExpressions] = {};
    cppeval::TypeResultInfo *types[sizeof kExpressions / sizeof *kExpressions] = {};
    for (size_t k = 0; k < sizeof kExpressions / sizeof *kExpressions; ++k) {
        build(kExpressions[k], CTX_FUNC, &forms[k]);
        if (validate(forms[k], CTX_FUNC, &types[k]) != DBG_VALID) ++failed;
    }
    unsigned long shown = 0;
    start = clock::now();
    elapsed = 0;
    while (elapsed < seconds) {
        for (size_t k = 0; k < sizeof kExpressions / sizeof *kExpressions; ++k) {
            if (!show(forms[k], types[k])) ++failed;
            ++shown;
        }
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    std::printf("%lu evaluations in %.2f s: %.0f loads+format per second of validated forms (%lu failed)\n", shown,
                elapsed, shown / elapsed, failed);
    for (size_t k = 0; k < sizeof kExpressions / sizeof *kExpressions; ++k) {
        free_type(types[k]);
        release(forms[k]);
    }
    return failed ? 1 : 0;
}
