// Sizes and alignments of the target's types and the working records of
// class layout.
#ifndef GEN_LAYOUT_HPP
#define GEN_LAYOUT_HPP

#include <cstdint>

struct SizeAlign {
    int32_t size;
    uint32_t align;
    // Pads to the member's alignment, answers the padded size as the
    // member's offset and grows past the member.
    int32_t AppendMember(const SizeAlign& member);
    // Grows to the larger size and alignment; the offset is 0.
    int32_t OverlayMember(const SizeAlign& member);
};

// Bytes that pad `size` up to `align` (0 and 1 mean no alignment).
uint32_t PaddingFor(int32_t size, uint32_t align);

// The target's layout table: base types by entry, then the constants of
// bit-field placement.
enum : int {
    SA_EmptyClass = 0, SA_Void = 2, SA_Char = 3, SA_Short = 4, SA_WcharT = 5, SA_Int32 = 6,
    SA_Int = 7, SA_Long = 8, SA_Float = 12, SA_Double = 13, SA_LongDouble = 14, SA_Pointer = 15,
    SA_BitsInRun = 20, SA_BitContainer = 21, SA_ZeroWidthBits = 22, SA_BitsAtEnd = 23,
    SA_Entries = 24
};
extern const SizeAlign SATable[SA_Entries];

#endif
