// HLL reader: symbols, types and lines of versions 1, 3 and 4.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "fixture.hpp"

using namespace rt;
using tarnfix::Bytes;
using tarnfix::HllSymbols;
using tarnfix::HllTypes;

namespace {

// The cast checks nothing, so the caller must already know that the symbol is a procedure; on
// another kind of record the fields would be read from the wrong places. The reference points into
// the record behind the symbol node and is not a copy.
const Symbol_Procedure& proc(const RDR_Symbol* s) { return *reinterpret_cast<const Symbol_Procedure*>(s->symbol_entry()); }

// Builds a module with a single HLL unit from raw subsection bytes and opens it, so that each test
// states only the parts it is about. With no contributions given, the unit covers 0x100 bytes from
// offset 0 of section 1. Passing {} for contributions is different from leaving it out: it gives a
// unit with no contribution at all.
Opened hll_unit(int version, const Bytes& symbols, const Bytes& types = {}, const Bytes& lines = {},
                std::vector<tarnfix::Contribution> contributions = {{1, 0, 0x100}}) {
  Raw_Unit u;
  u.version = version;
  u.symbols = symbols;
  u.types = types;
  u.lines = lines;
  u.contributions = contributions;
  return open_module(raw_module({u}));
}

// Writes the same nested program in the encoding of version v. The procedure "outer" holds "local"
// and a block; the block holds two register variables and the procedure "inner"; five more symbols
// follow at top level. That makes 11 symbols, the number the walk in the test below counts, so a
// symbol added here changes the expectations there.
HllSymbols sample_symbols(int v) {
  HllSymbols s(v);
  s.compile_info(tarnfix::HllLangCpp);
  // Each field has a value of its own, so that a swapped or shifted field shows up in the test. Of
  // 0x0201 the decoded record is expected to hold only the low byte, 0x01.
  s.proc({0x10, 0x97, 0x40, 3, 0x3C, 0x0201, 0x5, "outer"});
  s.autovar(-8, 0x82, "local");
  // An empty name is expected to come back as a null pointer, not as an empty string.
  s.begin_block(0x18, 0x10, "");
  s.regvar(0x86, 34, "ip_copy");
  // Register code 24 has no name in the reader's result, whereas code 34 above gives "IP". The
  // symbol itself must still be there.
  s.regvar(0x86, 24, "bad_reg");
  s.proc({0x20, 0, 4, 0, 0, 0, 0, "inner"});
  // The three end records close "inner", the block and "outer", in that order. With one fewer,
  // "counter" and the symbols after it would become children of "outer".
  s.end();
  s.end();
  s.end();
  s.static_var(0x4, 2, 0x82, "counter");
  s.label(0x80, 1, "done");
  s.type_name(0x86, "ulong");
  s.tag(0x200, "node");
  s.public_sym(0x90, 1, 0, "pub");
  return s;
}

TEST(HllSymbols, TreeAndRecordsInEveryVersion) {
  for (int v : {1, 3, 4}) {
    Opened o = hll_unit(v, sample_symbols(v).bytes());
    RDR_Object_Module_Reader* r = o.omr(0);
    // ASSERT leaves the whole test at once, which guards the dereferences below; the remaining
    // versions are then not tried. The streamed v tells which version failed.
    ASSERT_NE(r, nullptr) << v;
    EXPECT_EQ(r->language(), 3) << v;
    const RDR_Symbol* top = r->first_symbol_entry();
    ASSERT_NE(top, nullptr) << v;
    const Symbol_Procedure& p = proc(top);
    // The unary plus hands EXPECT_EQ a temporary value instead of a reference to a field inside
    // the record, and it widens byte fields to int so that a failure prints a number and not a
    // character.
    EXPECT_EQ(+p.kind, ST_PROC);
    EXPECT_EQ(str(p.name), "outer");
    EXPECT_EQ(str(p.base_name), "outer");
    // No segment change comes before the procedure, so its section is that of the unit's
    // contribution, given as text.
    EXPECT_EQ(str(p.section), "1");
    EXPECT_EQ(+p.offset, 0x10u);
    // Type index 0x97 lies below 512, where the unit's own type records begin, so it refers to no
    // table. The tag further down has index 0x200, which is 512, and must refer to the unit's
    // table.
    EXPECT_EQ(+p.type.table, nullptr);
    EXPECT_EQ(+p.type.index, 0x97u);
    EXPECT_EQ(+p.length, 0x40u);
    EXPECT_EQ(+p.word, 3);
    EXPECT_EQ(+p.dword, 0x3Cu);
    EXPECT_EQ(+p.byte, 0x01);
    EXPECT_EQ(+p.flag, 5);
    // Top level: outer, counter, done, ulong, node, pub (nested ones only below).
    std::vector<int> kinds;
    // Following only next_sibling stays on one level, so a nested symbol that was wrongly attached
    // to the top level would appear as an extra kind in this list.
    for (const RDR_Symbol* s = top; s; s = s->next_sibling()) kinds.push_back(s->symbol_entry()->kind);
    EXPECT_EQ(kinds, (std::vector<int>{ST_PROC, ST_STATIC, ST_LABEL, ST_TYPEDEF, ST_TAG, ST_PUBLIC})) << v;
    const RDR_Symbol* local = top->first_child();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->parent(), top);
    EXPECT_EQ(+as<Symbol_Auto>(local).frame_offset, -8);
    const RDR_Symbol* block = local->next_sibling();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->symbol_entry()->kind, ST_BLOCK);
    EXPECT_EQ(+as<Symbol_Block>(block).name, nullptr);
    // The block is the last child of "outer": "inner" belongs to the block and must not show up
    // beside it.
    EXPECT_EQ(block->next_sibling(), nullptr);
    const RDR_Symbol* reg = block->first_child();
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(str(as<Symbol_Register>(reg).register_name), "IP");
    EXPECT_EQ(+as<Symbol_Register>(reg->next_sibling()).register_name, nullptr);
    // The two steps pass over "ip_copy" and "bad_reg"; the nested procedure is the third child of
    // the block.
    const RDR_Symbol* inner = reg->next_sibling()->next_sibling();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(str(proc(inner).name), "inner");
    EXPECT_EQ(r->first_child(*top, 0), local);  // asked again: the same level
    const RDR_Symbol* stat = top->next_sibling();
    EXPECT_EQ(str(as<Symbol_Static>(stat).section), "2");
    EXPECT_EQ(str(as<Symbol_Static>(stat).name), "counter");
    EXPECT_EQ(+as<Symbol_Label>(stat->next_sibling()).flag, 1);
    // Three steps from "counter" lead past the label "done" and the typedef "ulong" to the tag
    // "node".
    const RDR_Symbol* tag = stat->next_sibling()->next_sibling()->next_sibling();
    EXPECT_EQ(+as<Symbol_Typed_Name>(tag).type.table, r->debug_type_table());
    EXPECT_EQ(+as<Symbol_Typed_Name>(tag).type.index, 0x200u);
    // Pre-order walk visits all 11 symbols.
    int n = 0;
    // Unlike the sibling loop above, get_next_symbol goes down into children and climbs back up,
    // so this count fails if a link to a child, sibling or parent is missing.
    for (const RDR_Symbol* s = top; s; s = s->get_next_symbol()) ++n;
    EXPECT_EQ(n, 11) << v;
  }
}

// Every record must end exactly with its last field.
TEST(HllSymbols, RecordsMustEndExactly) {
  struct Case {
    std::uint8_t type;
    Bytes fields;
    int kind;
  };
  Bytes name;
  name.pstr("x");
  // Takes its argument by value and puts the name behind the fixed fields. The name is therefore
  // the last field of each case, and taking away the final byte below cuts the name short while
  // the fixed fields stay whole.
  auto with = [&](Bytes b) { return b.raw(name); };
  // Different record types can decode to the same kind: 0x01 and 0x1D both give ST_PROC, 0x05 and
  // 0x1E give ST_STATIC, 0x16 and 0x19 give ST_TAG. The fields are written in file order, for a
  // procedure the offset, type, length and then the smaller fields.
  const std::vector<Case> cases = {
      {0x00, with(Bytes{}.u32(0).u32(4)), ST_BLOCK},
      {0x01, with(Bytes{}.u32(0).u16(0).u32(4).u16(0).u32(0).u16(0).u8(0)), ST_PROC},
      {0x04, with(Bytes{}.u32(0).u16(0)), ST_AUTO},
      {0x05, with(Bytes{}.u32(0).u16(1).u16(0)), ST_STATIC},
      {0x0B, with(Bytes{}.u32(0).u8(0)), ST_LABEL},
      {0x0D, with(Bytes{}.u16(0).u8(0)), ST_REGISTER},
      {0x0F, with(Bytes{}.u32(0).u16(0).u32(4).u16(0).u32(0).u16(0).u8(0)), ST_PROC2},
      {0x12, with(Bytes{}.u16(0)), ST_TYPEDEF},
      {0x13, with(Bytes{}.u32(0).u16(1).u16(0)), ST_PUBLIC},
      {0x16, with(Bytes{}.u16(0)), ST_TAG},
      {0x19, with(Bytes{}.u16(0)), ST_TAG},
      {0x1A, with(Bytes{}.u32(0).u16(0).u32(4).u16(0).u32(0).u16(0).u8(0)), ST_MEMBER_FUNCTION},
      {0x1D, with(Bytes{}.u32(0).u16(0).u32(4).u16(0).u32(0).u16(0).u8(0)), ST_PROC},
      {0x1E, with(Bytes{}.u32(0).u16(1).u16(0)), ST_STATIC},
  };
  for (int v : {1, 4}) {
    for (const Case& c : cases) {
      // The exact record comes first, then one that is a byte short, then one with a byte left
      // over. The 14 cases in two versions make 84 modules.
      for (int delta : {0, -1, 1}) {
        // A copy is changed, because the same case is used again for the other lengths and for the
        // next version.
        Bytes f = c.fields;
        if (delta < 0) f.v.pop_back();
        if (delta > 0) f.u8(0);
        HllSymbols s(v);
        s.record(c.type, f);
        // These record types open a level and need an end record, or the label after them would be
        // nested. The end is also written when the opening record is malformed, and the label must
        // still be found at top level then, so a refused opening record has to stay paired with
        // its end.
        const bool opens = c.type == 0 || c.type == 1 || c.type == 0x0F || c.type == 0x1A || c.type == 0x1D;
        if (opens) s.end();
        // The label marks where reading resumes. Its offset 0x99 can only be decoded correctly if
        // the reader has moved on by exactly the stated length of the record before it.
        s.label(0x99, 0, "after");
        Opened o = hll_unit(v, s.bytes());
        const RDR_Symbol* first = o.omr(0)->first_symbol_entry();
        ASSERT_NE(first, nullptr);
        if (delta == 0) {
          EXPECT_EQ(first->symbol_entry()->kind, c.kind) << int(c.type) << " v" << v;
          ASSERT_NE(first->next_sibling(), nullptr);
          EXPECT_EQ(+as<Symbol_Label>(first->next_sibling()).offset, 0x99u);
        } else {
          // No node, and the record is still passed over as a whole.
          EXPECT_EQ(first->symbol_entry()->kind, ST_LABEL) << int(c.type) << " v" << v << " " << delta;
          EXPECT_EQ(+as<Symbol_Label>(first).offset, 0x99u);
        }
      }
    }
  }
}

TEST(HllSymbols, LongLengthsAndLongNames) {
  // 300 characters do not fit in a one-byte count, so both the name length and the record length
  // have to use their longer forms.
  const std::string long_name(300, 'n');
  HllSymbols s(4);
  s.tag(0x201, long_name, true);
  HllSymbols::Proc p;
  p.name = long_name;
  s.proc(p, 0x1D);
  s.end();
  Opened o = hll_unit(4, s.bytes());
  const RDR_Symbol* t = o.omr(0)->first_symbol_entry();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(str(as<Symbol_Typed_Name>(t).name), long_name);
  ASSERT_NE(t->next_sibling(), nullptr);
  EXPECT_EQ(str(proc(t->next_sibling()).name), long_name);
}

TEST(HllSymbols, SectionChangesAndUnitsWithoutContributions) {
  HllSymbols s(4);
  s.label(1, 0, "before");
  s.proc({0x10, 0, 4, 0, 0, 0, 0, "f"});
  // The change is placed between a procedure and its end record to show that it is not undone when
  // the procedure's level closes.
  s.change_segment(2);
  s.end();
  s.label(2, 0, "after");
  Opened o = hll_unit(4, s.bytes());
  const RDR_Symbol* a = o.omr(0)->first_symbol_entry();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(str(as<Symbol_Label>(a).section), "1");
  // The first step reaches the procedure "f", the second the label after it.
  const RDR_Symbol* after = a->next_sibling()->next_sibling();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(str(as<Symbol_Label>(after).section), "2");  // changed inside the procedure

  // The same symbols with an empty contribution list: no section is known at the start, so
  // "before" and "f" give no nodes, and the segment change inside "f" supplies the first section.
  Opened none = hll_unit(4, s.bytes(), {}, {}, {});
  const RDR_Symbol* first = none.omr(0)->first_symbol_entry();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(str(as<Symbol_Label>(first).name), "after");  // only once a section is named
  EXPECT_EQ(first->next_sibling(), nullptr);
}

// A stray end record before any section is known ends the level instead of
// sending the depth below zero.
TEST(HllSymbols, StrayEndWithoutSection) {
  HllSymbols s(4);
  s.end();
  s.change_segment(1);
  s.label(1, 0, "late");
  Opened o = hll_unit(4, s.bytes(), {}, {}, {});
  // The label is not found although a section has been named by then, because reading of the top
  // level stopped at the stray end record.
  EXPECT_EQ(o.omr(0)->first_symbol_entry(), nullptr);
}

TEST(HllSymbols, Language) {
  struct Case {
    int code, language;
  };
  // Each pair is the code in the compile record and the language the reader reports. Codes 1 and 2
  // come back as 2 and 3, code 3 as 0, while 5 and 6 stay as they are.
  for (const Case& c : {Case{1, 2}, Case{2, 3}, Case{3, 0}, Case{5, 5}, Case{6, 6}}) {
    HllSymbols s(3);
    s.compile_info(static_cast<std::uint8_t>(c.code));
    EXPECT_EQ(hll_unit(3, s.bytes()).omr(0)->language(), c.language) << c.code;
  }
  HllSymbols s(3);
  s.label(0, 0, "x");
  s.compile_info(1);
  EXPECT_EQ(hll_unit(3, s.bytes()).omr(0)->language(), 2);  // the default with own types
}

// The function list depends on what was asked for earlier. Asked for first, it holds the nested
// procedure too; once the symbol tree has been started, it holds only top-level functions. The
// module is opened anew for each half, because the first question settles the result for that
// reader.
TEST(HllSymbols, FunctionEntriesFlatBeforeTreeAndTopLevelAfter) {
  HllSymbols s(4);
  s.proc({0x10, 0, 0x30, 0, 0, 0, 0, "outer"});
  s.proc({0x20, 0, 0x08, 0, 0, 0, 0, "inner"});
  s.end();
  s.end();
  // The mangled name lets the test see both derived forms: "g" as the base name and "X::g()" as
  // the demangled name.
  HllSymbols::Proc m{0x40, 0, 0x10, 0, 0, 0x201, 0, "g__1XFv"};
  s.member_function(m);
  s.end();
  {
    Opened o = hll_unit(4, s.bytes());
    const auto& entries = o.unit(0).function_entries();
    ASSERT_EQ(entries.num_items(), 3);
    EXPECT_EQ(entries[1]->name, "inner");
    EXPECT_EQ(entries[1]->length, 8u);
    // Section names count from 1 but the list counts from 0, so section "1" is sections()[0].
    EXPECT_EQ(entries[1]->section, o.exe->sections()[0]);
    EXPECT_EQ(entries[2]->base_name, "g");
    // Offset 0x27 lies in "outer" (0x10 up to 0x40) and also in "inner" (0x20 up to 0x28). The
    // search returns the first match in the list, not the tightest one.
    EXPECT_EQ(o.unit(0).find_function_entry(IString("1"), 0x27), entries[0]);  // first in list order
    // 0x4F is the last byte of the member function, which starts at 0x40 and is 0x10 long; the
    // next offset would be outside.
    EXPECT_EQ(o.unit(0).find_function_entry(IString("1"), 0x4F), entries[2]);
  }
  {
    Opened o = hll_unit(4, s.bytes());
    // This call is what changes the outcome: it starts the symbol tree before the functions are
    // asked for.
    ASSERT_NE(o.omr(0)->first_symbol_entry(), nullptr);
    const auto& entries = o.unit(0).function_entries();
    ASSERT_EQ(entries.num_items(), 2);
    EXPECT_EQ(entries[0]->name, "outer");
    EXPECT_EQ(entries[1]->demangled_name, "X::g()");
    // 0x3F is one byte before the member function, so the nearest function that starts at or
    // before it is "outer".
    EXPECT_EQ(o.unit(0).find_previous_function_entry(IString("1"), 0x3F), entries[0]);
  }
}

// ---- types --------------------------------------------------------------------

TEST(HllTypes, RecordsOfEveryVersion) {
  for (int v : {1, 3, 4}) {
    HllTypes t(v);
    // The builder returns the index of the record it wrote, and the lookups below use these
    // indexes. The target 0x80 is below 512 and so needs no record of its own.
    const auto ptr = t.pointer(0x80, "pc");
    const auto arr = t.array(40, 0x82, 0x86, "arr");
    const auto st = t.structure(8, {{"a", 0x82, 0}, {"b", 0x81, 4}}, "pair");
    // One negative and one positive value make the bounds differ in sign: -1 is kept as 0xFFFFFFFF
    // with sign 0, and 300 as 300 with sign 1. The sign field is needed to tell -1 from the
    // unsigned value 0xFFFFFFFF.
    const auto en = t.enumeration(0x82, {{"red", -1}, {"blue", 300}}, "color");
    const auto cls = t.class_type(4, {{"m", 0x82, 0}}, "X");
    const auto td = t.user_type(st, "pair_t");
    Opened o = hll_unit(v, Bytes{}.u8(1).u8(0x02), t.bytes());
    RDR_Object_Module_Reader* r = o.omr(0);
    ASSERT_NE(r, nullptr);
    RDR_Debug_Type_Table* table = r->debug_type_table();
    ASSERT_NE(table, nullptr);
    RDR_Debug_Type* p = table->get_type(ptr);
    ASSERT_NE(p, nullptr) << v;
    EXPECT_EQ(+as<Type_Pointer>(p).kind, TT_POINTER);
    EXPECT_EQ(+as<Type_Pointer>(p).target.index, 0x80u);
    EXPECT_EQ(str(as<Type_Pointer>(p).name), "pc");
    RDR_Debug_Type* a = table->get_type(arr);
    ASSERT_NE(a, nullptr) << v;
    EXPECT_EQ(+as<Type_Array>(a).size, 40u);
    EXPECT_EQ(+as<Type_Array>(a).element_type.index, 0x86u);
    RDR_Debug_Type* s = table->get_type(st);
    ASSERT_NE(s, nullptr) << v;
    const auto& srec = as<Type_Structure>(s);
    EXPECT_EQ(+srec.member_count, 2);
    EXPECT_EQ(+srec.size, 8u);
    EXPECT_EQ(str(srec.name), "pair");
    // A structure holds its members in two separate list records, one with names and offsets and
    // one with types. The nodes run in parallel, so "a" at offset 0 has the type in the first node
    // of the other list.
    RDR_Debug_Type* names = table->get_type(srec.name_list.index);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(+as<Type_List>(names).sub_kind, TL_NAMES_OFFSETS);
    auto* n1 = static_cast<const List_Node_Named*>(as<Type_List>(names).first);
    ASSERT_NE(n1, nullptr);
    EXPECT_EQ(str(n1->name), "a");
    ASSERT_NE(+n1->next, nullptr);
    // The second node is "b", whose offset is 4; the null link after it shows that the list ends
    // with the stated member count of 2.
    EXPECT_EQ(+n1->next->value, 4u);
    EXPECT_EQ(+n1->next->next, nullptr);
    RDR_Debug_Type* types = table->get_type(srec.type_list.index);
    ASSERT_NE(types, nullptr);
    auto* t1 = static_cast<const List_Node_Type*>(as<Type_List>(types).first);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(+t1->type.index, 0x82u);
    RDR_Debug_Type* e = table->get_type(en);
    ASSERT_NE(e, nullptr) << v;
    EXPECT_EQ(+as<Type_Enumeration>(e).low, 0xFFFFFFFFu);
    EXPECT_EQ(+as<Type_Enumeration>(e).low_sign, 0);
    EXPECT_EQ(+as<Type_Enumeration>(e).high, 300u);
    EXPECT_EQ(+as<Type_Enumeration>(e).high_sign, 1);
    RDR_Debug_Type* c = table->get_type(cls);
    ASSERT_NE(c, nullptr) << v;
    EXPECT_EQ(+as<Type_Class>(c).size, 4u);
    EXPECT_EQ(str(as<Type_Class>(c).name), "X");
    // A class needs one step more than a structure: its list gives type indexes, and each index
    // leads to a member record that holds the name.
    RDR_Debug_Type* members = table->get_type(as<Type_Class>(c).member_list.index);
    ASSERT_NE(members, nullptr) << v;
    auto* m1 = static_cast<const List_Node_Type*>(as<Type_List>(members).first);
    ASSERT_NE(m1, nullptr);
    RDR_Debug_Type* mem = table->get_type(m1->type.index);
    ASSERT_NE(mem, nullptr) << v;
    EXPECT_EQ(+as<Type_Class_Member>(mem).kind, TT_CLASS_MEMBER);
    EXPECT_EQ(str(as<Type_Class_Member>(mem).name), "m");
    RDR_Debug_Type* u = table->get_type(td);
    ASSERT_NE(u, nullptr) << v;
    // The typedef names the structure written above, an index of 512 or more, so the reference
    // must carry the unit's own table.
    EXPECT_EQ(+as<Type_Typedef>(u).type.table, table);
    EXPECT_EQ(table->get_type(t.next_index()), nullptr);  // beyond the last record
  }
}

// One record per case: decoded kind, or -1 when the record gives no type.
TEST(HllTypes, FieldEncodingsAndExactness) {
  struct Case {
    const char* what;
    int version;
    std::uint8_t type, qual;
    Bytes fields;
    int kind;
  };
  // Most cases come in pairs that differ in one detail. A version 1 base class needs the lead byte
  // 0x83 before its type index 0x200, for example, while version 4 takes the bare index, so the
  // same bytes give a type in one version and none in the other. A refused record must give a null
  // type, not a partly filled one.
  const std::vector<Case> cases = {
      {"base class v4 bare index", 4, 0x41, 0, Bytes{}.u8(2).u16(0x200).u8(0x8B).u8(4), TT_BASE_CLASS},
      {"base class v1 needs 0x83", 1, 0x41, 0, Bytes{}.u8(2).u16(0x200).u8(0x8B).u8(4), -1},
      {"base class v1 with 0x83", 1, 0x41, 0, Bytes{}.u8(2).u8(0x83).u16(0x200).u8(0x8B).u8(4), TT_BASE_CLASS},
      {"protection 3", 4, 0x41, 0, Bytes{}.u8(3).u16(0x200).u8(0x8B).u8(4), -1},
      {"structure with a byte left over", 4, 0x79, 0,
       Bytes{}.u32(4).u16(0).u8(0x83).u16(0x80).u8(0x83).u16(0x80).u8(0x82).pstr("s").u8(0), -1},
      {"type 0x59", 4, 0x59, 0, Bytes{}, -1},
      {"unknown type", 4, 0x99, 0, Bytes{}, -1},
      {"logical 2", 4, 0x56, 2, Bytes{}, TT_LOGICAL},
      {"logical 3", 4, 0x56, 3, Bytes{}, -1},
      {"file", 4, 0x67, 0, Bytes{}, TT_FILE},
      {"code label 0x65", 3, 0x65, 3, Bytes{}, TT_CODE_LABEL2},
      {"area form 2", 4, 0x55, 2, Bytes{}, TT_AREA},
      {"area form 1", 4, 0x55, 1, Bytes{}, -1},
      {"char string form 2", 4, 0x60, 2, Bytes{}, TT_CHAR_STRING},
      {"char string form 1 no length", 4, 0x60, 1, Bytes{}, TT_CHAR_STRING},
      {"char string form 0 no length", 4, 0x60, 0, Bytes{}, -1},
      {"char string form 5", 4, 0x60, 5, Bytes{}, -1},
      {"graphic form 3", 4, 0x62, 3, Bytes{}, -1},
      {"number 0x87", 4, 0x5C, 0, Bytes{}.u8(1).u8(0x87).u8(0), -1},
      {"bit string no fields", 4, 0x5C, 0x10, Bytes{}, TT_BIT_STRING},
      {"picture", 4, 0x61, 0, Bytes{}.u8(0x8B).u8(3).text("abc"), TT_PICTURE},
      {"picture signed length", 4, 0x61, 0, Bytes{}.u8(0x88).u8(3).text("abc"), -1},
      {"scalar", 3, 0x51, 0xF, Bytes{}.u16(0x82).u8(7).u8(130), TT_SCALAR},
      {"member pointer", 4, 0x49, 1, Bytes{}.u16(0x200).u16(0x201).u16(0x82), TT_MEMBER_POINTER},
      {"reference", 4, 0x48, 0, Bytes{}.u16(0x82), TT_REFERENCE},
      {"set", 4, 0x52, 0, Bytes{}.u16(0x82).u8(1).text("s"), TT_SET},
      {"stack", 4, 0x57, 0, Bytes{}.u32(9).u8(0), TT_STACK},
      {"procedure 0x54", 4, 0x54, 0, Bytes{}.u16(1).u16(1).u8(0x83).u16(0x97).u8(0x83).u16(0x200), TT_PROC2},
      {"friend", 4, 0x42, 1, Bytes{}.u16(0x200).u8(1).text("F"), TT_FRIEND},
      {"class def", 4, 0x43, 0, Bytes{}.u8(1).u16(0x200).u16(0x201), TT_CLASS_DEF},
      {"member function with number", 4, 0x45, 0x10, Bytes{}.u8(2).u8(1).u16(0x200).u8(0x8B).u8(5).u8(1).text("f"),
       TT_MEMBER_FUNCTION},
      {"member function second byte 3", 4, 0x45, 0, Bytes{}.u8(2).u8(3).u16(0x200).u8(1).text("f"), -1},
      {"list form 4", 4, 0x7F, 4, Bytes{}.u8(3).u8(0x83).u16(0x82), TT_LIST},
      {"list form 5", 4, 0x7F, 5, Bytes{}, -1},
      {"empty list", 4, 0x7F, 1, Bytes{}, TT_LIST},
      {"name2 two-byte length", 4, 0x42, 0, Bytes{}.u16(0x200).u8(0x80).u8(2).text("ab"), TT_FRIEND},
  };
  for (const Case& c : cases) {
    // Each case gets a module of its own, so its record is the first in the unit and has index
    // 512, and a refused record cannot affect another case.
    HllTypes t(c.version);
    t.record(c.type, c.qual, c.fields);
    Opened o = hll_unit(c.version, Bytes{}.u8(1).u8(0x02), t.bytes());
    RDR_Debug_Type* d = o.omr(0)->debug_type_table()->get_type(512);
    if (c.kind < 0) {
      EXPECT_EQ(d, nullptr) << c.what;
    } else {
      ASSERT_NE(d, nullptr) << c.what;
      EXPECT_EQ(d->type_entry()->kind, c.kind) << c.what;
    }
  }
}

TEST(HllTypes, NumbersAndOptionalBounds) {
  HllTypes t(4);
  // Subrange: high bound with lead byte 0x87 gives 0xFFFFFFFF with sign 1.
  t.record(0x6F, 0, Bytes{}.u16(0x82).u8(0x88).u8(0xFF).u8(0x87).u8(0x82).pstr("r"));
  // Form 1 may leave out the length, which then reads as 0xFFFFFFFF, so that a missing length
  // differs from a length of 0.
  t.record(0x60, 1, Bytes{});
  // Lead byte 0x89 brings a signed 16-bit number, and 0xFFFE is -2. A member function number
  // cannot be negative, so the result is 0, but the record is still accepted.
  t.record(0x45, 0x10, Bytes{}.u8(2).u8(0).u16(0x200).u8(0x89).u16(0xFFFE).u8(1).text("f"));
  // The second precision is stored with 128 added: 130 gives 2. The first one, 7, is below 128 and
  // stays as it is.
  t.record(0x51, 0, Bytes{}.u16(0x82).u8(7).u8(130));
  t.record(0x5C, 0x3, Bytes{}.u8(0xAA).u8(0x86).u32(0x12345678));
  Opened o = hll_unit(4, Bytes{}.u8(1).u8(0x02), t.bytes());
  RDR_Debug_Type_Table* table = o.omr(0)->debug_type_table();
  RDR_Debug_Type* sr = table->get_type(512);
  ASSERT_NE(sr, nullptr);
  // The low bound was written as the signed byte 0xFF, that is -1. Both bounds therefore hold the
  // same 32 bits, and only the sign fields, 0 and 1, keep them apart.
  EXPECT_EQ(+as<Type_Subrange>(sr).low, 0xFFFFFFFFu);
  EXPECT_EQ(+as<Type_Subrange>(sr).low_sign, 0);
  EXPECT_EQ(+as<Type_Subrange>(sr).high, 0xFFFFFFFFu);
  EXPECT_EQ(+as<Type_Subrange>(sr).high_sign, 1);
  EXPECT_EQ(str(as<Type_Subrange>(sr).name), "r");
  RDR_Debug_Type* cs = table->get_type(513);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(+as<Type_Char_String>(cs).length, 0xFFFFFFFFu);
  EXPECT_EQ(+as<Type_Char_String>(cs).form, 1);
  RDR_Debug_Type* mf = table->get_type(514);
  ASSERT_NE(mf, nullptr);
  EXPECT_EQ(+as<Type_Member_Function>(mf).number, 0u);  // negative: 0
  EXPECT_EQ(+as<Type_Member_Function>(mf).protection, 2);
  // The flags are the record's qualifier byte, here 0x10, as they are 3 for the bit string below.
  EXPECT_EQ(+as<Type_Member_Function>(mf).flags, 0x10u);
  RDR_Debug_Type* sc = table->get_type(515);
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(+as<Type_Scalar>(sc).precision0, 7);
  EXPECT_EQ(+as<Type_Scalar>(sc).precision1, 2);
  RDR_Debug_Type* bs = table->get_type(516);
  ASSERT_NE(bs, nullptr);
  EXPECT_EQ(+as<Type_Bit_String>(bs).copied, 0xAA);
  EXPECT_EQ(+as<Type_Bit_String>(bs).length, 0x12345678u);
  EXPECT_EQ(+as<Type_Bit_String>(bs).flags, 3u);
}

// A type-and-qualifier record at the very end of the subsection is decoded.
TEST(HllTypes, ShortFinalRecord) {
  for (int v : {1, 3}) {
    HllTypes t(v);
    t.pointer(0x80, "p");
    t.record(0x56, 4, Bytes{});
    Opened o = hll_unit(v, Bytes{}.u8(1).u8(0x02), t.bytes());
    // The pointer before it takes index 512. Qualifier 4 decodes to logical code 8.
    RDR_Debug_Type* d = o.omr(0)->debug_type_table()->get_type(513);
    ASSERT_NE(d, nullptr) << v;
    EXPECT_EQ(+as<Type_Logical>(d).code, 8);
  }
}

// Base classes reached through a typedef and a class definition; the class
// definition's qualified name.
TEST(HllTypes, BaseClassAndClassDefinitionCompletion) {
  HllTypes t(4);
  Bytes cls;
  // The fields are the size, the member count and the member list, followed by the name; a further
  // number and a second name are appended for the first class only.
  cls.u32(4).u16(0).u16(0x82);
  t.name2(cls, "Inner");
  cls.u32(0);
  t.name2(cls, "Inner_om");
  const auto inner = t.record(0x40, 2, cls);  // 512: class with flag bit 2
  Bytes outer_f;
  outer_f.u32(8).u16(0).u16(0x82);
  t.name2(outer_f, "Outer");
  const auto outer = t.record(0x40, 0, outer_f);                                          // 513
  const auto def = t.record(0x43, 0, Bytes{}.u8(2).u16(inner).u16(outer));               // 514
  const auto td = t.user_type(def, "alias");                                             // 515
  // The base class does not name the class directly: 515 is a typedef for 514, a class definition
  // whose class is 512, and the reader has to follow these steps to reach the class.
  const auto base = t.record(0x41, 1, Bytes{}.u8(2).u16(td).u8(0x8B).u8(0));             // 516
  Bytes anon;
  anon.u32(8).u16(0).u16(0x82).u8(0);
  const auto nameless = t.record(0x40, 0, anon);                                         // 517
  // The enclosing class 517 has a name of length 0, so no qualified name can be put together and
  // the field stays null instead of becoming "::Inner".
  const auto def2 = t.record(0x43, 0, Bytes{}.u8(0).u16(inner).u16(nameless));           // 518
  Opened o = hll_unit(4, Bytes{}.u8(1).u8(0x02), t.bytes());
  RDR_Debug_Type_Table* table = o.omr(0)->debug_type_table();
  RDR_Debug_Type* c = table->get_type(inner);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(+as<Type_Class>(c).flags, 6u);
  // The copy equals the size field, 4, and not the 0 written before the second name.
  EXPECT_EQ(+as<Type_Class>(c).size_copy, 4u);
  EXPECT_EQ(str(as<Type_Class>(c).second_name), "Inner_om");
  RDR_Debug_Type* b = table->get_type(base);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(+as<Type_Base_Class>(b).flags, 2u);
  RDR_Debug_Type* d = table->get_type(def);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(str(as<Type_Class_Def>(d).qualified_name), "Outer::Inner");
  RDR_Debug_Type* d2 = table->get_type(def2);
  ASSERT_NE(d2, nullptr);
  EXPECT_EQ(+as<Type_Class_Def>(d2).qualified_name, nullptr);
}

// A class definition that encloses itself must not recurse without end.
TEST(HllTypes, SelfReferenceEnds) {
  HllTypes t(4);
  t.record(0x43, 0, Bytes{}.u8(0).u16(512).u16(512));
  // The base class leads into record 512, which refers to itself, so following references to find
  // the class must stop as well. Both records are still returned.
  t.record(0x41, 0, Bytes{}.u8(0).u16(513).u8(0x8B).u8(0));
  Opened o = hll_unit(4, Bytes{}.u8(1).u8(0x02), t.bytes());
  RDR_Debug_Type_Table* table = o.omr(0)->debug_type_table();
  ASSERT_NE(table->get_type(512), nullptr);
  ASSERT_NE(table->get_type(513), nullptr);
}

// A long chain of class definitions, each enclosed by the next, is completed
// without exhausting the stack.
TEST(HllTypes, LongChainOfReferences) {
  HllTypes t(4);
  // The indexes run from 512 to 20511. The remainder in the enclosing index makes the last
  // definition point back to the first, so the chain is also a ring, and each record names itself
  // as its class. No record has a name to offer, so the qualified name is null.
  const unsigned n = 20000;
  for (unsigned i = 0; i < n; ++i)
    t.record(0x43, 0, Bytes{}.u8(0).u16(512 + i).u16(512 + (i + 1) % n));
  Opened o = hll_unit(4, Bytes{}.u8(1).u8(0x02), t.bytes());
  RDR_Debug_Type_Table* table = o.omr(0)->debug_type_table();
  ASSERT_NE(table->get_type(512), nullptr);
  EXPECT_EQ(+as<Type_Class_Def>(table->get_type(512)).qualified_name, nullptr);
}

// Every record of a large unit asked for in turn, from the last to the
// first, is the record of its number and costs no walk over the records
// before it (a walk each would take seconds here).
TEST(HllTypes, EveryRecordAskedInTurnStaysQuick) {
  for (int v : {1, 4}) {
    HllTypes t(v);
    // 60000 records put the last index at 60511, which still fits in 16 bits.
    const unsigned long n = 60000;
    const std::uint8_t codes[] = {1, 2, 4};
    for (unsigned long i = 0; i < n; ++i) t.record(0x56, codes[i % 3], Bytes{});
    Bytes types = t.bytes();
    types.u8(9);  // a length header cut short ends the records
    Opened o = hll_unit(v, Bytes{}.u8(1).u8(0x02), types);
    RDR_Debug_Type_Table* table = o.omr(0)->debug_type_table();
    // The clock starts after the module has been built and opened, so only the lookups are
    // measured.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(table->get_type(512 + n), nullptr) << v;
    // The test compares i before lowering it, so the body sees 59999 down to 0 and the unsigned
    // counter does not wrap inside the loop.
    for (unsigned long i = n; i-- > 0;) {
      RDR_Debug_Type* d = table->get_type(512 + i);
      ASSERT_NE(d, nullptr) << v << " " << i;
      // Qualifiers 1, 2 and 4 decode to codes 6, 7 and 8 in a repeating pattern, so a lookup that
      // is off by one record is noticed.
      ASSERT_EQ(+as<Type_Logical>(d).code, i % 3 == 0 ? 6 : i % 3 == 1 ? 7 : 8) << v << " " << i;
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0) << v;
  }
}

// ---- lines ----------------------------------------------------------------------

TEST(HllLines, FilesInclusionsAndLinesOfEveryVersion) {
  for (int v : {1, 3, 4}) {
    std::vector<tarnfix::HllLineTable> tables(1);
    tables[0].segment = 1;
    tables[0].start = 0x10000 + 0x20;
    tables[0].entries = {{10, 1, 0x0}, {11, 1, 0x8}, {0, 1, 0xC}, {3, 2, 0x10}, {4, 0, 0x14}, {5, 3, 0x18}, {12, 1, 0x20}};
    Bytes lines = tarnfix::hll_lines(v, {"src/main.c", "inc/defs.h"}, tables);
    Opened o = hll_unit(v, Bytes{}.u8(1).u8(0x02), {}, lines, {{1, 0x20, 0x40}});
    RDR_Object_Module_Reader* r = o.omr(0);
    ASSERT_NE(r, nullptr);
    const auto& files = r->source_files();
    ASSERT_EQ(files.num_items(), 2) << v;
    EXPECT_EQ(files[0]->base_name, "main.c");
    // The slash in "src/main.c" comes back as a backslash, and the separator stays with the
    // directory.
    EXPECT_EQ(files[0]->directory, "src\\");
    const auto& inc = r->file_inclusions();
    ASSERT_EQ(inc.num_items(), 2);
    EXPECT_EQ(inc[0]->level, 0u);
    EXPECT_EQ(inc[1]->including, inc[0]);
    EXPECT_EQ(inc[1]->level, 1u);
    EXPECT_EQ(r->root_file_inclusion(), inc[0]);
    const auto& sl = r->source_lines();
    // Line 0, file 0 and file 3 (beyond the inclusions) are skipped.
    ASSERT_EQ(sl.num_items(), 4) << v;
    EXPECT_EQ(sl[0]->line, 10u);
    EXPECT_EQ(sl[0]->offset, 0x20u);  // the contribution's offset (v4: start − base)
    EXPECT_EQ(sl[0]->section, o.exe->sections()[0]);
    EXPECT_EQ(sl[2]->inclusion, inc[1]);
    List<const _RDR_Source_File_Location*> at;
    r->map_relative_loc_to_source_loc(at, _RDR_Source_Relative_Location{o.exe->sections()[0], 0x2B});
    ASSERT_EQ(at.num_items(), 1);
    EXPECT_EQ(at[0]->line, 11u);
    EXPECT_EQ(r->last_executable_line(*inc[0]), 12u);
  }
}

TEST(HllLines, NoLinesWithoutAUniqueContributionOrSection) {
  std::vector<tarnfix::HllLineTable> tables(1);
  tables[0].segment = 1;
  tables[0].start = 0x10000;
  tables[0].entries = {{10, 1, 0x0}};
  for (int v : {1, 3}) {
    Bytes lines = tarnfix::hll_lines(v, {"a.c"}, tables);
    // Two contributions in the same section leave it open which one the line offsets start from,
    // so no lines are given. The file names do not depend on that and are still read.
    Opened two = hll_unit(v, Bytes{}.u8(1).u8(0x02), {}, lines, {{1, 0, 0x10}, {1, 0x20, 0x10}});
    EXPECT_EQ(two.omr(0)->source_lines().num_items(), 0) << v;
    EXPECT_EQ(two.omr(0)->source_files().num_items(), 1);
  }
  // Version 4 finds the section from the table's start address, so an address that falls in no
  // section leaves its lines without a place.
  tables[0].start = 0x90000;  // outside every section
  Bytes lines = tarnfix::hll_lines(4, {"a.c"}, tables);
  Opened out = hll_unit(4, Bytes{}.u8(1).u8(0x02), {}, lines);
  EXPECT_EQ(out.omr(0)->source_lines().num_items(), 0);
  // Version 1 with a type-1 table has no lines.
  Bytes v1 = tarnfix::hll_lines(1, {"a.c"}, tables);
  v1.put8(2, 1);
  EXPECT_EQ(hll_unit(1, Bytes{}.u8(1).u8(0x02), {}, v1).omr(0)->source_lines().num_items(), 0);
}

// A table that gives no lines is stepped over by its entries (and, in
// version 3, its file-name data), so that the next table is read in place.
TEST(HllLines, TablesWithoutLinesAreSteppedOver) {
  for (int v : {3, 4}) {
    std::vector<tarnfix::HllLineTable> tables(2);
    tables[0].segment = 2;  // no contribution of the unit lies there
    // Section 2 exists in the module but not in this unit, so the table is refused while its two
    // entries still take up room ahead of the next table.
    tables[0].start = 0x20000;
    tables[0].entries = {{1, 1, 0x0}, {2, 1, 0x4}};
    tables[1].segment = 1;
    tables[1].start = 0x10000 + 0x20;
    tables[1].entries = {{7, 1, 0x4}, {8, 1, 0x9}};
    Bytes lines = tarnfix::hll_lines(v, {"a.c"}, tables);
    Opened o = hll_unit(v, Bytes{}.u8(1).u8(0x02), {}, lines, {{1, 0x20, 0x40}});
    RDR_Object_Module_Reader* r = o.omr(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->source_files().num_items(), 1) << v;
    const auto& sl = r->source_lines();
    ASSERT_EQ(sl.num_items(), 2) << v;
    EXPECT_EQ(sl[0]->line, 7u);
    // The offsets are 0x20 + 0x4 and 0x20 + 0x9. Starting the second table at the wrong byte would
    // give other lines or none.
    EXPECT_EQ(sl[0]->offset, 0x24u);
    EXPECT_EQ(sl[1]->offset, 0x29u);
  }
}

TEST(HllLines, RootFirstThenAllFilesOnce) {
  Bytes lines = tarnfix::hll_lines(4, {"a.c", "b.h", "c.h"}, {});
  Opened o = hll_unit(4, Bytes{}.u8(1).u8(0x02), {}, lines);
  RDR_Object_Module_Reader* r = o.omr(0);
  // The root is asked for before the full lists on purpose: it makes the first file known early,
  // and the later reading must not add "a.c" a second time.
  const _RDR_File_Inclusion* root = r->root_file_inclusion();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->source_file->base_name, "a.c");
  const auto& files = r->source_files();
  ASSERT_EQ(files.num_items(), 3);
  EXPECT_EQ(files[1]->base_name, "b.h");
  EXPECT_EQ(r->file_inclusions().num_items(), 3);
  // Compares pointers, so the inclusion handed out earlier has to be the very object in the list;
  // a caller may hold on to it while the rest is read.
  EXPECT_EQ(r->file_inclusions()[0], root);
}

} // namespace
