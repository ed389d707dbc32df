// Hash tables of names and literals.
#include "hashtab.hpp"
#include "sysserv.hpp"
#include "textbuf.hpp"

#include <cstring>

// Interns names and literals: text is hashed, its bucket chain is searched, and an entry is added
// only when no equal one exists. The joining functions build their text in encodeString and look
// it up without a second copy. Both tables share the search and differ in the entries they make.
// Replacing or emptying a table advances its generation, which tells FixedName to look its entry
// up again.
int32_t NameTableEntry::live;

NameTable nameTable(256);
LiteralTable literalTable(256);
FixedName nameMain("main");
FixedName nameThis("this");

uint32_t HashText(const char* text, int32_t& length)
{
    // Must give the same hash as HashBytes, or a name would get two entries depending on how its
    // length was passed. "ab" gives 97 * 33 + 98 = 3299 either way. Null text counts as empty.
    if (length < 0) {
        uint32_t h = 0;
        int32_t n = 0;
        if (text)
            for (; text[n]; ++n)
                h = h * 33 + static_cast<uint8_t>(text[n]);
        length = n;
        return h;
    }
    return HashBytes(text, length);
}

HashTable::HashTable(int32_t buckets)
{
    create_table(buckets);
}

HashTable::~HashTable() {}

int32_t HashTable::create_table(int32_t buckets)
{
    // Find masks the hash with count - 1, which reaches every bucket only for a power of two.
    FE_ASSERT(buckets > 0 && (buckets & (buckets - 1)) == 0);
    size_t bytes = sizeof(HashEntry*) * buckets + sizeof(uintptr_t) * OccupiedWords(buckets);
    HashEntry** b = static_cast<HashEntry**>(feNew(bytes));
    std::memset(b, 0, bytes);
    // The previous array is not released here; whoever still needs it must have kept Buckets().
    buckets_ = b;
    count_ = buckets;
    ++generation_;
    return buckets;
}

HashEntry* HashTable::Find(const char* text, int32_t length, uint32_t hash, int copy)
{
    FE_ASSERT(length >= 0);
    FE_ASSERT(text != nullptr || length == 0);
    uint32_t at = hash & static_cast<uint32_t>(count_ - 1);
    HashEntry** slot = &buckets_[at];
    for (; *slot; slot = &(*slot)->bucketLink) {
        HashEntry* e = *slot;
        // Bytes are compared by length, so text may contain NULs. An empty text skips memcmp
        // because its pointer may be null.
        if (e->length == length && (length == 0 || std::memcmp(e->text, text, length) == 0))
            return e;
    }
    const char* kept = text ? text : "";
    // Without a copy the entry keeps the caller's pointer, so that text must outlive the entry.
    if (copy)
        kept = encodeString.Copy(text ? text : "", static_cast<size_t>(length));
    HashEntry* e = NewEntry(kept, length);
    ++added_;
    // EmptyBuckets skips unmarked buckets, so a missing mark would leave the entry behind. With
    // 32-bit words, hash 3299 in 256 buckets is bucket 227: word 7, bit 3.
    Occupied(buckets_, count_)[at / OccupiedBits] |= uintptr_t(1) << (at % OccupiedBits);
    *slot = e;
    return e;
}

HashEntry* HashTable::Find(const char* text, int32_t length, int copy)
{
    FE_ASSERT(text != nullptr || length <= 0);
    uint32_t h = HashText(text, length);
    return Find(text, length, h, copy);
}

HashEntry* NameTable::NewEntry(const char* text, int32_t length)
{
    NameTableEntry* e = new NameTableEntry;
    e->text = text;
    e->length = length;
    e->bucketLink = nullptr;
    e->typeChain = nullptr;
    e->varChain = nullptr;
    // "__x" is marked as internal, but "__" alone is not.
    e->flags = (length > 2 && text[0] == '_' && text[1] == '_') ? 1 : 0;
    return e;
}

HashEntry* LiteralTable::NewEntry(const char* text, int32_t length)
{
    LiteralTableEntry* e = new LiteralTableEntry;
    e->text = text;
    e->length = length;
    e->bucketLink = nullptr;
    e->user1 = nullptr;
    e->user2 = nullptr;
    return e;
}

void LiteralTable::Empty()
{
    // The cast matters: delete passes the full entry's size to feClassDelete, which picks the free
    // list by it.
    EmptyBuckets(Buckets(), BucketCount(), [](HashEntry* e) { delete static_cast<LiteralTableEntry*>(e); });
    Renew();
}

namespace {

const char* join(const char* s, const char* t, const char* v, int32_t& total)
{
    size_t a = std::strlen(s), b = std::strlen(t), c = v ? std::strlen(v) : 0;
    // Keeps the total within int32_t and leaves room for the terminating NUL.
    FE_ASSERT(a + b + c < 0x7FFFFFF0u);
    char* buf = encodeString.Allocate(a + b + c + 1);
    std::memcpy(buf, s, a);
    std::memcpy(buf + a, t, b);
    if (c)
        std::memcpy(buf + a + b, v, c);
    buf[a + b + c] = '\0';
    total = static_cast<int32_t>(a + b + c);
    return buf;
}

} // namespace

NameTableEntry* EncodeName(const char* s, const char* t)
{
    FE_ASSERT(s != nullptr);
    FE_ASSERT(t != nullptr);
    int32_t n;
    const char* buf = join(s, t, nullptr, n);
    // The entry can keep buf itself, since join already placed it in encodeString.
    return nameTable.Find(buf, n, 0);
}

NameTableEntry* EncodeName(const char* s, const char* t, const char* v)
{
    FE_ASSERT(s != nullptr);
    FE_ASSERT(t != nullptr);
    FE_ASSERT(v != nullptr);
    int32_t n;
    const char* buf = join(s, t, v, n);
    return nameTable.Find(buf, n, 0);
}

LiteralTableEntry* EncodeLiteral(const char* text, int32_t length, int copy)
{
    return literalTable.Find(text, length, copy);
}

LiteralTableEntry* EncodeLiteral(const char* s, const char* t)
{
    FE_ASSERT(s != nullptr && t != nullptr);
    int32_t n;
    const char* buf = join(s, t, nullptr, n);
    return literalTable.Find(buf, n, 0);
}

LiteralTableEntry* EncodeLiteral(const char* s, const char* t, const char* v)
{
    FE_ASSERT(s != nullptr && t != nullptr && v != nullptr);
    int32_t n;
    const char* buf = join(s, t, v, n);
    return literalTable.Find(buf, n, 0);
}
