// Record buffers, header lists and output streams of the intermediate code.
#include "icode_capture.hpp"
#include "../shared/tempdir.hpp"

#include "base/driver.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A record of `size` bytes whose operand bytes all hold `fill`.
void fillRecord(uint8_t* r, uint32_t size, uint8_t fill)
{
    // The four header bytes are already written by the list and must survive. The size must be at
    // least 4, or the unsigned subtraction wraps round.
    std::memset(r + 4, fill, size - 4);
}

// Builds the expected form of a record: size in the first two bytes, then operation, format and
// operands. The size is a single byte here, so larger records need another check.
Bytes record(uint8_t op, uint8_t size, uint8_t format, uint8_t fill)
{
    Bytes r(size, fill);
    r[0] = size;
    r[1] = 0;
    r[2] = op;
    r[3] = format;
    return r;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Counts from the first chunk, since current may point further along the chain.
int chunkCount(const IcodeBuffer& b)
{
    int n = 0;
    for (const IcodeChunk* c = b.first; c; c = c->next)
        ++n;
    return n;
}

// A list keeps inserted and appended records apart and yields the inserted ones first. Inserting
// 1, 2, 3 and then appending 4, 5 reads back as 3, 2, 1, 4, 5.
TEST(IcodeList, InsertedRecordsComeFirstNewestFirst)
{
    IcodeList list;
    fillRecord(list.Insert(1, 6, 9), 6, 0xA);
    fillRecord(list.Insert(2, 8, 9), 8, 0xB);
    fillRecord(list.Insert(3, 5, 9), 5, 0xC);
    fillRecord(list.Append(4, 7, 9), 7, 0xD);
    fillRecord(list.Append(5, 4, 9), 4, 0xE);
    EXPECT_EQ(IcodeListBytes(list),
              cat({record(3, 5, 9, 0xC), record(2, 8, 9, 0xB), record(1, 6, 9, 0xA),
                   record(4, 7, 9, 0xD), record(5, 4, 9, 0xE)}));
}

// Callers may leave operands unset and rely on zero, in both directions.
TEST(IcodeList, FreshRecordIsZeroedAfterItsHeader)
{
    IcodeList list;
    for (uint8_t* r : {list.Append(34, 20, 32), list.Insert(34, 20, 32)}) {
        EXPECT_EQ(Bytes(r, r + 4), (Bytes{20, 0, 34, 32}));
        EXPECT_EQ(Bytes(r + 4, r + 20), Bytes(16, 0));
    }
}

// A record too big for the current chunk gets a new one of twice its size, so 1000 bytes make a
// chunk of 2000. The next record goes into the room left there, in either direction, leaving 988
// bytes.
TEST(IcodeList, OversizedRecordGetsItsOwnChunkThatLaterRecordsContinue)
{
    for (bool backward : {false, true}) {
        IcodeList list;
        auto reserve = [&](uint8_t op, uint32_t size) {
            return backward ? list.Insert(op, size, 1) : list.Append(op, size, 1);
        };
        const IcodeBuffer& b = backward ? list.insertBuf : list.appendBuf;
        reserve(1, 8);
        uint8_t* big = reserve(2, 1000);
        EXPECT_EQ(chunkCount(b), 2);
        EXPECT_EQ(b.current->size, 2000u);
        // The size needs both header bytes: 1000 is stored as 232 and 3, and 232 + 3 * 256 gives
        // it back.
        EXPECT_EQ(big[0] | big[1] << 8, 1000);
        reserve(3, 12);
        EXPECT_EQ(chunkCount(b), 2);
        EXPECT_EQ(b.current->sizeLeft, 2000u - 1000 - 12);
        Bytes out = IcodeListBytes(list);
        std::vector<uint8_t> ops;
        for (const Bytes& r : SplitRecords(out))
            ops.push_back(r[2]);
        EXPECT_EQ(ops, backward ? (std::vector<uint8_t>{3, 2, 1}) : (std::vector<uint8_t>{1, 2, 3}));
        // 8 + 1000 + 12 bytes, so no padding from the chunks shows up in the output.
        EXPECT_EQ(out.size(), 1020u);
    }
}

// A chunk of 16 holds one 12-byte record and has 4 bytes left, so three records take three chunks.
// The copy joins all 36 bytes in one chunk.
TEST(IcodeBuffer, CopyAcrossChunksEqualsOneContiguousCopy)
{
    for (int16_t chunk : {int16_t(16), int16_t(-16)}) {
        IcodeBuffer src(nullptr, nullptr, chunk);
        Bytes expected;
        for (uint8_t i = 1; i <= 3; ++i) {
            Bytes r = record(i, 12, 7, static_cast<uint8_t>(0x10 * i));
            src.PutData(r.data(), 12);
            // A negative chunk size makes the buffer fill backwards, so the newest record is
            // expected first.
            expected.insert(chunk < 0 ? expected.begin() : expected.end(), r.begin(), r.end());
        }
        EXPECT_EQ(chunkCount(src), 3);
        IcodeList dst;
        src.AppendBuffer(&dst.appendBuf, nullptr);
        EXPECT_EQ(chunkCount(dst.appendBuf), 1);
        EXPECT_EQ(IcodeListBytes(dst), expected);
        // A buffer cannot be appended to itself: the call throws an int.
        EXPECT_THROW(src.AppendBuffer(&src, nullptr), int);
    }
}

// Without a pushed buffer there is nothing to pop, a null buffer is accepted for emission, and
// Append throws. With buffers pushed, records wait in the innermost one, and popping with emission
// passes them to the next buffer out. They reach the file only when no buffer is left around them.
TEST(IcodeStream, PushedBuffersHoldRecordsUntilEmitted)
{
    CapturedStream header(WS_HEADER);
    IcodeStream& s = header.stream();
    EXPECT_EQ(s.PopBufferDontEmit(), nullptr);
    s.EmitBufferAndDelete(nullptr);
    EXPECT_THROW(s.Append(36, 16, 9), int);

    s.PushBuffer();
    WI.GenWI(UDEF, 1L, 0L, 7L, WS_HEADER);
    s.PushBuffer();
    uint8_t* r = s.Append(UEB, 8, 33);
    r[4] = 5;
    s.PopBufferAndEmit();  // into the outer buffer, not the file
    EXPECT_TRUE(header.bytes().empty());
    IcodeBuffer* detached = s.PopBufferDontEmit();
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(s.wBuffer, nullptr);
    // The detached buffer belongs to the caller until this call, which writes and deletes it.
    s.EmitBufferAndDelete(detached);
    EXPECT_EQ(header.bytes(), (Bytes{16, 0, 36, 9, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0,
                                     8, 0, 67, 33, 5, 0, 0, 0}));
    EXPECT_THROW(s.SetName(3, "x"), int);
}

// Two records are written but the count rises by one, because a record for the header stream does
// not count as an instruction.
TEST(IcodeStream, InstructionStreamCountsItsRecords)
{
    CapturedStream instr(WS_INSTR);
    CapturedStream header(WS_HEADER);
    long before = funcInstrCount;
    WI.GenWI(UUJP, 3L, LAB_TYPE_T(0));
    WI.GenWI(UBLK, static_cast<char>(1), WS_HEADER);
    EXPECT_EQ(funcInstrCount, before + 1);
}

// Deleting the header stream writes two closing records, of 5 and 12 bytes. The second carries
// ilWord0, here 9.
TEST(IcodeStream, DestructorEndsTheHeaderStream)
{
    std::string tmpl = temp_template("icode");
    // mkstemp opens the file it creates, so its descriptor is closed before the stream uses the
    // file by name.
    close(mkstemp(tmpl.data()));
    uint8_t savedFlag = globStruct.ilByte;
    int32_t savedFinal = globStruct.ilWord0;
    globStruct.ilByte = 0;
    globStruct.ilWord0 = 9;
    IcodeStream* s = new IcodeStream;
    s->SetName(1, tmpl.c_str());
    SetStreamForTest(WS_HEADER, s);
    delete s;
    // Clears the stream's slot so that it does not keep pointing at the deleted object.
    SetStreamForTest(WS_HEADER, nullptr);
    globStruct.ilByte = savedFlag;
    globStruct.ilWord0 = savedFinal;
    std::ifstream in(tmpl, std::ios::binary);
    Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(tmpl.c_str());
    EXPECT_EQ(got, (Bytes{5, 0, 32, 4, 2, 12, 0, 43, 3, 9, 0, 0, 0, 0, 0, 0, 0}));
}

// Init reserves three 16-byte records with a zero value field. Write later fills in the highest
// object, the highest type and ilWord1 at the same places, and then adds the five lists at the
// end.
TEST(WHeaderBuf, WriteRewritesThePlaceholdersAndWritesTheLists)
{
    CapturedStream header(WS_HEADER);
    header.stream().Init();
    Bytes placeholders = header.bytes();
    ASSERT_EQ(SplitRecords(placeholders).size(), 3u);
    for (const Bytes& r : SplitRecords(placeholders))
        EXPECT_EQ(Field32(r, 12), 0);
    // A record written in between must stay where it is, which shows that Write returns to the end
    // of the stream after the rewriting.
    WI.GenWI(UBLK, static_cast<char>(4), WS_HEADER);

    int32_t savedObject = wHeaderBuf.highestObject, savedType = wHeaderBuf.highestType;
    wHeaderBuf.highestObject = 41;
    wHeaderBuf.highestType = 17;
    wHeaderBuf.Write();
    wHeaderBuf.highestObject = savedObject;
    wHeaderBuf.highestType = savedType;

    Bytes lists;
    for (int i = 0; i < 5; ++i) {
        Bytes l = IcodeListBytes(wHeaderBuf.lists[i]);
        lists.insert(lists.end(), l.begin(), l.end());
    }
    Bytes got = header.bytes();
    std::vector<Bytes> records = SplitRecords(got);
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0], (Bytes{16, 0, 36, 9, 1, 0, 0, 0, 0, 0, 0, 0, 41, 0, 0, 0}));
    EXPECT_EQ(records[1], (Bytes{16, 0, 36, 9, 2, 0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0}));
    EXPECT_EQ(Field32(records[2], 4), 5);
    EXPECT_EQ(Field32(records[2], 12), globStruct.ilWord1);
    EXPECT_EQ(records[3], (Bytes{5, 0, 103, 4, 4}));
    // The lists start at 53: three placeholders of 16 bytes and the 5-byte UBLK record.
    EXPECT_EQ(Bytes(got.begin() + 53, got.end()), lists);
}

} // namespace
