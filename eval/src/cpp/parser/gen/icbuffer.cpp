// Record buffers and header lists of the intermediate code. Chunks are never
// moved or reused, so a reserved record stays where it is until its buffer
// is destroyed.
#include "../cxxgen.hpp"
#include "ilinfo.hpp"
#include "../base/sysserv.hpp"

#include <cstring>

namespace {

// Keeps records in linked chunks that fill either forwards or backwards. `GetSpace` reserves room
// for a record, adding a chunk when the current one is too full, and `AppendBuffer` later copies
// the used parts, in chain order, to another buffer or a stream. A list pairs a backward buffer
// for inserted records with a forward one for appended records, and is read with the inserted ones
// first. Addresses handed out stay good until `Clear` or destruction.
constexpr int16_t kListChunk = 976;

void putHeader(uint8_t* r, uint32_t size, uint8_t op, uint8_t format)
{
    r[0] = static_cast<uint8_t>(size);
    r[1] = static_cast<uint8_t>(size >> 8);
    r[2] = op;
    r[3] = format;
}

// The used part of a chunk.
const uint8_t* usedPart(const IcodeBuffer& b, const IcodeChunk* c, uint32_t& length)
{
    // In a chunk of 976 bytes with 900 left, 76 are used: the first 76 in a forward buffer, the
    // last 76, from offset 900, in a backward one.
    length = c->size - c->sizeLeft;
    return b.IsBackward() ? c->data + c->sizeLeft : c->data;
}

} // namespace

IcodeBuffer::IcodeBuffer(IcodeStream* o, IcodeBuffer* out, int16_t size)
    : owner(o), outer(out), chunkSize(size),
      chunkMagnitude(static_cast<uint16_t>(size < 0 ? -size : size))
{
}

IcodeBuffer::~IcodeBuffer()
{
    Clear();
}

void IcodeBuffer::Clear()
{
    while (first) {
        IcodeChunk* c = first;
        first = c->next;
        feDelete(c->data);
        feDelete(c);
    }
    // Without this reset the next `GetSpace` would take room in a freed chunk; with it the buffer
    // can be filled again.
    current = nullptr;
}

uint8_t* IcodeBuffer::GetSpace(uint32_t len)
{
    if (!current || current->sizeLeft < len) {
        IcodeChunk* c = static_cast<IcodeChunk*>(feNew(sizeof(IcodeChunk)));
        // A record is never split over chunks. One larger than the normal chunk gets twice its
        // length, so 1000 bytes against 976 make a chunk of 2000 with 1000 left for later records.
        c->size = len > chunkMagnitude ? 2 * len : chunkMagnitude;
        c->data = static_cast<uint8_t*>(feNew(c->size ? c->size : 1));
        // Callers may leave gaps in their records; clearing the chunk makes those bytes zero.
        std::memset(c->data, 0, c->size);
        c->sizeLeft = c->size;
        c->next = nullptr;
        // A backward buffer puts the new chunk at the front, because what it will hold must be
        // read before everything reserved so far.
        if (IsBackward()) {
            c->next = first;
            first = c;
        } else if (current) {
            c->next = current->next;
            current->next = c;
        } else {
            first = c;
        }
        current = c;
    }
    FE_ASSERT(current != NULL && current->sizeLeft >= len);
    // For 28 bytes in an empty 976-byte chunk, the backward address is offset 948 and the forward
    // one offset 0.
    uint8_t* area = IsBackward() ? current->data + current->sizeLeft - len
                                 : current->data + (current->size - current->sizeLeft);
    current->sizeLeft -= len;
    return area;
}

void IcodeBuffer::PutData(const void* data, uint32_t len)
{
    uint8_t* area = GetSpace(len);
    if (len)
        std::memcpy(area, data, len);
}

void IcodeBuffer::AppendBuffer(IcodeBuffer* toBuf, IcodeStream* stream)
{
    // Appending a buffer to itself would lengthen the chain while it is being walked.
    FE_ASSERT(toBuf != this);
    IcodeStream* out = stream ? stream : owner;
    for (const IcodeChunk* c = first; c; c = c->next) {
        uint32_t length;
        const uint8_t* used = usedPart(*this, c, length);
        if (!length)
            continue;
        // A target buffer takes precedence over the stream; with neither, the bytes go nowhere.
        // The source keeps its contents in every case.
        if (toBuf)
            toBuf->PutData(used, length);
        else if (out)
            out->WriteFile(used, length);
    }
}

IcodeList::IcodeList()
    : appendBuf(nullptr, nullptr, kListChunk),
      insertBuf(nullptr, nullptr, static_cast<int16_t>(-kListChunk))
{
}

uint8_t* IcodeList::Append(uint8_t op, uint32_t size, uint8_t format)
{
    uint8_t* r = appendBuf.GetSpace(size);
    putHeader(r, size, op, format);
    return r;
}

// Each inserted record is read before the earlier ones: inserting A and then B gives B, A,
// followed by the appended records.
uint8_t* IcodeList::Insert(uint8_t op, uint32_t size, uint8_t format)
{
    uint8_t* r = insertBuf.GetSpace(size);
    putHeader(r, size, op, format);
    return r;
}

void IcodeList::Clear()
{
    // Most lists of an expression stay empty (a buffer without a first
    // chunk has no current one either).
    if (appendBuf.first)
        appendBuf.Clear();
    if (insertBuf.first)
        insertBuf.Clear();
}

void ReleaseExpressionIcode()
{
    // With a header stream the lists are still needed for `WHeaderBuf::Write`, so they are kept.
    if (StreamOf(WS_HEADER))
        return;
    for (IcodeList& l : wHeaderBuf.lists)
        l.Clear();
}

void IcodeList::Write(int stream)
{
    IcodeStream* s = StreamOf(stream);
    if (!s)
        return;
    insertBuf.AppendBuffer(nullptr, s);
    appendBuf.AppendBuffer(nullptr, s);
}

uint8_t* IcodeStream::Append(uint8_t op, uint32_t size, uint8_t format)
{
    // Works only between pushing and popping a buffer, since the caller fills the record after it
    // has been reserved.
    FE_ASSERT(wBuffer != NULL);
    uint8_t* r = wBuffer->GetSpace(size);
    putHeader(r, size, op, format);
    return r;
}

std::vector<uint8_t> IcodeListBytes(const IcodeList& list)
{
    std::vector<uint8_t> bytes;
    for (const IcodeBuffer* b : {&list.insertBuf, &list.appendBuf})
        for (const IcodeChunk* c = b->first; c; c = c->next) {
            uint32_t length;
            const uint8_t* used = usedPart(*b, c, length);
            bytes.insert(bytes.end(), used, used + length);
        }
    return bytes;
}
