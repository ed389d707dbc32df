// Bounded little-endian reads over a byte range of a file image.
// Every read checks the remaining length first; nothing here reads outside
// [data, data + size).
#pragma once

#include <cstdint>
#include <cstring>

namespace rdr {

// The most entries a list is given room for from the size of what it is
// read from: hostile sizes ask no huge arrays.
constexpr unsigned long kReserveBound = 1ul << 16;

// Stores a value at a field of a packed record, which may be unaligned.
template <class T>
inline void store(void* field, T value) {
  std::memcpy(field, &value, sizeof value);
}

inline std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// A field reader over [pos, limit]. A read that does not fit moves the cursor
// one past the limit, so a record decoded with it can never end exactly.
struct Cursor {
  const std::uint8_t* pos;
  const std::uint8_t* limit;
  bool failed = false;

  Cursor(const std::uint8_t* p, const std::uint8_t* end) : pos(p), limit(end) {}
  std::uint32_t left() const { return pos < limit ? std::uint32_t(limit - pos) : 0; }
  bool at_end() const { return pos == limit && !failed; }
  bool fits(std::uint32_t n) {
    if (!failed && left() >= n) return true;
    failed = true;
    return false;
  }
  std::uint8_t u8() { return fits(1) ? *pos++ : 0; }
  std::uint16_t u16() {
    if (!fits(2)) return 0;
    std::uint16_t v = get16(pos);
    pos += 2;
    return v;
  }
  std::uint32_t u32() {
    if (!fits(4)) return 0;
    std::uint32_t v = get32(pos);
    pos += 4;
    return v;
  }
  // Peeks one byte without moving; -1 when none is left.
  int peek() const { return !failed && pos < limit ? *pos : -1; }
  bool skip(std::uint32_t n) {
    if (!fits(n)) return false;
    pos += n;
    return true;
  }
  // A span of n bytes, null when it does not fit.
  const std::uint8_t* bytes(std::uint32_t n) {
    if (!fits(n)) return nullptr;
    const std::uint8_t* p = pos;
    pos += n;
    return p;
  }
};

} // namespace rdr
