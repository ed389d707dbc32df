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
using tarnfix::Bytes;

namespace {

// The dump, then what the module finds for each public symbol's name, and
// each unit's public symbols as symbols.
std::string dumped(const Opened& o) {
  std::ostringstream out;
  dump_module(out, *o.module);
  if (!o.exe) return out.str();
  for (const RDR_Compiled_Unit* u : o.units()) {
    for (const _RDR_Link_Symbol* s : u->link_symbols()) {
      List<const _RDR_Link_Symbol*> found(0);
      o.exe->find_link_symbols(found, s->base_name, 0, RDR_CODE | RDR_DATA);
      out << "named " << s->base_name << " " << found.num_items() << "\n";
    }
    for (const RDR_Symbol* p = u->first_public_symbol_entry(); p; p = p->get_next_symbol())
      out << "public symbol " << str(reinterpret_cast<const Symbol_Static*>(p->symbol_entry())->name) << "\n";
  }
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

// Opens the module anew for each k and runs lookups on it, each lookup given
// to failing reading with its k-th allocation failing, until no allocation
// fails any more; whatever the lookups answered then, the module shows
// afterwards what a module read without failures shows.
using Lookup = std::function<void()>;
void expect_whole_after_failures(const tarnfix::Module& m,
                                 const std::function<void(Opened&, const std::function<void(const Lookup&)>&)>& lookups) {
  const std::string expected = dumped(open_module(m));
  bool failed = true;
  for (int k = 0; failed && k < 2000; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    Opened o = open_module(m);
    ASSERT_NE(o.exe, nullptr);
    failed = false;
    lookups(o, [&](const Lookup& lookup) {
      failing_alloc::countdown = k;
      failing_alloc::reading = true;
      try {
        lookup();
      } catch (const std::bad_alloc&) {
      }
      failing_alloc::reading = false;
      if (failing_alloc::countdown < 0) failed = true;
      failing_alloc::countdown = -1;
    });
    EXPECT_EQ(dumped(o), expected);
  }
  EXPECT_FALSE(failed) << "some allocation still failed after 2000";
}

// Every table of every unit, in every debug style.
TEST(ReaderTables, AReadThatFailsPartwayLeavesNothingHalfRead) {
  for (const Program_Kind& kind : program_kinds()) {
    SCOPED_TRACE(kind.name);
    const tarnfix::Module m = program_module(kind);
    const std::string expected = dumped(open_module(m));
    ASSERT_NE(expected.find("  line 10 main.c"), std::string::npos) << expected;
    ASSERT_NE(expected.find(" struct "), std::string::npos) << expected;
    expect_whole_after_failures(m, [](Opened& o, const std::function<void(const Lookup&)>& failing) {
      for (int u = 0; u < o.units().num_items(); ++u) {
        RDR_Object_Module_Reader* r = o.omr(u);
        if (!r) continue;
        // The lines sorted by file and line, and by address, read with them.
        failing([&] {
          for (const _RDR_File_Inclusion* i : r->file_inclusions()) r->last_executable_line(*i);
        });
        failing([&] {
          List<const _RDR_Source_File_Location*> back;
          for (const _RDR_Source_Line* l : r->source_lines()) r->map_relative_loc_to_source_loc(back, *l->relative_location());
        });
        failing([&] { r->root_file_inclusion(); });
        failing([&] { r->source_files(); });
        failing([&] { r->file_inclusions(); });
        failing([&] { r->source_lines(); });
        failing([&] { o.unit(u).function_entries(); });
        failing([&] { o.unit(u).link_symbols(); });
        failing([&] {
          List<const _RDR_Link_Symbol*> found(0);
          o.exe->find_link_symbols(found, IString("main"), 1, RDR_CODE);
        });
        failing([&] { o.unit(u).first_public_symbol_entry(); });
        failing([&] { walk(r->first_symbol_entry()); });
        failing([&] { ask_types(*r); });
      }
    });
  }
}

// Types completed from the types they refer to (a class definition's
// qualified name, a base class's flags through a typedef), built in a types
// unit that another unit shares: a build that fails within the build of a
// type it completes another with fails that one too, and both are built whole
// when next asked for.
TEST(ReaderTables, ATypeCompletedFromOthersIsBuiltWholeAfterAFailure) {
  tarnfix::HllTypes t(4);
  Bytes inner_f;
  inner_f.u32(4).u16(0).u16(0x82);
  t.name2(inner_f, "Inner");
  inner_f.u32(0);
  t.name2(inner_f, "Inner_om");
  const auto inner = t.record(0x40, 2, inner_f);  // a class whose bases are virtual
  Bytes outer_f;
  outer_f.u32(8).u16(0).u16(0x82);
  t.name2(outer_f, "Outer");
  const auto outer = t.record(0x40, 0, outer_f);
  const auto def = t.record(0x43, 0, Bytes{}.u8(2).u16(inner).u16(outer));
  const auto alias = t.user_type(def, "alias");
  t.record(0x41, 1, Bytes{}.u8(2).u16(alias).u8(0x8B).u8(0));
  Raw_Unit shared;
  shared.name = "$$HL04";
  shared.types = t.bytes();
  Raw_Unit user;
  user.symbols.u8(1).u8(0x02);
  const tarnfix::Module m = raw_module({user, shared});
  const std::string expected = dumped(open_module(m));
  ASSERT_NE(expected.find("\"Outer::Inner\""), std::string::npos) << expected;
  ASSERT_NE(expected.find(" base #515 at 0 flags 0x2"), std::string::npos) << expected;
  expect_whole_after_failures(m, [](Opened& o, const std::function<void(const Lookup&)>& failing) {
    RDR_Debug_Type_Table* table = o.omr(0)->debug_type_table();
    ASSERT_NE(table, nullptr);
    // Last first: each completes itself from the ones before it.
    for (unsigned long i = TB_FIRST_USER + 8; i-- > TB_FIRST_USER;) failing([&] { table->get_type(i); });
  });
}

}  // namespace
