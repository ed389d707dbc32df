// Intermediate-code writer objects that the front end holds or calls: the
// record buffers and lists, the header buffer, the output streams and the
// instruction writer.
#ifndef CXXGEN_HPP
#define CXXGEN_HPP

#include "base/festore.hpp"
#include "base/files.hpp"

#include <cstdint>
#include <vector>

// Operation codes of intermediate-code records.
enum : uint8_t {
    UDEC = 4, UINC = 5, UIND = 6, UFJP = 8, UTJP = 9, UUJP = 10, UPSTR = 11, USTR = 12,
    UIXA = 24, USTO = 26, ULDC = 27, ULCA = 28, ULDA = 29, ULOD = 30, UBGN = 32, ULAB = 33,
    UEND = 35, UDEF = 36, ULOC = 37, ULEX = 38, UCUP = 39, UENT = 40, UCFP = 41, UOPTN = 42,
    UEOF = 43, UDATA = 47, URND = 53, UENDP = 54, UARRY = 55, UREC = 56, UPTR = 57,
    UPRIM = 58, USPAC = 59, USET = 61, UDIR = 62, UGLAB = 63, UKILL = 64, UCONV = 65,
    UBB = 66, UEB = 67, UTEST = 68, UENUM = 69, UVREC = 70, UTDEF = 71, UFUNC = 72,
    USRC = 73, UFILL = 74, UINFO = 76, UCMP = 78, UIJMP = 80, USETI = 83, UOVER = 84,
    UCASE = 90, ULIT = 92, UCHK = 96, UENV = 99, URMEM = 100, UECON = 101, UPALI = 102,
    UBLK = 103, UFPAR = 104, UCHKO = 105, UPAR = 106, UCLS = 110, ULANG = 118, ULDBG = 119,
    UEXCP = 120, UEXCK = 121, UCTDT = 122, UPROC = 123, UNAME = 124
};

// Stream numbers: the instruction stream, the header stream, the third stream.
enum WstreamValues : int { WS_INSTR = 0, WS_HEADER = 1, WS_THIRD = 2 };

enum CASE_FLAG_T : uint8_t {};
enum LAB_TYPE_T : int16_t {};
// A constant value of an instruction, stored byte for byte.
struct IcodeData {
    uint8_t bytes[16];
};

class IcodeStream;

struct IcodeChunk {
    IcodeChunk* next;
    uint8_t* data;
    uint32_t size;
    uint32_t sizeLeft;
};

// A chain of chunks of records; a negative chunk size makes a backward
// buffer, whose records come out in the reverse order of their reservation.
class IcodeBuffer : public FeObject {
public:
    IcodeBuffer(IcodeStream* owner, IcodeBuffer* outer, int16_t chunkSize);
    ~IcodeBuffer();
    IcodeBuffer(const IcodeBuffer&) = delete;
    IcodeBuffer& operator=(const IcodeBuffer&) = delete;
    // A zeroed area of len bytes.
    uint8_t* GetSpace(uint32_t len);
    // Frees every chunk.
    void Clear();
    void PutData(const void* data, uint32_t len);
    // Copies the records into toBuf or, without it, writes them to the file
    // of stream (or of the owning stream).
    void AppendBuffer(IcodeBuffer* toBuf, IcodeStream* stream);
    bool IsBackward() const { return chunkSize < 0; }

    IcodeStream* owner;
    IcodeBuffer* outer;
    IcodeChunk* first = nullptr;
    IcodeChunk* current = nullptr;
    int16_t chunkSize;
    uint16_t chunkMagnitude;
};

// One list of header records: an insert part that comes out first, newest
// first, then an append part in order.
class IcodeList {
public:
    IcodeList();
    ~IcodeList() {}
    // The record reserved with its header written, for the caller to fill.
    uint8_t* Append(uint8_t op, uint32_t size, uint8_t format);
    uint8_t* Insert(uint8_t op, uint32_t size, uint8_t format);
    void Write(int stream);
    void Clear();

    IcodeBuffer appendBuf;
    IcodeBuffer insertBuf;
};

class WHeaderBuf {
public:
    WHeaderBuf();
    ~WHeaderBuf() {}
    // Writes the header at the end of a compilation.
    void Write();

    int32_t lastDebugNumber = 0;
    int32_t symbolDebugCount = 0;
    int32_t funcTypeDebugCount = 0;
    int32_t spareCounters[2] = {};
    int32_t highestObject = 0;
    int32_t highestType = 0;
    IcodeList lists[6];
    // The extra header block (the counters and list 5) is written.
    uint8_t extraHeader = 0;
};

class IcodeBinFile : public OutBinFile {};
class IcodeTextFile : public OutTextFile {};

class IcodeStream : public FeObject {
public:
    IcodeStream() {}
    ~IcodeStream();
    IcodeStream(const IcodeStream&) = delete;
    IcodeStream& operator=(const IcodeStream&) = delete;
    void SetName(int kind, const char* name);
    void Init();
    void PushBuffer();
    void PopBufferAndEmit();
    IcodeBuffer* PopBufferDontEmit();
    void EmitBufferAndDelete(IcodeBuffer* b);
    uint8_t* Append(uint8_t op, uint32_t size, uint8_t format);
    // Bytes of one record to the current buffer, or else to the file.
    void WriteRecord(const void* data, uint32_t len, int rep);
    // Bytes straight to the file.
    void WriteFile(const void* data, uint32_t len);

    uint8_t kind = 0;
    IcodeBinFile file;
    IcodeBuffer* wBuffer = nullptr;
    long definitionPos = 0;
};

// The instruction writer: one record area and the stream it writes to.
class Wnode {
public:
    Wnode();
    virtual ~Wnode() {}
    virtual void Write();
    virtual void Write(long first, long second, const char* text);

    void GenWI(uint8_t op, WstreamValues s);
    void GenWI(uint8_t op, long v, const char* text, WstreamValues s);
    void GenWI(uint8_t op, long a, long b, WstreamValues s);
    void GenWI(uint8_t op, short a, short b, WstreamValues s);
    void GenWI(uint8_t op, short a, short b, short n, const char* text, WstreamValues s);
    void GenWI(uint8_t op, long a, long b, long c, WstreamValues s);
    void GenWI(uint8_t op, long a, long b, long c, const char* text, WstreamValues s);
    void GenWI(uint8_t op, long a, long b, long c, long d, WstreamValues s);
    void GenWI(uint8_t op, long a, long b, long c, long d, const char* text, WstreamValues s);
    void GenWI(uint8_t op, long a, long b, long c, long d, long e, WstreamValues s);
    void GenWI(uint8_t op, long a, unsigned long b, unsigned long c, unsigned long d, long e,
               long f, short g, long h, const char* text, WstreamValues s);
    void GenWI(uint8_t op, char c, WstreamValues s);
    void GenWI(uint8_t op, char c, long v, WstreamValues s);
    void GenWI(uint8_t op, CASE_FLAG_T f, long a, long b, WstreamValues s);
    void GenWI(uint8_t op, long label, LAB_TYPE_T k);
    void GenWI(uint8_t op, const char* name, long n);
    void GenWI(uint8_t op, long a, short b, const char* text);
    void GenWI(uint8_t op, long a, IcodeData d, WstreamValues s);
    void GenWI(uint8_t op, long a, long b, long c, char d, long e, long f, IcodeData g,
               WstreamValues s);
    void GenWI(uint8_t op, long a, long b, long c, char d, long n, long e, const char* text,
               WstreamValues s);
    void GenWI(uint8_t op, long a, char b, IcodeData d, WstreamValues s);
    void GenWI(uint8_t op, long a, char b, char c, long d, long e, IcodeData f, WstreamValues s);
    void GenWI(uint8_t op, long a, char b, char c, long n, long e, const char* text,
               WstreamValues s);
    // Information record (operation 76) of a kind with its data, to the
    // header stream.
    void GenWI(uint8_t op, int32_t kind, uint32_t length, const void* data);

    uint8_t node[44] = {};
    WstreamValues stream = WS_INSTR;

private:
    void begin(uint8_t op, uint16_t size, uint8_t format, WstreamValues s);
    void put32(int offset, long value);
    void put16(int offset, long value);
    void put8(int offset, long value);
    void putData(int offset, const IcodeData& d);
    void finish(const char* text, uint16_t textLength);
};

class VarName;
// The intermediate-code object number of a variable, made on first use.
uint32_t ILObjNumber(VarName* var);

extern WHeaderBuf wHeaderBuf;
extern Wnode WI;
extern long funcInstrCount;
extern long funcLabelCount;

// The stream of that number in the system layer's stream table, or null.
IcodeStream* StreamOf(int number);

// The source position that precedes the code of a statement or declaration.
void GenLOC(long statement, long file, long line, int kind);

class FuncName;
// Records that a function uses exception handling: written at once as an
// information record, or appended to header list 4.
void Register_CPP_EH(FuncName* function, uint8_t writeNow);

// Source-file records of the header (list 1), one per source file.
struct FileTable {
    static void Generate();
};
void SourceFileHdrGenerate(const char* name, int number);
void SourceFileGenerate();

// Test access: the bytes a list writes (insert part, then append part), and
// a stream put into the stream table at a number (null removes it; answers
// the one it replaces; the table is freed when it becomes empty).
std::vector<uint8_t> IcodeListBytes(const IcodeList& list);
IcodeStream* SetStreamForTest(int number, IcodeStream* stream);

#endif
