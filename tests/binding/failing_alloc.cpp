// An allocator whose allocations fail on demand: on a thread that is
// reading, once its countdown runs out (one failure, then it is disarmed).
#include <cstdlib>
#include <new>

namespace failing_alloc {
thread_local bool reading = false;
thread_local int countdown = -1;
}  // namespace failing_alloc

void* operator new(std::size_t size) {
  if (failing_alloc::reading && failing_alloc::countdown >= 0 && failing_alloc::countdown-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
