// An allocator whose allocations fail on demand: on a thread that is
// reading, once its countdown runs out (one failure, then it is disarmed).
// Every plain form of new and delete is replaced, so that they all meet.
#include <cstdlib>
#include <new>

namespace failing_alloc {
thread_local bool reading = false;
thread_local int countdown = -1;
}  // namespace failing_alloc

namespace {

void* allocate(std::size_t size) {
  if (failing_alloc::reading && failing_alloc::countdown >= 0 && failing_alloc::countdown-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& n) noexcept { return allocate(size, n); }
void* operator new[](std::size_t size, const std::nothrow_t& n) noexcept { return allocate(size, n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
