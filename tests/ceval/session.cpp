/*
 * Finds the parser and runtime libraries already mapped into the process, lets their entries fill
 * one function table, and sends expressions through it. load has to succeed before run, test,
 * update or check, since these call straight through the slots. run takes a text from tree to
 * formatted value, and check compares what it returns with expected cases. Results stay with the
 * session until its destructor frees them, so a caller can hand one on to update.
 */
#include "session.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ceval.hpp"

extern "C" ExprNode *ParseExpr_C(const char *text);

namespace fake {

namespace {

void *library_of(void *symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info)) return nullptr;
    // RTLD_NOLOAD yields a handle to the image already in memory, so its state is the one the
    // linked symbols use.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

Session::~Session() {
    for (auto *r : results_) DbgFreeEvalResultInfo(r);
}

bool Session::load(DbgAnyFn *services) {
    for (auto &s : table) s = nullptr;
    void *parser = library_of(reinterpret_cast<void *>(&ParseExpr_C));
    void *runtime = library_of(reinterpret_cast<void *>(&DbgpQueryTypeIndex));
    if (!parser || !runtime) return false;
    reinterpret_cast<DbgLibraryMainFn>(dlsym(parser, "main"))(table);
    // The runtime's main fills its slots and returns the address of its initialiser, hence the
    // cast of its result.
    auto init = reinterpret_cast<DbgInitializeFn>(reinterpret_cast<DbgLibraryMainFn>(dlsym(runtime, "main"))(table));
    return init && init(table, services) == 0;
}

Session::Out Session::run(const char *text, std::uint32_t ctx, std::uint32_t rep) {
    Out o;
    ExprNode *t = nullptr;
    o.build = reinterpret_cast<DbgBuildExprIntRepFn>(table[0])(text, ctx, &t);
    if (o.build) return o;
    auto reset = reinterpret_cast<DbgResetExprIntRepFn>(table[1]);
    TypeResultInfo *tr = nullptr;
    o.validate = reinterpret_cast<DbgValidateExprFn>(table[3])(t, ctx, &tr);
    // Validation leaves its marks on the nodes; they are cleared before the same tree is
    // evaluated.
    reset(t);
    char *txt = nullptr;
    o.evaluate = reinterpret_cast<DbgEvaluateExprFn>(table[16])(t, ctx, &o.r, &txt, 0);
    reset(t);
    reinterpret_cast<DbgFreeExprIntRepFn>(table[2])(t);
    if (txt) o.text = txt;
    if (o.r) {
        results_.push_back(o.r);
        TreeNodeInfo *root = nullptr;
        if (tr && DbgBuildRootNodeInfo(tr, &root) == DBG_ROOT_OK) {
            char *shown = nullptr;
            o.format = DbgFormatTreeValue(root, rep, o.r, &shown);
            if (shown) o.shown = shown;
        }
        DbgFreeTreeNodeInfo(root);
    }
    DbgFreeTypeResultInfo(tr);
    return o;
}

std::uint16_t Session::test(const char *text, std::uint32_t ctx, std::uint32_t byte_order) {
    ExprNode *t = nullptr;
    // 0xFFFF stands for a text that did not build, as opposed to a status from the test itself.
    if (reinterpret_cast<DbgBuildExprIntRepFn>(table[0])(text, ctx, &t) != 0) return 0xFFFF;
    std::uint16_t st = reinterpret_cast<DbgTestExprFn>(table[5])(t, ctx, byte_order);
    reinterpret_cast<DbgFreeExprIntRepFn>(table[2])(t);
    return st;
}

std::uint16_t Session::update(std::uint32_t ctx, const EvalResultInfo *r, std::uint32_t rep, const char *text) {
    TreeNodeInfo node = {};
    node.type = r->type;
    node.levels = r->levels;
    return reinterpret_cast<DbgUpdateTreeValueFn>(table[19])(ctx, r, &node, rep, text);
}

void Session::check(const std::vector<Case> &cases, std::uint32_t ctx) {
    for (const Case &c : cases) {
        Out o = run(c.text, ctx, c.rep);
        EXPECT_EQ(o.build, 0) << c.text;
        EXPECT_EQ(o.validate, DBG_VALID) << c.text;
        EXPECT_EQ(o.evaluate, DBG_EVAL_OK) << c.text;
        EXPECT_EQ(o.shown, c.shown) << c.text;
    }
}

}  // namespace fake
