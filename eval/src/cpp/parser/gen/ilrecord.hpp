// Filling the fields of intermediate-code definition records.
#ifndef GEN_ILRECORD_HPP
#define GEN_ILRECORD_HPP

#include <cstddef>
#include <cstdint>

inline void PutRecord32(uint8_t* r, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutRecord16(uint8_t* r, int at, uint32_t v)
{
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Names of definition records are at most this long; a longer one is
// reported (message 3246) and answers false.
constexpr size_t kLongestILName = 32000;
bool ILNameFits(size_t length);

#endif
