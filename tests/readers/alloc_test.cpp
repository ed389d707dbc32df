// The readers' tables with allocations that fail while they are read (its
// own program: it replaces the allocator).
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>

#include "dump.hpp"
#include "fixture.hpp"

namespace failing_alloc {
extern thread_local bool reading;
extern thread_local int countdown;
}  // namespace failing_alloc

using namespace rt;

namespace {

std::string dumped(const Opened& o) {
  std::ostringstream out;
  dump_module(out, *o.module);
  return out.str();
}

// Every symbol of the tree, each level asked for in turn.
void walk(const RDR_Symbol* s) {
  for (; s; s = s->next_sibling()) walk(s->first_child());
}

// The types of a unit in file order, so that lists are asked for before the
// records that refer to them.
void ask_types(RDR_Object_Module_Reader& r) {
  RDR_Debug_Type_Table* table = r.debug_type_table();
  for (unsigned long i = TB_FIRST_USER; table && i < TB_FIRST_USER + 64; ++i) table->get_type(i);
}

// Each lookup reads with its k-th allocation failing; whatever it answered
// then, the module shows afterwards what a module read without failures
// shows, in every debug style.
TEST(ReaderTables, AReadThatFailsPartwayLeavesNothingHalfRead) {
  for (const Program_Kind& kind : program_kinds()) {
    SCOPED_TRACE(kind.name);
    const tarnfix::Module m = program_module(kind);
    const std::string expected = dumped(open_module(m));
    ASSERT_NE(expected.find("  line 10 main.c"), std::string::npos) << expected;
    ASSERT_NE(expected.find(" struct "), std::string::npos) << expected;
    bool failed = true;
    for (int k = 0; failed && k < 2000; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
      Opened o = open_module(m);
      ASSERT_NE(o.exe, nullptr);
      failed = false;
      auto failing = [&](const std::function<void()>& lookup) {
        failing_alloc::countdown = k;
        failing_alloc::reading = true;
        try {
          lookup();
        } catch (const std::bad_alloc&) {
        }
        failing_alloc::reading = false;
        if (failing_alloc::countdown < 0) failed = true;
        failing_alloc::countdown = -1;
      };
      for (int u = 0; u < o.units().num_items(); ++u) {
        RDR_Object_Module_Reader* r = o.omr(u);
        if (!r) continue;
        failing([&] { r->root_file_inclusion(); });
        failing([&] { r->source_files(); });
        failing([&] { r->file_inclusions(); });
        failing([&] { r->source_lines(); });
        failing([&] { o.unit(u).function_entries(); });
        failing([&] { walk(r->first_symbol_entry()); });
        failing([&] { ask_types(*r); });
      }
      EXPECT_EQ(dumped(o), expected);
    }
    EXPECT_FALSE(failed) << "some allocation still failed after 2000";
  }
}

}  // namespace
