// The C++ host's service table over the C++ test program stopped on the
// emulated machine in a member function: this, its members, the virtual base
// through its pointer member, a static member and an enumerator, reached the
// way the C++ engine reaches them, and updates that the program then computes
// with.
#include <gtest/gtest.h>

#include "debuggee.hpp"
#include "rdrfmt.hpp"
#include "records.hpp"

namespace {

using namespace cpphost;

class CppProgram : public evaltest::Debuggee {
protected:
    void SetUp() override { open("cppprog.exe", "shape.cpp"); }

    // Runs fn with the C++ host's table in the context of a frame.
    void with_cpp(unsigned frame, const std::function<void(CPP_Eval_Host &, const Services &, u32 ctx)> &fn) {
        on_target([&](DSL_Eval_Target &target) {
            CPP_Eval_Host host(*main_unit, target);
            fn(host, Services{host.services()}, host.frame_context(static_cast<u16>(frame)));
        });
    }
};

// Where the parts of the Shape that add works on lie.
struct Places {
    u32 object = 0, value = 0, shared = 0, count = 0, color = 0;
    long long blue = -1;
};

Places places(const Services &svc, u32 ctx) {
    Places p;
    auto *self = reinterpret_cast<const Symbol_Auto *>(svc.symbol(ctx, "this", SEARCH_VARIABLE));
    if (!self) return p;
    p.object = svc.read32(ctx, svc.frame_base(ctx, 0) + static_cast<u32>(self->frame_offset));
    const Type_Class *shape = svc.class_of(ctx, self->type);
    const Type_Class_Member *value = svc.data_member(ctx, shape, "value");
    const Type_Class_Member *vbp = svc.data_member(ctx, shape, "__vbp6Shared");
    const Type_Class_Member *color = svc.data_member(ctx, shape, "color");
    const Type_Class_Member *count = svc.data_member(ctx, shape, "count");
    if (!value || !vbp || !color || !count) return p;
    p.value = p.object + value->offset;
    p.color = p.object + color->offset;
    p.blue = svc.enumerator(ctx, color->member_type, "blue");
    // The virtual base's part, through the pointer the object holds.
    const Type_Class *shared_class = svc.class_of(ctx, vbp->member_type);
    const Type_Class_Member *shared = svc.data_member(ctx, shared_class, "shared");
    if (shared) p.shared = svc.read32(ctx, p.object + vbp->offset) + shared->offset;
    // The static member's storage, found by its recorded name from the class's context.
    u32 class_ctx = 0;
    const _SYMBOL_ENTRY *block = nullptr;
    if (svc.at<SvcGetBlockSymbol>(18)(ctx, &block) != 0 || block->kind != ST_MEMBER_FUNCTION) return p;
    auto *mf = reinterpret_cast<const Symbol_Member_Function *>(block);
    if (svc.at<SvcSearchForClass>(17)(ctx, mf->class_type, &class_ctx) != 0) return p;
    const _SYMBOL_ENTRY *storage = svc.symbol(class_ctx, count->name, SEARCH_STATIC_MEMBER | SEARCH_OUTERMOST);
    if (storage) p.count = svc.static_address(class_ctx, storage);
    return p;
}

TEST_F(CppProgram, MembersBasesAndStaticsOfThis) {
    run_to(line(main_unit, 25));
    with_cpp(0, [](CPP_Eval_Host &, const Services &svc, u32 ctx) {
        Places p = places(svc, ctx);
        ASSERT_NE(p.object, 0u);
        ASSERT_NE(p.shared, 0u);
        ASSERT_NE(p.count, 0u);
        EXPECT_EQ(svc.read32(ctx, p.value), 10u);
        EXPECT_EQ(svc.read32(ctx, p.shared), 7u);
        EXPECT_EQ(svc.read32(ctx, p.count), 0u);
        EXPECT_EQ(p.blue, 6);
        EXPECT_EQ(svc.read32(ctx, p.color), static_cast<u32>(p.blue));
        // The caller's frame: main's locals, the object among them.
        u16 n = 0;
        ASSERT_EQ(svc.at<SvcGetNumCallStackItems>(14)(ctx, &n), 0);
        EXPECT_GE(n, 2);
    });
    with_cpp(1, [](CPP_Eval_Host &, const Services &svc, u32 ctx) {
        auto *sum = reinterpret_cast<const Symbol_Auto *>(svc.symbol(ctx, "sum", SEARCH_VARIABLE));
        auto *s = reinterpret_cast<const Symbol_Auto *>(svc.symbol(ctx, "s", SEARCH_VARIABLE));
        ASSERT_TRUE(sum && s);
        const u32 base = svc.frame_base(ctx, 1);
        EXPECT_EQ(svc.read32(ctx, base + static_cast<u32>(sum->frame_offset)), 0u);
        EXPECT_EQ(svc.read32(ctx, base + static_cast<u32>(s->frame_offset) + 12), 10u);   // s.value
        const _SYMBOL_ENTRY *block = nullptr;
        ASSERT_EQ(svc.at<SvcGetBlockSymbol>(18)(ctx, &block), 0);
        EXPECT_EQ(block->kind, ST_PROC);
    });
}

TEST_F(CppProgram, UpdatesChangeWhatTheProgramComputes) {
    run_to(line(main_unit, 25));
    with_cpp(0, [](CPP_Eval_Host &, const Services &svc, u32 ctx) {
        Places p = places(svc, ctx);
        ASSERT_NE(p.count, 0u);
        EXPECT_TRUE(svc.write32(ctx, p.value, 100));
        EXPECT_TRUE(svc.write32(ctx, p.shared, 20));
        EXPECT_TRUE(svc.write32(ctx, p.count, 40));
    });
    // value += n + shared, count++, twice (n 2, then 5).
    run_to(line(main_unit, 29));
    with_cpp(0, [](CPP_Eval_Host &, const Services &svc, u32 ctx) {
        Places p = places(svc, ctx);
        ASSERT_NE(p.count, 0u);
        EXPECT_EQ(svc.read32(ctx, p.value), 147u);
        EXPECT_EQ(svc.read32(ctx, p.count), 42u);
    });
}

// With a mark of the run, a register is reached after that mark, or by the
// text a register variable's record holds; any other name, whatever its
// case and however near the mark it comes, names no register.
TEST_F(CppProgram, RegistersAnswerTheirMarkAndRegisterVariablesOnly) {
    run_to(line(main_unit, 25));
    on_target([](DSL_Eval_Target &target) {
        u32 eax = 0, esp = 0, id = 0;
        ASSERT_TRUE(target.register_id("eax", &eax));
        ASSERT_TRUE(target.register_id("esp", &esp));
        ASSERT_NE(eax, esp);
        target.set_register_mark("__tarndbg_register_k1_");
        const struct {
            std::string name;
            bool found;
            u32 id;
        } cases[] = {{"__tarndbg_register_k1_eax", true, eax}, {"__tarndbg_register_k1_ESP", true, esp},
                     {"eax", false, 0},  {"EAX", false, 0}, {"Esp", false, 0}, {"__tarndbg_register_eax", false, 0},
                     {"__tarndbg_register_k2_eax", false, 0}, {"__tarndbg_register_k1", false, 0}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            id = ~0u;
            EXPECT_EQ(target.register_id(c.name.c_str(), &id), c.found);
            if (c.found) {
                EXPECT_EQ(id, c.id);
            }
        }
        // A register variable in EAX (code 16), as its record names it.
        id = ~0u;
        EXPECT_TRUE(target.register_id(OMR_Format_Reader::register_name(16), &id));
        EXPECT_EQ(id, eax);
    });
}

}  // namespace
