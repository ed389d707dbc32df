/*
 * Handles the trap changes that miss the set's last-used page, and clears ranges or the whole set,
 * keeping page bitmaps, page marks and the total count in step.
 */
#include "trapset.hpp"

namespace tmach {

bool Trap_Set::insert_elsewhere(uint32_t addr) {
  const uint32_t number = addr >> 12, bit = uint32_t(1) << (addr & 31);
  // A nonzero count_ implies marked_ has its 2^20 entries, so the count must be tested before
  // indexing.
  Page* p = count_ && marked_[number] ? page(number) : nullptr;
  if (!p) {
    if (marked_.empty()) marked_.resize(std::size_t(1) << 20);
    p = &pages_[number];   // the page kept empty, or a new one
    marked_[number] = true;
    last_number_ = number;
    last_ = p;
  }
  uint32_t& word = p->bits[(addr & 0xFFF) >> 5];
  if (word & bit) return false;
  word |= bit;
  ++p->count;
  ++count_;
  changed();
  return true;
}

bool Trap_Set::erase_elsewhere(uint32_t addr) {
  const uint32_t number = addr >> 12, bit = uint32_t(1) << (addr & 31);
  Page* p = count_ && marked_[number] ? page(number) : nullptr;
  if (!p) return false;
  uint32_t& word = p->bits[(addr & 0xFFF) >> 5];
  if (!(word & bit)) return false;
  word &= ~bit;
  --count_;
  if (--p->count == 0) marked_[number] = false;
  changed();
  return true;
}

void Trap_Set::erase_range(uint32_t addr, uint64_t end) {
  if (count_ == 0) return;
  std::vector<uint32_t> found;
  // Addresses are gathered first, so erasing does not alter bitmaps during the walk.
  each_between(addr, end, [&](uint32_t at) { found.push_back(at); });
  for (uint32_t at : found) erase(at);
}

void Trap_Set::release() {
  std::unordered_map<uint32_t, Page>().swap(pages_);
  std::vector<bool>().swap(marked_);
  count_ = 0;
  // Pointed into the pages just freed.
  last_ = nullptr;
  changed();
}

}  // namespace tmach
