// IString: the class library's string.
//
// One pointer wide and byte-aligned, so that it can sit in the engine's packed
// table records. The pointer is null for the empty text; otherwise it points
// at a heap block of a count of the strings that share it, a length word and
// the NUL-terminated characters. A copy shares the block (no allocation); a
// change of the text makes a block of the string's own.
// Positions are 1-based as in the rest of the class library; 0 means "none".
#pragma once

#include <cstddef>
#include <iosfwd>

class IString {
 public:
  IString() noexcept { set(nullptr); }
  IString(const char* text);                 // null gives the empty text
  IString(const char* text, unsigned length);  // the first length bytes (may hold NULs)
  IString(char c);
  IString(unsigned value);                   // decimal, without leading zeros
  IString(int value);                        // signed decimal
  IString(unsigned long value);
  IString(long value);
  IString(const IString& other);
  IString(IString&& other) noexcept {
    set(other.get());
    other.set(nullptr);
  }
  ~IString();

  IString& operator=(const IString& other);
  IString& operator=(IString&& other) noexcept;
  IString& operator=(const char* text);

  // Number of characters.
  unsigned length() const;
  unsigned size() const { return length(); }
  bool empty() const { return length() == 0; }
  // The characters, always NUL-terminated; "" for the empty text.
  const char* c_str() const;
  // The character at a 0-based index; NUL when the index is past the end.
  char operator[](unsigned index) const;

  IString& operator+=(const IString& other);
  IString& operator+=(const char* text);
  IString& operator+=(char c);

  // In-place case mapping (ASCII letters only); each returns *this.
  IString& upperCase();
  IString& lowerCase();
  // In-place removal of leading and/or trailing blanks (space, tab, CR, LF,
  // VT, FF); each returns *this.
  IString& strip();
  IString& stripLeading();
  IString& stripTrailing();

  // Copies with the same mappings.
  static IString upperCase(const IString& text);
  static IString lowerCase(const IString& text);
  static IString stripBlanks(const IString& text);

  // 1-based position of the first / last occurrence, 0 when none.
  unsigned indexOf(char c, unsigned start = 1) const;
  unsigned indexOf(const IString& text, unsigned start = 1) const;
  unsigned lastIndexOf(char c) const;
  // The text from 1-based position start, at most length characters
  // (all the rest when length is omitted); empty when start is past the end.
  IString subString(unsigned start) const;
  IString subString(unsigned start, unsigned length) const;

  // Whether the text begins with prefix.
  bool startsWith(const IString& prefix) const;
  // Whether the text is one or more decimal digits.
  bool isDigits() const;
  // The leading decimal number (optional sign for asInt); 0 when there is none.
  unsigned long asUnsigned() const;
  long asInt() const;

  friend bool operator==(const IString& a, const IString& b);
  friend bool operator==(const IString& a, const char* b);
  friend bool operator<(const IString& a, const IString& b);

 private:
  // The block pointer, kept as bytes so that the object needs no alignment:
  // block = [unsigned length][chars...][NUL], or null when empty.
  unsigned char _ptr[sizeof(char*)];
  char* get() const {
    char* p;
    __builtin_memcpy(&p, _ptr, sizeof p);
    return p;
  }
  void set(char* p) { __builtin_memcpy(_ptr, &p, sizeof p); }
  void assign(const char* text, unsigned length);
  char* own_block();
};

static_assert(sizeof(IString) == sizeof(void*) && alignof(IString) == 1,
              "IString must be one pointer wide and byte-aligned");

IString operator+(const IString& a, const IString& b);
IString operator+(const IString& a, const char* b);
IString operator+(const char* a, const IString& b);
bool operator==(const IString& a, const IString& b);
bool operator==(const IString& a, const char* b);
inline bool operator!=(const IString& a, const IString& b) { return !(a == b); }
inline bool operator!=(const IString& a, const char* b) { return !(a == b); }
bool operator<(const IString& a, const IString& b);

std::ostream& operator<<(std::ostream& os, const IString& text);
