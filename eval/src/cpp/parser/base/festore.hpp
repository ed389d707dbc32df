// Storage of the C++ front end: a small-block allocator with per-size free
// lists that are recycled and never returned to the system. Built with
// FE_SYSTEM_BLOCKS, every block is taken from and given back to the system
// allocator instead (for memory checkers); headers stay as described.
#ifndef FESTORE_HPP
#define FESTORE_HPP

#include <cstddef>
#include <cstdint>

// Number of size classes; class k holds blocks of k * 4 bytes.
constexpr int MAX_MEM = 256;

// A block of any size. Requests below 256 bytes (rounded up to 4) carry a
// 4-byte header {24-bit magic 0xABCDDC, size byte} and come from the free
// lists; larger ones come from the heap with a header whose size byte is
// 0xFF, so that feDelete always reads a header it wrote itself.
void* feNew(size_t size);
void feDelete(void* p);

// One block of exactly n bytes (a multiple of 4 below 1024) from a new
// chunk; the chunk's other blocks become class n / 4's free list.
void* getMem(size_t n);

// Class-specific allocation: headerless blocks from the list of the exact
// (rounded) size; they go back to the same list.
void* feClassNew(size_t size);
void feClassDelete(void* p, size_t size);

// Whether released blocks go to the free lists (false with FE_SYSTEM_BLOCKS).
bool feRecyclesBlocks();

// Free-list head of a size class (for tests and diagnostics).
void* feFreeListHead(int sizeClass);

// Abandons the current expression (throws the int 0).
[[noreturn]] void OutOfMemory(long, long, const char* file, long line);
[[noreturn]] void CompilerError(const char* text, long, long);

// Front-end objects allocate through feNew.
struct FeObject {
    static void* operator new(size_t n) { return feNew(n); }
    static void* operator new[](size_t n) { return feNew(n); }
    static void operator delete(void* p) { feDelete(p); }
    static void operator delete[](void* p) { feDelete(p); }
};

// Objects of classes with their own free list.
#define FE_CLASS_ALLOC(T)                                                         \
    static void* operator new(size_t n) { return feClassNew(n); }                 \
    static void operator delete(void* p, size_t n) { feClassDelete(p, n); }

#endif
