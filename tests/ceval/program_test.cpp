// C expressions in a test program stopped on the emulated machine: the host's
// evaluator services over the debug services and the readers, the parser and
// the evaluator runtime, driven through the host's expression commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dslaspc.hpp"
#include "dslthrd.hpp"
#include "dsltrap.hpp"
#include "evalcmd.hpp"
#include "evalhost.hpp"
#include "evaltgt.hpp"
#include "hfsession.hpp"
#include "rdromr.hpp"
#include "session.hpp"
#include "tarndsl.hpp"

namespace {

using u32 = std::uint32_t;

std::string env(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

// A debuggee started through the debug services and stopped at its entry.
class Debuggee : public ::testing::Test {
protected:
    void open(const std::string &file) {
        s.attach(start_dsl(s.host.dispatcher, *s.host.processor, s.host.reader));
        std::string failure;
        ASSERT_TRUE(s.load(env("TARN_DEBUGGEES", ".") + "/" + file, "", DSL_Operating_System::Program_Only, failure))
            << failure;
        s.on_dispatcher([&] {
            module = s.process->address_space().loaded_modules()[0];
            RDR_Executable_Module_Reader *exe = module->rdr_module()->executable_module_reader();
            for (RDR_Compiled_Unit *u : exe->compiled_units()) {
                if (u->name() == "main.c") main_unit = u->object_module_reader();
                if (u->name() == "util.c") util_unit = u->object_module_reader();
            }
        });
        ASSERT_TRUE(main_unit);
    }

    // The address of the first code of a source line of a unit.
    u32 line(RDR_Object_Module_Reader *unit, u32 n) {
        u32 a = 0;
        s.on_dispatcher([&] {
            for (const _RDR_Source_Line *l : unit->source_lines()) {
                if (l->line != n || !l->section || a) continue;
                u32 base = 0;
                for (DSL_Loaded_Section *ls : module->loaded_sections())
                    if (ls->name() == l->section->name) base = static_cast<unsigned>(ls->begin().address());
                a = base + l->offset;
            }
        });
        return a;
    }
    void run_to(u32 address) {
        DSL_Trap *trap = nullptr;
        s.on_dispatcher([&] {
            DSL_Address_Space &space = s.process->address_space();
            std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(address)));
            trap = space.add_trap(*at, 0, 1, 0, 1, nullptr, nullptr);
        });
        ASSERT_TRUE(trap);
        s.mark();
        ASSERT_EQ(s.request([&] { return s.process->go(); }), 0);
        ASSERT_NE(s.wait("trapped"), "");
        s.on_dispatcher([&] { s.process->address_space().remove_trap(*trap); });
    }
    // Runs commands against a unit in the context of a call-stack frame.
    void with(RDR_Object_Module_Reader *unit, unsigned frame,
              const std::function<void(C_Eval_Commands &, u32 ctx)> &fn) {
        s.on_dispatcher([&] {
            DSL_Thread *t = s.obs.last_thread();
            if (!t) t = s.process->threads()[0];
            DSL_Eval_Target target(*t, *module, *s.host.processor);
            C_Eval_Host host(*unit, target);
            fake::Session session;
            ASSERT_TRUE(session.load(host.services()));
            C_Eval_Commands cmd(session.table);
            fn(cmd, host.frame_context(static_cast<unsigned short>(frame)));
        });
    }

    Host_Session s{IString(env("DBGSVC_MESSAGES", "DBGSVC.MSG").c_str())};
    DSL_Loaded_Module *module = nullptr;
    RDR_Object_Module_Reader *main_unit = nullptr, *util_unit = nullptr;
};

// Two source files: main (locals, a block, globals, a structure) and square.
class Program : public Debuggee {
protected:
    void SetUp() override {
        open("cprog-hll4.exe");
        ASSERT_TRUE(util_unit);
    }
};

// Arrays, structures linked by pointers, an enumeration, a string pointer
// and a loop over an array parameter.
class Sums : public Debuggee {
protected:
    void SetUp() override { open("evalprog.exe"); }
};

TEST_F(Program, LocalsGlobalsStructuresAndRegisters) {
    run_to(line(main_unit, 8));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("n", ctx), "3");
        EXPECT_EQ(cmd.print("r", ctx), "9");
        EXPECT_EQ(cmd.print("n * r + 1", ctx), "28");
        EXPECT_EQ(cmd.print("total", ctx), "0");
        EXPECT_EQ(cmd.print("origin", ctx), "{x = 1, y = 2}");
        EXPECT_EQ(cmd.print("origin.y", ctx, 'x'), "0x00000002");
        EXPECT_EQ(cmd.print("&origin.y == &origin.x + 1", ctx), "1");
        EXPECT_EQ(cmd.print("eax", ctx, 'd'), "9");
        EXPECT_EQ(cmd.ptype("origin", ctx).rfind("point {", 0), 0u);
        EXPECT_EQ(cmd.print("i", ctx), "error: unknown name");   // the block's local is not in scope here
        EXPECT_EQ(cmd.print("total = 5", ctx), "error: not supported");
        EXPECT_EQ(cmd.print("total", ctx), "0");
    });
}

TEST_F(Program, UpdatesChangeWhatTheProgramComputes) {
    run_to(line(main_unit, 8));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        // Line 8 stores the call's result from the register; line 11 returns r.
        EXPECT_EQ(cmd.set_var("eax = 100", ctx), "");
        EXPECT_EQ(cmd.set_var("r = 50", ctx), "");
        EXPECT_EQ(cmd.set_var("origin.y = 5", ctx), "");
        EXPECT_EQ(cmd.print("r", ctx), "50");
        EXPECT_EQ(cmd.print("eax", ctx, 'd'), "100");
    });
    // total = eax; then total += origin.y - 2
    run_to(line(main_unit, 10));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("total", ctx), "103");
        EXPECT_EQ(cmd.print("r", ctx), "50");
    });
}

TEST_F(Program, FramesFurtherUpTheStack) {
    run_to(line(util_unit, 6));
    with(util_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("x", ctx), "3");
        EXPECT_EQ(cmd.print("calls", ctx), "1");
        EXPECT_EQ(cmd.print("x * x", ctx), "9");
    });
    // The caller's locals, from its frame.
    with(main_unit, 1, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("n", ctx), "3");
        EXPECT_EQ(cmd.print("origin.x", ctx), "1");
    });
}

TEST_F(Sums, ArraysPointersStructuresAndEnumerations) {
    run_to(line(main_unit, 14));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("n", ctx), "5");
        EXPECT_EQ(cmd.print("i", ctx), "0");
        EXPECT_EQ(cmd.print("p", ctx), "0x00020000");
        EXPECT_EQ(cmd.print("p[4]", ctx), "5");
        EXPECT_EQ(cmd.print("*p + p[1]", ctx), "3");
        EXPECT_EQ(cmd.print("&p[3] - p", ctx), "3");
        EXPECT_EQ(cmd.print("table", ctx), "{1, 2, 3, 4, 5}");
        EXPECT_EQ(cmd.print("table", ctx, 'x'), "{0x00000001, 0x00000002, 0x00000003, 0x00000004, 0x00000005}");
        EXPECT_EQ(cmd.print("head->next->id", ctx), "2");
        EXPECT_EQ(cmd.print("head->name", ctx), "\"one\"");
        EXPECT_EQ(cmd.print("(*head).next->name[1]", ctx), "'w'");
        EXPECT_EQ(cmd.print("first", ctx), "{id = 1, name = \"one\", next = 0x00020014}");
        EXPECT_EQ(cmd.print("head->next->next", ctx), "0x00000000");
        EXPECT_EQ(cmd.print("paint", ctx), "2  /* blue */");
        EXPECT_EQ(cmd.print("msg", ctx), "\"hello\"");
        EXPECT_EQ(cmd.print("*msg", ctx), "'h'");
        EXPECT_EQ(cmd.print("msg[1]", ctx, 'x'), "0x65");
        EXPECT_EQ(cmd.ptype("head", ctx), "rec*");
        EXPECT_EQ(cmd.print("head->next->next->id", ctx).rfind("error:", 0), 0u);   // a null pointer
    });
}

TEST_F(Sums, UpdatesChangeTheSum) {
    run_to(line(main_unit, 14));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.set_var("n = 3", ctx), "");
        EXPECT_EQ(cmd.set_var("table[2] = 10", ctx), "");
        EXPECT_EQ(cmd.set_var("head->name = \"uno\"", ctx), "");
        EXPECT_EQ(cmd.set_var("head->name = \"far too long\"", ctx), "error: not a valid value");
        EXPECT_EQ(cmd.set_var("msg = \"HELLO\"", ctx), "");
        EXPECT_EQ(cmd.set_var("paint = 1", ctx), "");
    });
    run_to(line(main_unit, 20));
    with(main_unit, 0, [](C_Eval_Commands &cmd, u32 ctx) {
        EXPECT_EQ(cmd.print("result", ctx), "13");   // 1 + 2 + 10: three elements
        EXPECT_EQ(cmd.print("first.name", ctx), "\"uno\"");
        EXPECT_EQ(cmd.print("msg", ctx), "\"HELLO\"");
        EXPECT_EQ(cmd.print("paint", ctx), "1  /* green */");
    });
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
