// Absolute locations and ranges, and locations parsed from text.

#include <memory>

#include "fixture.hpp"

using namespace sim;

namespace {

struct ModelLocations : ::testing::Test {
  World world;
  Sim_Process& p1 = world.os->new_process(7, 0x1000);
  Sim_Process& p2 = world.os->new_process(8, 0x1000);
  Address_Space& s1 = p1.space();
  Address_Space& s2 = p2.space();
};

TEST_F(ModelLocations, FormatsEightUpperCaseDigits) {
  IString text;
  EXPECT_STREQ(Absolute_Location(s1, 4096).format(text).c_str(), "0x00001000");
  EXPECT_STREQ(Absolute_Location(s1, 0).format(text).c_str(), "0x00000000");
  EXPECT_STREQ(Absolute_Location(s1, 0xFFFFFFFFu).format(text).c_str(), "0xFFFFFFFF");
  EXPECT_STREQ(Absolute_Location(s1, 0xabcdef).format(text).c_str(), "0x00ABCDEF");
}

TEST_F(ModelLocations, ArithmeticWrapsAndMakesNewLocations) {
  Absolute_Location a(s1, 0xFFFFFFFFu);
  std::unique_ptr<DSL_Absolute_Location> b(a + Unsigned_Bits(1u));
  EXPECT_EQ(static_cast<unsigned>(b->address()), 0u);
  EXPECT_EQ(&b->address_space(), &s1);
  std::unique_ptr<DSL_Absolute_Location> c(Unsigned_Bits(2u) + a);
  EXPECT_EQ(static_cast<unsigned>(c->address()), 1u);
  a -= Unsigned_Bits(0xFu);
  EXPECT_EQ(a.value(), 0xFFFFFFF0u);
  EXPECT_EQ(static_cast<unsigned>(a - Absolute_Location(s1, 0xFFFFFF00u)), 0xF0u);
  EXPECT_EQ(static_cast<int>(a), -16);
}

TEST_F(ModelLocations, OtherAddressSpaceCompareFalseOrThrowsEight) {
  Absolute_Location a(s1, 0x10), b(s2, 0x10);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(status_of([&] { (void)(a < b); }), 8);
  EXPECT_EQ(status_of([&] { (void)(a >= b); }), 8);
  EXPECT_EQ(status_of([&] { (void)(a - b); }), 8);
  EXPECT_EQ(status_of([&] { a = b; }), 8);
  EXPECT_EQ(a.value(), 0x10u);
  a = a;  // self-assignment makes no test
  EXPECT_TRUE(a == Absolute_Location(s1, 0x10));
  EXPECT_TRUE(Absolute_Location(s1, 1) < Absolute_Location(s1, 2));
}

TEST_F(ModelLocations, RangeContainsItsEndsOnly) {
  Absolute_Location begin(s1, 0x1000);
  Absolute_Range r(begin, Unsigned_Bits(0x10u));
  EXPECT_TRUE(r.contains(Unsigned_Bits(0x1000u)));
  EXPECT_TRUE(r.contains(Unsigned_Bits(0x100Fu)));
  EXPECT_FALSE(r.contains(Unsigned_Bits(0x1010u)));
  EXPECT_FALSE(r.contains(Unsigned_Bits(0xFFFu)));
  EXPECT_EQ(static_cast<unsigned>(r.end()), 0x100Fu);
  EXPECT_TRUE(r.contains(Absolute_Location(s2, 0x1004)));  // spaces are not compared
  EXPECT_NE(&r.begin(), &begin);                            // a clone
  std::unique_ptr<DSL_Absolute_Range> copy(r.clone());
  EXPECT_TRUE(*copy == r);
  EXPECT_FALSE(Absolute_Range(Absolute_Location(s2, 0x1000), Unsigned_Bits(0x10u)) == r);
  EXPECT_TRUE(Absolute_Range(begin, Unsigned_Bits(0x11u)) != r);
}

struct Text_Case {
  const char* text;
  unsigned radix;
  bool valid;
  unsigned address;
};

TEST_F(ModelLocations, MakeLocationFromText) {
  const Text_Case cases[] = {
      {"0x1000", 16, true, 4096}, {"0x1000", 10, false, 0}, {"1000", 16, true, 4096},
      {"0X1f", 16, true, 31},     {"101", 2, true, 5},      {"12", 2, false, 0},
      {"12", 8, false, 0},        {"  77  ", 10, true, 77}, {"", 10, true, 0},
      {"1g", 16, false, 0},       {"-1", 10, false, 0},     {"ffffffff", 16, true, 0xFFFFFFFFu},
      {"1b:0x10", 16, false, 0},  {"1b : 10", 10, false, 0},  // segmented: null in the generic space
      {"zz:10", 16, false, 0},
  };
  for (const Text_Case& c : cases) {
    std::unique_ptr<DSL_Absolute_Location> l(s1.make_location(IString(c.text), c.radix));
    EXPECT_EQ(l != nullptr, c.valid) << c.text << " radix " << c.radix;
    if (l && c.valid) {
      EXPECT_EQ(static_cast<unsigned>(l->address()), c.address) << c.text;
      EXPECT_EQ(&l->address_space(), &s1);
    }
  }
  p1.sim_space().last_segmented.clear();
  EXPECT_EQ(s1.make_location(IString(" 1b : 10 "), 10), nullptr);
  EXPECT_EQ(p1.sim_space().last_segmented, "0000001B:00000010");
  p1.sim_space().last_segmented.clear();
  EXPECT_EQ(s1.make_location(IString("1b:0x10"), 16), nullptr);
  EXPECT_EQ(p1.sim_space().last_segmented, "");
}

}  // namespace
