// The byte layouts of the intermediate-code instructions.
#include "icode_capture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the bytes that the GenWI overloads write, where those bytes end up, and which operations
// are refused. Argument types pick the overload, so the casts and suffixes in the calls are part
// of what is tested. Layout cases are kept as data, a call and its expected record, and run
// against captured instruction and header streams. Some records go to header lists instead, and
// those are compared by what the list gained. Output meant for a stream needs a capture to be
// alive when the call is made.
IcodeData data16()
{
    IcodeData d;
    // The values 0xA0 to 0xAF all differ, so a shifted or swapped byte shows up.
    for (uint8_t i = 0; i < 16; ++i)
        d.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return d;
}

// total is the full record length and must be at least the head plus 16, because resize would
// otherwise cut off data. An 8-byte head gives 24 and a 28-byte head gives 44.
Bytes withData(Bytes head, size_t total)
{
    IcodeData d = data16();
    head.insert(head.end(), d.bytes, d.bytes + 16);
    head.resize(total, 0);
    return head;
}

// Stream 0 selects the instruction stream and any other value the header stream.
struct Layout {
    const char* what;
    int stream;
    // The call is stored and not made at once, so that it runs after the captures have been set
    // up.
    std::function<void()> emit;
    Bytes expected;
};

const WstreamValues H = WS_HEADER;

TEST(Instructions, EachLayoutWritesItsBytes)
{
    // Records begin with their length in two bytes, low byte first, then the operation and a
    // format code. Arguments are not always written in call order: UOPTN with 82 and 1 stores the
    // 1 at offset 4 and the 82 at offset 8, and the debug type writes its 8 before its 7. Text
    // passed to a layout without a text field is dropped.
    const Layout cases[] = {
        {"definition", 1, [] { WI.GenWI(UDEF, 1L, 0L, 7L, H); },
         {16, 0, 36, 9, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}},
        {"no operands", 1, [] { WI.GenWI(20, H); }, {4, 0, 20, 25}},
        {"no operands, other", 1, [] { WI.GenWI(UEND, H); }, {4, 0, 35, 1}},
        {"one value, short format", 1, [] { WI.GenWI(ULANG, 2L, "ignored", H); },
         {8, 0, 118, 2, 2, 0, 0, 0}},
        {"one value", 1, [] { WI.GenWI(ULOD, -2L, nullptr, H); },
         {8, 0, 30, 18, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"two values, access", 1, [] { WI.GenWI(UIND, 1L, 2L, H); },
         {12, 0, 6, 36, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"two values", 1, [] { WI.GenWI(UEOF, 300L, 0L, H); },
         {12, 0, 43, 3, 44, 1, 0, 0, 0, 0, 0, 0}},
        {"two shorts", 1, [] { WI.GenWI(UEB, short(1), short(-1), H); },
         {8, 0, 67, 33, 1, 0, 0xFF, 0xFF}},
        {"two shorts and text", 1,
         [] { WI.GenWI(UBB, short(3), short(4), short(2), "ab", H); },
         {14, 0, 66, 34, 3, 0, 4, 0, 0, 0, 2, 0, 'a', 'b'}},
        {"three values and text", 1, [] { WI.GenWI(UECON, 1L, 2L, 3L, "xyz", H); },
         {23, 0, 101, 35, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 'x', 'y', 'z'}},
        {"three values, empty text", 1, [] { WI.GenWI(UFPAR, 1L, 2L, 3L, "", H); },
         {20, 0, 104, 35, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"four values", 1, [] { WI.GenWI(UFUNC, 1L, 2L, 3L, 4L, H); },
         {20, 0, 72, 30, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
        {"four values and text", 1, [] { WI.GenWI(URMEM, 1L, 2L, 3L, 4L, "q", H); },
         {25, 0, 100, 38, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 0, 'q'}},
        {"five values", 1, [] { WI.GenWI(UARRY, 1L, 2L, 3L, 4L, 5L, H); },
         {24, 0, 55, 10, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}},
        {"debug type", 1,
         [] { WI.GenWI(UTEST, 1L, 2UL, 3UL, 4UL, 5L, 6L, short(7), 8L, "n", H); },
         {37, 0, 68, 11, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,
          5, 0, 0, 0, 6, 0, 0, 0, 8, 0, 0, 0, 7, 0, 1, 0, 'n'}},
        {"one byte", 1, [] { WI.GenWI(UBLK, static_cast<char>(9), H); }, {5, 0, 103, 4, 9}},
        {"byte and value", 1, [] { WI.GenWI(UOPTN, static_cast<char>(82), 1L, H); },
         {12, 0, 42, 5, 1, 0, 0, 0, 82, 0, 0, 0}},
        {"case", 1, [] { WI.GenWI(UCASE, CASE_FLAG_T(1), 5L, 6L, H); },
         {16, 0, 90, 6, 5, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0}},
        {"jump to label 0", 0, [] { WI.GenWI(UFJP, 0L, LAB_TYPE_T(3)); },
         {12, 0, 8, 8, 0, 0, 0, 0, 3, 0, 0, 0}},
        {"global label", 0, [] { WI.GenWI(UGLAB, 4L, LAB_TYPE_T(1)); },
         {12, 0, 63, 7, 4, 0, 0, 0, 1, 0, 0, 0}},
        {"call", 0, [] { WI.GenWI(UCUP, 7L, short(2), "ignored"); },
         {16, 0, 39, 21, 7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"data", 1, [] { WI.GenWI(UDATA, 3L, data16(), H); },
         withData({24, 0, 47, 31, 3, 0, 0, 0}, 24)},
        {"initialised data", 1,
         [] { WI.GenWI(UDATA, 1L, 2L, 3L, static_cast<char>(4), 5L, 6L, data16(), H); },
         withData({44, 0, 47, 22, 3, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                   4, 0, 0, 0},
                  44)},
        {"data text", 1,
         [] { WI.GenWI(UDATA, 1L, 2L, 3L, static_cast<char>(4), 2L, 6L, "hi", H); },
         {30, 0, 47, 22, 3, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
          4, 0, 0, 0, 'h', 'i'}},
        {"literal text", 1,
         [] { WI.GenWI(ULIT, 1L, static_cast<char>(2), static_cast<char>(3), 2L, 5L, "ok", H); },
         {22, 0, 92, 23, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 3, 2, 0, 0, 'o', 'k'}},
        {"information", 1, [] {
             // The array is gone once the lambda returns, and the stream is read after that, so
             // the bytes have to be copied during the call. The length is 8 + 3 = 11.
             const uint8_t abc[] = {'a', 'b', 'c'};
             WI.GenWI(UINFO, 5, 3u, abc);
         },
         {11, 0, 76, 0, 5, 0, 0, 0, 'a', 'b', 'c'}},
    };
    // Both captures live through the whole loop and keep growing, so each case is compared from
    // the size noted just before its call.
    CapturedStream instr(WS_INSTR);
    CapturedStream header(WS_HEADER);
    for (const Layout& c : cases) {
        CapturedStream& s = c.stream == 0 ? instr : header;
        size_t before = s.bytes().size();
        c.emit();
        Bytes all = s.bytes();
        EXPECT_EQ(Bytes(all.begin() + static_cast<long>(before), all.end()), c.expected)
            << c.what;
    }
}

TEST(Instructions, HeaderListRecords)
{
    // The stream is captured only to show that it stays empty: these overloads append to a header
    // list, even the ULIT ones that are given H.
    CapturedStream header(WS_HEADER);
    Bytes before1 = IcodeListBytes(wHeaderBuf.lists[1]);
    WI.GenWI(USRC, "abc", 2L);
    Bytes after1 = IcodeListBytes(wHeaderBuf.lists[1]);
    // Twelve bytes of head plus "abc". The number 2 is stored first, although it is the second
    // argument, and the text length 3 stands at offset 10.
    ASSERT_EQ(after1.size(), before1.size() + 15);
    EXPECT_EQ(Bytes(after1.begin() + static_cast<long>(before1.size()), after1.end()),
              (Bytes{15, 0, 73, 27, 2, 0, 0, 0, 0, 0, 3, 0, 'a', 'b', 'c'}));

    size_t before3 = IcodeListBytes(wHeaderBuf.lists[3]).size();
    // Two overloads for literal data. The first has a 12-byte head, giving 28 in all, and the
    // second a 20-byte head, giving 36, with its two char arguments stored in reverse order.
    WI.GenWI(ULIT, 1L, static_cast<char>(2), data16(), H);
    WI.GenWI(ULIT, 1L, static_cast<char>(2), static_cast<char>(3), 4L, 5L, data16(), H);
    Bytes after3 = IcodeListBytes(wHeaderBuf.lists[3]);
    Bytes expected = withData({28, 0, 92, 24, 1, 0, 0, 0, 2, 0, 0, 0}, 28);
    Bytes second = withData({36, 0, 92, 23, 1, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 3, 2, 0, 0}, 36);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Bytes(after3.begin() + static_cast<long>(before3), after3.end()), expected);
    EXPECT_TRUE(header.bytes().empty());
}

TEST(Instructions, RefusedOperationsAssertAndWriteNothing)
{
    CapturedStream instr(WS_INSTR);
    CapturedStream header(WS_HEADER);
    long labels = funcLabelCount;
    // An operation is accepted only in the forms that suit it: UDEF with three longs is valid in
    // the layout table but refused here with two or five. Label number 0 is refused for ULAB,
    // although a jump to label 0 is written.
    const std::function<void()> refused[] = {
        [] { WI.GenWI(ULAB, 0L, LAB_TYPE_T(0)); },
        [] { WI.GenWI(UCTDT, 1L, 2L, H); },
        [] { WI.GenWI(UEXCK, 1L, 2L, 3L, H); },
        [] { WI.GenWI(UDEF, 1L, 2L, H); },
        [] { WI.GenWI(UDEF, static_cast<char>(1), 2L, H); },
        [] { WI.GenWI(UDEF, 1L, nullptr, H); },
        [] { WI.GenWI(ULIT, "x", 1L); },
        [] {
            const uint8_t x[] = {1};
            WI.GenWI(UOPTN, 5, 1u, x);
        },
        [] { WI.GenWI(ULAB, 1L, short(1), "x"); },
        [] { WI.GenWI(UDEF, 1L, 2L, 3L, 4L, 5L, H); },
    };
    for (const auto& f : refused)
        EXPECT_THROW(f(), int);
    // A refused ULAB must not be counted as a label.
    EXPECT_EQ(funcLabelCount, labels);
    // UEXCP is different from the refused operations: it neither throws nor writes. The checks
    // after it also cover the refused calls, because both captures have been open since the start.
    WI.GenWI(UEXCP, 1L, 2L, 3L, "x", H);
    WI.GenWI(UEXCP, 1L, 2L, 3L, 4L, H);
    EXPECT_TRUE(instr.bytes().empty());
    EXPECT_TRUE(header.bytes().empty());
    // A valid label shows that the capture and the count do work, so the empty results above mean
    // something.
    WI.GenWI(ULAB, 5L, LAB_TYPE_T(0));
    EXPECT_EQ(funcLabelCount, labels + 1);
    EXPECT_EQ(instr.bytes(), (Bytes{12, 0, 33, 7, 5, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Instructions, NothingIsWrittenWithoutAStream)
{
    // No capture is alive at this point. The one opened next finds nothing, so the record was
    // dropped and not held back for a later stream.
    WI.GenWI(UDEF, 1L, 0L, 7L, H);  // no stream table: dropped
    CapturedStream header(WS_HEADER);
    EXPECT_TRUE(header.bytes().empty());
}

} // namespace
