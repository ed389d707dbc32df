// Bit_Pattern, Unsigned_Bits and Byte_String.
#include <gtest/gtest.h>

#include <cstring>
#include <culbits.hpp>
#include <rt/istring.hpp>
#include <sstream>

namespace {

// The string starts with other text, so a format that appended instead of replacing would be
// noticed.
std::string hex(const Bit_Pattern& p) {
  IString out("junk");
  return p.format(out).c_str();
}

// The length is passed along, so zero bytes within the string are kept and compared.
std::string bytes(const Byte_String& b) { return std::string(b.data(), b.length()); }

}  // namespace

// Being 32 bits wide is not enough to be inline: int and unsigned int are, unsigned long and float
// of the same width are not. The hex text starts with the most significant byte, so 1.0 gives 3FF0
// first.
TEST(BitPattern, ConstructorsGiveWidthStorageAndBytes) {
  struct Case {
    Bit_Pattern pattern;
    unsigned width;
    bool is_inline;
    const char* hex;
  } cases[] = {
      {Bit_Pattern(-1), 32, true, "FFFFFFFF"},
      {Bit_Pattern(4096u), 32, true, "00001000"},
      {Bit_Pattern(static_cast<unsigned short>(255)), 16, false, "00FF"},
      {Bit_Pattern(5ul), 32, false, "00000005"},
      {Bit_Pattern(1.0f), 32, false, "3F800000"},
      {Bit_Pattern(1.0), 64, false, "3FF0000000000000"},
      {Bit_Pattern(1.0L), 128, false, "0000000000003FFF8000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(c.pattern.width(), c.width);
    EXPECT_EQ(c.pattern.is_inline(), c.is_inline);
    EXPECT_EQ(hex(c.pattern), c.hex);
  }
}

TEST(BitPattern, RawBytesMaskTheTopByteToTheWidth) {
  const unsigned char ff[] = {0xFF, 0xFF};
  // Twelve bits take two bytes, and the upper one keeps its low four bits: FF becomes 0F. The
  // first byte is the least significant, so the value is 0x0FFF.
  Bit_Pattern p(ff, 12);
  EXPECT_FALSE(p.is_inline());
  EXPECT_EQ(p.data_ptr()[0], 0xFF);
  EXPECT_EQ(p.data_ptr()[1], 0x0F);
  EXPECT_EQ(hex(p), "0FFF");
  EXPECT_EQ(static_cast<unsigned int>(p), 0x0FFFu);

  const unsigned char word[] = {0x78, 0x56, 0x34, 0x12};
  // Raw bytes of exactly 32 bits go inline, and 78 56 34 12 is read as 0x12345678, equal to a
  // pattern made from that number.
  Bit_Pattern inline_word(word, 32);
  EXPECT_TRUE(inline_word.is_inline());
  EXPECT_EQ(static_cast<unsigned int>(inline_word), 0x12345678u);
  EXPECT_TRUE(inline_word == Bit_Pattern(0x12345678u));
}

// Two patterns are equal when storage form, width and bytes agree. The value alone does not count:
// 5ul is stored separately and 5u inline, so they differ.
TEST(BitPattern, EqualityNeverMatchesInlineWithSeparate) {
  EXPECT_FALSE(Bit_Pattern(5ul) == Bit_Pattern(5u));
  EXPECT_TRUE(Bit_Pattern(5ul) == Bit_Pattern(5ul));
  EXPECT_TRUE(Bit_Pattern(5) == Bit_Pattern(5u));
  EXPECT_FALSE(Bit_Pattern(5ul) == Bit_Pattern(6ul));
  // Same bytes, other width.
  const unsigned char b[] = {5, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(Bit_Pattern(b, 24) == Bit_Pattern(b, 16));
}

TEST(BitPattern, MasksActOnTheLeastSignificantBytes) {
  Bit_Pattern narrow(static_cast<unsigned short>(0x1234));
  // The mask is a full int, but the pattern has 16 bits and takes the low two bytes: 0x1234 &
  // 0xFF00 is 0x1200.
  narrow &= 0xFF00;
  EXPECT_EQ(static_cast<unsigned short>(narrow), 0x1200);

  Bit_Pattern wide(123.456);  // a double: 64 bits
  Bit_Pattern before(wide);
  // In a pattern wider than the mask, the bytes beyond the mask must stay as they are; the
  // comparison covers the upper seven.
  wide |= 1;
  EXPECT_EQ(wide.data_ptr()[0], before.data_ptr()[0] | 1);
  EXPECT_EQ(std::memcmp(wide.data_ptr() + 1, before.data_ptr() + 1, 7), 0);

  Bit_Pattern word(0xF0F0F0F0u);
  word &= 0x0FF00FF0;
  EXPECT_EQ(static_cast<unsigned int>(word), 0x00F000F0u);

  // Bits beyond a 12-bit width stay clear.
  const unsigned char zero[] = {0, 0};
  Bit_Pattern twelve(zero, 12);
  // The mask has sixteen bits set, four more than the width. They must be cleared again, or the
  // equality and the hex text would see bits that do not belong to the pattern.
  twelve |= 0xFFFF;
  EXPECT_EQ(hex(twelve), "0FFF");
}

TEST(BitPattern, ConversionsReinterpretWithoutSignExtension) {
  Bit_Pattern p(static_cast<unsigned short>(0x8000));
  // The 16 bits are widened with zeros, so 0x8000 is 32768 and not -32768.
  EXPECT_EQ(static_cast<int>(p), 32768);
  EXPECT_EQ(static_cast<double>(Bit_Pattern(2.5)), 2.5);
  EXPECT_EQ(static_cast<float>(Bit_Pattern(-1.5f)), -1.5f);
  EXPECT_EQ(static_cast<long double>(Bit_Pattern(3.25L)), 3.25L);
  // A 64-bit pattern read as 32 bits takes its first four bytes.
  EXPECT_EQ(static_cast<unsigned int>(Bit_Pattern(1.0)), 0u);
  // An inline word read as a double is the low half of a zero value.
  unsigned int one_bits = 1;
  // The missing upper four bytes count as zero. The expected value is built from a 64-bit 1, whose
  // bits form a tiny nonzero double and not 1.0.
  double as_double = static_cast<double>(Bit_Pattern(one_bits));
  double expected;
  unsigned long long raw = 1;
  std::memcpy(&expected, &raw, 8);
  EXPECT_EQ(as_double, expected);
  Unsigned_Bits u = Bit_Pattern(7u);
  EXPECT_EQ(static_cast<unsigned int>(u), 7u);
}

TEST(BitPattern, CopiesOwnTheirStorage) {
  Bit_Pattern* a = new Bit_Pattern(1.0);
  Bit_Pattern b(*a);
  Bit_Pattern c(1);
  c = *a;
  // The original goes before the copies are read, so a copy that shared its bytes would be left
  // with a dangling pointer.
  delete a;
  EXPECT_EQ(hex(b), "3FF0000000000000");
  EXPECT_EQ(hex(c), "3FF0000000000000");
  // Assignment to itself must not free the bytes before they are copied.
  c = c;
  EXPECT_EQ(hex(c), "3FF0000000000000");
  // Here c goes from separate bytes to an inline word, so the storage form is taken from the
  // source and not kept.
  c = Bit_Pattern(9u);
  EXPECT_TRUE(c.is_inline());
  EXPECT_TRUE(Bit_Pattern(0.0).is_zero());
  EXPECT_FALSE(Bit_Pattern(1.0).is_zero());
}

TEST(BitPattern, CopiesAndAssignmentsKeepEveryWidth) {
  // Widths on both sides of the few bytes a pattern keeps in itself.
  const unsigned char bytes[16] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
                                   0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90};
  const struct {
    unsigned width;
    const char* hex;
  } cases[] = {{0, ""},
               {7, "01"},
               {16, "8281"},
               {64, "8887868584838281"},
               {72, "898887868584838281"},
               {80, "8A898887868584838281"},
               {128, "908F8E8D8C8B8A898887868584838281"}};
  // Runs each width over each other, 49 pairs with those of equal width, so the target shrinks,
  // grows and keeps its storage. The source is deleted before the checks.
  for (const auto& from : cases)
    for (const auto& to : cases) {
      SCOPED_TRACE(std::to_string(from.width) + " over " + std::to_string(to.width));
      Bit_Pattern* source = new Bit_Pattern(bytes, from.width);
      Bit_Pattern target(bytes, to.width);
      target = *source;
      Bit_Pattern copy(*source);
      delete source;
      EXPECT_EQ(target.width(), from.width);
      // Bits are rounded up to whole bytes: 7 bits take one, 72 take nine, and width 0 takes none
      // and has an empty hex text.
      EXPECT_EQ(target.byte_count(), (from.width + 7) / 8);
      // None of the widths is 32, so no pattern here is inline.
      EXPECT_FALSE(target.is_inline());
      EXPECT_EQ(hex(target), from.hex);
      EXPECT_TRUE(target == copy);
      // Bit 6 is clear in the first byte 0x81 and lies inside even the 7-bit pattern, so this
      // changes the target for every width but zero: 01 becomes 41 there.
      target |= 0x40;  // the copies do not share bytes
      if (from.width > 0) {
        EXPECT_FALSE(target == copy);
      }
      EXPECT_EQ(hex(copy), from.hex);
    }
}

// Sums and differences wrap as unsigned int does: the maximum plus 1 is 0, and 0 minus 1 is the
// maximum. The comparisons take 0x80000000 as large, where a signed reading would make it
// negative.
TEST(UnsignedBits, ArithmeticWrapsModulo32Bits) {
  Unsigned_Bits max(0xFFFFFFFFu);
  EXPECT_EQ(static_cast<unsigned int>(max + Unsigned_Bits(1)), 0u);
  EXPECT_EQ(static_cast<unsigned int>(Unsigned_Bits(0) - Unsigned_Bits(1)), 0xFFFFFFFFu);
  Unsigned_Bits x(10);
  x += 5;
  x -= 3;
  EXPECT_EQ(static_cast<unsigned int>(x), 12u);
  EXPECT_TRUE(Unsigned_Bits(0x80000000u) >= Unsigned_Bits(1));  // unsigned, not signed
  EXPECT_TRUE(Unsigned_Bits(1) <= Unsigned_Bits(0x80000000u));
  EXPECT_FALSE(Unsigned_Bits(2) <= Unsigned_Bits(1));
}

TEST(UnsignedBits, PrintAndStreamAreUnsignedDecimal) {
  IString out("x");
  // The text replaces what the string held before, here the x and in the next line the longer
  // number.
  EXPECT_STREQ(Unsigned_Bits(0xFFFFFFFFu).print(out).c_str(), "4294967295");
  EXPECT_STREQ(Unsigned_Bits(42).print(out).c_str(), "42");
  std::ostringstream os;
  os << Unsigned_Bits(0xFFFFFFFFu);
  EXPECT_EQ(os.str(), "4294967295");
}

using UnsignedBitsDeathTest = ::testing::Test;

// The operand named wide is really a 16-bit pattern that is not inline, and the operators stop the
// program for it on either side. EXPECT_DEATH runs its statement in a child process, so seven is
// still 7 for the later lines.
TEST_F(UnsignedBitsDeathTest, WideOperandsEndTheProgram) {
  Unsigned_Bits wide(static_cast<unsigned short>(5));
  Unsigned_Bits seven(7);
  EXPECT_DEATH(wide <= seven,
               "\"Unsigned_Bits::< not yet supported for odd sizes\" == 0, file CULUB");
  // A wide right operand is refused the same way instead of answering false.
  EXPECT_DEATH(seven <= wide, "Unsigned_Bits::< not yet supported for odd sizes");
  EXPECT_DEATH(seven >= wide, "Unsigned_Bits::> not yet supported for odd sizes");
  EXPECT_DEATH(wide >= seven, "Unsigned_Bits::> not yet supported for odd sizes");
  EXPECT_DEATH(seven += wide, "Unsigned_Bits::\\+= not yet supported for odd sizes");
  // The message names += because + reports its failure through that operator; the difference below
  // does the same with -=.
  EXPECT_DEATH(wide + seven, "Unsigned_Bits::\\+= not yet supported for odd sizes");
  EXPECT_DEATH(seven - wide, "Unsigned_Bits::-= not yet supported for odd sizes");
  IString out;
  EXPECT_DEATH(wide.print(out), "Unsigned_Bits::print not yet supported\" == 0");
  std::ostringstream os;
  EXPECT_DEATH(os << wide, "Unsigned_Bits::<< not yet supported for odd sizes");
}

TEST(ByteString, ConstructorsSetCapacityAndLength) {
  Byte_String empty;
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.capacity(), 0u);
  Byte_String filled(3, 'z');
  EXPECT_EQ(bytes(filled), "zzz");
  Byte_String copied("abcd", 4);
  EXPECT_EQ(bytes(copied), "abcd");
  // A null source still reserves the requested 8 bytes but leaves the length 0, as there was
  // nothing to copy.
  Byte_String from_null(static_cast<const char*>(nullptr), 8);
  EXPECT_EQ(from_null.length(), 0u);
  EXPECT_EQ(from_null.capacity(), 8u);
  Byte_String sized(5);
  EXPECT_EQ(sized.length(), 5u);

  char* buffer = new char[3]{'x', 'y', 'z'};
  // The string takes over this very buffer without copying, so it must come from new[] and must
  // not be freed by the test.
  Byte_String adopted(buffer, 3, Byte_String::Adopt_Buffer);
  EXPECT_EQ(adopted.data(), buffer);
  EXPECT_EQ(bytes(adopted), "xyz");
  // No buffer: nothing to hold, so no capacity to write into either.
  Byte_String adopted_null(nullptr, 16, Byte_String::Adopt_Buffer);
  EXPECT_EQ(adopted_null.length(), 0u);
  EXPECT_EQ(adopted_null.capacity(), 0u);
  // With capacity 0 the overlay has to allocate first. Positions count from 1, so this writes at
  // the beginning.
  adopted_null.overlayWith("ab", 2, 1);
  EXPECT_EQ(bytes(adopted_null), "ab");

  Byte_String big(10, 'q');
  // Shortening keeps the capacity of 10, while a copy is made to the length: it gets 2 bytes.
  big.set_length(2);
  Byte_String copy(big);
  EXPECT_EQ(copy.capacity(), 2u);
  EXPECT_EQ(bytes(copy), "qq");
}

TEST(ByteString, AssignmentAndAppendGrowExactly) {
  Byte_String a("abc", 3);
  Byte_String longer("123456", 6);
  a = longer;
  EXPECT_EQ(bytes(a), "123456");
  EXPECT_EQ(a.capacity(), 6u);
  a = Byte_String("xy", 2);
  EXPECT_EQ(bytes(a), "xy");
  EXPECT_EQ(a.capacity(), 6u);  // a shorter source keeps the capacity

  Byte_String b("ab", 2);
  Byte_String none;
  // Adding an empty string changes neither length nor capacity, though its data pointer is null.
  b += none;
  EXPECT_EQ(b.length(), 2u);
  EXPECT_EQ(b.capacity(), 2u);
  b += Byte_String("cd", 2);
  EXPECT_EQ(bytes(b), "abcd");
  EXPECT_EQ(b.capacity(), 4u);
  // The source is the string being grown, from 4 bytes to 8, so its old bytes must still be
  // readable while the new buffer is filled.
  b += b;
  EXPECT_EQ(bytes(b), "abcdabcd");

  // The sum is a new object on the heap, returned by reference. The caller has to delete it, and a
  // is left as it was.
  Byte_String& sum = a + b;
  EXPECT_EQ(bytes(sum), "xyabcdabcd");
  EXPECT_EQ(bytes(a), "xy");
  delete &sum;

  EXPECT_TRUE(Byte_String("ab", 2) == Byte_String("ab", 2));
  EXPECT_TRUE(Byte_String("ab", 2) != Byte_String("ac", 2));
  EXPECT_TRUE(Byte_String("ab", 2) != Byte_String("abc", 3));
}

TEST(ByteString, LengthExtendClearAssign) {
  Byte_String s(10, 'a');
  // The length is cut to the capacity, and the return value is the length really set: 10 for a
  // request of 100.
  EXPECT_EQ(s.set_length(100), 10u);
  EXPECT_EQ(s.length(), 10u);
  EXPECT_EQ(s.set_length(4), 4u);
  // Raises the capacity and leaves the length at 4; a request below the present capacity, as the
  // later one for 5, does nothing.
  s.extend(20);
  EXPECT_EQ(s.capacity(), 20u);
  EXPECT_EQ(bytes(s), "aaaa");
  // Growing keeps every allocated byte, also those past the length.
  EXPECT_EQ(s.set_length(10), 10u);
  EXPECT_EQ(bytes(s), "aaaaaaaaaa");
  s.set_length(4);
  s.extend(5);
  EXPECT_EQ(s.capacity(), 20u);
  s.assign("hello", 5);
  EXPECT_EQ(bytes(s), "hello");
  EXPECT_EQ(s.capacity(), 20u);
  // The text has 30 characters, more than the 20 available, so the buffer grows to just that size;
  // the five of hello fitted and kept it.
  s.assign("a much longer text than twenty", 30);
  EXPECT_EQ(s.capacity(), 30u);
  // Unlike a length of 0, this gives up the buffer too, so capacity and data pointer are reset.
  s.clear();
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 0u);
}

TEST(ByteString, GrowingAcrossSizesKeepsTheBytes) {
  // Each growth from a few bytes to many, and from many to more, keeps the
  // old contents and ends with exactly the needed capacity.
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (unsigned first : {1u, 3u, 8u, 9u, 20u}) {
    for (unsigned add : {1u, 5u, 8u, 16u}) {
      SCOPED_TRACE(std::to_string(first) + " + " + std::to_string(add));
      // The largest pair, 20 and 16, uses exactly the 36 characters of text.
      const std::string a = text.substr(0, first), b = text.substr(first, add);
      Byte_String appended(a.data(), first);
      appended += Byte_String(b.data(), add);
      EXPECT_EQ(bytes(appended), a + b);
      EXPECT_EQ(appended.capacity(), first + add);

      Byte_String extended(a.data(), first);
      extended.extend(first + add);
      EXPECT_EQ(extended.capacity(), first + add);
      EXPECT_EQ(extended.set_length(first), first);
      EXPECT_EQ(bytes(extended), a);

      Byte_String overlaid(a.data(), first);
      // Position first + 1 is the one directly behind the last byte, so the overlay acts as an
      // append: 3 bytes and 5 more at position 4 give 8.
      overlaid.overlayWith(b.data(), add, first + 1);
      EXPECT_EQ(bytes(overlaid), a + b);
      EXPECT_EQ(overlaid.capacity(), first + add);

      Byte_String assigned(a.data(), first);
      assigned.assign(b.data(), add);
      EXPECT_EQ(bytes(assigned), b);
      // Assigning replaces the contents but never gives back room, so the capacity is the larger
      // of the two sizes.
      EXPECT_EQ(assigned.capacity(), first < add ? add : first);

      Byte_String target(a.data(), first);
      Byte_String source((a + b).data(), first + add);
      target = source;
      // Emptying the source before the target is read shows that the two do not share a buffer.
      source.clear();
      EXPECT_EQ(bytes(target), a + b);
      Byte_String copy(target);
      target.clear();
      EXPECT_EQ(bytes(copy), a + b);
      EXPECT_EQ(copy.capacity(), first + add);

      Byte_String doubled(a.data(), first);
      doubled += doubled;
      EXPECT_EQ(bytes(doubled), a + a);
    }
  }
  // An adopted buffer grows like any other.
  Byte_String adopted(new char[2]{'p', 'q'}, 2, Byte_String::Adopt_Buffer);
  adopted += Byte_String("rs", 2);
  EXPECT_EQ(bytes(adopted), "pqrs");
  // The second growth starts from a buffer the string allocated itself, no longer the adopted one:
  // 4 bytes and 20 give 24.
  adopted += Byte_String(text.data(), 20);
  EXPECT_EQ(bytes(adopted), "pqrs" + text.substr(0, 20));
}

TEST(ByteString, OverlayKeepsTheBytesAroundTheWrite) {
  Byte_String s("abcdef", 6);
  // Position 3 is the third byte, index 2, so c and d are replaced and the length stays 6.
  s.overlayWith("XY", 2, 3);
  EXPECT_EQ(bytes(s), "abXYef");
  // Growing past the end keeps the old contents and covers the new bytes.
  s.overlayWith("123", 3, 5);
  EXPECT_EQ(bytes(s), "abXY123");
  EXPECT_EQ(s.capacity(), 7u);
  // A position past the length zero-fills the gap.
  Byte_String t("ab", 2);
  t.overlayWith("Z", 1, 5);
  // The expected text is given with its length, as it would otherwise end at the first zero byte.
  EXPECT_EQ(bytes(t), std::string("ab\0\0Z", 5));
  // Nothing for a null source, no bytes, or an empty other.
  t.overlayWith(nullptr, 3, 1);
  t.overlayWith("Q", 0, 1);
  t.overlayWith(Byte_String(), 1);
  EXPECT_EQ(t.length(), 5u);
  t.overlayWith(Byte_String("mn", 2), 1);
  EXPECT_EQ(bytes(t), std::string("mn\0\0Z", 5));
  // Overlaying a string onto itself.
  Byte_String self("abcd", 4);
  // The write starts at the third byte of its own source, so c and d would be lost if they were
  // not taken first. The result is ab followed by the old abcd, 6 bytes.
  self.overlayWith(self, 3);
  EXPECT_EQ(bytes(self), "ababcd");
}
