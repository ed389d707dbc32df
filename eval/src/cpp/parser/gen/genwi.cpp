// The instruction layouts: each overload formats one record in the writer's
// record area and writes it, or appends it to a header list. An overload
// accepts only the operations of its layout.
#include "../cxxgen.hpp"
#include "../base/sysserv.hpp"

#include <cstring>
#include <initializer_list>

namespace {

// Formats intermediate-code records one at a time in the single record area `node`. A typical
// overload checks its operation, calls `begin` to clear the area and set size, operation, format
// and stream, stores its operands at fixed offsets, and ends with `Write`, or with `finish` when
// text may follow. `begin` has to come first, since it wipes whatever was stored before it.
// Source-file records and literals with binary data take another path: they are placed in the
// header lists of `wHeaderBuf` and are not sent to a stream here.
void accept(uint8_t op, std::initializer_list<uint8_t> ops, const char* text, long line)
{
    for (uint8_t o : ops)
        if (o == op)
            return;
    feAssertFail(text, __FILE__, line);
}

// A macro, so that `__LINE__` is taken where the check is written and a failure reports the
// overload that refused the operation.
#define ACCEPT(op, text, ...) accept(op, {__VA_ARGS__}, text, __LINE__)

bool oneOf(uint8_t op, std::initializer_list<uint8_t> ops)
{
    for (uint8_t o : ops)
        if (o == op)
            return true;
    return false;
}

// Null text counts as length 0, which makes an overload write its fixed part alone. The result has
// 16 bits because the records store the length in two bytes.
uint16_t textLength(const char* text)
{
    return static_cast<uint16_t>(text ? std::strlen(text) : 0);
}

} // namespace

// `size` is the whole record including any text that follows, and it is stored low byte first: 300
// gives 44 in byte 0 and 1 in byte 1. `finish` and `Write` read it back from there.
void Wnode::begin(uint8_t op, uint16_t size, uint8_t format, WstreamValues s)
{
    // Clearing the whole area makes the gaps between operands zero; otherwise bytes of the
    // previous record would show through.
    std::memset(node, 0, sizeof node);
    node[0] = static_cast<uint8_t>(size);
    node[1] = static_cast<uint8_t>(size >> 8);
    node[2] = op;
    node[3] = format;
    stream = s;
}

// Stores the low 32 bits, lowest byte first whatever the host's byte order. Going through an
// unsigned value keeps negative numbers in two's complement: -2 becomes FE FF FF FF.
void Wnode::put32(int offset, long value)
{
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        node[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Wnode::put16(int offset, long value)
{
    node[offset] = static_cast<uint8_t>(value);
    node[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Wnode::put8(int offset, long value)
{
    node[offset] = static_cast<uint8_t>(value);
}

// Copies the value whole; the layouts that use it keep their last 16 bytes for it.
void Wnode::putData(int offset, const IcodeData& d)
{
    std::memcpy(node + offset, d.bytes, sizeof d.bytes);
}

// Writes the record: the fixed part, then the text when it has a length.
void Wnode::finish(const char* text, uint16_t length)
{
    // The text is never copied into `node`, so only the fixed part has to fit there. `length` must
    // be the amount the overload added in `begin`: with 5 bytes of text a 24-byte layout has size
    // 29, and the split gives 24 bytes from the area and 5 from the text.
    uint16_t size = static_cast<uint16_t>(node[0] | node[1] << 8);
    if (text && length)
        Write(size - length, length, text);
    else
        Write();
}

void Wnode::GenWI(uint8_t op, WstreamValues s)
{
    // The record is the four-byte header alone. Operations 18 to 23 differ from the others only in
    // the format byte.
    begin(op, 4, op >= 18 && op <= 23 ? 25 : 1, s);
    Write();
}

void Wnode::GenWI(uint8_t op, long v, const char*, WstreamValues s)
{
    ACCEPT(op,
           "op==UKILL || op==ULOD || op==UIND || op==ULDC || op==ULCA || op==ULDA || "
           "op==UIXA || op==USTR || op==USTO || op==UFILL || op==UDEC || op==UINC || "
           "op==UEND || op==UENT || op==UPSTR || op==UCHKO || op==UENDP || op==ULANG || "
           "op==UDIR",
           UKILL, ULOD, UIND, ULDC, ULCA, ULDA, UIXA, USTR, USTO, UFILL, UDEC, UINC, UEND,
           UENT, UPSTR, UCHKO, UENDP, ULANG, UDIR);
    // Both groups have the same eight bytes; the operation only decides which format code a reader
    // sees.
    bool short2 = oneOf(op, {UDEC, UINC, UIXA, UENDP, UDIR, UFILL, UCHKO, ULANG});
    begin(op, 8, short2 ? 2 : 18, s);
    put32(4, v);
    Write();
}

void Wnode::GenWI(uint8_t op, long a, long b, WstreamValues s)
{
    ACCEPT(op,
           "op==UEOF || op==ULOC || op==UOVER || op==ULOD || op==UIND || op==ULDA || "
           "op==USTR || op==USTO || op==ULEX || op==UDIR || op==UPAR || op==UPTR || "
           "op==UTDEF || op==UPROC || op==UNAME || op==UCTDT",
           UEOF, ULOC, UOVER, ULOD, UIND, ULDA, USTR, USTO, ULEX, UDIR, UPAR, UPTR, UTDEF,
           UPROC, UNAME, UCTDT);
    FE_ASSERT(op != UCTDT);
    begin(op, 12, oneOf(op, {UIND, USTR, USTO, ULDA, ULOD}) ? 36 : 3, s);
    put32(4, a);
    put32(8, b);
    Write();
}

void Wnode::GenWI(uint8_t op, short a, short b, WstreamValues s)
{
    ACCEPT(op, "op==UEB", UEB);
    begin(op, 8, 33, s);
    put16(4, a);
    put16(6, b);
    Write();
}

void Wnode::GenWI(uint8_t op, short a, short b, short n, const char* text, WstreamValues s)
{
    ACCEPT(op, "op==ULDBG || op==UBB", ULDBG, UBB);
    // Here the caller gives the length, so the text needs no terminator. With `n` 5 the record is
    // 17 bytes and bytes 10 and 11 hold 5; null text gives 12 bytes and length 0.
    uint16_t length = static_cast<uint16_t>(text ? n : 0);
    begin(op, static_cast<uint16_t>(12 + length), 34, s);
    put16(4, a);
    put16(6, b);
    put16(10, length);
    finish(text, length);
}

void Wnode::GenWI(uint8_t op, long a, long b, long c, WstreamValues s)
{
    ACCEPT(op,
           "op==UENV || op==UDEF || op==ULOC || op==UCMP || op==USETI || op==UPTR || "
           "op==UREC || op==USPAC || op==UVREC || op==UEXCK",
           UENV, UDEF, ULOC, UCMP, USETI, UPTR, UREC, USPAC, UVREC, UEXCK);
    FE_ASSERT(op != UEXCK);
    begin(op, 16, 9, s);
    put32(4, a);
    put32(8, b);
    put32(12, c);
    Write();
}

void Wnode::GenWI(uint8_t op, long a, long b, long c, const char* text, WstreamValues s)
{
    ACCEPT(op, "op==UECON || op==UFPAR || op==UEXCP", UECON, UFPAR, UEXCP);
    // This operation passes the check but produces no record. Returning before `begin` leaves the
    // record area and the stream as they were.
    if (op == UEXCP)
        return;
    uint16_t n = textLength(text);
    begin(op, static_cast<uint16_t>(20 + n), 35, s);
    put32(4, a);
    put32(8, b);
    put32(12, c);
    // The length sits in the last two bytes of the fixed part, just before the text; bytes 16 and
    // 17 stay zero.
    put16(18, n);
    finish(text, n);
}

void Wnode::GenWI(uint8_t op, long a, long b, long c, long d, WstreamValues s)
{
    ACCEPT(op, "op==ULOC || op==UFUNC || op==UPRIM || op==USET || op==UEXCP", ULOC, UFUNC,
           UPRIM, USET, UEXCP);
    if (op == UEXCP)
        return;
    begin(op, 20, 30, s);
    put32(4, a);
    put32(8, b);
    put32(12, c);
    put32(16, d);
    Write();
}

void Wnode::GenWI(uint8_t op, long a, long b, long c, long d, const char* text, WstreamValues s)
{
    ACCEPT(op, "op==URMEM", URMEM);
    uint16_t n = textLength(text);
    begin(op, static_cast<uint16_t>(24 + n), 38, s);
    put32(4, a);
    put32(8, b);
    put32(12, c);
    put32(16, d);
    put16(22, n);
    finish(text, n);
}

void Wnode::GenWI(uint8_t op, long a, long b, long c, long d, long e, WstreamValues s)
{
    ACCEPT(op, "op==ULOC || op==UARRY || op==UENUM", ULOC, UARRY, UENUM);
    begin(op, 24, 10, s);
    put32(4, a);
    put32(8, b);
    put32(12, c);
    put32(16, d);
    put32(20, e);
    Write();
}

void Wnode::GenWI(uint8_t op, long a, unsigned long b, unsigned long c, unsigned long d, long e,
                  long f, short g, long h, const char* text, WstreamValues s)
{
    ACCEPT(op,
           "op==UTEST || op==UENUM || op==UECON || op==UREC || op==UVREC || op==UCLS || "
           "op==UTDEF",
           UTEST, UENUM, UECON, UREC, UVREC, UCLS, UTDEF);
    uint16_t n = textLength(text);
    begin(op, static_cast<uint16_t>(36 + n), 11, s);
    put32(4, a);
    put32(8, static_cast<long>(b));
    put32(12, static_cast<long>(c));
    put32(16, static_cast<long>(d));
    put32(20, e);
    put32(24, f);
    // The record order differs from the parameter order: `h` goes in front of the 16-bit `g`, so
    // that `g` and the text length share the last word of the fixed part.
    put32(28, h);
    put16(32, g);
    put16(34, n);
    finish(text, n);
}

void Wnode::GenWI(uint8_t op, char c, WstreamValues s)
{
    ACCEPT(op, "op==UBGN || op==UBLK || op==URND", UBGN, UBLK, URND);
    begin(op, 5, 4, s);
    put8(4, c);
    Write();
}

void Wnode::GenWI(uint8_t op, char c, long v, WstreamValues s)
{
    ACCEPT(op, "op==UOPTN || op==UPALI || op==UCONV || op==UCHK", UOPTN, UPALI, UCONV, UCHK);
    begin(op, 12, 5, s);
    // The long comes first in the record although it is the second operand, and bytes 9 to 11 stay
    // zero to fill the last word.
    put32(4, v);
    put8(8, c);
    Write();
}

void Wnode::GenWI(uint8_t op, CASE_FLAG_T f, long a, long b, WstreamValues s)
{
    ACCEPT(op, "op==UCASE || op==UCONV", UCASE, UCONV);
    begin(op, 16, 6, s);
    put32(4, a);
    put32(8, b);
    put8(12, f);
    Write();
}

void Wnode::GenWI(uint8_t op, long labNo, LAB_TYPE_T k)
{
    ACCEPT(op,
           "op==UFJP || op==UTJP || op==UUJP || op==UIJMP || op==ULAB || op==UGLAB || "
           "op==ULOD",
           UFJP, UTJP, UUJP, UIJMP, ULAB, UGLAB, ULOD);
    bool definesLabel = op == ULAB || op == UGLAB;
    // Only operations that define a label count towards the function's labels and must have a
    // nonzero number. Jumps just refer to a label, so the same label can be named many times
    // without changing the count.
    if (definesLabel) {
        FE_ASSERT(labNo!=0);
        ++funcLabelCount;
    }
    begin(op, 12, definesLabel ? 7 : 8, WS_INSTR);
    put32(4, labNo);
    put16(8, k);
    Write();
}

void Wnode::GenWI(uint8_t op, const char* name, long n)
{
    ACCEPT(op, "op==USRC", USRC);
    uint16_t length = textLength(name);
    // The list reserves the record and fills its first four bytes, so the operands go straight
    // into that space instead of through `node`. A six-character name takes 18 bytes, with 6
    // stored at offset 10.
    uint8_t* r = wHeaderBuf.lists[1].Append(op, 12u + length, 27);
    uint32_t v = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i)
        r[4 + i] = static_cast<uint8_t>(v >> (8 * i));
    r[10] = static_cast<uint8_t>(length);
    r[11] = static_cast<uint8_t>(length >> 8);
    if (length)
        std::memcpy(r + 12, name, length);
}

void Wnode::GenWI(uint8_t op, long a, short b, const char*)
{
    ACCEPT(op, "op==UCUP || op==UCFP", UCUP, UCFP);
    begin(op, 16, 21, WS_INSTR);
    put32(4, a);
    put16(8, b);
    Write();
}

void Wnode::GenWI(uint8_t op, long a, IcodeData d, WstreamValues s)
{
    ACCEPT(op, "op==UDATA", UDATA);
    begin(op, 24, 31, s);
    put32(4, a);
    putData(8, d);
    Write();
}

void Wnode::GenWI(uint8_t op, long a, long b, long c, char d, long e, long f, IcodeData g,
                  WstreamValues s)
{
    ACCEPT(op, "op==UDATA", UDATA);
    begin(op, 44, 22, s);
    // The operands are regrouped: `c`, `e` and `f` precede `a` and `b`, and the binary value
    // starts at 28, after three zero bytes that follow `d`.
    put32(4, c);
    put32(8, e);
    put32(12, f);
    put32(16, a);
    put32(20, b);
    put8(24, d);
    putData(28, g);
    Write();
}

void Wnode::GenWI(uint8_t op, long a, long b, long c, char d, long n, long e, const char* text,
                  WstreamValues s)
{
    ACCEPT(op, "op==UDATA", UDATA);
    // Null text or a count of zero or less leaves just the 28-byte fixed part, while offset 8
    // still receives `n` as given. With `n` 5 the record is 33 bytes.
    uint16_t length = static_cast<uint16_t>(text && n > 0 ? n : 0);
    begin(op, static_cast<uint16_t>(28 + length), 22, s);
    put32(4, c);
    put32(8, n);
    put32(12, e);
    put32(16, a);
    put32(20, b);
    put8(24, d);
    finish(text, length);
}

// Literal records of the header (list 3): the fixed part formatted in the
// record area, then copied into the list.
void Wnode::GenWI(uint8_t op, long a, char b, IcodeData d, WstreamValues s)
{
    ACCEPT(op, "op==ULIT", ULIT);
    begin(op, 28, 24, s);
    put32(4, a);
    put8(8, b);
    putData(12, d);
    // `Append` has already written the list record's header, so only the 24 bytes after it are
    // copied. The stream given in `s` receives nothing from this call.
    std::memcpy(wHeaderBuf.lists[3].Append(op, 28, 24) + 4, node + 4, 24);
}

void Wnode::GenWI(uint8_t op, long a, char b, char c, long d, long e, IcodeData f,
                  WstreamValues s)
{
    ACCEPT(op, "op==ULIT", ULIT);
    begin(op, 36, 23, s);
    put32(4, a);
    put32(8, d);
    put32(12, e);
    put8(16, c);
    put8(17, b);
    putData(20, f);
    std::memcpy(wHeaderBuf.lists[3].Append(op, 36, 23) + 4, node + 4, 32);
}

void Wnode::GenWI(uint8_t op, long a, char b, char c, long n, long e, const char* text,
                  WstreamValues s)
{
    ACCEPT(op, "op==ULIT", ULIT);
    uint16_t length = static_cast<uint16_t>(text && n > 0 ? n : 0);
    begin(op, static_cast<uint16_t>(20 + length), 23, s);
    put32(4, a);
    put32(8, n);
    put32(12, e);
    put8(16, c);
    put8(17, b);
    // Unlike the two binary forms above, the text form goes out through the stream `s` and adds
    // nothing to list 3.
    finish(text, length);
}

void Wnode::GenWI(uint8_t op, int32_t kind, uint32_t length, const void* data)
{
    ACCEPT(op, "op==UINFO", UINFO);
    // The length is explicit, so the data may contain zero bytes; null data gives the bare
    // eight-byte record whatever `length` says.
    uint16_t n = static_cast<uint16_t>(data ? length : 0);
    begin(op, static_cast<uint16_t>(8 + n), 0, WS_HEADER);
    put32(4, kind);
    finish(static_cast<const char*>(data), n);
}
