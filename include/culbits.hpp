// Bit_Pattern, Unsigned_Bits and Byte_String: the value types that carry
// debuggee data (register contents, memory words, addresses, buffers).
#pragma once

#include <cstdint>
#include <iosfwd>

class IString;
class Unsigned_Bits;

// Separate byte storage of a Bit_Pattern.
struct Bit_Bits {
  std::uint32_t count;   // (width + 7) / 8
  unsigned char* bytes;  // owned
};

// A value of any width in bits. Held inline as a 32-bit word when made from an
// int, an unsigned int or four raw bytes; otherwise in separate storage of
// (width + 7) / 8 bytes, the first byte least significant (little-endian
// host), the bits beyond the width zero.
class Bit_Pattern {
 public:
  Bit_Pattern() : _value(0), _width(32), _storage(nullptr) {}  // the inline value 0
  Bit_Pattern(int value) : _value(static_cast<std::uint32_t>(value)), _width(32), _storage(nullptr) {}
  Bit_Pattern(unsigned int value) : _value(value), _width(32), _storage(nullptr) {}
  Bit_Pattern(unsigned short value);
  Bit_Pattern(unsigned long value);
  Bit_Pattern(float value);
  Bit_Pattern(double value);
  Bit_Pattern(long double value);
  // Raw bytes: inline from the first four when width is 32, else a copy of
  // (width + 7) / 8 bytes with the most significant one masked to the width.
  Bit_Pattern(const unsigned char* bytes, unsigned width) : _value(0), _width(width), _storage(nullptr) {
    if (width != 32)
      make_storage(bytes, width);
    else if (bytes)
      __builtin_memcpy(&_value, bytes, 4);
  }
  Bit_Pattern(const Bit_Pattern& other) : _value(other._value), _width(other._width), _storage(nullptr) {
    if (other._storage) make_storage(other._storage->bytes, other._width);
  }
  ~Bit_Pattern() { free_storage(); }

  Bit_Pattern& operator=(const Bit_Pattern& other) {
    if (_storage || other._storage) return assign(other);
    _value = other._value;  // both inline: nothing to free or duplicate
    _width = other._width;
    return *this;
  }
  // Inline patterns compare their words; separate ones their widths and bytes;
  // an inline pattern never equals a separate one.
  bool operator==(const Bit_Pattern& other) const;
  bool operator!=(const Bit_Pattern& other) const { return !(*this == other); }

  // Combine the four least significant bytes (fewer when narrower) with mask.
  Bit_Pattern& operator&=(std::uint32_t mask);
  Bit_Pattern& operator|=(std::uint32_t mask);

  // Reinterpretations of the low-order bytes (zero-extended when shorter).
  explicit operator unsigned short() const;
  explicit operator int() const;
  explicit operator unsigned int() const { return _storage ? separate_word() : _value; }
  explicit operator unsigned long() const;
  explicit operator float() const;
  explicit operator double() const;
  explicit operator long double() const;
  operator Unsigned_Bits() const;

  bool is_zero() const;
  // The pattern's bytes: the inline word itself or the separate storage.
  const unsigned char* data_ptr() const {
    return _storage ? _storage->bytes : reinterpret_cast<const unsigned char*>(&_value);
  }
  unsigned char* data_ptr() { return _storage ? _storage->bytes : reinterpret_cast<unsigned char*>(&_value); }
  unsigned width() const { return _width; }
  bool is_inline() const { return _storage == nullptr; }
  // Number of bytes of the pattern: 4 inline, else (width + 7) / 8.
  unsigned byte_count() const { return _storage ? _storage->count : 4; }

  // Upper-case hexadecimal, two digits per byte, most significant first.
  IString& format(IString& out) const;

 protected:
  std::uint32_t _value;
  std::uint32_t _width;
  Bit_Bits* _storage;  // &_local when the pattern has separate storage

 private:
  // The separate storage itself; its bytes are _small when they fit there
  // (registers, memory words, floating-point values), else on the heap.
  Bit_Bits _local;
  unsigned char _small[8];

  void make_storage(const unsigned char* bytes, unsigned width);
  // Frees heap bytes of separate storage; the small bytes need nothing.
  void free_storage() {
    if (_storage && _local.bytes != _small) delete[] _local.bytes;
  }
  Bit_Pattern& assign(const Bit_Pattern& other);
  std::uint32_t separate_word() const;
  void copy_bytes_to(unsigned char* out, unsigned size) const;
};

// An address, size, offset or count: unsigned 32-bit arithmetic and
// comparisons, defined for inline values; other widths end the program.
class Unsigned_Bits : public Bit_Pattern {
 public:
  Unsigned_Bits() : Bit_Pattern(0u) {}
  Unsigned_Bits(int value) : Bit_Pattern(value) {}
  Unsigned_Bits(unsigned int value) : Bit_Pattern(value) {}
  Unsigned_Bits(unsigned short value) : Bit_Pattern(value) {}
  Unsigned_Bits(const Unsigned_Bits& other) = default;
  Unsigned_Bits& operator=(const Unsigned_Bits& other) = default;

  Unsigned_Bits& operator+=(const Unsigned_Bits& other);
  Unsigned_Bits& operator-=(const Unsigned_Bits& other);
  Unsigned_Bits operator+(const Unsigned_Bits& other) const;
  Unsigned_Bits operator-(const Unsigned_Bits& other) const;
  bool operator<=(const Unsigned_Bits& other) const;
  bool operator>=(const Unsigned_Bits& other) const;
  using Bit_Pattern::operator==;
  using Bit_Pattern::operator!=;

  // The value as unsigned decimal text.
  IString& print(IString& out) const;

 private:
  friend class Bit_Pattern;
  explicit Unsigned_Bits(const Bit_Pattern& pattern) : Bit_Pattern(pattern) {}
};

// Writes the value as unsigned decimal.
std::ostream& operator<<(std::ostream& os, const Unsigned_Bits& value);

// A growable byte buffer with a capacity and a length.
class Byte_String {
 public:
  // The adopting constructor takes the buffer over (freed with delete[]).
  enum Buffer_Usage { Adopt_Buffer = 0 };

  Byte_String() : _data(nullptr), _capacity(0), _length(0) {}
  explicit Byte_String(unsigned n);
  // Short strings, as the trap instructions and register values are, are
  // made here without a call.
  Byte_String(unsigned n, unsigned char fill)
      : _data(n && n <= sizeof _small ? _small : buffer_for(n)), _capacity(n), _length(n) {
    if (n <= sizeof _small)
      __builtin_memset(_small, fill, sizeof _small);
    else
      __builtin_memset(_data, fill, n);
  }
  Byte_String(const char* src, unsigned n);
  Byte_String(char* buffer, unsigned n, Buffer_Usage usage);
  Byte_String(const Byte_String& other);
  ~Byte_String() { release(_data); }

  Byte_String& operator=(const Byte_String& other);
  Byte_String& operator+=(const Byte_String& other);
  // A new heap object holding this one with other appended; the caller deletes it.
  Byte_String& operator+(const Byte_String& other) const;
  bool operator==(const Byte_String& other) const;
  bool operator!=(const Byte_String& other) const { return !(*this == other); }

  // Length becomes n, capped at the capacity; answers the new length.
  unsigned set_length(unsigned n) { return _length = n < _capacity ? n : _capacity; }
  // Grows the capacity to at least n, keeping the bytes; the length stays.
  void extend(unsigned n);
  void clear();
  void assign(const char* src, unsigned n);
  // Writes n bytes of src at the 1-based position, growing the buffer as
  // needed; the bytes before the position are kept (zero where new) and the
  // length grows to cover the written bytes.
  void overlayWith(const char* src, unsigned n, unsigned position);
  void overlayWith(const Byte_String& other, unsigned position);

  char* data() { return _data; }
  const char* data() const { return _data; }
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(_data); }
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(_data); }
  unsigned length() const { return _length; }
  unsigned capacity() const { return _capacity; }

 private:
  char* _data;  // _small while the capacity fits there, else owned heap bytes
  std::uint32_t _capacity;
  std::uint32_t _length;
  char _small[8];

  // A buffer of n bytes: none for 0, _small when they fit, else a new one.
  char* buffer_for(unsigned n);
  // Frees a buffer of this string unless it is _small.
  void release(char* buffer) {
    if (buffer != _small) delete[] buffer;
  }
};
