// A class's declaration as ptype reads it from the type records: key word,
// bases with their access, member functions with their signatures, and an
// enumeration's enumerators; unions and function pointers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cppdecl.hpp"
#include "fixture.hpp"

namespace {

using tarnfix::Bytes;
using tarnfix::HllTypes;

// Builds type records in memory, opens them as a module and checks the C++ text that cppdecl makes
// from them. HllTypes hands out an index for each record added, and later records refer to earlier
// ones by it. open_types turns the finished set into a one-unit module, so records have to be
// added before that call. The tests then pass the unit's table and an index to cppdecl, either
// directly or through record, and compare the resulting declarations.
struct Unit {
  rt::Opened opened;
  RDR_Debug_Type_Table *table = nullptr;
  template <class T>
  const T &record(std::uint16_t index) const {
    // The cast checks nothing: the caller has to name the T that fits the record at this index.
    return *reinterpret_cast<const T *>(cppdecl::record_of(_TYPE_INDEX{table, index}));
  }
};

Unit open_types(const HllTypes &t) {
  rt::Raw_Unit u;
  u.symbols = Bytes{}.u8(1).u8(0x02);
  // The bytes are taken here, so a record added to t afterwards would not be in the unit.
  u.types = t.bytes();
  u.name = "shape.cpp";
  Unit out{rt::open_module(rt::raw_module({u})), nullptr};
  // The table stays null when the module does not open or has no units; the tests assert on it
  // before they read a record.
  if (out.opened.exe && out.opened.units().num_items()) out.table = out.opened.omr(0)->debug_type_table();
  return out;
}

TEST(ClassDeclaration, KeyWordBasesAndMemberFunctions) {
  HllTypes t(4);
  std::uint16_t base = t.class_type(4, {{"b", 0x82, 0}}, "Base");
  std::uint16_t other = t.class_type(4, {{"o", 0x82, 0}}, "Other");
  // The parameter lists are empty, yet draw is expected to take an int. The return type comes from
  // these records and the parameters from the mangled name: in "draw__5ShapeFi" the i after F
  // gives int, and in the constructor's name RiPc gives int & and char *.
  std::uint16_t longs = t.procedure(0x82, {}, 0x54), none = t.procedure(0x97, {}, 0x54);
  std::uint16_t point = t.pointer(base, {}, 0x01);
  std::uint16_t pointers = t.procedure(point, {}, 0x54);
  struct Case { std::uint16_t record; const char *declared; };
  const Case methods[] = {
      {t.member_function(longs, "draw__5ShapeFi", 0, 1, 3), "virtual long draw(int)"},
      {t.member_function(none, "__ct__5ShapeFRiPc", 0, 2), "Shape(int &, char *)"},
      {t.member_function(none, "__dt__5ShapeFv", 0, 2, 0), "virtual ~Shape()"},
      {t.member_function(longs, "get__5ShapeCFv", 0, 2), "long get(void) const"},
      {t.member_function(longs, "count__5ShapeSFv", 0x01, 0), "static long count(void)"},
      {t.member_function(pointers, "first__5ShapeFv", 0, 2), "Base *first(void)"},
  };
  std::vector<HllTypes::ClassEntry> entries(2);
  entries[0].kind = entries[1].kind = HllTypes::ClassEntry::Base;
  // Protection 0 reads as private and 1 as protected, and flag 0x01 makes the base virtual.
  entries[0].type = base, entries[0].protection = 0, entries[0].flags = 0x01;
  entries[1].type = other, entries[1].protection = 1;
  HllTypes::ClassEntry x;
  x.name = "x", x.type = 0x82;
  entries.push_back(x);
  for (const Case &m : methods) {
    HllTypes::ClassEntry e;
    e.kind = HllTypes::ClassEntry::Method, e.type = m.record;
    entries.push_back(e);
  }
  std::uint16_t shape = t.class_type(12, entries, "Shape");
  Unit u = open_types(t);
  ASSERT_NE(u.table, nullptr);

  const auto &c = u.record<Type_Class>(shape);
  EXPECT_STREQ(cppdecl::class_key(c), "class");
  // Base and Shape are both Type_Class records but get different key words, so the kind of record
  // alone does not decide.
  EXPECT_STREQ(cppdecl::class_key(u.record<Type_Class>(base)), "struct");
  EXPECT_EQ(cppdecl::bases(c), " : private virtual Base, protected Other");
  std::vector<std::string> declared;
  // Bases and data members give an empty text and are left out, so of the nine entries the six
  // methods remain, in their order.
  for (const _TYPE_ENTRY *e : cppdecl::class_entries(c))
    if (!cppdecl::member_function(e, "Shape").empty()) declared.push_back(cppdecl::member_function(e, "Shape"));
  // Stops the test on a wrong count, since the loop below uses one index for both lists.
  ASSERT_EQ(declared.size(), std::size(methods));
  for (size_t i = 0; i < declared.size(); ++i) EXPECT_EQ(declared[i], methods[i].declared);
  EXPECT_EQ(cppdecl::member_function(cppdecl::record_of(_TYPE_INDEX{u.table, x.type}), "Shape"), "");
}

TEST(ClassDeclaration, EnumeratorsWithTheirValuesWhereTheyJump) {
  HllTypes t(4);
  std::uint16_t signed_enum = t.enumeration(0x82, {{"lo", -2}, {"zero", 0}, {"one", 1}, {"big", 7}}, "E");
  std::uint16_t plain = t.enumeration(0x86, {{"red", 0}, {"green", 1}, {"blue", 2}}, "Color");
  Unit u = open_types(t);
  ASSERT_NE(u.table, nullptr);
  // A value is written only where it is not the previous one plus 1: zero follows -2 and needs its
  // 0, one follows 0 and needs nothing. Counting starts from 0, so red in Color needs no value
  // either.
  EXPECT_EQ(cppdecl::enumeration("E", u.record<Type_Enumeration>(signed_enum)), "enum E {lo = -2, zero = 0, one, big = 7}");
  EXPECT_EQ(cppdecl::enumeration("Color", u.record<Type_Enumeration>(plain)), "enum Color {red, green, blue}");
}

// A union is a structure or class whose data members all start at offset 0.
TEST(Unions, LaidOutAtOffsetZero) {
  HllTypes t(4);
  std::uint16_t bits = t.bit_string(0, 3, false);
  std::vector<HllTypes::ClassEntry> based(1);
  based[0].kind = HllTypes::ClassEntry::Base, based[0].type = t.class_type(4, {{"b", 0x82, 0}}, "Base");
  HllTypes::ClassEntry member;
  member.name = "m", member.type = 0x82;
  // Neither copy is given an offset, so both members have the same one; what keeps this class from
  // being a union is its base.
  based.push_back(member);
  based.push_back(member);
  // Offset 0 alone is not enough: a single member, bit fields that share their start, and a class
  // with a base are all expected not to be unions.
  const struct {
    std::uint16_t record;
    bool is_union;
  } cases[] = {
      {t.structure(4, {{"i", 0x82, 0}, {"c", 0x80, 0}}, "value"), true},
      {t.structure(4, {{"lo", 0x81, 0}, {"hi", 0x81, 2}}, "pair"), false},
      {t.structure(4, {{"only", 0x82, 0}}, "one"), false},
      {t.structure(4, {{"a", bits, 0}, {"b", bits, 0}}, "flags"), false},
      {t.class_type(8, {{"i", 0x82, 0}, {"d", 0x89, 0}}, "Value"), true},
      {t.class_type(8, {{"i", 0x82, 0}, {"d", 0x89, 4}}, "Pair"), false},
      {t.class_type(8, based, "Derived"), false},
  };
  Unit u = open_types(t);
  ASSERT_NE(u.table, nullptr);
  for (const auto &c : cases)
    EXPECT_EQ(cppdecl::laid_out_as_union(cppdecl::record_of(_TYPE_INDEX{u.table, c.record})), c.is_union) << c.record;
  // Refers to "Value" by its position in the table, which must remain a class_type record for the
  // cast to Type_Class to hold.
  EXPECT_STREQ(cppdecl::class_key(u.record<Type_Class>(cases[4].record)), "union");
}

// Procedures and pointers to them as C declares them; records that lead back
// to themselves end.
TEST(FunctionPointers, DeclaredAroundTheirDeclarator) {
  HllTypes t(4);
  std::uint16_t fn = t.procedure(0x82, {0x82});
  std::uint16_t pointer = t.pointer(fn, {}, 0x01), twice = t.pointer(pointer, {}, 0x01);
  std::uint16_t apply = t.procedure(0x82, {pointer, 0x82});
  // A procedure whose parameter is a pointer to it: its list, itself, the pointer.
  std::uint16_t first = t.next_index();
  // The procedure takes two indexes, first for its parameter list and first + 1 for itself, so
  // first + 2 names a record not yet added. The pointer has to be the very next one, or the
  // records form no loop.
  std::uint16_t loop = t.procedure(0x82, {static_cast<std::uint16_t>(first + 2)});
  t.pointer(loop, {}, 0x01);
  Unit u = open_types(t);
  ASSERT_NE(u.table, nullptr);
  auto index = [&](std::uint16_t i) { return _TYPE_INDEX{u.table, i}; };
  EXPECT_EQ(cppdecl::function_type_name(index(fn)), "long (long)");
  EXPECT_EQ(cppdecl::function_type_name(index(pointer)), "long (*)(long)");
  EXPECT_EQ(cppdecl::function_type_name(index(twice)), "long (**)(long)");
  // The second argument adds levels of pointer: pointer with 1 more reads the same as twice.
  EXPECT_EQ(cppdecl::function_type_name(index(pointer), 1), "long (**)(long)");
  EXPECT_EQ(cppdecl::function_type_name(index(apply)), "long (long (*)(long), long)");
  EXPECT_EQ(cppdecl::function_type_name(_TYPE_INDEX{nullptr, 0x82}), "");
  // The procedure's parameter leads back to the procedure, so no finite text exists; the answer is
  // empty instead of an endless descent.
  EXPECT_EQ(cppdecl::function_type_name(index(loop)), "");
  // The label goes after the stars inside the parentheses, so "[2]" gives an array of pointers,
  // "(*[2])". Without parentheses it goes at the end, with a blank after "long" but none after a
  // star.
  const struct {
    const char *type, *label, *declared;
  } declarations[] = {
      {"long (*)(long)", "fn", "long (*fn)(long)"},     {"long (*)(long)", "[2]", "long (*[2])(long)"},
      {"long (**)(long)", "pp", "long (**pp)(long)"},  {"char (*)[8]", "row", "char (*row)[8]"},
      {"char *", "name", "char *name"},                 {"long", "x", "long x"},
  };
  for (const auto &d : declarations) EXPECT_EQ(cppdecl::declare(d.type, d.label), d.declared) << d.type;
}

}  // namespace
