// The planted-trap table against a plain ordered set: planting, taking out,
// ranges across page edges and the top of the address space.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "trapset.hpp"

namespace {

using tmach::Trap_Set;

std::vector<uint32_t> listed(const Trap_Set& t, uint32_t addr, uint64_t end) {
  std::vector<uint32_t> out;
  t.each_between(addr, end, [&](uint32_t a) { out.push_back(a); });
  return out;
}

std::vector<uint32_t> modelled(const std::set<uint32_t>& m, uint32_t addr, uint64_t end) {
  std::vector<uint32_t> out;
  for (auto it = m.lower_bound(addr); it != m.end() && *it < end; ++it) out.push_back(*it);
  return out;
}

TEST(TrapSet, AgreesWithAnOrderedSetOverRandomWork) {
  Trap_Set t;
  std::set<uint32_t> m;
  std::mt19937 rng(5);
  // Addresses crowd three pages and their edges, so that words, pages and
  // runs of neighbours all meet.
  auto pick = [&] {
    static const uint32_t bases[] = {0x10000, 0x10FC0, 0x11000, 0xFFFFF000};
    return bases[rng() % 4] + rng() % 0x80;
  };
  for (int i = 0; i < 20000; ++i) {
    const uint32_t a = pick();
    // The generation moves exactly when the traps change: what was found
    // of a range while it stood holds until then.
    const uint32_t gen = t.generation();
    const std::set<uint32_t> before = m;
    switch (rng() % 4) {
      case 0:
      case 1: EXPECT_EQ(t.insert(a), m.insert(a).second) << a; break;
      case 2: EXPECT_EQ(t.erase(a), m.erase(a) == 1) << a; break;
      default: {
        const uint64_t end = a + uint64_t(rng() % 0x200);
        t.erase_range(a, end);
        m.erase(m.lower_bound(a), end > 0xFFFFFFFFull ? m.end() : m.lower_bound(static_cast<uint32_t>(end)));
      }
    }
    ASSERT_EQ(t.size(), m.size());
    ASSERT_NE(t.generation(), 0u);
    ASSERT_EQ(t.generation() != gen, m != before) << i;
    const uint32_t q = pick();
    ASSERT_EQ(t.has(q), m.count(q) == 1) << q;
    const uint64_t end = q + uint64_t(rng() % 0x1100);
    ASSERT_EQ(listed(t, q, end), modelled(m, q, end)) << q;
  }
}

TEST(TrapSet, EdgesOfTheAddressSpaceAndRelease) {
  Trap_Set t;
  EXPECT_FALSE(t.has(0));
  for (uint32_t a : {0u, 0xFFFu, 0x1000u, 0xFFFFFFFFu}) EXPECT_TRUE(t.insert(a));
  EXPECT_EQ(listed(t, 0, uint64_t(1) << 32), (std::vector<uint32_t>{0, 0xFFF, 0x1000, 0xFFFFFFFF}));
  EXPECT_EQ(listed(t, 0xFFF, 0x1001), (std::vector<uint32_t>{0xFFF, 0x1000}));
  EXPECT_EQ(listed(t, 0x1000, 0x1000), std::vector<uint32_t>{});
  t.erase_range(0xFFFFFFF0u, uint64_t(1) << 33);  // an end past the top is the top
  EXPECT_FALSE(t.has(0xFFFFFFFF));
  EXPECT_TRUE(t.erase(0xFFF));
  EXPECT_FALSE(t.erase(0xFFF));
  EXPECT_TRUE(t.has(0x1000));
  const uint32_t gen = t.generation();
  t.release();
  EXPECT_NE(t.generation(), gen);
  EXPECT_TRUE(t.empty());
  EXPECT_FALSE(t.has(0x1000));
  EXPECT_TRUE(t.insert(0x1000));  // usable again after release
  EXPECT_TRUE(t.has(0x1000));
}

}  // namespace
