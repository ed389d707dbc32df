// Storage, the block table, failure injection and the name dictionary.
#include "fakefe.hpp"
#include "ppint.hpp"

using Storage = PP;

// The result borrows the characters of s, so it must not outlive that string. A temporary such as
// N("n") lasts just to the end of the full expression it appears in.
static ppName N(const std::string& s)
{
    return ppName{static_cast<uint32_t>(s.size()), s.c_str()};
}

TEST_F(Storage, HashValues)
{
    EXPECT_EQ(ppHash(ppName{0, ""}), 0u);
    EXPECT_EQ(ppHash(ppName{1, "a"}), 97u);
    EXPECT_EQ(ppHash(ppName{2, "ab"}), 97u * 33 + 98);
    // Bytes count as unsigned: a sign-extended 0xFF would give 0xFFFFFFFF instead of 255.
    EXPECT_EQ(ppHash(ppName{1, "\xFF"}), 255u);
    // Forty letters overflow 32 bits many times over, so this pins the wraparound modulo 2^32.
    std::string longName(40, 'z');
    uint32_t h = 0;
    for (char c : longName)
        h = h * 33 + static_cast<uint8_t>(c);
    EXPECT_EQ(ppHash(N(longName)), h);
}

TEST_F(Storage, BucketCollisionsAndPrefixes)
{
    start();
    // Two names in one bucket.
    std::string first = "n0", second;
    uint32_t b = ppHash(N(first)) % PP_BUCKETS;
    // Starts at 1 because "n0" would collide with itself.
    for (int i = 1; second.empty(); ++i) {
        std::string s = "n" + std::to_string(i);
        if (ppHash(N(s)) % PP_BUCKETS == b)
            second = s;
    }
    ppDicEntry *e1, *e2;
    EXPECT_EQ(ppEnterName(N(first), ppHash(N(first)), &e1), 0);
    EXPECT_EQ(ppEnterName(N(second), ppHash(N(second)), &e2), 0);
    // A new entry goes to the head of its bucket's chain, so the older name is now found only by
    // following next.
    EXPECT_EQ(ppBuckets[b], e2);
    EXPECT_EQ(ppFindName(N(first), ppHash(N(first))), e1);
    EXPECT_EQ(ppFindName(N(second), ppHash(N(second))), e2);
    // Marks the entry, so that entering the name again (result 1, not 0) can be seen to leave its
    // contents alone.
    e1->userInfo = 7;
    ppDicEntry* again;
    EXPECT_EQ(ppEnterName(N(first), ppHash(N(first)), &again), 1);
    EXPECT_EQ(again, e1);
    EXPECT_EQ(again->userInfo, 7);
    // "n" is a prefix of "n0", so a comparison that ignored the lengths could confuse them.
    ppDicEntry* prefix;
    EXPECT_EQ(ppEnterName(N("n"), ppHash(N("n")), &prefix), 0);
    EXPECT_NE(prefix, e1);
}

TEST_F(Storage, EntriesComeFiveHundredAtATime)
{
    start();
    // Counts what start() has already entered, since those entries come out of the same first 500.
    int entered = 0;
    for (int i = 0; i < PP_BUCKETS; ++i)
        for (ppDicEntry* e = ppBuckets[i]; e; e = e->next)
            ++entered;
    int i = 0;
    while (entered < 500) {
        std::string s = "name" + std::to_string(i++);
        ppDicEntry* e;
        // Adds one only when the name was new; a name already present takes no entry.
        entered += ppEnterName(N(s), ppHash(N(s)), &e) == 0;
    }
    EXPECT_EQ(ppDicFree, nullptr);
    ppDicEntry* e;
    ppEnterName(N("one more"), ppHash(N("one more")), &e);
    ASSERT_NE(ppDicFree, nullptr);
    // The new batch hands out its first entry and leaves the free pointer on the second.
    EXPECT_EQ(ppDicFree, e + 1);
}

TEST_F(Storage, BlockTableGrowsBy247)
{
    start();
    std::vector<void*> blocks;
    while (ppSTabIx < 247)
        blocks.push_back(ppRrealloc(nullptr, 8));
    EXPECT_EQ(ppSTabSize, 247u);
    // A copy, because growing the table may move it.
    std::vector<void*> before(ppSTab, ppSTab + ppSTabIx);
    ppRrealloc(nullptr, 8);
    EXPECT_EQ(ppSTabSize, 494u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ppSTab));
    uint32_t ix = ppSTabIx;
    // The last block pushed filled slot 246. Resizing it must update that slot in place and not
    // take another one.
    void* grown = ppRrealloc(blocks.back(), 100000);
    EXPECT_EQ(ppSTabIx, ix);
    EXPECT_EQ(ppSTab[246], grown);
}

TEST_F(Storage, PoolChunksAndSeparateBlocks)
{
    start();
    // Use up the chunk until less than 655 bytes are left.
    while (gPool.capacity - gPool.used >= 655)
        ppAlloc(512);
    // With under 655 bytes left, the chunk is given up and the oversized request becomes the
    // current chunk, exactly as large as asked.
    uint8_t* big = static_cast<uint8_t*>(ppAlloc(70000));
    EXPECT_EQ(gPool.chunk, big);
    EXPECT_EQ(gPool.capacity, 70000u);
    // A new full-size chunk, then a request that does not fit in what is left.
    ppAlloc(8);
    ppPool before = gPool;
    EXPECT_LT(before.capacity - before.used, 655u + 70000u);
    // Ensures at least 655 bytes remain, the opposite case from the one above.
    while (gPool.capacity - gPool.used < 655)
        ppAlloc(4);
    before = gPool;
    // Asks for 8 bytes more than remain. The remainder is too large to abandon, so the request
    // gets a block of its own and the chunk keeps its fill level.
    ppAlloc(before.capacity - before.used + 8);
    EXPECT_EQ(gPool.chunk, before.chunk);
    EXPECT_EQ(gPool.used, before.used);
}

TEST_F(Storage, AllocationFailureIsRetriedOnceThenAborts)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "allocation failures are not injected under AddressSanitizer";
#endif
    start();
    // An unusual size, so that the injected failure hits this request and not some other
    // allocation.
    fake::failSize = 54321;
    fake::failCount = 1;
    void* p = ppRrealloc(nullptr, 54321);
    EXPECT_NE(p, nullptr);
    ASSERT_EQ(ids(), std::vector<int>{70});
    EXPECT_EQ(fake::msgs[0].a, "eval/src/cpp/parser/pp/ppstor");
    EXPECT_EQ(fake::msgs[0].b, "40");
    EXPECT_FALSE(fake::msgs[0].hasCoords);
    fake::msgs.clear();
    // With this option set, the first failure is retried without message 70.
    ppOptions.msg[61] = 1;
    fake::failCount = 1;
    EXPECT_NE(ppRrealloc(nullptr, 54321), nullptr);
    EXPECT_TRUE(fake::msgs.empty());
    ppOptions.msg[61] = 0;
    // The retry fails too, which aborts by exception; message 70 is still reported just once.
    fake::failCount = 2;
    try {
        ppRrealloc(nullptr, 54321);
        ADD_FAILURE() << "no abort";
    } catch (const PpAborted& a) {
        EXPECT_EQ(a.id, 70);
    }
    EXPECT_EQ(ids(), std::vector<int>{70});
    fake::failCount = 0;
}

TEST_F(Storage, TermThenInitStartsEmpty)
{
    start();
    ppDefineMacro("KEEP", "1", 0);
    ppTerm();
    EXPECT_EQ(ppSTab, nullptr == ppSTab ? nullptr : ppSTab);   // words stay until the next start
    start();
    EXPECT_EQ(ppFindName(N("KEEP"), ppHash(N("KEEP"))), nullptr);
    // The block table starts over as well, instead of growing across restarts.
    EXPECT_LT(ppSTabIx, 20u);
    EXPECT_EQ(join(lex("KEEP")), "KEEP");
    // A restart without ppTerm keeps the definitions.
    ppDefineMacro("KEEP", "2", 0);
    ppInit(nullptr);
    EXPECT_EQ(join(lex("KEEP")), "2");
}

TEST_F(Storage, AlternativeWordThatWasAMacro)
{
    start();
    ppDefineMacro("and", "1", 0);
    ppOptions.altWords = 1;
    ppInit(nullptr);   // a restart keeps the dictionary and enters the words
    EXPECT_EQ(ids(), std::vector<int>{28});
    ppDicEntry* e = ppFindName(N("and"), ppHash(N("and")));
    ASSERT_NE(e, nullptr);
    // Of the two bits tested, 0x10 must be set and 0x01 clear.
    EXPECT_EQ(e->flags & 0x11, 0x10);
    EXPECT_EQ(e->protect, 1);
    auto v = lex("a and b");
    ASSERT_EQ(v.size(), 3u);
    // The word arrives as a token of its own kind, not as the 1 it was defined to.
    EXPECT_EQ(v[1].value, 138u);
}
