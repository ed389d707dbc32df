// The small-block allocator, the text arenas and the interning tables.
#include "fixture.hpp"

#include "base/festore.hpp"
#include "base/hashtab.hpp"
#include "base/textbuf.hpp"

#include <cstring>

namespace {

uint8_t sizeByte(void* p)
{
    return static_cast<uint8_t*>(p)[-1];
}

bool hasMagic(void* p)
{
    const uint8_t* h = static_cast<uint8_t*>(p) - 4;
    return h[0] == 0xDC && h[1] == 0xCD && h[2] == 0xAB;
}

TEST(Allocator, HeaderCarriesMagicAndRoundedSize)
{
    struct Case {
        size_t request;
        uint8_t size;
    } cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {128, 128}, {252, 252}};
    for (const Case& c : cases) {
        void* p = feNew(c.request);
        EXPECT_TRUE(hasMagic(p)) << c.request;
        EXPECT_EQ(sizeByte(p), c.size) << c.request;
        feDelete(p);
    }
}

TEST(Allocator, LargeRequestsComeFromTheHeap)
{
    for (size_t n : {253u, 256u, 5000u}) {
        void* p = feNew(n);
        EXPECT_EQ(sizeByte(p), 0xFF) << n;
        std::memset(p, 0x5A, n);
        feDelete(p);
    }
}

// The free lists exist only when blocks are recycled (not in a build that
// takes every block from the system allocator).
#define REQUIRE_RECYCLING()                                             \
    if (!feRecyclesBlocks())                                            \
        GTEST_SKIP() << "blocks come from the system allocator"

TEST(Allocator, DeletedBlockIsHandedOutAgainFirst)
{
    REQUIRE_RECYCLING();
    void* a = feNew(40);
    void* b = feNew(40);
    feDelete(a);
    void* c = feNew(37);   // same class: 40 rounded
    EXPECT_EQ(c, a);
    feDelete(b);
    feDelete(c);
    feDelete(nullptr);
}

TEST(Allocator, ClassBlocksShareTheListOfTheirSize)
{
    REQUIRE_RECYCLING();
    // A 132-byte class object and a generic 128-byte request both use class 33.
    void* generic = feNew(128);
    void* header = static_cast<uint8_t*>(generic) - 4;
    feDelete(generic);
    EXPECT_EQ(feFreeListHead(33), header);
    void* object = feClassNew(132);
    EXPECT_EQ(object, header);
    feClassDelete(object, 132);
    EXPECT_EQ(feFreeListHead(33), header);
}

TEST(Allocator, GetMemCarvesChunksOfTheGivenSize)
{
    REQUIRE_RECYCLING();
    // n = 1020 gives 8 blocks per chunk: 7 stay on the list after the first.
    while (feFreeListHead(255))
        (void)feClassNew(1020);
    void* first = getMem(1020);
    int listed = 0;
    for (void* p = feFreeListHead(255); p; p = *static_cast<void**>(p))
        ++listed;
    EXPECT_EQ(listed, 7);
    EXPECT_EQ(feFreeListHead(255), static_cast<uint8_t*>(first) + 1020);
    EXPECT_THROW(getMem(1024), int);
}

TEST(Allocator, SystemBlocksGoBackToTheSystem)
{
    if (feRecyclesBlocks())
        GTEST_SKIP() << "blocks are recycled";
    // Released blocks, generic and class ones, join no free list.
    void* a = feNew(40);
    EXPECT_TRUE(hasMagic(a));
    EXPECT_EQ(sizeByte(a), 40);
    feDelete(a);
    feClassDelete(feClassNew(132), 132);
    EXPECT_EQ(feFreeListHead(11), nullptr);
    EXPECT_EQ(feFreeListHead(33), nullptr);
    EXPECT_THROW(getMem(1024), int);
}

TEST(Arena, OversizedRequestKeepsTheCurrentBlock)
{
    // Arenas give nothing back: this one lives as long as the program.
    static TextBuffer arena("test");
    char* small = arena.Allocate(10);
    int32_t left = arena.BytesLeft();
    EXPECT_EQ(left, TextBuffer::kBlockData - 10);
    char* big = arena.Allocate(4057);
    EXPECT_NE(big, nullptr);
    EXPECT_EQ(arena.BytesLeft(), left);
    char* next = arena.Allocate(5);
    EXPECT_EQ(next, small + 10);
    arena.ReturnSpace(next);
    EXPECT_EQ(arena.BytesLeft(), left);
    // The newest block is the current one, so an oversized block made now
    // is the newest and its data can be given back.
    char* big2 = arena.Allocate(5000);
    arena.ReturnSpace(big2);
    EXPECT_EQ(arena.Allocate(3), next);
}

TEST(Interning, SameBytesGiveTheSameEntry)
{
    NameTableEntry* a = nameTable.Find("hello", 5, 1);
    NameTableEntry* b = nameTable.Find("hello world", 5, 1);
    NameTableEntry* c = nameTable.Find("hell", 4, 1);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::strcmp(a->text, "hello"), 0);
    EXPECT_EQ(a->length, 5);
}

TEST(Interning, InternalNameBit)
{
    struct Case {
        const char* name;
        bool internal;
    } cases[] = {{"__x", true}, {"__", false}, {"_x_", false}, {"a__b", false}, {"__ct", true}};
    for (const Case& c : cases)
        EXPECT_EQ(nameTable.Find(c.name, -1, 1)->IsInternal(), c.internal) << c.name;
}

TEST(Interning, EmptyTextWithLengthMinusOne)
{
    NameTableEntry* e = nameTable.Find("", -1, 0);
    EXPECT_EQ(e->length, 0);
    EXPECT_EQ(nameTable.Find(nullptr, 0, 0), e);
    EXPECT_THROW(nameTable.Find(nullptr, 3, 0), int);
}

TEST(Interning, NamesOfOneBucketAreAllFound)
{
    static NameTable table(256);
    // "aZ" and "b9" hash alike (97 * 33 + 90 = 98 * 33 + 57); "a~" lies
    // 36 further, "c" 256 * 13 below: all three share bucket 219.
    int32_t n = -1;
    uint32_t h1 = HashText("aZ", n);
    n = -1;
    uint32_t h2 = HashText("b9", n);
    ASSERT_EQ(h1, h2);
    NameTableEntry* a = table.Find("aZ", 2, h1, 1);
    NameTableEntry* b = table.Find("b9", 2, h2, 1);
    NameTableEntry* c = table.Find("zz", 2, h1 + 256, 1);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(table.Find("aZ", 2, h1, 1), a);
    EXPECT_EQ(table.Find("b9", 2, h2, 1), b);
    EXPECT_EQ(table.Find("zz", 2, h1 + 256, 1), c);
}

TEST(Interning, JoinedNamesAndLiterals)
{
    NameTableEntry* j = EncodeName("__op", "Pc");
    EXPECT_EQ(j, nameTable.Find("__opPc", -1, 1));
    NameTableEntry* k = EncodeName("a", "b", "c");
    EXPECT_EQ(std::strcmp(k->text, "abc"), 0);
    LiteralTableEntry* l = EncodeLiteral("a\0b", 3, 1);
    EXPECT_EQ(l->length, 3);
    EXPECT_EQ(EncodeLiteral("a\0b", 3, 1), l);
    EXPECT_NE(EncodeLiteral("a", 1, 1), l);
    EXPECT_THROW(EncodeName(nullptr, "x"), int);
}

} // namespace
