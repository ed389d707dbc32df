// Records of one kind that every expression takes and gives back: up to Most
// of those given back are kept and handed out again, zeroed, instead of each
// going through the allocator's general path both ways (its per-thread cache
// keeps only a few blocks of a size). The blocks come from malloc, so one
// that leaves by std::free is as sound as one given back. The system-block
// build (the sanitizers') keeps none, so that a use after a record was given
// back is seen.
#pragma once

#include <cstdlib>
#include <cstring>

// A zero-filled block of n bytes, or null. malloc is served from the
// allocator's per-thread cache, while calloc always takes its general path.
// The empty asm keeps the compiler from joining the two calls into calloc.
inline void* zeroed_block(std::size_t n) {
  void* p = std::malloc(n);
  __asm__ volatile("" : : "r"(p) : "memory");
  if (p) std::memset(p, 0, n);
  return p;
}

template <class T, int Most>
class Kept_Blocks {
 public:
  T* take() {
    if (!count_) return static_cast<T*>(zeroed_block(sizeof(T)));
    T* r = kept_[--count_];
    std::memset(static_cast<void*>(r), 0, sizeof(T));
    return r;
  }
  // A block whose bytes the caller writes all of itself: not cleared.
  T* take_unset() {
    if (!count_) return static_cast<T*>(std::malloc(sizeof(T)));
    return kept_[--count_];
  }
  void give(T* r) {
    if (!r) return;
#ifndef FE_SYSTEM_BLOCKS
    if (count_ < Most) {
      kept_[count_++] = r;
      return;
    }
#endif
    std::free(r);
  }

 private:
  T* kept_[Most];
  int count_ = 0;
};
