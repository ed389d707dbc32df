// A test program started through the debug services on the emulated machine,
// run to source lines and examined with the host's expression commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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

namespace evaltest {

using u32 = std::uint32_t;

inline std::string env(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

// A debuggee started through the debug services and stopped at its entry.
class Debuggee : public ::testing::Test {
protected:
    // main_name: the unit that main_unit stands for.
    void open(const std::string &file, const char *main_name = "main.c") {
        s.attach(start_dsl(s.host.dispatcher, *s.host.processor, s.host.reader));
        std::string failure;
        ASSERT_TRUE(s.load(env("TARN_DEBUGGEES", ".") + "/" + file, "", DSL_Operating_System::Program_Only, failure))
            << failure;
        s.on_dispatcher([&] {
            module = s.process->address_space().loaded_modules()[0];
            RDR_Executable_Module_Reader *exe = module->rdr_module()->executable_module_reader();
            for (RDR_Compiled_Unit *u : exe->compiled_units()) {
                if (u->name() == main_name) main_unit = u->object_module_reader();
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
    // Runs fn on the dispatcher thread with a target over the stopped thread.
    void on_target(const std::function<void(DSL_Eval_Target &)> &fn) {
        s.on_dispatcher([&] {
            DSL_Thread *t = s.obs.last_thread();
            if (!t) t = s.process->threads()[0];
            DSL_Eval_Target target(*t, *module, *s.host.processor);
            fn(target);
        });
    }
    // Runs commands against a unit in the context of a call-stack frame.
    void with(RDR_Object_Module_Reader *unit, unsigned frame,
              const std::function<void(C_Eval_Commands &, u32 ctx)> &fn) {
        on_target([&](DSL_Eval_Target &target) {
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

}  // namespace evaltest
