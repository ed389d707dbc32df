// What the expression commands of both evaluators share: the texts of the
// statuses, the choice of a representation by format letter, the character
// form of a number, and where an assignment's '=' stands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace evalshow {

// "error: TEXT": what an evaluator status means, in words.
std::string status_text(std::uint16_t st);
// The representation a format letter asks for among those offered (0: the
// node's current one); -1 when none fits.
int pick(const std::uint16_t* reps, std::uint16_t count, std::uint16_t current, char format);
// "65" as "65 'A'": a decimal value with the character of its low byte.
std::string with_character(const std::string& decimal);
// "char (*)[8]" of the array type "char [8]" ("long (*(*)[2])(long)" of
// "long (*[2])(long)"): a pointer to it; empty for a type without dimensions.
std::string array_pointer_name(const std::string& array_type);
// Whether an expression is one character constant alone ("'A'", "'\\n'").
bool character_constant(const char* expr);
// LVALUE and VALUE of "LVALUE = VALUE": the assignment's '=' is the first
// one that is no part of ==, !=, <=, >= and stands outside quotes and
// brackets; false when there is none.
bool split_assignment(const char* assignment, std::string& target, std::string& value);
// Each tag key word of an expression ("struct", "class", "union", "enum"),
// outside quotes, that a plain name follows (not a number, not qualified by
// ::): fn gets the key word, where it starts, and where the name starts and
// ends.
void each_tag(const std::string& text,
              const std::function<void(const std::string& key, std::size_t key_at, std::size_t name_at,
                                       std::size_t name_end)>& fn);
// The representation a new value is written in: a string literal as a
// string, anything else in the node's own representation (a number rather
// than a string or array form); -1 when a string goes where none fits.
int update_rep(const std::uint16_t* reps, std::uint16_t count, std::uint16_t current, const std::string& value);

// An array shows no more elements than this, then "...".
constexpr std::uint32_t kMostElements = 200;
// An array's elements as a list: "{1, 2, 3}"; a run of more than 10 equal
// elements stands once, "0 <repeats 12 times>"; more: "..." after them.
class Element_List {
public:
    void add(std::string element);
    std::string text(bool more = false);

private:
    void close_run();
    std::string out_ = "{", last_;
    std::uint32_t run_ = 0;
};

// The ten bytes of an 80-bit extended value, least significant first, in
// as many digits as give it back: "inf" or "-inf", a NaN as "nan(0x...)"
// with its mantissa, an operand the coprocessor refuses as
// "<invalid float value>".
std::string extended_real(const unsigned char* bytes);

// An integer's bits of a size in bytes in z, o, t, d or u, or f where the
// size is a floating-point value's; empty for any other format.
std::string integer_bits(char format, std::uint64_t bits, unsigned size);

// A character array of n elements (element i from 1 gives its number; false
// when unreadable) as a string to its length, zeros within it included.
std::string char_array(std::uint32_t n, const std::function<bool(std::uint32_t i, long long& v)>& element);
// A narrow string literal's n characters, its terminator the last, as a
// character array's are shown (zeros inside it too).
std::string literal_characters(const unsigned char* bytes, std::size_t n);
// A character pointer as its address and the characters it points at up to
// the first zero, at most 200 ("..." after them when no zero came within);
// where memory cannot be read, that is said with the address. read answers
// how many of n bytes at an address it could read.
std::string char_pointer(std::uint32_t address,
                         const std::function<std::uint32_t(std::uint32_t at, std::uint32_t n, unsigned char* bytes)>& read);

// The text of a node's value in the representation chosen among those
// offered (choice, -1 when the letter fits none), as the value reads: an
// enumeration value as its enumerator, a hexadecimal number unpadded
// ("0xa"), a floating-point value in its shortest exact form ("1.5");
// a character (or a number asked for as one) shows its value and the
// character of its low byte; any other letter that does not fit leaves the
// node's own representation. fmt formats in a representation and answers
// the evaluator's status.
// The formats z, o, t, d, u, c and f read a scalar's bits as GDB does:
// z hexadecimal padded to the size, o and t octal and binary, d and u the
// bits as a signed and an unsigned number, c the character of the value
// converted to char (is_unsigned: whether the type is unsigned, asked only
// where the value does not tell), f an integer of 4 or 8 bytes as the
// floating-point value of its bits.
std::string leaf(const std::uint16_t* reps, std::uint16_t count, std::uint16_t current, char format, int choice,
                 const std::function<std::uint16_t(std::uint32_t rep, char** text)>& fmt,
                 const std::function<bool()>& is_unsigned = {});

// A string literal's n characters (its final zero among them) as the
// elements of a char array in a format ("{0x61, 0x62, 0x0}"); unit 2: of a
// wide literal, two bytes a character.
std::string literal_elements(const unsigned char* bytes, std::size_t n, char format, std::size_t unit = 1);
// The built-in type of a wide character.
constexpr std::uint32_t kWideChar = 0x50;
// A wide string literal of n characters before its final zero in a format:
// none or s as a wide string reads (L"ab": the evaluator's own text where
// it reads so; without double-byte characters in use it reads the bytes as
// a narrow string's), any other as its elements.
std::string wide_literal(const unsigned char* bytes, std::size_t n, char format,
                         const std::function<std::string()>& own_text);

// A bit field's value in the formats that read bits (x, z, o, t, d, u, f)
// as the 4-byte integer it is declared with shows it ("0xfffffffd" for -3);
// text (the value as leaf gave it) for any other format.
std::string declared_bits(char format, const std::string& text,
                          const std::function<std::uint16_t(std::uint32_t rep, char** text)>& fmt);

}  // namespace evalshow
