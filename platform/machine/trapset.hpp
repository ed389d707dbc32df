// The trap bytes the debugger planted in a process, by page: a page that holds
// any has a bitmap of its bytes, so planting, taking out and testing an
// address cost the same however many traps there are. A page keeps its
// bitmap once it held a trap, until release: the debugger takes its traps out
// at every stop and plants them again before it resumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tmach {

class Trap_Set {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  // Changes with every trap planted or taken out, never 0: what was found
  // of an address range holds while it is the same.
  uint32_t generation() const { return generation_; }
  // Whether a trap is planted on the page that holds addr.
  bool page_has(uint32_t addr) const { return count_ != 0 && marked_[addr >> 12]; }
  // Whether a trap is planted at addr.
  bool has(uint32_t addr) const {
    // The page found last answers at once: a page keeps its bitmap, all
    // clear once its traps are out, until release.
    if (last_ && last_number_ == addr >> 12) return last_->bits[(addr & 0xFFF) >> 5] >> (addr & 31) & 1;
    if (count_ == 0 || !marked_[addr >> 12]) return false;
    const Page* p = page(addr >> 12);
    return p && (p->bits[(addr & 0xFFF) >> 5] >> (addr & 31) & 1);
  }
  // Plants a trap at addr; false when one is there already. Traps are
  // planted and taken out in runs over one page: on the page found last the
  // bit is set or cleared here.
  bool insert(uint32_t addr) {
    if (!last_ || last_number_ != addr >> 12) return insert_elsewhere(addr);
    uint32_t& word = last_->bits[(addr & 0xFFF) >> 5];
    const uint32_t bit = uint32_t(1) << (addr & 31);
    if (word & bit) return false;
    word |= bit;
    if (last_->count++ == 0) marked_[addr >> 12] = true;
    ++count_;
    changed();
    return true;
  }
  // Takes the trap at addr out; false when there is none.
  bool erase(uint32_t addr) {
    if (!last_ || last_number_ != addr >> 12) return erase_elsewhere(addr);
    uint32_t& word = last_->bits[(addr & 0xFFF) >> 5];
    const uint32_t bit = uint32_t(1) << (addr & 31);
    if (!(word & bit)) return false;
    word &= ~bit;
    if (--last_->count == 0) marked_[addr >> 12] = false;
    --count_;
    changed();
    return true;
  }
  // Takes out every trap in [addr, end).
  void erase_range(uint32_t addr, uint64_t end);
  // Calls fn(address) for each trap in [addr, addr + len), in ascending order.
  template <class Fn>
  void each_in(uint32_t addr, uint32_t len, Fn fn) const {
    each_between(addr, uint64_t(addr) + len, fn);
  }
  // The same over [addr, end); an end past 2^32 is 2^32.
  template <class Fn>
  void each_between(uint32_t addr, uint64_t end, Fn fn) const {
    if (count_ == 0 || end <= addr) return;
    const uint32_t last = end > uint64_t(1) << 32 ? 0xFFFFFFFFu : static_cast<uint32_t>(end - 1);
    if (last - addr < 16) {
      // The debugger's short reads: a test per byte, the page (one or two)
      // looked up once.
      const Page* p = nullptr;
      for (uint32_t a = addr;; ++a) {
        if (a == addr || (a & 0xFFF) == 0) p = marked_[a >> 12] ? page(a >> 12) : nullptr;
        if (p && (p->bits[(a & 0xFFF) >> 5] >> (a & 31) & 1)) fn(a);
        if (a == last) return;
      }
    }
    for (uint32_t pg = addr >> 12;; ++pg) {
      const Page* p = marked_[pg] ? page(pg) : nullptr;
      if (p) {
        const uint32_t from = pg == addr >> 12 ? addr & 0xFFF : 0;
        const uint32_t to = pg == last >> 12 ? last & 0xFFF : 0xFFF;  // inclusive
        for (uint32_t w = from >> 5; w <= to >> 5; ++w)
          for (uint32_t bits = p->bits[w]; bits; bits &= bits - 1) {
            const uint32_t at = w << 5 | static_cast<uint32_t>(__builtin_ctz(bits));
            if (at >= from && at <= to) fn(pg << 12 | at);
          }
      }
      if (pg == last >> 12) return;
    }
  }
  // Whether any trap is planted in [addr, end), a range over one or two pages.
  bool any_between(uint32_t addr, uint64_t end) const {
    if (count_ == 0 || end <= addr) return false;
    const uint32_t last = end > uint64_t(1) << 32 ? 0xFFFFFFFFu : static_cast<uint32_t>(end - 1);
    if (!marked_[addr >> 12] && !marked_[last >> 12]) return false;
    bool found = false;
    each_between(addr, end, [&](uint32_t) { found = true; });
    return found;
  }
  // Forgets every trap and gives back the tables' memory.
  void release();

 private:
  void changed() {
    if (++generation_ == 0) generation_ = 1;
  }
  bool insert_elsewhere(uint32_t addr);
  bool erase_elsewhere(uint32_t addr);
  struct Page {
    uint32_t bits[128] = {};
    uint32_t count = 0;
  };
  Page* page(uint32_t number) const {
    if (last_ && last_number_ == number) return last_;
    auto it = pages_.find(number);
    if (it == pages_.end()) return nullptr;
    last_number_ = number;
    return last_ = &it->second;
  }

  mutable std::unordered_map<uint32_t, Page> pages_;
  std::vector<bool> marked_;  // one bit a page: whether it holds a trap
  std::size_t count_ = 0;
  uint32_t generation_ = 1;
  // The page found last: runs of requests and of executed instructions stay
  // on one page.
  mutable Page* last_ = nullptr;
  mutable uint32_t last_number_ = 0;
};

}  // namespace tmach
