// CodeView-style reader: symbols, types and lines of 16- and 32-bit units.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "fixture.hpp"

using namespace rt;
using tarnfix::Bytes;
using tarnfix::CvSymbols;
using tarnfix::CvTypes;

namespace {

// bits 32: an LX NB04 unit; bits 16: an NE unit with NB00 (version 0) or NB02 (version 2).
Opened cv_unit(int bits, int version16, const Bytes& symbols, const Bytes& types = {}, const Bytes& lines = {}) {
  Raw_Unit u;
  u.style = tarnfix::Style::Cv;
  u.symbols = symbols;
  u.types = types;
  u.lines = lines;
  if (bits == 32) return open_module(raw_module({u}));
  return open_module(raw_module({u}, version16 == 2 ? "NB02" : "NB00", tarnfix::Format::Ne));
}

CvSymbols sample(bool is32) {
  CvSymbols s(is32);
  s.proc({0x10, 0x97, 0x20, 2, 0x1C, 0x0102, 1, "outer"});
  s.autovar(-4, 0x82, "a");
  s.begin_block(0x14, 8);
  s.regvar(0x86, 18, "d");
  s.end();
  s.proc({0x18, 0, 4, 0, 0, 0, 0, "inner"});
  s.end();
  s.end();
  s.static_var(0x8, 2, 0x9C, "g");
  s.static_var(0x8, 0, 0x82, "nosec");
  s.label(0x30, 3, "l");
  s.change_segment(2);
  s.type_name(0x200, "t");
  s.label(0x34, 0, "l2");
  return s;
}

TEST(CvSymbols, TreeAndRecords) {
  for (int bits : {16, 32}) {
    Opened o = cv_unit(bits, 0, sample(bits == 32).bytes());
    RDR_Object_Module_Reader* r = o.omr(0);
    ASSERT_NE(r, nullptr) << bits;
    EXPECT_EQ(o.unit(0).debug_style(), bits == 32 ? 2 : 1);
    EXPECT_EQ(r->language(), 2);
    const RDR_Symbol* top = r->first_symbol_entry();
    ASSERT_NE(top, nullptr) << bits;
    const auto& p = as<Symbol_Procedure>(top);
    EXPECT_EQ(+p.kind, ST_PROC);
    EXPECT_EQ(str(p.name), "outer");
    EXPECT_EQ(+p.name, +p.base_name);
    EXPECT_EQ(+p.name, +p.demangled_name);
    EXPECT_EQ(+p.offset, 0x10u);
    EXPECT_EQ(+p.length, 0x20u);
    EXPECT_EQ(+p.word, 2);
    EXPECT_EQ(+p.dword, 0x1Cu);
    EXPECT_EQ(+p.byte, 2);
    EXPECT_EQ(+p.flag, 1);
    EXPECT_EQ(str(p.section), "1");
    std::vector<int> kinds;
    for (const RDR_Symbol* s = top; s; s = s->next_sibling()) kinds.push_back(s->symbol_entry()->kind);
    EXPECT_EQ(kinds, (std::vector<int>{ST_PROC, ST_STATIC, ST_STATIC, ST_LABEL, ST_TYPEDEF, ST_LABEL})) << bits;
    const RDR_Symbol* g = top->next_sibling();
    EXPECT_EQ(str(as<Symbol_Static>(g).section), "2");
    EXPECT_EQ(+as<Symbol_Static>(g).type.index, 0x97u);  // the format's void
    EXPECT_EQ(+as<Symbol_Static>(g->next_sibling()).section, nullptr);
    const RDR_Symbol* l2 = g->next_sibling()->next_sibling()->next_sibling()->next_sibling();
    EXPECT_EQ(str(as<Symbol_Label>(l2).section), "2");
    const RDR_Symbol* a = top->first_child();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(+as<Symbol_Auto>(a).frame_offset, -4);
    const RDR_Symbol* blk = a->next_sibling();
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(+as<Symbol_Block>(blk).offset, 0x14u);
    EXPECT_EQ(+as<Symbol_Block>(blk).length, 8u);
    EXPECT_EQ(str(as<Symbol_Register>(blk->first_child()).register_name), "EDX");
    const RDR_Symbol* inner = blk->next_sibling();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(str(as<Symbol_Procedure>(inner).name), "inner");
    EXPECT_EQ(inner->next_sibling(), nullptr);
    // Asking the reader again answers the level already linked.
    EXPECT_EQ(r->first_child(*top, 0), a);
    const auto& fe = o.unit(0).function_entries();
    ASSERT_EQ(fe.num_items(), 1);
    EXPECT_EQ(fe[0]->name, "outer");
  }
}

// A record numbered in the other width's form is skipped: it makes no symbol
// and neither opens nor closes a level.
TEST(CvSymbols, RecordsOfTheOtherWidthAreSkipped) {
  for (bool is32 : {false, true}) {
    CvSymbols s(is32);
    const unsigned other = is32 ? 0x00 : 0x80;
    s.record(other, Bytes{}.u32(0x10).u16(4));      // a begin block of the other form
    s.label(0x50, 0, "a");
    s.record(other | 0x02, Bytes{});                // an end of the other form
    s.label(0x54, 0, "b");
    s.record(0x91, Bytes{}.u16(2));  // no change of segment in either form
    s.label(0x58, 0, "c");
    Opened o = cv_unit(is32 ? 32 : 16, 0, s.bytes());
    std::vector<std::string> names;
    for (const RDR_Symbol* n = o.omr(0)->first_symbol_entry(); n; n = n->next_sibling()) {
      names.push_back(str(as<Symbol_Label>(n).name));
      EXPECT_EQ(str(as<Symbol_Label>(n).section), "1") << is32;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"})) << is32;
  }
}

TEST(CvSymbols, RecordsMustEndExactly) {
  for (bool is32 : {false, true}) {
    CvSymbols s(is32);
    Bytes f;
    if (is32) f.u32(0x40);
    else f.u16(0x40);
    f.u8(0).pstr("x").u8(0);  // a label with a byte left over
    s.record(is32 ? 0x8B : 0x0B, f);
    s.label(0x50, 0, "ok");
    Opened o = cv_unit(is32 ? 32 : 16, 0, s.bytes());
    const RDR_Symbol* first = o.omr(0)->first_symbol_entry();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(+as<Symbol_Label>(first).offset, 0x50u);
    EXPECT_EQ(first->next_sibling(), nullptr);
  }
}

TEST(CvTypes, RecordsListsAndRenumbering) {
  CvTypes t;
  t.renumber(600);
  const auto ptr = t.pointer(0x80, true, "fp");
  const auto arr = t.array(80, 0x80, "buf");
  const auto st = t.structure(64, {{"a", 0x82, 0}, {"b", 0x82, 4}}, "pair", true);
  const auto en = t.enumeration(16, true, {{"x", 1}, {"y", 200}}, "e", 1, 200);
  EXPECT_EQ(ptr, 600);
  Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), t.bytes());
  RDR_Object_Module_Reader* r = o.omr(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type_entry(512), nullptr);  // the renumbering record itself
  RDR_Debug_Type* p = r->type_entry(ptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(+as<Type_Pointer>(p).flags, 3u);  // 32-bit code, 16:16 model
  EXPECT_EQ(str(as<Type_Pointer>(p).name), "fp");
  RDR_Debug_Type* a = r->type_entry(arr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(+as<Type_Array>(a).size, 10u);
  EXPECT_EQ(+as<Type_Array>(a).index_type.index, 0u);
  EXPECT_EQ(+as<Type_Array>(a).element_type.index, 0x80u);
  // The lists are built with the structure; asked for by number alone they are not.
  RDR_Debug_Type_Table* table = r->debug_type_table();
  EXPECT_EQ(table->lookup_type(st - 2), nullptr);
  RDR_Debug_Type* s = r->type_entry(st);
  ASSERT_NE(s, nullptr);
  const auto& sr = as<Type_Structure>(s);
  EXPECT_EQ(+sr.size, 8u);
  EXPECT_EQ(+sr.member_count, 2);
  EXPECT_EQ(+sr.flags, 1u);
  EXPECT_EQ(str(sr.name), "pair");
  RDR_Debug_Type* types = table->lookup_type(sr.type_list.index);
  RDR_Debug_Type* names = table->lookup_type(sr.name_list.index);
  ASSERT_NE(types, nullptr);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(+as<Type_List>(types).sub_kind, TL_TYPES);
  EXPECT_EQ(+as<Type_List>(names).sub_kind, TL_NAMES_OFFSETS);
  auto* n = static_cast<const List_Node_Named*>(as<Type_List>(names).first);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(+n->next, nullptr);
  EXPECT_EQ(str(n->next->name), "b");
  EXPECT_EQ(+n->next->value, 4u);
  RDR_Debug_Type* e = r->type_entry(en);
  ASSERT_NE(e, nullptr);
  const auto& er = as<Type_Enumeration>(e);
  EXPECT_EQ(+er.element_type.index, 0x81u);
  EXPECT_EQ(+er.low, 1u);
  EXPECT_EQ(+er.high, 200u);
  RDR_Debug_Type* el = table->lookup_type(er.enumerator_list.index);
  ASSERT_NE(el, nullptr);
  EXPECT_EQ(+as<Type_List>(el).sub_kind, TL_NAMES_VALUES);
  EXPECT_EQ(r->type_entry(st - 2), types);
}

// A list asked for by its own number, before or after the structure that
// refers to it, is the list that structure's field makes: the answers do not
// depend on the order of the requests (a walk in index order sees the lists).
TEST(CvTypes, ListAnswersDoNotDependOnTheOrderOfRequests) {
  CvTypes t;
  const auto st = t.structure(64, {{"a", 0x82, 0}, {"b", 0x82, 4}}, "pair", true);
  const unsigned long type_list = st - 2, name_list = st - 1;
  const std::vector<std::vector<unsigned long>> orders = {
      {type_list, name_list, st}, {name_list, st, type_list}, {st, type_list, name_list}};
  for (const auto& order : orders) {
    Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), t.bytes());
    RDR_Debug_Type_Table* table = o.omr(0)->debug_type_table();
    for (unsigned long index : order) EXPECT_NE(table->get_type(index), nullptr) << index;
    RDR_Debug_Type* types = table->get_type(type_list);
    RDR_Debug_Type* names = table->get_type(name_list);
    ASSERT_NE(types, nullptr);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(+as<Type_List>(types).sub_kind, TL_TYPES);
    EXPECT_EQ(+as<Type_List>(names).sub_kind, TL_NAMES_OFFSETS);
    const auto& sr = as<Type_Structure>(table->get_type(st));
    EXPECT_EQ(+sr.type_list.index, type_list);
    EXPECT_EQ(+sr.name_list.index, name_list);
  }
  // A list that nothing refers to stays unbuilt.
  CvTypes lone;
  lone.record(0x7F, Bytes{}.u8(0x83).u16(0x82));
  Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), lone.bytes());
  EXPECT_EQ(o.omr(0)->debug_type_table()->get_type(512), nullptr);
}

// Fields after the leading numbers stand in any order: here the name (and the
// packed mark) come after the lists and bounds.
TEST(CvTypes, FieldsInAnyOrder) {
  CvTypes t;
  t.record(0x7F, Bytes{}.u8(0x82).pstr("x").u8(3));          // 512: enumerators or member names
  t.record(0x7F, Bytes{}.u8(0x83).u16(0x82));                // 513: member types
  t.record(0x7B, Bytes{}.u8(32).u8('|').u8(0x85).u16(3).u8(0x89).u16(0xFFFE).u8(0x83).u16(512).u8(0x82).pstr("late"));
  t.record(0x79, Bytes{}.u8(32).u8(1).u8(0x83).u16(513).u8(0x83).u16(512).u8(0x82).pstr("s").u8(0x68));
  t.record(0x79, Bytes{}.u8(32).u8(1).u8(0x83).u16(513).u8(0x83).u16(512).u8(0x83).u16(512));  // a third list
  Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), t.bytes());
  RDR_Object_Module_Reader* r = o.omr(0);
  RDR_Debug_Type* e = r->type_entry(514);
  ASSERT_NE(e, nullptr);
  const auto& er = as<Type_Enumeration>(e);
  EXPECT_EQ(+er.element_type.index, 0x86u);
  EXPECT_EQ(+er.low, 3u);
  EXPECT_EQ(+er.low_sign, 1);
  EXPECT_EQ(+er.high, 0xFFFFFFFEu);
  EXPECT_EQ(+er.high_sign, 0);
  EXPECT_EQ(str(er.name), "late");
  EXPECT_NE(r->debug_type_table()->lookup_type(512), nullptr);
  RDR_Debug_Type* st = r->type_entry(515);
  ASSERT_NE(st, nullptr);
  const auto& sr = as<Type_Structure>(st);
  EXPECT_EQ(str(sr.name), "s");
  EXPECT_EQ(+sr.flags, 1u);
  EXPECT_EQ(+sr.size, 4u);
  EXPECT_EQ(+sr.type_list.index, 513u);
  EXPECT_EQ(+sr.name_list.index, 512u);
  EXPECT_EQ(r->type_entry(516), nullptr);
}

// A structure whose list fields name further structures builds only what is
// a list: a long chain of such records decodes one record at a time.
TEST(CvTypes, StructureChainIsNotFollowed) {
  CvTypes t;
  constexpr int chain = 20000;
  for (int i = 0; i < chain; ++i)
    t.record(0x79, Bytes{}.u8(8).u8(0).u8(0x83).u16(static_cast<std::uint16_t>(513 + i)).u8(0x83).u16(
                        static_cast<std::uint16_t>(513 + i)));
  Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), t.bytes());
  RDR_Object_Module_Reader* r = o.omr(0);
  ASSERT_NE(r->type_entry(512), nullptr);
  EXPECT_EQ(r->debug_type_table()->lookup_type(513), nullptr);
  RDR_Debug_Type* next = r->type_entry(513);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(+as<Type_Structure>(next).type_list.index, 514u);
}

// A number given again by a renumbering is the first record's; every record
// of a large unit asked for in turn, from the last, costs no walk over the
// records before it (a walk each would take seconds here).
TEST(CvTypes, RecordsByNumberAskedInTurn) {
  CvTypes t;
  const unsigned long n = 60000;
  for (unsigned long i = 0; i < n; ++i) t.pointer(0x80, false, i % 2 ? "odd" : "even");
  t.renumber(512);
  t.pointer(0x80, false, "again");
  Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), t.bytes());
  RDR_Object_Module_Reader* r = o.omr(0);
  const auto start = std::chrono::steady_clock::now();
  for (unsigned long i = n; i-- > 0;) {
    RDR_Debug_Type* p = r->type_entry(512 + i);
    ASSERT_NE(p, nullptr) << i;
    ASSERT_EQ(str(as<Type_Pointer>(p).name), i % 2 ? "odd" : "even") << i;
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  EXPECT_EQ(r->type_entry(512 + n), nullptr);  // the renumbering record
}

TEST(CvTypes, UnreadableRecords) {
  struct Case {
    const char* what;
    std::uint8_t kind;
    Bytes fields;
  };
  const std::vector<Case> cases = {
      {"array with a stray byte", 0x78, Bytes{}.u8(8).u8(0x83).u16(0x80).u8(0x99)},
      {"array without its number", 0x78, Bytes{}.u8(0x83).u16(0x80)},
      {"pointer of unknown model", 0x7A, Bytes{}.u8(0x99).u8(0x83).u16(0x80).u8(0x82).u8(0)},
      {"unknown leaf", 0x71, Bytes{}},
      {"string running past the record", 0x78, Bytes{}.u8(8).u8(0x82).u8(9).text("ab")},
  };
  for (const Case& c : cases) {
    CvTypes t;
    t.record(c.kind, c.fields);
    Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), t.bytes());
    EXPECT_EQ(o.omr(0)->type_entry(512), nullptr) << c.what;
  }
  // An enumeration of another size ends its fields with element type 0.
  CvTypes odd;
  odd.record(0x7B, Bytes{}.u8(12).u8('|'));
  Opened oe = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), odd.bytes());
  RDR_Debug_Type* e = oe.omr(0)->type_entry(512);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(+as<Type_Enumeration>(e).element_type.index, 0u);
  // A record whose length runs past the end of the subsection.
  Bytes cut;
  cut.u8(1).u16(40).u8(0x78).u8(8);
  Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), cut);
  EXPECT_EQ(o.omr(0)->type_entry(512), nullptr);
}

// The base class's search by file is called on the format reader itself.
TEST(CvLines, InclusionsOfAFileOnTheFormatReader) {
  Bytes lines = tarnfix::cv_lines(true, 0, {{"a.c", 1, {{5, 0, 0x10}}}, {"b.h", 1, {{7, 0, 0x20}}}});
  Opened o = cv_unit(32, 0, Bytes{}.u8(1).u8(0x82), {}, lines);
  auto* r = static_cast<MS_Object_Module_Reader*>(o.omr(0));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->source_files().num_items(), 2);
  List<const _RDR_File_Inclusion*> found;
  r->file_inclusions(found, *r->source_files()[1]);
  ASSERT_EQ(found.num_items(), 1);
  EXPECT_EQ(found[0]->source_file, r->source_files()[1]);
}

TEST(CvLines, LayoutsOfEveryUnitKind) {
  struct Case {
    int bits, version;
    bool lines;
  };
  for (const Case& c : {Case{32, 0, true}, Case{16, 0, true}, Case{16, 2, true}}) {
    std::vector<tarnfix::CvLineBlock> blocks(2);
    blocks[0] = {"src/a.c", 1, {{5, 0, 0x10}, {0, 0, 0x14}, {6, 0, 0x18}}};
    blocks[1] = {"b.h", 9, {{7, 0, 0x20}}};  // a segment without a contribution
    Bytes lines = tarnfix::cv_lines(c.bits == 32, c.version, blocks);
    Opened o = cv_unit(c.bits, c.version, Bytes{}.u8(1).u8(0x82), {}, lines);
    RDR_Object_Module_Reader* r = o.omr(0);
    ASSERT_NE(r, nullptr);
    const auto& files = r->source_files();
    ASSERT_EQ(files.num_items(), 2) << c.bits << "/" << c.version;
    EXPECT_EQ(files[0]->base_name, "a.c");
    EXPECT_EQ(files[0]->directory, "src\\");
    ASSERT_EQ(r->file_inclusions().num_items(), 2);
    const auto& sl = r->source_lines();
    // Version 0 blocks all use the segment of the first contribution.
    ASSERT_EQ(sl.num_items(), c.bits == 16 && c.version == 0 ? 3 : 2) << c.bits << "/" << c.version;
    EXPECT_EQ(sl[0]->line, 5u);
    EXPECT_EQ(sl[0]->offset, 0x10u);  // as stored
    EXPECT_EQ(sl[1]->line, 6u);
    EXPECT_EQ(sl[1]->inclusion, r->file_inclusions()[0]);
  }
  // A 16-bit unit of another version has neither files nor lines.
  Raw_Unit u;
  u.style = tarnfix::Style::Cv;
  u.symbols = Bytes{}.u8(1).u8(0x02);
  u.lines = tarnfix::cv_lines(false, 0, {{"a.c", 1, {{1, 0, 0}}}});
  tarnfix::Written w = tarnfix::write(raw_module({u}, "NB00", tarnfix::Format::Ne));
  Opened o = open_bytes(w.bytes);
  ASSERT_NE(o.exe, nullptr);
  ASSERT_EQ(o.units().num_items(), 1);
  // Version 1 is not a line format of 16-bit units.
  MS_Object_Module_Reader odd(*o.module, o.unit(0), 16, 1, o.unit(0).symbols(), nullptr, o.unit(0).lines(), nullptr);
  EXPECT_EQ(odd.source_files().num_items(), 0);
  EXPECT_EQ(odd.source_lines().num_items(), 0);
}

} // namespace
