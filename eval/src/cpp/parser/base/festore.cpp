// The front end's small-block allocator.
#include "festore.hpp"
#include "sysserv.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Every chunk made, so that blocks are never lost from sight: chunks live
// as long as the process.
[[maybe_unused]] std::vector<void*>& chunks()
{
    // The vector is made on first use and never destroyed, so chunks can still be recorded while
    // global objects are being constructed or destroyed.
    static std::vector<void*>* all = new std::vector<void*>;
    return *all;
}

// The inline code writes the magic one byte at a time, lowest first; the check below keeps both
// spellings equal, since headerOf compares against this one.
constexpr uint32_t kMagic = 0xABCDDC;
static_assert(kFeMagic0 == (kMagic & 0xFF) && kFeMagic1 == ((kMagic >> 8) & 0xFF) &&
              kFeMagic2 == ((kMagic >> 16) & 0xFF));
// Cannot be mistaken for a small block's size byte, which is a multiple of 4 and at most 252.
constexpr uint8_t kLarge = 0xFF;

[[maybe_unused]] void* pop(int k)
{
    return fePop(feSizeClasses[k]);
}

[[maybe_unused]] void push(int k, void* p)
{
    fePush(feSizeClasses[k], p);
}

void writeHeader(uint8_t* h, uint8_t sizeByte)
{
    feWriteHeader(h, sizeByte);
}

// The header of a block feNew handed out, its magic checked.
uint8_t* headerOf(void* p)
{
    uint8_t* h = static_cast<uint8_t*>(p) - 4;
    uint32_t magic = h[0] | (h[1] << 8) | (uint32_t(h[2]) << 16);
    FE_ASSERT(magic == kMagic);
    return h;
}

} // namespace

// Zero before any constructor runs, so the lists start empty even for globals that allocate during
// start-up, as the hash tables do. Blocks with and without headers share the lists: feNew(12) and
// feClassNew(16) both use class 4.
FeSizeClass feSizeClasses[MAX_MEM];

void OutOfMemory(long, long, const char*, long)
{
    throw 0;
}

void CompilerError(const char*, long, long)
{
    throw 0;
}

#ifdef FE_SYSTEM_BLOCKS
// Every block comes from the system allocator and goes back to it, so that a
// memory checker sees each block's bounds and its use after release.

bool feRecyclesBlocks()
{
    return false;
}

void* getMem(size_t n)
{
    FE_ASSERT(n / 4 < MAX_MEM);
    // malloc(0) may return null, which would be taken for exhausted memory.
    void* p = std::malloc(n ? n : 4);
    if (!p)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    return p;
}

void* feNewBlock(size_t size)
{
    // Sizes this close to SIZE_MAX would wrap when rounded up and given a header.
    if (size > SIZE_MAX - 16)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    size_t rounded = (size + 3) & ~size_t(3);
    uint8_t* h = static_cast<uint8_t*>(std::malloc(rounded + 4));
    if (!h)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    writeHeader(h, rounded >= 256 ? kLarge : static_cast<uint8_t>(rounded));
    return h + 4;
}

void feDeleteBlock(void* p)
{
    if (p)
        std::free(headerOf(p));
}

void* feClassNewBlock(size_t size)
{
    size_t rounded = (size + 3) & ~size_t(3);
    void* p = std::malloc(rounded ? rounded : 4);
    if (!p)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    return p;
}

void feClassDeleteBlock(void* p, size_t)
{
    std::free(p);
}

#else

bool feRecyclesBlocks()
{
    return true;
}

void* getMem(size_t n)
{
    size_t k = n / 4;
    FE_ASSERT(k < MAX_MEM);
    n = k * 4;
    if (n == 0)
        n = 4, k = 1;
    // For n = 16 the chunk is 4096 bytes, less 16 is 4080, which gives 255 blocks: one for the
    // caller and 254 for the list. For n = 100 the cap makes it 8192, which gives 81 blocks.
    size_t chunk = (n * 127 + 4095) / 4096 * 4096;
    size_t cap = n < 100 ? 4096 : 8192;
    if (chunk > cap)
        chunk = cap;
    chunk -= 16;
    size_t count = chunk / n;
    uint8_t* base = static_cast<uint8_t*>(std::malloc(count * n));
    if (!base)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    try {
        chunks().push_back(base);
    } catch (...) {
        std::free(base);
        OutOfMemory(0, 0, __FILE__, __LINE__);
    }
    // Pushing from the highest address down leaves the block after base at the head, so later pops
    // move upward through the chunk.
    for (size_t i = count - 1; i >= 1; --i)
        push(static_cast<int>(k), base + i * n);
    return base;
}

void* feNewBlock(size_t size)
{
    if (size > SIZE_MAX - 16)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    size_t rounded = (size + 3) & ~size_t(3);
    if (rounded >= 256) {
        uint8_t* h = static_cast<uint8_t*>(std::malloc(rounded + 4));
        if (!h)
            OutOfMemory(0, 0, __FILE__, __LINE__);
        writeHeader(h, kLarge);
        return h + 4;
    }
    // The class counts the header too: a request for 10 bytes rounds to 12 and takes a 16-byte
    // block of class 4, with 12 in its size byte. feDeleteBlock recomputes the class from that
    // byte.
    int k = static_cast<int>((rounded + 4) / 4);
    uint8_t* h = static_cast<uint8_t*>(pop(k));
    if (!h)
        h = static_cast<uint8_t*>(getMem(rounded + 4));
    writeHeader(h, static_cast<uint8_t>(rounded));
    return h + 4;
}

void feDeleteBlock(void* p)
{
    if (!p)
        return;
    uint8_t* h = headerOf(p);
    if (h[3] == kLarge) {
        std::free(h);
        return;
    }
    push((h[3] + 4) / 4, h);
}

void* feClassNewBlock(size_t size)
{
    size_t rounded = (size + 3) & ~size_t(3);
    if (rounded == 0)
        rounded = 4;
    // Too big for a size class, so the block gets a header from feNew. feClassDeleteBlock must
    // apply the same limit, or it would treat one kind of block as the other.
    if (rounded >= MAX_MEM * 4)
        return feNew(size);
    int k = static_cast<int>(rounded / 4);
    void* p = pop(k);
    return p ? p : getMem(rounded);
}

void feClassDeleteBlock(void* p, size_t size)
{
    if (!p)
        return;
    // There is no header to consult, so size must round to the same value as at allocation;
    // otherwise the block joins a list of another size.
    size_t rounded = (size + 3) & ~size_t(3);
    if (rounded == 0)
        rounded = 4;
    if (rounded >= MAX_MEM * 4) {
        feDelete(p);
        return;
    }
    push(static_cast<int>(rounded / 4), p);
}

#endif

void* feFreeListHead(int sizeClass)
{
    return sizeClass >= 0 && sizeClass < MAX_MEM ? feSizeClasses[sizeClass].head : nullptr;
}
