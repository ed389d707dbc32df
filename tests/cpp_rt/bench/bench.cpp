// Benchmark of the C++ evaluation engine through the evaluator table: typical
// loads (statics, automatics, registers, members through pointers,
// indirections, constants, conversions and a comparison), the result
// formatted in its current representation. Built twice: with the driver
// double generating each expression (the engine alone), and over the real
// front end (the whole road: parse, checks, generation).
// Figures: validate + evaluate + format per second, and evaluate + format per
// second of forms validated once (a watched expression re-shown at each stop).
// Over the real front end it also runs the expressions that are C as well
// through both evaluators, each over a debuggee holding the same names,
// types and values, and prints the two figures side by side.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cxhost.hpp"
#ifdef CXHOST_FRONT_END
#include "cside.hpp"
#endif

using namespace cppeval;
using namespace cxtest;

namespace {

#ifdef CXHOST_FRONT_END
void programs() {}

// The names of the C evaluator's debuggee that the common expressions use,
// with its types and values: a long, two unsigned chars, pointers into an
// array of longs, a structure with a pointer to it, a double and a local.
void common_names(Host &h) {
    h.type(50, Rec(K_POINTER).u32_(1).ti(prim(P_LONG)).ptr(nullptr));
    h.type(51, Rec(K_ARRAY).u32_(0).u32_(40).u32_(0).ti(prim(P_LONG)).ti(prim(P_LONG)).ptr(nullptr));
    h.type(53, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(0).u8_(1).ptr(nullptr).ptr(h.name("x")));
    h.type(54, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_CHAR)).u32_(4).u8_(1).ptr(nullptr).ptr(h.name("c")));
    h.type(55, Rec(K_MEMBER).u32_(0).u8_(0).ti(prim(P_LONG)).u32_(8).u8_(1).ptr(nullptr).ptr(h.name("y")));
    h.type_list(52, {user(53), user(54), user(55)});
    h.type(56, Rec(K_CLASS).u32_(0).u32_(12).u32_(0).u16_(3).ti(user(52)).ptr(h.name("S")).ptr(nullptr).ptr(nullptr));
    h.type(57, Rec(K_POINTER).u32_(1).ti(user(56)).ptr(nullptr));
    h.type_name(CTX_FILE, "S", user(56));
    auto stat = [&](const char *n, u32 off, TI t) {
        h.var(CTX_FILE, n, Rec(ST_STATIC).ptr(h.name(n)).u32_(1).u32_(off).ti(t).ptr(nullptr).ptr(nullptr));
    };
    stat("gl", 0x400, prim(P_LONG));
    stat("guc", 0x404, prim(P_UCHAR));
    stat("guc2", 0x405, prim(P_UCHAR));
    stat("gp", 0x40C, user(50));
    stat("gq", 0x410, user(50));
    stat("garr", 0x500, user(51));
    stat("gs", 0x600, user(56));
    stat("gsp", 0x610, user(57));
    stat("gd", 0x620, prim(P_DOUBLE));
    h.poke32(0x10400, 0xFFFFFFFF);
    u8 uc[2] = {200, 100};
    h.poke(0x10404, uc, 2);
    h.poke32(0x1040C, 0x10500);
    h.poke32(0x10410, 0x10508);
    for (u32 k = 0; k < 10; ++k) h.poke32(0x10500 + 4 * k, k * 10);
    h.poke32(0x10600, 5);
    h.poke(0x10604, "A", 1);
    h.poke32(0x10608, 7);
    h.poke32(0x10610, 0x10600);
    double d = 1.5;
    h.poke(0x10620, &d, 8);
    h.var(CTX_FUNC, "loc", Rec(ST_AUTO).ptr(h.name("loc")).u32_(static_cast<u32>(-4)).ti(prim(P_LONG)));
    h.poke32(0x1EFFC, 42);
}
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
constexpr size_t kCount = sizeof kExpressions / sizeof *kExpressions;

struct Slots {
    BuildExprIntRepFn build;
    FreeExprIntRepFn release;
    ValidateExprFn validate;
    FreeTypeResultInfoFn free_type;
    BuildRootNodeInfoFn root_of;
    FreeTreeNodeInfoFn free_node;
    QueryResultTypeFn query;
    EvaluateExprFn evaluate;
    FreeEvalResultInfoFn free_eval;
    FormatTreeValueFn format;
    explicit Slots(const Engine &e)
        : build(e.slot<BuildExprIntRepFn>(0)), release(e.slot<FreeExprIntRepFn>(2)),
          validate(e.slot<ValidateExprFn>(3)), free_type(e.slot<FreeTypeResultInfoFn>(4)),
          root_of(e.slot<BuildRootNodeInfoFn>(6)), free_node(e.slot<FreeTreeNodeInfoFn>(7)),
          query(e.slot<QueryResultTypeFn>(8)), evaluate(e.slot<EvaluateExprFn>(16)),
          free_eval(e.slot<FreeEvalResultInfoFn>(17)), format(e.slot<FormatTreeValueFn>(18)) {}

    // Evaluate + format of one validated form; the formatted value (valid
    // until the next format) or null on any failure.
    const char *show(ExprIntRep *form, cppeval::TypeResultInfo *tr) const {
        cppeval::EvalResultInfo *er = nullptr;
        char *etext = nullptr;
        bool ok = evaluate(form, CTX_FUNC, &er, &etext, 0) == DBG_EVAL_OK;
        cppeval::TreeNodeInfo *root = nullptr;
        char *shown = nullptr, *tname = nullptr;
        u16 count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
        ok = ok && root_of(er, &root) == DBG_ROOT_OK &&
             query(tr, root, &count, &kinds, &reps, &current, &tname) == DBG_RESULT_TYPE_OK && count > 0;
        u32 rep = ok ? (current < count ? reps[current] : reps[0]) : 0;
        // A result without a representation (a class object) has no text.
        if (ok && rep) ok = format(root, rep, er, &shown) == DBG_FORMAT_OK;
        std::free(tname);
        free_node(root);
        free_eval(er);
        return ok ? (shown ? shown : "") : nullptr;
    }
    // Build + validate + evaluate + format of one text.
    const char *once(const char *text) const {
        ExprIntRep *form = nullptr;
        cppeval::TypeResultInfo *tr = nullptr;
        bool ok = build(text, CTX_FUNC, &form) == 0 && validate(form, CTX_FUNC, &tr) == DBG_VALID;
        const char *shown = ok ? show(form, tr) : nullptr;
        free_type(tr);
        release(form);
        return shown;
    }
};

struct Rate {
    unsigned long done = 0, failed = 0;
    double elapsed = 0;
};

// Validate + evaluate + format of each text, round after round.
Rate whole_road(const Slots &s, const char *const *texts, size_t count, double seconds) {
    using clock = std::chrono::steady_clock;
    Rate r;
    auto start = clock::now();
    while (r.elapsed < seconds) {
        for (size_t k = 0; k < count; ++k) {
            if (!s.once(texts[k])) ++r.failed;
            ++r.done;
        }
        r.elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
#ifdef CXHOST_FRONT_END
    // The C evaluator's host is built first: each host answers for itself
    // while its evaluator runs.
    bool c_side = cside::start();
#endif
    Host host;
    standard_world(host);
    Engine engine(host);
    programs();
    Slots s(engine);
    unsigned long failed = 0;

    Rate road = whole_road(s, kExpressions, kCount, seconds);
    failed += road.failed;
    std::printf("%lu expressions in %.2f s: %.0f validate+evaluate+format per second (%lu failed)\n", road.done,
                road.elapsed, road.done / road.elapsed, road.failed);

    ExprIntRep *forms[kCount] = {};
    cppeval::TypeResultInfo *types[kCount] = {};
    for (size_t k = 0; k < kCount; ++k) {
        s.build(kExpressions[k], CTX_FUNC, &forms[k]);
        if (s.validate(forms[k], CTX_FUNC, &types[k]) != DBG_VALID) ++failed;
    }
    using clock = std::chrono::steady_clock;
    unsigned long shown = 0;
    auto start = clock::now();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (size_t k = 0; k < kCount; ++k) {
            if (!s.show(forms[k], types[k])) ++failed;
            ++shown;
        }
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    std::printf("%lu evaluations in %.2f s: %.0f loads+format per second of validated forms (%lu failed)\n", shown,
                elapsed, shown / elapsed, failed);
    for (size_t k = 0; k < kCount; ++k) {
        s.free_type(types[k]);
        s.release(forms[k]);
    }

#ifdef CXHOST_FRONT_END
    common_names(host);
    std::printf("common C expressions: value by the C++ engine | by the C evaluator\n");
    for (size_t k = 0; k < cside::kCommonCount; ++k) {
        const char *mine = s.once(cside::kCommon[k]);
        std::string cpp_text = mine ? mine : "(failed)";
        const char *theirs = cside::shown(cside::kCommon[k]);
        std::printf("  %-22s %-12s | %s\n", cside::kCommon[k], cpp_text.c_str(), theirs ? theirs : "(failed)");
    }
    Rate cpp = whole_road(s, cside::kCommon, cside::kCommonCount, seconds);
    failed += cpp.failed;
    std::printf("  C++ engine:  %lu in %.2f s: %.0f build+validate+evaluate+format per second (%lu failed)\n", cpp.done,
                cpp.elapsed, cpp.done / cpp.elapsed, cpp.failed);
    if (!c_side) {
        std::printf("  C evaluator: libraries not found\n");
        return 1;
    }
    cside::Rate c = cside::run(cside::kCommon, cside::kCommonCount, seconds);
    failed += c.failed;
    std::printf("  C evaluator: %lu in %.2f s: %.0f build+validate+evaluate+format per second (%lu failed)\n", c.done,
                c.elapsed, c.done / c.elapsed, c.failed);
#endif
    return failed ? 1 : 0;
}
