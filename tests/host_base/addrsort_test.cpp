// Sorting tarndbg's tables by address: the same order as a stable sort, for
// tables of a few long runs, of many short ones and of equal addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tarndbg/addrsort.hpp"

namespace {

struct Entry {
  unsigned long address;
  std::string tag;  // the entry's first position, to see that equal ones keep their order
};

TEST(AddressSort, OrdersAsAStableSortDoes) {
  struct Shape {
    const char* what;
    unsigned runs, length, spread;  // runs of ascending addresses, their length, the range of addresses
  };
  const Shape shapes[] = {{"empty", 0, 0, 1},           {"one entry", 1, 1, 1},
                          {"sorted", 1, 500, 1000},     {"two runs", 2, 300, 1000},
                          {"odd count of runs", 7, 90, 5000}, {"many short runs", 400, 3, 100000},
                          {"equal addresses", 9, 40, 4}};
  std::mt19937 rng(3);
  for (const Shape& s : shapes) {
    std::vector<Entry> table;
    for (unsigned r = 0; r < s.runs; ++r) {
      std::vector<unsigned long> run(s.length);
      for (auto& a : run) a = rng() % s.spread;
      std::sort(run.begin(), run.end());
      for (unsigned long a : run) table.push_back({a, std::to_string(table.size())});
    }
    std::vector<Entry> want = table;
    std::stable_sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) { return a.address < b.address; });
    sort_by_address(table);
    ASSERT_EQ(table.size(), want.size()) << s.what;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(table[i].address, want[i].address) << s.what << " at " << i;
      ASSERT_EQ(table[i].tag, want[i].tag) << s.what << " at " << i;
    }
  }
}

}  // namespace
