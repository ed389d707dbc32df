// Intermediate-code output streams, the header buffer and the instruction
// writer's output path.
#include "../cxxgen.hpp"
#include "../base/driver.hpp"
#include "../base/options.hpp"
#include "../base/srcfile.hpp"
#include "../base/sysserv.hpp"
#include "../base/target.hpp"

#include <ctime>

// Carries finished records to their output streams and writes the header. `Wnode::Write` looks up
// the stream by number, drops the record when there is none, and otherwise passes it to the
// innermost pushed buffer or, without one, to the file. `IcodeStream::Init` writes definition
// records with zero values at a remembered position; `WHeaderBuf::Write` later returns there, puts
// in the final values and then emits the header lists. The stream table is shared by all of this,
// so a stream has to be entered in it before records can reach it.
WHeaderBuf wHeaderBuf;
Wnode WI;
long funcInstrCount = 0;
long funcLabelCount = 0;

namespace {

constexpr int kStreamSlots = 3;
constexpr int16_t kPushedChunk = 236;

// Each definition takes 16 bytes whatever its value, which is what allows it to be overwritten in
// place later.
void definition(long code, long value)
{
    WI.GenWI(UDEF, code, 0L, value, WS_HEADER);
}

} // namespace

// Null means that this output is switched off; the writers test for it and skip their work.
IcodeStream* StreamOf(int number)
{
    if (!sysSpecifics.streams || number < 0 || number >= sysSpecifics.streamCount)
        return nullptr;
    return sysSpecifics.streams[number];
}

// The table is made when the first stream is set and freed when the last slot is emptied. The
// previous stream is returned and not deleted, so it remains the caller's to deal with.
IcodeStream* SetStreamForTest(int number, IcodeStream* stream)
{
    FE_ASSERT(number >= 0 && number < kStreamSlots);
    if (!sysSpecifics.streams) {
        if (!stream)
            return nullptr;
        sysSpecifics.streams =
            static_cast<IcodeStream**>(feNew(kStreamSlots * sizeof(IcodeStream*)));
        for (int i = 0; i < kStreamSlots; ++i)
            sysSpecifics.streams[i] = nullptr;
        sysSpecifics.streamCount = kStreamSlots;
    }
    IcodeStream* old = sysSpecifics.streams[number];
    sysSpecifics.streams[number] = stream;
    bool empty = true;
    for (int i = 0; i < kStreamSlots; ++i)
        empty = empty && !sysSpecifics.streams[i];
    if (empty) {
        feDelete(sysSpecifics.streams);
        sysSpecifics.streams = nullptr;
        sysSpecifics.streamCount = 0;
    }
    return old;
}

void IcodeStream::SetName(int k, const char* name)
{
    if (k < 0 || k > 2)
        feAssertFail("FALSE", __FILE__, __LINE__);
    kind = static_cast<uint8_t>(k);
    file.SetName(name);
}

void IcodeStream::Init()
{
    if (kind != 1)
        return;
    // The position must be taken before the first definition, as the final values are written from
    // there.
    file.GetFilePosition(definitionPos);
    definition(1, 0);
    definition(2, 0);
    definition(5, 0);
    // `WHeaderBuf::Write` repeats this test. The two must agree: three definitions fill 48 bytes
    // and five fill 80, so writing five over three would run into the records behind them.
    if (Options.optOptimize >= 2) {
        definition(3, 0);
        definition(4, 0);
    }
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    GenTime(&local);
}

void IcodeStream::PushBuffer()
{
    wBuffer = new IcodeBuffer(this, wBuffer, kPushedChunk);
}

void IcodeStream::PopBufferAndEmit()
{
    IcodeBuffer* b = wBuffer;
    if (!b)
        return;
    // The outer buffer is restored first, so the contents move into it, or into the file when no
    // buffer is left.
    wBuffer = b->outer;
    b->AppendBuffer(wBuffer, this);
    delete b;
}

// The buffer passes to the caller, who can hand it to `EmitBufferAndDelete` later, or delete it to
// drop the code.
IcodeBuffer* IcodeStream::PopBufferDontEmit()
{
    IcodeBuffer* b = wBuffer;
    if (b)
        wBuffer = b->outer;
    return b;
}

void IcodeStream::EmitBufferAndDelete(IcodeBuffer* b)
{
    if (!b)
        return;
    b->AppendBuffer(wBuffer, this);
    delete b;
}

void IcodeStream::WriteRecord(const void* data, uint32_t len, int rep)
{
    FE_ASSERT(rep == 1);
    if (wBuffer)
        wBuffer->PutData(data, len);
    else
        WriteFile(data, len);
}

void IcodeStream::WriteFile(const void* data, uint32_t len)
{
    if (len)
        file.Write(data, 1, len);
}

IcodeStream::~IcodeStream()
{
    // These closing records find their stream through the table, so it must still be entered there
    // when it is destroyed.
    if (kind == 1)
        WI.GenWI(UBGN, static_cast<char>(globStruct.ilByte ? 1 : 2), WS_HEADER);
    WI.GenWI(UEOF, static_cast<long>(globStruct.ilWord0), 0L, static_cast<WstreamValues>(kind));
    // Pushed buffers that were never emitted go with the stream.
    while (IcodeBuffer* b = PopBufferDontEmit())
        delete b;
}

WHeaderBuf::WHeaderBuf() {}

void WHeaderBuf::Write()
{
    // This fills header list 1 with the source-file records, so it has to run before the lists are
    // written below.
    FileTable::Generate();
    SystemWrite();
    IcodeStream* s = StreamOf(WS_HEADER);
    if (!s)
        return;
    long here = 0;
    s->file.GetFilePosition(here);
    s->file.SetFilePosition(s->definitionPos);
    definition(1, highestObject);
    definition(2, highestType);
    definition(5, globStruct.ilWord1);
    if (Options.optOptimize >= 2) {
        definition(3, globStruct.ilHeaderWords[0]);
        definition(4, globStruct.ilHeaderWords[1]);
    }
    // Back to the end of what was written; otherwise the lists would overwrite the records after
    // the definitions.
    s->file.SetFilePosition(here);
    for (int i = 0; i < 5; ++i)
        lists[i].Write(WS_HEADER);
    if (extraHeader) {
        definition(12, lastDebugNumber);
        definition(11, symbolDebugCount);
        definition(10, funcTypeDebugCount);
        definition(9, spareCounters[0]);
        definition(13, spareCounters[1]);
        lists[5].Write(WS_HEADER);
        WI.GenWI(UENDP, 1L, nullptr, WS_HEADER);
    }
}

Wnode::Wnode() {}

void Wnode::Write()
{
    IcodeStream* s = StreamOf(stream);
    if (!s)
        return;
    uint32_t size = static_cast<uint16_t>(node[0] | node[1] << 8);
    // The stored size may count text that is not in the area, so the write is limited to the area
    // itself.
    if (size > sizeof node)
        size = sizeof node;
    // Counts instructions when they are produced, even if they go to a pushed buffer that is later
    // dropped.
    if (s->kind == 0)
        ++funcInstrCount;
    s->WriteRecord(node, size, 1);
}

void Wnode::Write(long first, long second, const char* text)
{
    IcodeStream* s = StreamOf(stream);
    if (!s)
        return;
    if (first < 0 || first > static_cast<long>(sizeof node))
        first = sizeof node;
    if (s->kind == 0)
        ++funcInstrCount;
    // Fixed part and text go out as two pieces but count as one instruction.
    s->WriteRecord(node, static_cast<uint32_t>(first), 1);
    if (text && second > 0)
        s->WriteRecord(text, static_cast<uint32_t>(second), 1);
}

void FileTable::Generate()
{
    int n = SourceFileCount();
    for (int i = 0; i < n; ++i) {
        const char* name = SourceFileNameForIL(i);
        // The index is stored with the name, and the records are appended in index order.
        WI.GenWI(USRC, name ? name : "", static_cast<long>(i));
    }
}

void SourceFileHdrGenerate(const char*, int) {}

void SourceFileGenerate() {}
