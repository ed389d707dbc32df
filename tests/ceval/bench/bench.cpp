// Benchmark of the C evaluator: build (parse) + validate + evaluate + format
// per second over a set of typical expressions on the fake host.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ceval.hpp"
#include "world.hpp"

extern "C" ExprNode *ParseExpr_C(const char *text);

namespace {

void *library_of(void *symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info)) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

const char *const kExpressions[] = {
    "gl", "loc + 1", "gs.y", "gsp->c", "garr[3]", "*gp", "gq - gp", "(long)gd * 2",
    "guc + guc2", "gbuf", "gstr", "genum", "gbits", "EAX", "gl == -1 && loc > 0", "(unsigned char)300",
};

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    fake::Host host;
    fake::BuildWorld(host);
    for (auto &s : host.table) s = nullptr;
    void *parser = library_of(reinterpret_cast<void *>(&ParseExpr_C));
    void *runtime = library_of(reinterpret_cast<void *>(&DbgpQueryTypeIndex));
    if (!parser || !runtime) {
        std::fprintf(stderr, "evaluator libraries not found\n");
        return 1;
    }
    reinterpret_cast<DbgLibraryMainFn>(dlsym(parser, "main"))(host.table);
    auto init = reinterpret_cast<DbgInitializeFn>(reinterpret_cast<DbgLibraryMainFn>(dlsym(runtime, "main"))(host.table));
    init(host.table, host.services);
    auto build = reinterpret_cast<DbgBuildExprIntRepFn>(host.table[0]);
    auto reset = reinterpret_cast<DbgResetExprIntRepFn>(host.table[1]);
    auto release = reinterpret_cast<DbgFreeExprIntRepFn>(host.table[2]);
    auto validate = reinterpret_cast<DbgValidateExprFn>(host.table[3]);
    auto evaluate = reinterpret_cast<DbgEvaluateExprFn>(host.table[16]);
    auto format = reinterpret_cast<DbgFormatTreeValueFn>(host.table[18]);

    using clock = std::chrono::steady_clock;
    unsigned long done = 0, failed = 0;
    auto start = clock::now();
    double elapsed = 0;
    while (elapsed < seconds) {
        for (const char *text : kExpressions) {
            ExprNode *tree = nullptr;
            if (build(text, fake::CTX_FUNC, &tree) != 0) { ++failed; continue; }
            TypeResultInfo *tr = nullptr;
            EvalResultInfo *er = nullptr;
            char *etext = nullptr;
            bool ok = validate(tree, fake::CTX_FUNC, &tr) == DBG_VALID;
            reset(tree);
            ok = ok && evaluate(tree, fake::CTX_FUNC, &er, &etext, 0) == DBG_EVAL_OK;
            TreeNodeInfo *root = nullptr;
            char *shown = nullptr;
            std::uint16_t count = 0, current = 0, *kinds = nullptr, *reps = nullptr;
            char *tname = nullptr;
            ok = ok && DbgBuildRootNodeInfo(tr, &root) == DBG_ROOT_OK &&
                 DbgQueryResultType(tr, root, &count, &kinds, &reps, &current, &tname) == DBG_RESULT_TYPE_OK &&
                 count > 0 && format(root, current < count ? reps[current] : reps[0], er, &shown) == DBG_FORMAT_OK;
            if (!ok) ++failed;
            DbgFreeTreeNodeInfo(root);
            DbgFreeEvalResultInfo(er);
            DbgFreeTypeResultInfo(tr);
            release(tree);
            ++done;
        }
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    std::printf("%lu expressions in %.2f s: %.0f build+validate+evaluate+format per second (%lu failed)\n", done,
                elapsed, done / elapsed, failed);
    return failed ? 1 : 0;
}
