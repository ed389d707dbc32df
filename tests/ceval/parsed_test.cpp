// Expression text through the parser and the evaluator runtime, both filled
// into one evaluator table over the fake host: values, texts, refusals,
// updates and hostile input.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "ceval.hpp"
#include "world.hpp"

using namespace fake;

extern "C" ExprNode *ParseExpr_C(const char *text);

namespace {

void *library_of(void *symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info)) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

class Parsed : public ::testing::Test {
protected:
    void SetUp() override {
        BuildWorld(host);
        for (auto &s : host.table) s = nullptr;
        void *parser = library_of(reinterpret_cast<void *>(&ParseExpr_C));
        void *runtime = library_of(reinterpret_cast<void *>(&DbgpQueryTypeIndex));
        ASSERT_TRUE(parser && runtime);
        reinterpret_cast<DbgLibraryMainFn>(dlsym(parser, "main"))(host.table);
        auto init = reinterpret_cast<DbgInitializeFn>(reinterpret_cast<DbgLibraryMainFn>(dlsym(runtime, "main"))(host.table));
        ASSERT_NE(init, nullptr);
        ASSERT_EQ(init(host.table, host.services), 0);
    }
    void TearDown() override {
        for (auto *r : results) DbgFreeEvalResultInfo(r);
    }
    ExprNode *Build(const char *text, u16 *st = nullptr) {
        ExprNode *t = nullptr;
        u16 s = reinterpret_cast<DbgBuildExprIntRepFn>(host.table[0])(text, CTX_FUNC, &t);
        if (st) *st = s;
        return s == 0 ? t : nullptr;
    }
    void Free(ExprNode *t) { reinterpret_cast<DbgFreeExprIntRepFn>(host.table[2])(t); }
    void Reset(ExprNode *t) { reinterpret_cast<DbgResetExprIntRepFn>(host.table[1])(t); }

    struct Out {
        u16 build = 1, validate = 0, evaluate = 0;
        EvalResultInfo *r = nullptr;
        std::string text, shown;
    };
    // Build, validate, evaluate and format in the default representation.
    Out Run(const char *text, u32 rep = 2) {
        Out o;
        ExprNode *t = Build(text, &o.build);
        if (!t) return o;
        TypeResultInfo *tr = nullptr;
        o.validate = reinterpret_cast<DbgValidateExprFn>(host.table[3])(t, CTX_FUNC, &tr);
        Reset(t);
        char *txt = nullptr;
        o.evaluate = reinterpret_cast<DbgEvaluateExprFn>(host.table[16])(t, CTX_FUNC, &o.r, &txt, 0);
        Reset(t);
        if (txt) o.text = txt;
        if (o.r) {
            results.push_back(o.r);
            TreeNodeInfo *root = nullptr;
            if (tr && DbgBuildRootNodeInfo(tr, &root) == DBG_ROOT_OK) {
                char *shown = nullptr;
                if (DbgFormatTreeValue(root, rep, o.r, &shown) == DBG_FORMAT_OK) o.shown = shown;
            }
            DbgFreeTreeNodeInfo(root);
        }
        DbgFreeTypeResultInfo(tr);
        Free(t);
        return o;
    }
    u16 TestExpr(const char *text) {
        ExprNode *t = Build(text);
        if (!t) return 0xFFFF;
        u16 st = reinterpret_cast<DbgTestExprFn>(host.table[5])(t, CTX_FUNC, 0);
        Free(t);
        return st;
    }

    Host host;
    std::vector<EvalResultInfo *> results;
};

TEST_F(Parsed, Values) {
    struct Case {
        const char *text;
        u32 rep;
        const char *shown;
    } cases[] = {
        {"gl", 2, "-1"},
        {"guc + guc2", 2, "44"},
        {"gs.y", 2, "7"},
        {"gsp->c", 5, "'A'"},
        {"garr[2]", 2, "20"},
        {"2[garr]", 2, "20"},
        {"*gp", 2, "0"},
        {"*(gp + 3)", 2, "30"},
        {"gq - gp", 2, "2"},
        {"gp - gq", 2, "-2"},
        {"(gl)", 1, "0xFFFFFFFF"},
        {"-gul", 1, "0xFFFFFFFF"},
        {"gd * 2", 8, "3.0000000000000000e+00"},
        {"(long)gd", 2, "1"},
        {"(unsigned char)300", 2, "44"},
        {"(short)70000", 2, "4464"},
        {"4294967295 / 2", 2, "2147483647"},
        {"0xFFFFFFFF > 0", 2, "1"},
        {"gstr", 6, "\"world\""},
        {"gbuf", 6, "\"hello\""},
        {"\"a\\tb\"", 6, "\"a\\tb\""},
        {"genum", 2, "2  /* green */"},
        {"gbits", 2, "-3"},
        {"(T)gl", 2, "-1"},
        {"0x2B:0x100", 9, "0x00000100"},
        {"loc", 2, "42"},
        {"EAX", 1, "0x12345678"},
        {"gls[999]", 5, "'x'"},
    };
    for (auto &c : cases) {
        Out o = Run(c.text, c.rep);
        EXPECT_EQ(o.build, 0) << c.text;
        EXPECT_EQ(o.validate, DBG_VALID) << c.text;
        EXPECT_EQ(o.evaluate, DBG_EVAL_OK) << c.text;
        EXPECT_EQ(o.shown, c.shown) << c.text;
    }
}

TEST_F(Parsed, Texts) {
    EXPECT_EQ(Run("gs.y").text, "gs.y");
    EXPECT_EQ(Run("gsp->c").text, "gsp->c");
    EXPECT_EQ(Run("&gl").text, "&gl");
    EXPECT_EQ(Run("(T)gl").text, "(long)gl");
    // Plain char in a cast is unsigned: the text names the type it has.
    Out c = Run("(char *)0x1000", 9);
    EXPECT_EQ(c.text, "(unsigned char*)0x1000");
    EXPECT_EQ(c.shown, "0x00001000");
}

TEST_F(Parsed, ConditionsAndErrors) {
    EXPECT_EQ(TestExpr("gl == -1"), DBG_TEST_TRUE);
    EXPECT_EQ(TestExpr("gs.x > 5"), DBG_TEST_FALSE);
    EXPECT_EQ(TestExpr("4294967295 > 0"), DBG_TEST_TRUE);
    EXPECT_EQ(TestExpr("1 / 0"), DBG_TEST_DIVIDE_BY_ZERO);
    EXPECT_EQ(Run("7 / 0").evaluate, DBG_EVAL_DIVIDE_BY_ZERO);
    EXPECT_EQ(Run("nosuch").validate, DBG_VALID_UNKNOWN_NAME);
    EXPECT_EQ(Run("gs.nomember").validate, DBG_VALID_NO_MEMBER);
    EXPECT_EQ(Run("*gvp").validate, DBG_VALID_BAD_TYPE);
}

TEST_F(Parsed, SideEffectsAreRefusedAndLeaveTheDebuggeeAlone) {
    for (const char *text : {"gl = 5", "gl += 1", "gl++", "--gl", "gl <<= 2", "gs.x = gl", "gl *= 2"}) {
        Out o = Run(text);
        ASSERT_EQ(o.build, 0) << text;
        EXPECT_EQ(o.validate, DBG_VALID_UNSUPPORTED) << text;
        EXPECT_EQ(o.evaluate, DBG_EVAL_UNSUPPORTED) << text;
        EXPECT_EQ(TestExpr(text), DBG_TEST_UNSUPPORTED) << text;
    }
    EXPECT_EQ(host.writes, 0u);
    EXPECT_EQ(host.get32(A_GL), 0xFFFFFFFFu);
    EXPECT_EQ(host.get32(A_GS), 5u);
}

TEST_F(Parsed, UpdatesChangeWhatTheProgramThenSees) {
    Out o = Run("gs.y");
    ASSERT_EQ(o.evaluate, DBG_EVAL_OK);
    TreeNodeInfo node = {};
    node.type = o.r->type;
    EXPECT_EQ(DbgUpdateTreeValue(CTX_FUNC, o.r, &node, 2, "gl + 100"), DBG_UPDATE_OK);
    EXPECT_EQ(host.get32(A_GS + 8), 99u);
    EXPECT_EQ(Run("gs.y * 2").shown, "198");
    EXPECT_EQ(DbgUpdateTreeValue(CTX_FUNC, o.r, &node, 2, "gl = 1"), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(DbgUpdateTreeValue(CTX_FUNC, o.r, &node, 2, "(("), DBG_UPDATE_BAD_VALUE);
    EXPECT_EQ(host.get32(A_GS + 8), 99u);
    Out b = Run("gbuf");
    TreeNodeInfo bn = {};
    bn.type = b.r->type;
    EXPECT_EQ(DbgUpdateTreeValue(CTX_FUNC, b.r, &bn, 6, "\"ab\" \"c\""), DBG_UPDATE_OK);
    EXPECT_EQ(Run("gbuf", 6).shown, "\"abc\"");
}

TEST_F(Parsed, HostileTextFailsCleanly) {
    std::vector<std::string> texts = {
        "((((gl", "gl))))", "[", "gs.", "->", "garr[", "\"unterminated", "'",
        std::string(5000, 'a'), std::string(100000, '('), std::string(100000, '1'),
        std::string("gl\x01\xff\x80", 5), std::string("g\0l", 3),
    };
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "(";
    deep += "gl";
    for (int i = 0; i < 2000; ++i) deep += ")";
    texts.push_back(deep);
    std::string sum = "1";
    for (int i = 0; i < 20000; ++i) sum += "+1";
    texts.push_back(sum);
    for (const std::string &t : texts) {
        Out o = Run(t.c_str());
        // Either no tree, or a tree the evaluator answers with a status.
        if (o.build == 0) {
            EXPECT_TRUE(o.evaluate == DBG_EVAL_OK || (o.evaluate >= 33 && o.evaluate <= 59)) << t.substr(0, 40);
        }
    }
    EXPECT_EQ(host.writes, 0u);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
