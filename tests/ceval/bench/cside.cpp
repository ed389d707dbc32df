// The C evaluator through its function table on its fake host, as the C
// benchmark drives it.
#include "cside.hpp"

#include <dlfcn.h>

#include <chrono>

#include "ceval.hpp"
#include "world.hpp"

extern "C" ExprNode *ParseExpr_C(const char *text);

namespace cside {

const char *const kExpressions[] = {
    "gl", "loc + 1", "gs.y", "gsp->c", "garr[3]", "*gp", "gq - gp", "(long)gd * 2", "guc + guc2",
    "gl == -1 && loc > 0", "(unsigned char)300", "gbuf", "gstr", "genum", "gbits", "EAX",
};
const std::size_t kCount = sizeof kExpressions / sizeof *kExpressions;
const char *const *const kCommon = kExpressions;
// Covers the entries up to (unsigned char)300. A further common expression has to go in before
// gbuf and raise this count.
const std::size_t kCommonCount = 11;

namespace {

void *library_of(void *symbol) {
    // dladdr finds the library that holds the symbol, and RTLD_NOLOAD gives a handle only to one
    // already in the process. The handle matters because both evaluator libraries export an entry
    // named main, which a global lookup could confuse.
    Dl_info info{};
    if (!dladdr(symbol, &info)) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

fake::Host *world = nullptr;

}  // namespace

bool start() {
    static fake::Host host;
    fake::BuildWorld(host);
    for (auto &s : host.table) s = nullptr;
    void *parser = library_of(reinterpret_cast<void *>(&ParseExpr_C));
    void *runtime = library_of(reinterpret_cast<void *>(&DbgpQueryTypeIndex));
    if (!parser || !runtime) return false;
    // The parser enters its functions in the table first. The runtime's entry then adds its own
    // and returns the initializer, which gets the filled table and the host's services.
    reinterpret_cast<DbgLibraryMainFn>(dlsym(parser, "main"))(host.table);
    auto init = reinterpret_cast<DbgInitializeFn>(reinterpret_cast<DbgLibraryMainFn>(dlsym(runtime, "main"))(host.table));
    init(host.table, host.services);
    world = &host;
    return true;
}

namespace {

// Build + validate + evaluate + format of one text; the formatted value,
// or null on any failure.
const char *once(const char *text) {
    DbgAnyFn *table = world->table;
    auto build = reinterpret_cast<DbgBuildExprIntRepFn>(table[0]);
    auto reset = reinterpret_cast<DbgResetExprIntRepFn>(table[1]);
    auto release = reinterpret_cast<DbgFreeExprIntRepFn>(table[2]);
    auto validate = reinterpret_cast<DbgValidateExprFn>(table[3]);
    auto evaluate = reinterpret_cast<DbgEvaluateExprFn>(table[16]);
    auto format = reinterpret_cast<DbgFormatTreeValueFn>(table[18]);
    ExprNode *tree = nullptr;
    if (build(text, fake::CTX_FUNC, &tree) != 0) return nullptr;
    TypeResultInfo *tr = nullptr;
    EvalResultInfo *er = nullptr;
    char *etext = nullptr;
    bool ok = validate(tree, fake::CTX_FUNC, &tr) == DBG_VALID;
    // Evaluation walks the tree that validation has just walked, so it is reset in between, also
    // when validation failed.
    reset(tree);
    ok = ok && evaluate(tree, fake::CTX_FUNC, &er, &etext, 0) == DBG_EVAL_OK;
    TreeNodeInfo *root = nullptr;
    char *shown = nullptr;
    std::uint16_t n = 0, current = 0, *kinds = nullptr, *reps = nullptr;
    char *tname = nullptr;
    // Each step runs only if those before it succeeded. An index of the current representation
    // outside the list falls back to the first entry.
    ok = ok && DbgBuildRootNodeInfo(tr, &root) == DBG_ROOT_OK &&
         DbgQueryResultType(tr, root, &n, &kinds, &reps, &current, &tname) == DBG_RESULT_TYPE_OK && n > 0 &&
         format(root, current < n ? reps[current] : reps[0], er, &shown) == DBG_FORMAT_OK;
    // The records and the tree are released on success and failure alike; the formatted text is
    // still handed out afterwards.
    DbgFreeTreeNodeInfo(root);
    DbgFreeEvalResultInfo(er);
    DbgFreeTypeResultInfo(tr);
    release(tree);
    return ok ? shown : nullptr;
}

}  // namespace

const char *shown(const char *text) {
    if (!world) return nullptr;
    fake::Host::current = world;
    return once(text);
}

Rate run(const char *const *texts, std::size_t count, double seconds) {
    Rate rate;
    if (!world) return rate;
    fake::Host::current = world;
    using clock = std::chrono::steady_clock;
    auto begin = clock::now();
    // The clock is read once per round, so a run can pass the limit by up to one round. A limit of
    // zero runs no round.
    while (rate.elapsed < seconds) {
        for (std::size_t k = 0; k < count; ++k) {
            if (!once(texts[k])) ++rate.failed;
            ++rate.done;
        }
        rate.elapsed = std::chrono::duration<double>(clock::now() - begin).count();
    }
    return rate;
}

}  // namespace cside
