// The host's service table for the C evaluator served from the readers: a
// fixture module read by the module reader, its unit's symbols and types,
// over a target with memory, registers and call-stack frames.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ceval.hpp"
#include "evalhost.hpp"
#include "fixture.hpp"

extern "C" ExprNode *ParseExpr_C(const char *text);

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Section 1 (code) at 0x10000, section 2 (data) at 0x20000, the stack near 0x30000.
class Target : public Eval_Target {
public:
    Target() : mem(0x30000) {}
    u8 *at(u32 a) { return &mem[a - 0x10000]; }
    void put32(u32 a, u32 v) { std::memcpy(at(a), &v, 4); }
    u32 get32(u32 a) { u32 v; std::memcpy(&v, at(a), 4); return v; }

    u16 read(u32 addr, u32 len, void *buf, u32 *nread) override {
        *nread = 0;
        if (addr < 0x10000 || addr >= 0x40000) return 1;
        u32 n = std::min<u32>(len, 0x40000 - addr);
        std::memcpy(buf, at(addr), n);
        *nread = n;
        return n == len ? 0 : 6;
    }
    u16 write(u32 addr, u32 len, const void *buf, u32 *nwritten) override {
        *nwritten = 0;
        if (addr < 0x10000 || len > 0x30000 || addr + len > 0x40000) return 1;
        std::memcpy(at(addr), buf, len);
        *nwritten = len;
        ++writes;
        return 0;
    }
    bool section_base(const char *s, u32 *base) override {
        if (std::string(s) == "1") *base = 0x10000;
        else if (std::string(s) == "2") *base = 0x20000;
        else return false;
        return true;
    }
    u16 frame_count() override { return static_cast<u16>(frames.size()); }
    bool frame(u16 i, std::string *section, u32 *offset, u32 *base) override {
        if (i >= frames.size()) return false;
        *section = "1";
        *offset = frames[i].first;
        *base = frames[i].second;
        return true;
    }
    bool register_id(const char *name, u32 *id) override {
        if (std::string(name) != "EAX") return false;
        *id = 0;
        return true;
    }
    bool register_info(u32 id, u16 *cls, u16 *bits) override {
        if (id != 0) return false;
        *cls = 1;
        *bits = 32;
        return true;
    }
    u16 get_register(u32 id, u8 buf[12]) override {
        if (id != 0) return 1;
        std::memset(buf, 0, 12);
        std::memcpy(buf, &eax, 4);
        return 0;
    }
    bool set_register(u32 id, const u8 buf[12]) override {
        if (id != 0) return false;
        std::memcpy(&eax, buf, 4);
        return true;
    }

    std::vector<u8> mem;
    std::vector<std::pair<u32, u32>> frames;   // code offset in section 1, frame base
    u32 eax = 0x55;
    u32 writes = 0;
};

void *library_of(void *symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info)) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

constexpr u32 kBase = 0x30100;

class HostEval : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        opened = rt::open_module(rt::program_module(rt::program_kinds()[GetParam()]));
        ASSERT_NE(opened.exe, nullptr);
        omr = opened.omr(0);
        ASSERT_NE(omr, nullptr);
        // main's block holds offset 0x24; the frame's base is kBase.
        target.frames = {{0x24, kBase}};
        target.put32(0x20000, 1234);          // counter
        target.put32(kBase + 8, 3);           // argc
        target.put32(kBase - 4, 0x20100);     // p
        target.put32(0x20100, 10);            // p->a
        target.put32(0x20104, 20);            // p->b
        target.put32(kBase - 8, 7);           // inner
        host = std::make_unique<C_Eval_Host>(*omr, target);
        void *parser = library_of(reinterpret_cast<void *>(&ParseExpr_C));
        void *runtime = library_of(reinterpret_cast<void *>(&DbgpQueryTypeIndex));
        ASSERT_TRUE(parser && runtime);
        reinterpret_cast<DbgLibraryMainFn>(dlsym(parser, "main"))(table);
        auto init = reinterpret_cast<DbgInitializeFn>(reinterpret_cast<DbgLibraryMainFn>(dlsym(runtime, "main"))(table));
        ASSERT_EQ(init(table, host->services()), 0);
        ctx = host->context_at("1", 0x24);
    }
    void TearDown() override {
        for (auto *r : results) DbgFreeEvalResultInfo(r);
    }

    struct Out {
        u16 build = 1, validate = 0, evaluate = 0;
        EvalResultInfo *r = nullptr;
        std::string shown;
    };
    Out Run(const char *text, u32 rep = 2, u32 in = 0) {
        Out o;
        u32 c = in ? in : ctx;
        ExprNode *t = nullptr;
        o.build = reinterpret_cast<DbgBuildExprIntRepFn>(table[0])(text, c, &t);
        if (o.build) return o;
        TypeResultInfo *tr = nullptr;
        o.validate = DbgValidateExpr(t, c, &tr);
        reinterpret_cast<DbgResetExprIntRepFn>(table[1])(t);
        char *txt = nullptr;
        o.evaluate = DbgEvaluateExpr(t, c, &o.r, &txt, 0);
        reinterpret_cast<DbgFreeExprIntRepFn>(table[2])(t);
        if (o.r) {
            results.push_back(o.r);
            TreeNodeInfo *root = nullptr;
            char *shown = nullptr;
            if (tr && DbgBuildRootNodeInfo(tr, &root) == DBG_ROOT_OK && DbgFormatTreeValue(root, rep, o.r, &shown) == DBG_FORMAT_OK)
                o.shown = shown;
            DbgFreeTreeNodeInfo(root);
        }
        DbgFreeTypeResultInfo(tr);
        return o;
    }

    rt::Opened opened;
    RDR_Object_Module_Reader *omr = nullptr;
    Target target;
    std::unique_ptr<C_Eval_Host> host;
    DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};
    u32 ctx = 0;
    std::vector<EvalResultInfo *> results;
};

TEST_P(HostEval, ContextsFollowTheUnitsScopes) {
    EXPECT_NE(ctx, host->file_context());
    u16 kind = 0;
    EXPECT_EQ(host->context_kind(ctx, &kind), 0);
    EXPECT_EQ(kind, 2);
    u32 outer = 0, is_file = 9;
    ASSERT_EQ(host->containing(ctx, &outer, &is_file), 0);   // the block's procedure
    EXPECT_EQ(is_file, 0u);
    u32 file = 0;
    ASSERT_EQ(host->containing(outer, &file, &is_file), 0);
    EXPECT_EQ(file, host->file_context());
    EXPECT_EQ(is_file, 1u);
    EXPECT_EQ(host->containing(file, &outer, &is_file), 1);
    EXPECT_EQ(host->context_at("1", 0x7F0), host->file_context());
    EXPECT_EQ(host->context_kind(12345, &kind), 1);
}

TEST_P(HostEval, VariablesOfEveryScope) {
    struct Case {
        const char *text;
        u32 rep;
        const char *shown;
    } cases[] = {
        {"counter", 2, "1234"},
        {"argc + 1", 2, "4"},
        {"p->b", 2, "20"},
        {"(*p).a", 2, "10"},
        {"inner", 2, "7  /* blue */"},
        {"counter / argc", 2, "411"},
        {"EAX", 1, "0x00000055"},
    };
    for (auto &c : cases) {
        Out o = Run(c.text, c.rep);
        EXPECT_EQ(o.build, 0) << c.text;
        EXPECT_EQ(o.validate, DBG_VALID) << c.text;
        EXPECT_EQ(o.evaluate, DBG_EVAL_OK) << c.text;
        EXPECT_EQ(o.shown, c.shown) << c.text;
    }
    // A register variable is not evaluated.
    EXPECT_EQ(Run("r").evaluate, DBG_EVAL_UNSUPPORTED);
    // The block's local is not seen from the procedure's own scope.
    EXPECT_EQ(Run("inner", 2, host->context_at("1", 0x14)).validate, DBG_VALID_UNKNOWN_NAME);
    EXPECT_EQ(Run("argc", 2, host->file_context()).validate, DBG_VALID_UNKNOWN_NAME);
}

TEST_P(HostEval, LocalsOfAFunctionNotOnTheStack) {
    target.frames = {{0x90, kBase}};   // stopped in the other unit's function
    Out o = Run("argc");
    EXPECT_EQ(o.validate, DBG_VALID);
    EXPECT_EQ(o.evaluate, DBG_EVAL_NOT_LIVE);
    EXPECT_EQ(Run("counter").evaluate, DBG_EVAL_OK);
}

TEST_P(HostEval, UpdatesWriteTheDebuggee) {
    Out o = Run("counter");
    ASSERT_EQ(o.evaluate, DBG_EVAL_OK);
    TreeNodeInfo node = {};
    node.type = o.r->type;
    EXPECT_EQ(DbgUpdateTreeValue(ctx, o.r, &node, 2, "argc * 2"), DBG_UPDATE_OK);
    EXPECT_EQ(target.get32(0x20000), 6u);
    EXPECT_EQ(Run("counter + 1").shown, "7");
    Out e = Run("EAX");
    TreeNodeInfo rn = {};
    rn.type = e.r->type;
    EXPECT_EQ(DbgUpdateTreeValue(ctx, e.r, &rn, 2, "0x1234"), DBG_UPDATE_OK);
    EXPECT_EQ(target.eax, 0x1234u);
}

TEST_P(HostEval, SideEffectsLeaveTheDebuggeeAlone) {
    for (const char *text : {"counter = 1", "argc++", "--counter", "counter += argc"}) {
        Out o = Run(text);
        ASSERT_EQ(o.build, 0) << text;
        EXPECT_EQ(o.evaluate, DBG_EVAL_UNSUPPORTED) << text;
    }
    EXPECT_EQ(target.writes, 0u);
    EXPECT_EQ(target.get32(0x20000), 1234u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostEval, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param == 0 ? "Hll4" : "Cv32"; });

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
