// IString: the operations the engine relies on.
#include <gtest/gtest.h>

#include <rt/istring.hpp>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {
// Takes the length from the string itself, so an embedded NUL does not cut the text short.
std::string s(const IString& t) { return std::string(t.c_str(), t.length()); }
}  // namespace

TEST(IString, ConstructionAndNumbers) {
  EXPECT_EQ(s(IString()), "");
  EXPECT_EQ(s(IString(static_cast<const char*>(nullptr))), "");
  EXPECT_EQ(s(IString("abc")), "abc");
  EXPECT_EQ(s(IString("a\0b", 3)), std::string("a\0b", 3));
  // An unsigned zero must pick the number constructor and give "0", not be taken for a null
  // pointer.
  EXPECT_EQ(s(IString(0u)), "0");
  EXPECT_EQ(s(IString(4294967295u)), "4294967295");
  EXPECT_EQ(s(IString(-12)), "-12");
  EXPECT_EQ(s(IString('x')), "x");
  EXPECT_EQ(IString("123").asUnsigned(), 123ul);
  // Parsing stops at the first character that is no digit; with no digits at all, as in the next
  // line, the result is 0.
  EXPECT_EQ(IString("-45z").asInt(), -45);
  EXPECT_EQ(IString("x").asUnsigned(), 0ul);
  EXPECT_TRUE(IString("0123").isDigits());
  EXPECT_FALSE(IString("12a").isDigits());
  EXPECT_FALSE(IString().isDigits());
  // One pointer is all an object holds, so the length has to live in the block it points to.
  EXPECT_EQ(sizeof(IString), sizeof(void*));
}

TEST(IString, ConcatenationComparisonAndCopies) {
  IString a("ab");
  IString b = a + "cd" + IString("ef");
  EXPECT_EQ(s(b), "abcdef");
  EXPECT_EQ(s("x" + a), "xab");
  // The source is the target's own text, so it must still be readable while the result is built.
  a += a;
  EXPECT_EQ(s(a), "abab");
  a += 'z';
  EXPECT_EQ(a.length(), 5u);
  EXPECT_TRUE(IString("abc") == IString("abc"));
  EXPECT_TRUE(IString("abc") != IString("abC"));
  EXPECT_TRUE(IString("abc") == "abc");
  EXPECT_FALSE(IString("abc") == "ab");
  EXPECT_TRUE(IString() == "");
  EXPECT_TRUE(IString("ab") < IString("abc"));
  EXPECT_FALSE(IString("b") < IString("abc"));
  IString c(b);
  c = c;
  EXPECT_EQ(s(c), "abcdef");
  // The pointer leads into the block being replaced, so that block must outlive the copy.
  c = c.c_str() + 2;  // assignment from its own characters
  EXPECT_EQ(s(c), "cdef");
  IString moved(static_cast<IString&&>(c));
  EXPECT_EQ(s(moved), "cdef");
  EXPECT_EQ(moved[0], 'c');
  // An index past the end reads as NUL.
  EXPECT_EQ(moved[10], '\0');
  std::ostringstream os;
  os << moved;
  EXPECT_EQ(os.str(), "cdef");
}

TEST(IString, CaseBlanksAndSearch) {
  // The static forms return a new string and leave t alone, which is why t can serve every line
  // here.
  IString t("  MiXed 1\t\r\n");
  EXPECT_EQ(s(IString::upperCase(t)), "  MIXED 1\t\r\n");
  EXPECT_EQ(s(IString::lowerCase(t)), "  mixed 1\t\r\n");
  EXPECT_EQ(s(IString::stripBlanks(t)), "MiXed 1");
  EXPECT_EQ(s(IString(t).stripLeading()), "MiXed 1\t\r\n");
  EXPECT_EQ(s(IString(t).stripTrailing()), "  MiXed 1");
  EXPECT_EQ(s(IString("   ").strip()), "");
  IString path("C:\\A\\B.C");
  // Positions count from 1 and 0 means not found: in C:\A\B.C the backslashes are at 3 and 5.
  EXPECT_EQ(path.lastIndexOf('\\'), 5u);
  EXPECT_EQ(path.lastIndexOf('/'), 0u);
  EXPECT_EQ(path.indexOf('\\'), 3u);
  EXPECT_EQ(path.indexOf('\\', 4), 5u);
  EXPECT_EQ(path.indexOf(IString("B.")), 6u);
  EXPECT_EQ(path.indexOf(IString("zz")), 0u);
  EXPECT_EQ(s(path.subString(6)), "B.C");
  EXPECT_EQ(s(path.subString(1, 2)), "C:");
  // A length past the end is cut to what is there, and a start past the end gives an empty string.
  EXPECT_EQ(s(path.subString(7, 100)), ".C");
  EXPECT_EQ(s(path.subString(9)), "");
  EXPECT_EQ(s(path.subString(50, 2)), "");
  EXPECT_TRUE(path.startsWith("C:\\"));
  EXPECT_FALSE(path.startsWith("C:\\A\\B.C.D"));
}

// Copies share one block: a change to any one of them, in place or by a new
// text, leaves the others as they were, on any thread.
TEST(IString, CopiesKeepTheirTextWhenOneChanges) {
  const IString original("Mixed");
  using Change = void (*)(IString&);
  const std::pair<Change, const char*> changes[] = {
      {[](IString& t) { t.upperCase(); }, "MIXED"},
      {[](IString& t) { t.lowerCase(); }, "mixed"},
      {[](IString& t) { t += "!"; }, "Mixed!"},
      {[](IString& t) { t = "other"; }, "other"},
      {[](IString& t) { t = IString(); }, ""},
  };
  for (const auto& [change, expected] : changes) {
    IString copy(original), assigned;
    assigned = original;
    // On const char* this compares addresses, not text, so it proves that the block is shared.
    EXPECT_EQ(copy.c_str(), original.c_str());  // one block, no allocation
    EXPECT_EQ(assigned.c_str(), original.c_str());
    // While copy changes, assigned still shares the block with original, so the change has to
    // split off first.
    change(copy);
    change(assigned);
    EXPECT_EQ(s(copy), expected);
    EXPECT_EQ(s(assigned), expected);
    EXPECT_EQ(s(original), "Mixed");
  }
  // Four threads take and drop references to one block at once. Every hundredth round also changes
  // a copy, which would turn shared into "X" if it wrote in place.
  IString shared("x");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        IString copy(shared);
        IString other;
        other = copy;
        if (i % 100 == 0) other.upperCase();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(s(shared), "x");
}
