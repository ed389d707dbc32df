// IString: the class library's string.
#include <rt/istring.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace {

// A block is [copies][length][text][NUL]. Copies of a string share its block:
// the count is how many strings hold it, and the last one to let go frees it.
// A string that changes its text in place first takes a block of its own.
const unsigned kHeader = 2 * sizeof(unsigned);

// Must not be given null; length() tests for that first. With a four-byte unsigned the count takes
// bytes 0 to 3, the length bytes 4 to 7, and the text starts at byte 8.
unsigned block_length(const char* block) {
  unsigned n;
  std::memcpy(&n, block + sizeof(unsigned), sizeof n);
  return n;
}

unsigned* copies(char* block) { return reinterpret_cast<unsigned*>(block); }

// The count starts at 1, for the string that will hold the block. Length 0 gives null, so an empty
// string has no block and callers must allow for that. A null text with a nonzero length leaves
// the characters unset for the caller to fill, as operator+= does.
char* make_block(const char* text, unsigned length) {
  if (length == 0) return nullptr;
  char* block = new char[kHeader + length + 1];
  *copies(block) = 1;
  std::memcpy(block + sizeof(unsigned), &length, sizeof length);
  if (text) std::memcpy(block + kHeader, text, length);
  block[kHeader + length] = '\0';
  return block;
}

// Relaxed order is enough because the caller reaches the block through a string that still holds
// it, so the count cannot fall to zero meanwhile.
char* share(char* block) {
  if (block) __atomic_add_fetch(copies(block), 1u, __ATOMIC_RELAXED);
  return block;
}

// The acquire-release order makes what other threads did with the block, before they let go of it,
// visible to the one that deletes it.
void release(char* block) {
  if (block && __atomic_sub_fetch(copies(block), 1u, __ATOMIC_ACQ_REL) == 0) delete[] block;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

// The pointer must be null before assign, which releases whatever block get() returns. A null text
// gives the empty string.
IString::IString(const char* text) {
  set(nullptr);
  if (text) assign(text, static_cast<unsigned>(std::strlen(text)));
}

IString::IString(const char* text, unsigned length) {
  set(nullptr);
  if (text) assign(text, length);
}

IString::IString(char c) {
  set(nullptr);
  assign(&c, 1);
}

IString::IString(unsigned value) {
  set(nullptr);
  char buffer[16];
  int n = std::snprintf(buffer, sizeof buffer, "%u", value);
  assign(buffer, static_cast<unsigned>(n));
}

IString::IString(int value) {
  set(nullptr);
  char buffer[16];
  int n = std::snprintf(buffer, sizeof buffer, "%d", value);
  assign(buffer, static_cast<unsigned>(n));
}

IString::IString(unsigned long value) {
  set(nullptr);
  // The longest 64-bit value has 20 digits, so 24 bytes hold it with its NUL.
  char buffer[24];
  int n = std::snprintf(buffer, sizeof buffer, "%lu", value);
  assign(buffer, static_cast<unsigned>(n));
}

IString::IString(long value) {
  set(nullptr);
  char buffer[24];
  int n = std::snprintf(buffer, sizeof buffer, "%ld", value);
  assign(buffer, static_cast<unsigned>(n));
}

IString::IString(const IString& other) { set(share(other.get())); }

IString::~IString() { release(get()); }

// The new block is made before the old one is released, so text may point into this string's own
// block. stripLeading and stripTrailing depend on that order.
void IString::assign(const char* text, unsigned length) {
  char* block = make_block(text, length);
  release(get());
  set(block);
}

// Sharing before releasing keeps the count above zero when a string is assigned to itself.
IString& IString::operator=(const IString& other) {
  char* block = share(other.get());
  release(get());
  set(block);
  return *this;
}

// Takes over the other string's hold on the block, so the count does not change. Without the self
// test, the string would release its own block and then drop the pointer.
IString& IString::operator=(IString&& other) noexcept {
  if (this != &other) {
    release(get());
    set(other.get());
    other.set(nullptr);
  }
  return *this;
}

IString& IString::operator=(const char* text) {
  if (!text) {
    assign(nullptr, 0);
  } else {
    // text may point into this string's own block: copy before freeing.
    IString copy(text);
    *this = static_cast<IString&&>(copy);
  }
  return *this;
}

unsigned IString::length() const {
  char* block = get();
  return block ? block_length(block) : 0;
}

const char* IString::c_str() const {
  char* block = get();
  return block ? block + kHeader : "";
}

char IString::operator[](unsigned index) const {
  return index < length() ? c_str()[index] : '\0';
}

// Builds the joined text in a fresh block and releases the old one last, so other strings sharing
// it keep their text and s += s still reads valid characters.
IString& IString::operator+=(const IString& other) {
  unsigned a = length(), b = other.length();
  if (b == 0) return *this;
  char* block = make_block(nullptr, a + b);
  std::memcpy(block + kHeader, c_str(), a);
  std::memcpy(block + kHeader + a, other.c_str(), b);
  release(get());
  set(block);
  return *this;
}

IString& IString::operator+=(const char* text) { return *this += IString(text); }

IString& IString::operator+=(char c) { return *this += IString(c); }

// Maps the ASCII letters from..from+25 onto to..to+25 in place.
static void map_case(char* text, unsigned n, char from, char to) {
  for (unsigned i = 0; i < n; ++i)
    if (text[i] >= from && text[i] < from + 26) text[i] = static_cast<char>(text[i] - from + to);
}

// The string's own block, to change in place: a shared one is copied first.
char* IString::own_block() {
  char* block = get();
  // A count of 1 means that no other string can see the change. Otherwise assign copies the text
  // and gives up this string's hold on the shared block.
  if (block && __atomic_load_n(copies(block), __ATOMIC_ACQUIRE) != 1) assign(c_str(), length());
  return get();
}

IString& IString::upperCase() {
  if (char* block = own_block()) map_case(block + kHeader, length(), 'a', 'A');
  return *this;
}

IString& IString::lowerCase() {
  if (char* block = own_block()) map_case(block + kHeader, length(), 'A', 'a');
  return *this;
}

IString& IString::stripLeading() {
  const char* s = c_str();
  unsigned n = length(), i = 0;
  while (i < n && is_blank(s[i])) ++i;
  if (i > 0) assign(s + i, n - i);
  return *this;
}

IString& IString::stripTrailing() {
  const char* s = c_str();
  unsigned n = length(), end = n;
  while (end > 0 && is_blank(s[end - 1])) --end;
  if (end < n) assign(s, end);
  return *this;
}

// An all-blank string is already empty after stripTrailing, so stripLeading then has nothing to
// copy.
IString& IString::strip() { return stripTrailing().stripLeading(); }

IString IString::upperCase(const IString& text) { return IString(text).upperCase(); }
IString IString::lowerCase(const IString& text) { return IString(text).lowerCase(); }
IString IString::stripBlanks(const IString& text) { return IString(text).strip(); }

// Positions count from 1, and 0 means not found. A start of 0 acts like 1. In "banana", looking
// for 'a' from 3 tests 'n' and then answers 4.
unsigned IString::indexOf(char c, unsigned start) const {
  const char* s = c_str();
  for (unsigned i = start ? start - 1 : 0, n = length(); i < n; ++i)
    if (s[i] == c) return i + 1;
  return 0;
}

// An empty text is never found, unlike in startsWith, where an empty prefix matches.
unsigned IString::indexOf(const IString& text, unsigned start) const {
  unsigned n = length(), m = text.length();
  if (m == 0) return 0;
  const char* s = c_str();
  for (unsigned i = start ? start - 1 : 0; i + m <= n; ++i)
    if (std::memcmp(s + i, text.c_str(), m) == 0) return i + 1;
  return 0;
}

// i stays one above the index it tests, so the unsigned counter stops at 0 without wrapping.
unsigned IString::lastIndexOf(char c) const {
  const char* s = c_str();
  for (unsigned i = length(); i > 0; --i)
    if (s[i - 1] == c) return i;
  return 0;
}

IString IString::subString(unsigned start) const {
  unsigned n = length();
  if (start == 0) start = 1;
  if (start > n) return IString();
  return IString(c_str() + start - 1, n - (start - 1));
}

// For "hello", start 2 and count 10 leave rest = 4, giving "ello"; start 6 gives the empty string.
IString IString::subString(unsigned start, unsigned count) const {
  unsigned n = length();
  if (start == 0) start = 1;
  if (start > n) return IString();
  unsigned rest = n - (start - 1);
  return IString(c_str() + start - 1, count < rest ? count : rest);
}

bool IString::startsWith(const IString& prefix) const {
  unsigned m = prefix.length();
  return m <= length() && std::memcmp(c_str(), prefix.c_str(), m) == 0;
}

bool IString::isDigits() const {
  unsigned n = length();
  if (n == 0) return false;
  const char* s = c_str();
  for (unsigned i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Stops at the first character that is not a digit: "12ab" gives 12, and "-5" or an empty string
// gives 0.
unsigned long IString::asUnsigned() const {
  unsigned long value = 0;
  const char* s = c_str();
  for (unsigned i = 0, n = length(); i < n && s[i] >= '0' && s[i] <= '9'; ++i)
    value = value * 10 + static_cast<unsigned long>(s[i] - '0');
  return value;
}

// Accepts one leading sign but skips no blanks: "-12x" gives -12 and " 5" gives 0.
long IString::asInt() const {
  const char* s = c_str();
  bool negative = false;
  unsigned i = 0, n = length();
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  unsigned long value = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
    value = value * 10 + static_cast<unsigned long>(s[i] - '0');
  return negative ? -static_cast<long>(value) : static_cast<long>(value);
}

// Lengths are compared first, so memcmp stays within both texts, and embedded NULs count as
// ordinary characters.
bool operator==(const IString& a, const IString& b) {
  unsigned n = a.length();
  return n == b.length() && std::memcmp(a.c_str(), b.c_str(), n) == 0;
}

bool operator==(const IString& a, const char* b) {
  if (!b) return a.length() == 0;
  unsigned n = a.length();
  return std::strlen(b) == n && std::memcmp(a.c_str(), b, n) == 0;
}

// Compares the common length as unsigned bytes; on a tie the shorter string comes first, so "ab"
// is less than "abc".
bool operator<(const IString& a, const IString& b) {
  unsigned n = a.length(), m = b.length();
  int c = std::memcmp(a.c_str(), b.c_str(), n < m ? n : m);
  return c < 0 || (c == 0 && n < m);
}

IString operator+(const IString& a, const IString& b) {
  IString result(a);
  result += b;
  return result;
}

IString operator+(const IString& a, const char* b) { return a + IString(b); }
IString operator+(const char* a, const IString& b) { return IString(a) + b; }

// Unformatted output: embedded NULs are written too, and the stream's field width is ignored.
std::ostream& operator<<(std::ostream& os, const IString& text) {
  return os.write(text.c_str(), static_cast<std::streamsize>(text.length()));
}
