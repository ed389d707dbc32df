// Preprocessor storage: the block table, the general pool and the scratch
// buffer. Every heap block is recorded and freed at once by ppTerm.
#include "ppint.hpp"

#include <cstdlib>

// Hands out memory either in large pool chunks or as single heap blocks, and records each block's
// address in ppSTab, which ppFreeAllStorage walks to release them all. An allocation that fails is
// reported and tried once more before the program gives up. Freeing leaves the table and the pools
// pointing at released memory, so ppInitppstorStatic must run after ppFreeAllStorage and before
// the next allocation.
ppPool gPool = {nullptr, 0, 0, 0xFFDE};
ppPool tPool = {nullptr, 0, 0, 0xFDF};
void** ppSTab = nullptr;
uint32_t ppSTabIx = 0;
uint32_t ppSTabSize = 0;
static void** ppNewSTab = nullptr;

static const char* const kStorModule = "eval/src/cpp/parser/pp/ppstor";

// Reports message 70 for the allocation at the given place.
static void ppReportNoMemory(uint32_t place)
{
    ppName path = {static_cast<uint32_t>(std::strlen(kStorModule)), kStorModule};
    ppMsg(70, nullptr, &path, &place);
}

[[noreturn]] static void ppOutOfMemory()
{
    ppAbort(70);
    std::abort();
}

void ppNoStorage(uint32_t place)
{
    ppReportNoMemory(place);
    ppOutOfMemory();
}

// Makes room for one more block-table entry.
static void ppGrowSTab()
{
    if (ppSTabIx < ppSTabSize)
        return;
    ppSTabSize += 247;
    ppNewSTab = static_cast<void**>(std::realloc(ppSTab, ppSTabSize * sizeof(void*)));
    if (ppNewSTab) {
        ppSTab = ppNewSTab;
        return;
    }
    ppReportNoMemory(33);
    ppNewSTab = static_cast<void**>(std::realloc(ppSTab, ppSTabSize * sizeof(void*)));
    if (!ppNewSTab)
        ppOutOfMemory();
    ppSTab = ppNewSTab;
}

void* ppRrealloc(void* block, uint32_t size)
{
    uint32_t ix = 0;
    if (block) {
        while (ix < ppSTabIx && ppSTab[ix] != block)
            ++ix;
        if (ix == ppSTabIx) {
            // Not a recorded block: refuse rather than corrupt the heap.
            ppInternal(kStorModule, "ppRrealloc()");
        }
    } else {
        ppGrowSTab();
        ix = ppSTabIx++;
    }
    // A size of 0 becomes 1, since realloc may answer 0 with a null pointer, which would look like
    // a failure here.
    void* p = std::realloc(block, size ? size : 1);
    if (!p) {
        ppReportNoMemory(40);
        p = std::realloc(block, size ? size : 1);
        if (!p) {
            // The slot was taken before the allocation; null in it keeps ppFreeAllStorage from
            // freeing a stale value.
            if (!block)
                ppSTab[ix] = nullptr;
            ppOutOfMemory();
        }
    }
    ppSTab[ix] = p;
    return p;
}

// A new heap block recorded in the table.
static void* ppNewBlock(uint32_t size, uint32_t place)
{
    ppGrowSTab();
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        ppReportNoMemory(place);
        p = std::malloc(size ? size : 1);
        if (!p)
            ppOutOfMemory();
    }
    ppSTab[ppSTabIx++] = p;
    return p;
}

void* ppPoolAlloc(ppPool* pool, uint32_t size)
{
    // A new chunk is started only when less than a hundredth of chunkSize is left (655 bytes for
    // gPool), and that tail is given up. Otherwise the request gets a block of its own and the
    // current chunk stays in use. After initialisation capacity and used are both 0, so the first
    // call starts a chunk.
    if (pool->capacity - pool->used < pool->chunkSize / 100) {
        uint32_t cap = pool->chunkSize > size ? pool->chunkSize : size;
        uint8_t* chunk = static_cast<uint8_t*>(ppNewBlock(cap, 68));
        pool->chunk = chunk;
        pool->capacity = cap;
        pool->used = size;
        return chunk;
    }
    return ppNewBlock(size, 76);
}

char* ppCopyText(const char* text, uint32_t length)
{
    char* p = static_cast<char*>(ppAlloc(length + 1));
    if (length)
        std::memcpy(p, text, length);
    p[length] = 0;
    return p;
}

void ppFreeAllStorage()
{
    if (ppSTab) {
        for (uint32_t i = 0; i < ppSTabIx; ++i)
            std::free(ppSTab[i]);
        std::free(ppSTab);
    }
}

void ppInitppstorStatic()
{
    ppSTab = nullptr;
    ppSTabIx = 0;
    ppSTabSize = 0;
    ppNewSTab = nullptr;
    gPool.chunk = nullptr;
    gPool.capacity = gPool.used = 0;
    tPool.chunk = nullptr;
    tPool.capacity = tPool.used = 0;
}
