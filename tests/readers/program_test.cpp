// Whole programs written by the fixture builder, in every debug style.
#include <gtest/gtest.h>

#include "fixture.hpp"

using namespace rt;

namespace {

TEST(Program, EveryStyleGivesUnitsSymbolsTypesAndLines) {
  for (const Program_Kind& k : program_kinds()) {
    SCOPED_TRACE(k.name);
    Opened o = open_module(program_module(k));
    // A failed ASSERT leaves the whole test function, so the kinds after the failing one are not
    // run.
    ASSERT_NE(o.exe, nullptr);
    EXPECT_EQ(o.exe->is_stripped(), 0);
    ASSERT_EQ(o.units().num_items(), 2);
    LX_Compiled_Unit& u = o.unit(0);
    EXPECT_EQ(u.name(), "main.c");
    EXPECT_EQ(u.has_debug_information(), 1);
    RDR_Object_Module_Reader* r = u.object_module_reader();
    ASSERT_NE(r, nullptr);
    const RDR_Symbol* top = r->first_symbol_entry();
    ASSERT_NE(top, nullptr);
    // The entry is a raw record, and its kind decides which struct may be laid over it. The cast
    // comes first here, so the check of kind below is what confirms it.
    const auto& p = *reinterpret_cast<const Symbol_Procedure*>(top->symbol_entry());
    // The unary plus makes a copy of the field, so the macro's reference binds to a temporary and
    // not to a field inside the record.
    EXPECT_EQ(+p.kind, ST_PROC);
    EXPECT_EQ(str(p.name), "main");
    EXPECT_EQ(+p.offset, 0x10u);
    EXPECT_EQ(str(p.section), "1");
    const RDR_Symbol* arg = top->first_child();
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(str(reinterpret_cast<const Symbol_Auto*>(arg->symbol_entry())->name), "argc");
    const RDR_Symbol* ptr = arg->next_sibling();
    ASSERT_NE(ptr, nullptr);
    const auto& pv = *reinterpret_cast<const Symbol_Auto*>(ptr->symbol_entry());
    ASSERT_NE(+pv.type.table, nullptr);
    // A type reference is a table and an index in it. The chain followed here is the variable, its
    // pointer type, then the structure pointed to; each table is checked before it is used.
    RDR_Debug_Type* pt = pv.type.table->get_type(pv.type.index);
    ASSERT_NE(pt, nullptr);
    const auto& prec = *reinterpret_cast<const Type_Pointer*>(pt->type_entry());
    EXPECT_EQ(+prec.kind, TT_POINTER);
    ASSERT_NE(+prec.target.table, nullptr);
    RDR_Debug_Type* st = prec.target.table->get_type(prec.target.index);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->type_entry()->kind, TT_STRUCTURE);
    EXPECT_EQ(str(reinterpret_cast<const Type_Structure*>(st->type_entry())->name), "pair");
    const auto& files = r->source_files();
    ASSERT_EQ(files.num_items(), 2);
    EXPECT_EQ(files[0]->base_name, "main.c");
    const auto& lines = r->source_lines();
    ASSERT_EQ(lines.num_items(), 8);
    List<const _RDR_Source_File_Location*> at;
    r->map_relative_loc_to_source_loc(at, _RDR_Source_Relative_Location{o.exe->sections()[0], 0x14});
    ASSERT_EQ(at.num_items(), 1);
    EXPECT_EQ(at[0]->line, 10u);
    List<const _RDR_Source_Range*> ranges;
    // This line comes from the second inclusion, yet its code at 0x40 to 0x47 lies inside main,
    // which runs from 0x10 to 0x4F.
    r->source_line_ranges(ranges, _RDR_Source_File_Location{r->file_inclusions()[1], 16});
    ASSERT_EQ(ranges.num_items(), 1);
    EXPECT_EQ(ranges[0]->offset, 0x40u);
    EXPECT_EQ(ranges[0]->length, 8u);
    // The caller owns the range it was given.
    delete ranges[0];
    const auto& fe = u.function_entries();
    ASSERT_EQ(fe.num_items(), 1);
    EXPECT_EQ(fe[0]->length, 0x40u);
    List<const _RDR_Link_Symbol*> found;
    o.exe->find_link_symbols(found, IString("helper"), 1, RDR_CODE);
    // The same search by plain name finds the symbol in the Ne kind only.
    if (k.format == tarnfix::Format::Ne) EXPECT_EQ(found.num_items(), 1);
    else EXPECT_EQ(found.num_items(), 0);  // "_helper" keeps its underscore in 32-bit units
    EXPECT_EQ(o.exe->export_symbols().num_items(), 1);
  }
}

} // namespace

#include <sstream>

#include "dump.hpp"

namespace {

// Uses the first program kind alone, since the expected header, debug signature and unit style are
// particular to it.
TEST(Program, InspectorShowsWhatTheReadersSee) {
  Opened o = open_module(program_module(program_kinds()[0]));
  ASSERT_NE(o.module, nullptr);
  std::ostringstream out;
  EXPECT_EQ(dump_module(out, *o.module), 0);
  const std::string d = out.str();
  // Each text is looked for anywhere in the dump, so their order is not checked. Leading spaces
  // show the least nesting depth: "inner" must be indented further than "argc" needs to be.
  for (const char* want : {"header LX program", "debug NB04 at ", "section 1 name 1 code 32-bit size 0x1000 base 0x10000",
                           "section 2 name 2 data 32-bit size 0x800 base 0x20000 default-data", "entry 1:0x10",
                           "export main 1:0x10", "unit main.c style HLL version 4 debug",
                           "  public _main 1:0x10", "  symbol proc \"main\" \"1\":0x10 len 0x40",
                           "    symbol auto \"argc\" frame 8", "      symbol auto \"inner\" frame -8",
                           "struct \"pair\" size 8 members 2", "  file src\\main.c", "  line 10 main.c 1:0x10",
                           "  function main 1:0x10 len 0x40"})
    EXPECT_NE(d.find(want), std::string::npos) << want << "\n" << d;
  std::ostringstream none;
  // Five bytes of text form no program, yet the open still yields a module object to dump. The
  // dump reports this by returning 1 where the real program gave 0.
  tarnfix::Bytes junk;
  junk.text("hello");
  Opened j = open_bytes(junk, "J.EXE");
  EXPECT_EQ(dump_module(none, *j.module), 1);
}

} // namespace
