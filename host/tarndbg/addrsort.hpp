// Sorting a table of entries by their address field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Puts the table in ascending address order, equal addresses keeping their
// order: the addresses and positions are sorted, then each entry is moved
// once, in place, so large entries are not shifted about by the sort. The tables come
// as a few long ascending runs (a unit's functions, a function's lines):
// the runs are merged pairwise, which costs little more than one pass when
// there are few of them.
template <class T>
void sort_by_address(std::vector<T>& v) {
  auto by_address = [](const T& a, const T& b) { return a.address < b.address; };
  if (std::is_sorted(v.begin(), v.end(), by_address)) return;
  std::vector<std::pair<unsigned long, std::size_t>> order(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) order[i] = {v[i].address, i};
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < order.size(); ++i)
    if (order[i] < order[i - 1]) bounds.push_back(i);
  bounds.push_back(order.size());
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged;
    std::size_t k = 0;
    for (; k + 2 < bounds.size(); k += 2) {
      std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                         order.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]),
                         order.begin() + static_cast<std::ptrdiff_t>(bounds[k + 2]));
      merged.push_back(bounds[k]);
    }
    for (; k < bounds.size(); ++k) merged.push_back(bounds[k]);
    bounds.swap(merged);
  }
  // Each entry moves once, along the cycles of the permutation, in place.
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k].second == k) continue;
    T held = std::move(v[k]);
    std::size_t j = k;
    while (order[j].second != k) {
      const std::size_t from = order[j].second;
      v[j] = std::move(v[from]);
      order[j].second = j;
      j = from;
    }
    v[j] = std::move(held);
    order[j].second = j;
  }
}
