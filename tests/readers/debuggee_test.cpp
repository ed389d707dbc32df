// The readers over the debuggee programs built by the fixture builder at build
// time (tests/debuggees), the broken variants included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "dump.hpp"
#include "fixture.hpp"

using namespace rt;

namespace {

// Keeps an opened module alive together with its executable reader. Only module owns anything; exe
// is a plain pointer obtained from it, so it must not be used once module is reset or destroyed.
struct Module_File {
  std::unique_ptr<RDR_Module> module;
  LX_Executable_Module_Reader* exe = nullptr;
};

// Joins the directory from TARN_DEBUGGEES, or the current one when that is unset, with the file
// name. The downcast is unchecked but keeps a null reader null, so callers test exe before they
// use it. The module reader ends here while the module lives on in the result.
Module_File open_debuggee(const char* name) {
  const char* dir = std::getenv("TARN_DEBUGGEES");
  Module_File f;
  Tarn_Module_Reader reader(IString(""), file_system());
  f.module.reset(reader.qualified_module(IString((std::string(dir ? dir : ".") + "/" + name).c_str())));
  f.exe = static_cast<LX_Executable_Module_Reader*>(f.module->executable_module_reader());
  return f;
}

// Gives null when the unit has no object module reader or no symbols. The kind of the record is
// not tested before the cast, so call this only for units whose first symbol is a procedure.
const Symbol_Procedure* top_procedure(RDR_Compiled_Unit* u) {
  RDR_Object_Module_Reader* r = u->object_module_reader();
  const RDR_Symbol* s = r ? r->first_symbol_entry() : nullptr;
  return s ? reinterpret_cast<const Symbol_Procedure*>(s->symbol_entry()) : nullptr;
}

TEST(Debuggees, CProgramInEveryStyle) {
  struct Case {
    const char* file;
    int style, version;
  };
  // The rows are expected to read alike apart from style and version: cprog-cv32.exe gives style 2
  // with version 4, cprog-nb00.exe style 2 with version 0, and the hll builds style 3 with
  // versions 4, 3 and 1.
  for (const Case& c : {Case{"cprog-hll4.exe", 3, 4}, Case{"cprog-hll3.exe", 3, 3}, Case{"cprog-hll1.exe", 3, 1},
                        Case{"cprog-cv32.exe", 2, 4}, Case{"cprog-nb00.exe", 2, 0}, Case{"cprog-nb14.exe", 3, 4},
                        Case{"cprog-le.exe", 3, 4}}) {
    SCOPED_TRACE(c.file);
    Module_File f = open_debuggee(c.file);
    ASSERT_NE(f.exe, nullptr);
    EXPECT_EQ(f.exe->is_stripped(), 0);
    const auto& units = f.exe->compiled_units();
    ASSERT_EQ(units.num_items(), 2);
    EXPECT_EQ(units[0]->name(), "main.c");
    auto* u0 = static_cast<LX_Compiled_Unit*>(units[0]);
    EXPECT_EQ(u0->debug_style(), c.style);
    EXPECT_EQ(u0->debug_version(), c.version);
    const Symbol_Procedure* main_proc = top_procedure(units[0]);
    ASSERT_NE(main_proc, nullptr);
    EXPECT_EQ(str(main_proc->name), "main");
    const Symbol_Procedure* square = top_procedure(units[1]);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(str(square->name), "square");
    RDR_Object_Module_Reader* r = units[0]->object_module_reader();
    EXPECT_GT(r->source_lines().num_items(), 0);
    ASSERT_GT(r->source_files().num_items(), 0);
    EXPECT_EQ(r->source_files()[0]->base_name, "main.c");
    const _RDR_Source_Line* first = r->source_lines()[0];
    // Maps the relative location of the first line back to source, so the two directions must
    // agree: the first location returned has to carry the line number it started from.
    List<const _RDR_Source_File_Location*> back;
    r->map_relative_loc_to_source_loc(back, *first->relative_location());
    ASSERT_GT(back.num_items(), 0);
    EXPECT_EQ(back[0]->line, first->line);
    const auto& fe = units[1]->function_entries();
    ASSERT_GT(fe.num_items(), 0);
    EXPECT_EQ(fe[0]->base_name, "square");
  }
}

// The dump walks every type index in order: the lists come before the
// structure that refers to them and are shown all the same.
TEST(Debuggees, DumpOfTheCodeViewStyleProgramShowsTheStructuresLists) {
  Module_File f = open_debuggee("cprog-cv32.exe");
  ASSERT_NE(f.exe, nullptr);
  std::ostringstream out;
  EXPECT_EQ(dump_module(out, *f.module), 0);
  const std::string d = out.str();
  // The list at 512 holds the two member types, the one at 513 their names with offsets 0 and 4,
  // and the structure at 514 refers to both by number.
  for (const char* want : {"type #512 kind 18 list prim 0x82, prim 0x82", "type #513 kind 18 list \"x\"=0, \"y\"=4",
                           "type #514 kind 31 struct \"point\" size 8 members 2 types #512 names #513"})
    EXPECT_NE(d.find(want), std::string::npos) << want << "\n" << d;
}

TEST(Debuggees, SixteenBitProgram) {
  for (const char* file : {"neprog-nb00.exe", "neprog-nb02.exe"}) {
    SCOPED_TRACE(file);
    Module_File f = open_debuggee(file);
    ASSERT_NE(f.exe, nullptr);
    EXPECT_EQ(f.exe->signature(), SIG_NE);
    ASSERT_EQ(f.exe->compiled_units().num_items(), 1);
    List<const _RDR_Link_Symbol*> found;
    f.exe->find_link_symbols(found, IString("main"), 1, RDR_CODE);
    EXPECT_EQ(found.num_items(), 1);  // stored as "_main"
    EXPECT_GT(f.exe->compiled_units()[0]->object_module_reader()->source_lines().num_items(), 0);
  }
}

TEST(Debuggees, LibraryAndCppProgram) {
  Module_File dll = open_debuggee("tinydll.dll");
  ASSERT_NE(dll.exe, nullptr);
  EXPECT_EQ(dll.exe->is_shared_library(), 1);
  List<const _RDR_Link_Symbol*> found;
  dll.exe->find_export_symbols(found, IString("tinyadd"), 0, RDR_CODE);
  EXPECT_EQ(found.num_items(), 1);

  Module_File cpp = open_debuggee("cppprog.exe");
  ASSERT_NE(cpp.exe, nullptr);
  ASSERT_EQ(cpp.exe->compiled_units().num_items(), 1);
  RDR_Compiled_Unit* u = cpp.exe->compiled_units()[0];
  EXPECT_EQ(u->object_module_reader()->language(), 3);
  List<const _RDR_Link_Symbol*> add;
  // The search goes by base name, so plain add finds the member function although its demangled
  // name is Shape::add(int).
  cpp.exe->find_link_symbols(add, IString("add"), 1, RDR_CODE);
  ASSERT_EQ(add.num_items(), 1);
  EXPECT_EQ(add[0]->demangled_name, "Shape::add(int)");
  const RDR_Symbol* first = u->object_module_reader()->first_symbol_entry();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(+first->symbol_entry()->kind, ST_MEMBER_FUNCTION);
  const auto& fe = u->function_entries();
  ASSERT_EQ(fe.num_items(), 4);
  EXPECT_EQ(fe[2]->base_name, "get");
}

TEST(Debuggees, BrokenVariants) {
  // With a bad executable signature there is no executable reader at all, unlike the damaged debug
  // data below.
  EXPECT_EQ(open_debuggee("cprog-bad-lxsig.exe").exe, nullptr);
  struct Case {
    const char* file;
    bool units_with_debug;
  };
  for (const Case& c : {Case{"cprog-bad-debugsig.exe", false}, Case{"cprog-trunc-debug.exe", false},
                        Case{"cprog-dir-count.exe", false}, Case{"cprog-sub-size.exe", true},
                        Case{"cprog-sub-offset.exe", true}, Case{"cprog-objects-count.exe", true}}) {
    SCOPED_TRACE(c.file);
    Module_File f = open_debuggee(c.file);
    ASSERT_NE(f.exe, nullptr);
    // Ask for the debug units before is_stripped: for a broken directory it is the reading that
    // clears the debug base, and only then does the module count as stripped.
    const auto& units = f.exe->debug_compiled_units();
    if (!c.units_with_debug) {
      EXPECT_EQ(units.num_items(), 0);
      EXPECT_EQ(f.exe->is_stripped(), 1);
    }
    // No values are expected here. The walk goes through the symbols and lines of whichever units
    // have a reader, and passes when it ends without a crash.
    for (RDR_Compiled_Unit* u : f.exe->compiled_units()) {
      if (RDR_Object_Module_Reader* r = u->object_module_reader()) {
        for (const RDR_Symbol* s = r->first_symbol_entry(); s; s = s->get_next_symbol()) s->symbol_entry();
        r->source_lines();
      }
    }
  }
  // An object count past the end of the file leaves the section list empty.
  EXPECT_EQ(open_debuggee("cprog-objects-count.exe").exe->sections().num_items(), 0);
}

} // namespace
