// Interning tables: one entry per distinct byte sequence, so that names
// and literals compare by pointer.
#ifndef HASHTAB_HPP
#define HASHTAB_HPP

#include "festore.hpp"

#include <cstdint>

class ScopeChain;

struct HashEntry {
    const char* text;
    int32_t length;
    HashEntry* bucketLink;
};

class HashTable {
public:
    explicit HashTable(int32_t buckets);
    virtual ~HashTable();
    virtual HashEntry* NewEntry(const char* text, int32_t length) = 0;

    int32_t create_table(int32_t buckets);
    HashEntry* Find(const char* text, int32_t length, uint32_t hash, int copy);
    HashEntry* Find(const char* text, int32_t length, int copy);

    int32_t BucketCount() const { return count_; }
    // A bucket array of count heads is followed by a word of marks for each
    // OccupiedBits of them: a bucket an entry went into is marked, so that
    // emptying the array visits only those.
    static constexpr int32_t OccupiedBits = 8 * sizeof(uintptr_t);
    static uintptr_t* Occupied(HashEntry** buckets, int32_t count)
    {
        return reinterpret_cast<uintptr_t*>(buckets + count);
    }
    static int32_t OccupiedWords(int32_t count) { return (count + OccupiedBits - 1) / OccupiedBits; }
    // Gives each entry of a bucket array to drop and empties the array.
    template <class Drop>
    static void EmptyBuckets(HashEntry** buckets, int32_t count, Drop drop)
    {
        uintptr_t* marks = Occupied(buckets, count);
        for (int32_t w = 0; w < OccupiedWords(count); ++w) {
            for (uintptr_t m = marks[w]; m; m &= m - 1) {
                int32_t i = w * OccupiedBits + __builtin_ctzl(m);
                for (HashEntry* e = buckets[i]; e;) {
                    HashEntry* next = e->bucketLink;
                    drop(e);
                    e = next;
                }
                buckets[i] = nullptr;
            }
            marks[w] = 0;
        }
    }
    HashEntry** Buckets() const { return buckets_; }
    void SetBuckets(HashEntry** buckets, int32_t count)
    {
        buckets_ = buckets;
        count_ = count;
        ++generation_;
    }
    // Changes with every new set of buckets, even one that reuses the
    // storage of an earlier set: entries cached from a table compare it.
    uint32_t Generation() const { return generation_; }
    // The entries of the buckets in use are gone: entries cached from them
    // must be looked up again.
    void Renew() { ++generation_; }
    // Counts the entries made, in whichever buckets: unchanged, no bucket
    // array gained an entry.
    uint32_t Added() const { return added_; }

private:
    uint32_t generation_ = 0;
    uint32_t added_ = 0;
    int32_t count_ = 0;
    HashEntry** buckets_ = nullptr;
};

// Name-entry mark: objects and typedefs of the name declared in the file
// scope are subject to the 64 KB object limit.
constexpr uint16_t NE_Limited = 0x200;

struct NameTableEntry : HashEntry {
    static void* operator new(size_t n)
    {
        ++live;
        return feClassNew(n);
    }
    static void operator delete(void* p, size_t n)
    {
        --live;
        feClassDelete(p, n);
    }
    // Entries in existence (for tests and diagnostics).
    static int32_t live;
    ScopeChain* typeChain;
    ScopeChain* varChain;
    // bit 0: internal name ("__" and more than 2 bytes); NE_Limited.
    uint16_t flags;
    bool IsInternal() const { return flags & 1; }
    const char* Text() const { return text; }
};

struct LiteralTableEntry : HashEntry {
    FE_CLASS_ALLOC(LiteralTableEntry)
    void* user1;
    void* user2;
};

class NameTable : public HashTable {
public:
    using HashTable::HashTable;
    HashEntry* NewEntry(const char* text, int32_t length) override;
    NameTableEntry* Find(const char* text, int32_t length, uint32_t hash, int copy)
    {
        return static_cast<NameTableEntry*>(HashTable::Find(text, length, hash, copy));
    }
    NameTableEntry* Find(const char* text, int32_t length, int copy)
    {
        return static_cast<NameTableEntry*>(HashTable::Find(text, length, copy));
    }
};

class LiteralTable : public HashTable {
public:
    using HashTable::HashTable;
    HashEntry* NewEntry(const char* text, int32_t length) override;
    // Gives back every entry: the literals belong to the expressions that
    // made them, and none is left.
    void Empty();
    LiteralTableEntry* Find(const char* text, int32_t length, int copy)
    {
        return static_cast<LiteralTableEntry*>(HashTable::Find(text, length, copy));
    }
};

extern NameTable nameTable;
extern LiteralTable literalTable;

// The hash of the preprocessor over n bytes: h = h * 33 + byte.
constexpr uint32_t HashBytes(const char* text, int32_t n)
{
    uint32_t h = 0;
    for (int32_t i = 0; i < n; ++i)
        h = h * 33 + static_cast<uint8_t>(text[i]);
    return h;
}

// A name the front end looks up often (a special member's, a keyword's):
// its entry is kept while the name table stays the same one. The table
// belongs to one expression, so another table's entry is looked up again,
// by the hash and length known from the start, pointing at the literal
// itself instead of a copy.
class FixedName {
public:
    template <size_t N>
    explicit constexpr FixedName(const char (&text)[N])
        : text_(text), length_(static_cast<int32_t>(N - 1)), hash_(HashBytes(text, N - 1))
    {
    }
    NameTableEntry* Get()
    {
        if (!entry_ || table_ != nameTable.Generation()) {
            entry_ = nameTable.Find(text_, length_, hash_, 0);
            table_ = nameTable.Generation();
        }
        return entry_;
    }

private:
    const char* text_;
    int32_t length_;
    uint32_t hash_;
    NameTableEntry* entry_ = nullptr;
    uint32_t table_ = 0;
};

// Names every expression asks about.
extern FixedName nameMain;
extern FixedName nameThis;

// HashBytes over text; a negative length runs to the terminating NUL and
// is replaced by the length found.
uint32_t HashText(const char* text, int32_t& length);

NameTableEntry* EncodeName(const char* s, const char* t);
NameTableEntry* EncodeName(const char* s, const char* t, const char* v);
LiteralTableEntry* EncodeLiteral(const char* text, int32_t length, int copy);
LiteralTableEntry* EncodeLiteral(const char* s, const char* t);
LiteralTableEntry* EncodeLiteral(const char* s, const char* t, const char* v);

#endif
