// Bit_Pattern, Unsigned_Bits and Byte_String.
#include <culbits.hpp>

#include <cstring>
#include <ostream>
#include <rt/assert.hpp>
#include <rt/istring.hpp>

namespace {

// The host stores the least significant byte first.
const bool kLittleEndian = true;

// Copies n bytes; a zero count never touches the pointers.
void copy(void* to, const void* from, unsigned n) {
  // memcpy needs valid pointers even for zero bytes, and empty patterns and strings can hold null
  // ones.
  if (n) std::memcpy(to, from, n);
}

}  // namespace

// ---- Bit_Pattern ------------------------------------------------------------

Bit_Pattern::Bit_Pattern(unsigned short value) : _value(0), _width(0), _storage(nullptr) {
  make_storage(reinterpret_cast<const unsigned char*>(&value), 16);
}

Bit_Pattern::Bit_Pattern(unsigned long value) : _value(0), _width(0), _storage(nullptr) {
  // The host's unsigned long may be 64 bits wide; only the low 32 are kept.
  std::uint32_t word = static_cast<std::uint32_t>(value);
  make_storage(reinterpret_cast<const unsigned char*>(&word), 32);
}

Bit_Pattern::Bit_Pattern(float value) : _value(0), _width(0), _storage(nullptr) {
  make_storage(reinterpret_cast<const unsigned char*>(&value), 32);
}

Bit_Pattern::Bit_Pattern(double value) : _value(0), _width(0), _storage(nullptr) {
  make_storage(reinterpret_cast<const unsigned char*>(&value), 64);
}

Bit_Pattern::Bit_Pattern(long double value) : _value(0), _width(0), _storage(nullptr) {
  // The 80-bit extended value fills the first ten bytes; the other six are zero.
  unsigned char bytes[16] = {};
  // The other bytes of a long double are padding with no fixed value, and copying them could make
  // equal numbers compare unequal.
  std::memcpy(bytes, &value, 10);
  make_storage(bytes, 128);
}

// Sets up separate storage of width bits, copied from bytes or zeroed when bytes is null. It does
// not release earlier storage, so the caller must have done that.
void Bit_Pattern::make_storage(const unsigned char* bytes, unsigned width) {
  _width = width;
  unsigned count = (width + 7) / 8;
  _local.count = count;
  _local.bytes = count == 0 ? nullptr : count <= sizeof _small ? _small : new unsigned char[count];
  // Points into this very object, so a copy must build its own storage, as assign does, and not
  // take over the pointer.
  _storage = &_local;
  if (count == 0) return;
  if (!bytes)
    std::memset(_local.bytes, 0, count);
  else if (count == 2)  // the common narrow register
    std::memcpy(_local.bytes, bytes, 2);
  else
    std::memcpy(_local.bytes, bytes, count);
  // Clears the unused bits of the top byte, on which the byte comparison in operator== relies. A
  // 12-bit pattern has (12 + 7) / 8 = 2 bytes and rest 4, and 0xFF >> 4 keeps the low 4 bits of
  // the second byte.
  unsigned rest = width % 8;
  if (rest) {
    unsigned char& top = _local.bytes[kLittleEndian ? count - 1 : 0];
    top = static_cast<unsigned char>(top & (0xFF >> (8 - rest)));
  }
}

Bit_Pattern& Bit_Pattern::assign(const Bit_Pattern& other) {
  // Without this test free_storage would drop the bytes that are about to be copied.
  if (this == &other) return *this;
  free_storage();
  _value = other._value;
  _width = other._width;
  _storage = nullptr;
  if (other._storage) make_storage(other._storage->bytes, other._width);
  return *this;
}

bool Bit_Pattern::operator==(const Bit_Pattern& other) const {
  // Two patterns without storage compare by value alone, whatever their widths; one with storage
  // never equals one without.
  if (!_storage && !other._storage) return _value == other._value;
  if (!_storage || !other._storage) return false;
  return _width == other._width &&
         (_storage->count == 0 ||
          std::memcmp(_storage->bytes, other._storage->bytes, _storage->count) == 0);
}

namespace {

enum class Combine { And, Or };

void combine(std::uint32_t& word, std::uint32_t mask, Combine how) {
  word = how == Combine::And ? (word & mask) : (word | mask);
}

}  // namespace

static void combine_pattern(std::uint32_t& value, Bit_Bits* storage, unsigned width,
                            std::uint32_t mask, Combine how) {
  if (!storage) {
    combine(value, mask, how);
    return;
  }
  unsigned count = storage->count;
  // The mask covers the lowest 32 bits. In a wider pattern the bytes above them stay as they are,
  // for And as well as for Or.
  if (count >= 4) {
    unsigned char* low = storage->bytes + (kLittleEndian ? 0 : count - 4);
    std::uint32_t word;
    std::memcpy(&word, low, 4);
    combine(word, mask, how);
    std::memcpy(low, &word, 4);
  } else {
    for (unsigned i = 0; i < count; ++i) {
      unsigned char& byte = storage->bytes[kLittleEndian ? i : count - 1 - i];
      std::uint32_t b = byte;
      // Byte i meets bits 8 * i to 8 * i + 7 of the mask: with 2 bytes and mask 0x1234, byte 0
      // gets 0x34 and byte 1 gets 0x12.
      combine(b, (mask >> (8 * i)) & 0xFF, how);
      byte = static_cast<unsigned char>(b);
    }
  }
  // Bits beyond the width stay zero.
  unsigned rest = width % 8;
  // Or can set such bits: with width 12, a mask of 0xF000 puts 0xF0 into byte 1, and 0xFF >> 4 =
  // 0x0F takes it out again.
  if (count && rest) {
    unsigned char& top = storage->bytes[kLittleEndian ? count - 1 : 0];
    top = static_cast<unsigned char>(top & (0xFF >> (8 - rest)));
  }
}

Bit_Pattern& Bit_Pattern::operator&=(std::uint32_t mask) {
  combine_pattern(_value, _storage, _width, mask, Combine::And);
  return *this;
}

Bit_Pattern& Bit_Pattern::operator|=(std::uint32_t mask) {
  combine_pattern(_value, _storage, _width, mask, Combine::Or);
  return *this;
}

void Bit_Pattern::copy_bytes_to(unsigned char* out, unsigned size) const {
  // Clearing first zero-extends a short pattern; one longer than size loses its high bytes.
  std::memset(out, 0, size);
  unsigned count = byte_count();
  copy(out, data_ptr(), count < size ? count : size);
}

namespace {

// The first sizeof(T) bytes of a pattern (zero-extended) read as a T.
template <class T>
T read_as(const unsigned char* bytes, unsigned count) {
  T value;
  if (count >= sizeof(T)) {
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  unsigned char buffer[sizeof(T)] = {};
  copy(buffer, bytes, count);
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}

}  // namespace

Bit_Pattern::operator unsigned short() const {
  return read_as<unsigned short>(data_ptr(), byte_count());
}

// Reads _storage without a test, so it may be called only on a pattern that has separate storage.
std::uint32_t Bit_Pattern::separate_word() const { return read_as<std::uint32_t>(_storage->bytes, _storage->count); }

Bit_Pattern::operator int() const { return static_cast<int>(static_cast<unsigned int>(*this)); }

Bit_Pattern::operator unsigned long() const { return static_cast<unsigned int>(*this); }

Bit_Pattern::operator float() const { return read_as<float>(data_ptr(), byte_count()); }

// The bits are taken as they stand, with no numeric conversion: a 32-bit pattern made from 1.0f is
// zero-extended and reads as a tiny double, not as 1.0.
Bit_Pattern::operator double() const { return read_as<double>(data_ptr(), byte_count()); }

Bit_Pattern::operator long double() const {
  unsigned char b[16];
  copy_bytes_to(b, 16);
  long double v = 0;
  std::memcpy(&v, b, 10);
  return v;
}

Bit_Pattern::operator Unsigned_Bits() const {
  Unsigned_Bits result;
  static_cast<Bit_Pattern&>(result) = *this;
  return result;
}

bool Bit_Pattern::is_zero() const {
  if (!_storage) return _value == 0;
  for (unsigned i = 0; i < _storage->count; ++i)
    if (_storage->bytes[i]) return false;
  return true;
}

IString& Bit_Pattern::format(IString& out) const {
  static const char kDigits[] = "0123456789ABCDEF";
  unsigned count = byte_count();
  const unsigned char* bytes = data_ptr();
  IString text;
  for (unsigned k = 0; k < count; ++k) {
    // Starts at the most significant byte and keeps leading zeros, two digits a byte: the 16-bit
    // value 0xAF is stored as AF 00 and comes out as 00AF.
    unsigned char b = bytes[kLittleEndian ? count - 1 - k : k];
    char pair[2] = {kDigits[b >> 4], kDigits[b & 0xF]};
    text += IString(pair, 2);
  }
  out = text;
  return out;
}

// ---- Unsigned_Bits ----------------------------------------------------------

Unsigned_Bits& Unsigned_Bits::operator+=(const Unsigned_Bits& other) {
  if (!is_inline() || !other.is_inline())
    TARN_ASSERT_MSG("Unsigned_Bits::+= not yet supported for odd sizes", "CULUB");
  // The sum is taken in 32 bits and wraps: 0xFFFFFFFF + 1 gives 0. Subtraction wraps likewise, so
  // 3 - 5 gives 0xFFFFFFFE.
  _value += other._value;
  return *this;
}

Unsigned_Bits& Unsigned_Bits::operator-=(const Unsigned_Bits& other) {
  if (!is_inline() || !other.is_inline())
    TARN_ASSERT_MSG("Unsigned_Bits::-= not yet supported for odd sizes", "CULUB");
  _value -= other._value;
  return *this;
}

Unsigned_Bits Unsigned_Bits::operator+(const Unsigned_Bits& other) const {
  Unsigned_Bits result(*this);
  result += other;
  return result;
}

Unsigned_Bits Unsigned_Bits::operator-(const Unsigned_Bits& other) const {
  Unsigned_Bits result(*this);
  result -= other;
  return result;
}

// A wide operand on either side is outside the contract: both sides assert.
bool Unsigned_Bits::operator<=(const Unsigned_Bits& other) const {
  if (!is_inline() || !other.is_inline())
    TARN_ASSERT_MSG("Unsigned_Bits::< not yet supported for odd sizes", "CULUB");
  return _value <= other._value;
}

bool Unsigned_Bits::operator>=(const Unsigned_Bits& other) const {
  if (!is_inline() || !other.is_inline())
    TARN_ASSERT_MSG("Unsigned_Bits::> not yet supported for odd sizes", "CULUB");
  return _value >= other._value;
}

IString& Unsigned_Bits::print(IString& out) const {
  if (!is_inline()) TARN_ASSERT_MSG("Unsigned_Bits::print not yet supported", "CULUB");
  out = IString(static_cast<unsigned>(_value));
  return out;
}

std::ostream& operator<<(std::ostream& os, const Unsigned_Bits& value) {
  if (!value.is_inline())
    TARN_ASSERT_MSG("Unsigned_Bits::<< not yet supported for odd sizes", "CULUB");
  return os << static_cast<unsigned int>(value);
}

// ---- Byte_String ------------------------------------------------------------

Byte_String::Byte_String(unsigned n) : _data(buffer_for(n)), _capacity(n), _length(n) {}

// With a null src the buffer is still allocated, so the string is empty but has room for n bytes.
Byte_String::Byte_String(const char* src, unsigned n) : _data(buffer_for(n)), _capacity(n), _length(src ? n : 0) {
  if (src) copy(_data, src, n);
}

// A null buffer holds nothing: capacity and length 0.
Byte_String::Byte_String(char* buffer, unsigned n, Buffer_Usage)
    : _data(buffer), _capacity(buffer ? n : 0), _length(buffer ? n : 0) {}

Byte_String::Byte_String(const Byte_String& other)
    : _data(buffer_for(other._length)), _capacity(other._length), _length(other._length) {
  if (other._data) copy(_data, other._data, other._length);
}

// Short strings live in _small inside the object, so a bigger request can return the buffer
// already in use. Callers that keep the old contents therefore compare the result with _data
// before copying or releasing anything.
char* Byte_String::buffer_for(unsigned n) { return n == 0 ? nullptr : n <= sizeof _small ? _small : new char[n]; }

Byte_String& Byte_String::operator=(const Byte_String& other) {
  if (this == &other) return *this;
  // A buffer that is large enough is reused and keeps its capacity; the old contents need not
  // survive.
  if (_capacity < other._length) {
    release(_data);
    _data = buffer_for(other._length);
    _capacity = other._length;
  }
  _length = other._length;
  copy(_data, other._data, other._length);
  return *this;
}

Byte_String& Byte_String::operator+=(const Byte_String& other) {
  unsigned add = other._length;
  if (add == 0) return *this;
  unsigned total = _length + add;
  // Growth is to exactly the total, with no reserve. The pointer stays the same if the capacity
  // suffices or if old and new sizes both fit in _small.
  char* bigger = _capacity < total ? buffer_for(total) : _data;
  if (bigger != _data) {
    copy(bigger, _data, _length);
    copy(bigger + _length, other._data, add);  // other may be this string
    release(_data);
    _data = bigger;
    _capacity = total;
  } else {
    _capacity = _capacity < total ? total : _capacity;
    std::memmove(_data + _length, other._data, add);
  }
  _length = total;
  return *this;
}

Byte_String& Byte_String::operator+(const Byte_String& other) const {
  Byte_String* sum = new Byte_String(*this);
  *sum += other;
  return *sum;
}

// Spare capacity does not count. The test for length 0 keeps null pointers away from memcmp.
bool Byte_String::operator==(const Byte_String& other) const {
  return _length == other._length &&
         (_length == 0 || std::memcmp(_data, other._data, _length) == 0);
}

// Raises the capacity and leaves the length alone. A request no larger than the present capacity
// does nothing, so the buffer never shrinks here.
void Byte_String::extend(unsigned n) {
  if (_capacity >= n) return;
  // Every allocated byte moves, also those past the length.
  char* bigger = buffer_for(n);
  if (bigger != _data) {
    copy(bigger, _data, _capacity);
    release(_data);
    _data = bigger;
  }
  _capacity = n;
}

void Byte_String::clear() {
  release(_data);
  _data = nullptr;
  _capacity = 0;
  _length = 0;
}

void Byte_String::assign(const char* src, unsigned n) {
  // A null source empties the string but, unlike clear, keeps the buffer.
  if (!src) n = 0;
  char* fresh = _capacity < n ? buffer_for(n) : _data;
  if (fresh != _data) {
    copy(fresh, src, n);  // src may lie in the old buffer
    release(_data);
    _data = fresh;
  } else if (n) {
    // src may overlap this same buffer, for instance when a string is assigned its own tail, which
    // memcpy does not allow.
    std::memmove(_data, src, n);
  }
  if (_capacity < n) _capacity = n;
  _length = n;
}

void Byte_String::overlayWith(const char* src, unsigned n, unsigned position) {
  if (!src || n == 0) return;
  // Positions count from 1, and 0 is taken as 1. For a string of 3 bytes, 2 bytes at position 6
  // give at = 5 and end = 7: the bytes at indexes 3 and 4 are zeroed and the length becomes 7.
  unsigned at = position ? position - 1 : 0;
  unsigned end = at + n;
  if (end < at) return;  // beyond the addressable range
  // A buffer too small grows to exactly the bytes needed, keeping the old contents.
  char* bigger = _capacity < end ? buffer_for(end) : _data;
  if (bigger != _data) {
    copy(bigger, _data, _length);
    if (at > _length) std::memset(bigger + _length, 0, at - _length);
    std::memcpy(bigger + at, src, n);  // src may lie in the old buffer
    release(_data);
    _data = bigger;
  } else {
    if (at > _length) std::memset(_data + _length, 0, at - _length);
    std::memmove(_data + at, src, n);
  }
  if (_capacity < end) _capacity = end;
  // An overlay that ends inside the string leaves the length alone, so the tail after it is kept.
  if (_length < end) _length = end;
}

void Byte_String::overlayWith(const Byte_String& other, unsigned position) {
  if (other._length == 0) return;
  // other may be this string: the call copies before it releases the old buffer, and uses memmove
  // when it works in place.
  overlayWith(other._data, other._length, position);
}
