// A class's declaration as ptype reads it from the type records: key word,
// bases with their access, member functions with their signatures, and an
// enumeration's enumerators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cppdecl.hpp"
#include "fixture.hpp"

namespace {

using tarnfix::Bytes;
using tarnfix::HllTypes;

struct Unit {
  rt::Opened opened;
  RDR_Debug_Type_Table *table = nullptr;
  template <class T>
  const T &record(std::uint16_t index) const {
    return *reinterpret_cast<const T *>(cppdecl::record_of(_TYPE_INDEX{table, index}));
  }
};

Unit open_types(const HllTypes &t) {
  rt::Raw_Unit u;
  u.symbols = Bytes{}.u8(1).u8(0x02);
  u.types = t.bytes();
  u.name = "shape.cpp";
  Unit out{rt::open_module(rt::raw_module({u})), nullptr};
  if (out.opened.exe && out.opened.units().num_items()) out.table = out.opened.omr(0)->debug_type_table();
  return out;
}

TEST(ClassDeclaration, KeyWordBasesAndMemberFunctions) {
  HllTypes t(4);
  std::uint16_t base = t.class_type(4, {{"b", 0x82, 0}}, "Base");
  std::uint16_t other = t.class_type(4, {{"o", 0x82, 0}}, "Other");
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
  EXPECT_STREQ(cppdecl::class_key(u.record<Type_Class>(base)), "struct");
  EXPECT_EQ(cppdecl::bases(c), " : private virtual Base, protected Other");
  std::vector<std::string> declared;
  for (const _TYPE_ENTRY *e : cppdecl::class_entries(c))
    if (!cppdecl::member_function(e, "Shape").empty()) declared.push_back(cppdecl::member_function(e, "Shape"));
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
  EXPECT_EQ(cppdecl::enumeration("E", u.record<Type_Enumeration>(signed_enum)), "enum E {lo = -2, zero = 0, one, big = 7}");
  EXPECT_EQ(cppdecl::enumeration("Color", u.record<Type_Enumeration>(plain)), "enum Color {red, green, blue}");
}

}  // namespace
