// Storage of the C++ front end: a small-block allocator with per-size free
// lists that are recycled and never returned to the system. Built with
// FE_SYSTEM_BLOCKS, every block is taken from and given back to the system
// allocator instead (for memory checkers); headers stay as described.
#ifndef FESTORE_HPP
#define FESTORE_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

// Number of size classes; class k holds blocks of k * 4 bytes.
constexpr int MAX_MEM = 256;

// A block of any size. Requests below 256 bytes (rounded up to 4) carry a
// 4-byte header {24-bit magic 0xABCDDC, size byte} and come from the free
// lists; larger ones come from the heap with a header whose size byte is
// 0xFF, so that feDelete always reads a header it wrote itself.
inline void* feNew(size_t size);
inline void feDelete(void* p);

// One block of exactly n bytes (a multiple of 4 below 1024) from a new
// chunk; the chunk's other blocks become class n / 4's free list.
void* getMem(size_t n);

// Class-specific allocation: headerless blocks from the list of the exact
// (rounded) size; they go back to the same list.
inline void* feClassNew(size_t size);
inline void feClassDelete(void* p, size_t size);

// The paths of the functions above that the inline parts leave: a list
// that is empty, a large block, the system-block build.
void* feNewBlock(size_t size);
void feDeleteBlock(void* p);
void* feClassNewBlock(size_t size);
void feClassDeleteBlock(void* p, size_t size);

// Whether released blocks go to the free lists (false with FE_SYSTEM_BLOCKS).
bool feRecyclesBlocks();

// Free-list head of a size class (for tests and diagnostics).
void* feFreeListHead(int sizeClass);

// Abandons the current expression (throws the int 0).
[[noreturn]] void OutOfMemory(long, long, const char* file, long line);
[[noreturn]] void CompilerError(const char* text, long, long);

// A free list's head; the first word of a free block links the next.
struct FeSizeClass {
    void* head;
    void* unused;
};
extern FeSizeClass feSizeClasses[MAX_MEM];

// The header of a small block: the magic's three bytes, then the size.
constexpr uint8_t kFeMagic0 = 0xDC, kFeMagic1 = 0xCD, kFeMagic2 = 0xAB;

inline void* fePop(FeSizeClass& c)
{
    void* p = c.head;
    if (p)
        std::memcpy(&c.head, p, sizeof c.head);
    return p;
}

inline void fePush(FeSizeClass& c, void* p)
{
    std::memcpy(p, &c.head, sizeof c.head);
    c.head = p;
}

inline void feWriteHeader(uint8_t* h, uint8_t sizeByte)
{
    h[0] = kFeMagic0;
    h[1] = kFeMagic1;
    h[2] = kFeMagic2;
    h[3] = sizeByte;
}

#ifdef FE_SYSTEM_BLOCKS
inline void* feNew(size_t size) { return feNewBlock(size); }
inline void feDelete(void* p) { feDeleteBlock(p); }
inline void* feClassNew(size_t size) { return feClassNewBlock(size); }
inline void feClassDelete(void* p, size_t size) { feClassDeleteBlock(p, size); }
#else
// The common case, a block taken from or given back to a list that has
// one, is served here without a call.
inline void* feNew(size_t size)
{
    if (size < 253) {
        size_t rounded = (size + 3) & ~size_t(3);
        if (uint8_t* h = static_cast<uint8_t*>(fePop(feSizeClasses[(rounded + 4) / 4]))) {
            feWriteHeader(h, static_cast<uint8_t>(rounded));
            return h + 4;
        }
    }
    return feNewBlock(size);
}

inline void feDelete(void* p)
{
    if (!p)
        return;
    uint8_t* h = static_cast<uint8_t*>(p) - 4;
    if (h[0] == kFeMagic0 && h[1] == kFeMagic1 && h[2] == kFeMagic2 && h[3] != 0xFF) {
        fePush(feSizeClasses[(h[3] + 4) / 4], h);
        return;
    }
    feDeleteBlock(p);
}

inline void* feClassNew(size_t size)
{
    size_t rounded = (size + 3) & ~size_t(3);
    if (rounded && rounded < MAX_MEM * 4)
        if (void* p = fePop(feSizeClasses[rounded / 4]))
            return p;
    return feClassNewBlock(size);
}

inline void feClassDelete(void* p, size_t size)
{
    size_t rounded = (size + 3) & ~size_t(3);
    if (p && rounded && rounded < MAX_MEM * 4) {
        fePush(feSizeClasses[rounded / 4], p);
        return;
    }
    feClassDeleteBlock(p, size);
}
#endif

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
