// The name patterns of info functions and the like: which names a pattern
// matches and which patterns are refused, as the peer debugger decides
// (basic regular expressions with its extensions); and patterns that take a
// backtracking matcher exponential time match long names at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "namepattern.hpp"

namespace {

const std::vector<std::string> kNames = {"aab", "ab_c", "aaac", "paren_x", "Counter__at", "x_9", "main"};

// The names of kNames the pattern matches, in their order, one space after each.
std::string matched(const std::string& pattern) {
  Name_Pattern p;
  std::string error, out;
  if (!p.compile(pattern, error)) return error;
  for (const std::string& n : kNames)
    if (p.search(n)) out += n + " ";
  return out;
}

TEST(NamePattern, MatchesAsThePeerDoes) {
  struct Case {
    const char* pattern;
    const char* names;
  } cases[] = {
      {"aab\\|aaac", "aab aaac "},
      {"aab|aaac", ""},               // | ( ) + ? { } are characters of their own
      {"(a|a)*c", ""},
      {"a+c", ""},
      {"\\(a\\|a\\)*c", "ab_c aaac "},
      {"a\\+c", "aaac "},
      {"a\\?b", "aab ab_c "},
      {"a\\{3\\}c", "aaac "},
      {"a\\{2,\\}", "aab aaac "},
      {"a\\{1,2\\}b", "aab ab_c "},
      {"^a\\{2,3\\}[bc]", "aab aaac "},
      {"^\\(a\\|b\\)\\{1,2\\}_", "ab_c "},
      {"[a-c]\\{3\\}", "aab aaac "},
      {"a\\{0\\}m", "main "},
      {"x\\{1\\}\\{2\\}", ""},
      {"\\{2\\}a", ""},               // no piece to repeat: characters
      {"^ab.c$", "ab_c "},
      {"^a", "aab ab_c aaac "},
      {"c$", "ab_c aaac "},
      {"n$x", ""},                    // anchors only at a branch's ends
      {"a^b", ""},
      {"\\(^a\\)", "aab ab_c aaac "},
      {"\\(c$\\)", "ab_c aaac "},
      {"ai\\|^p", "paren_x main "},
      {"\\`ma", "main "},
      {"_c\\'", "ab_c "},
      {"x\\b", "paren_x "},
      {"x\\B", "x_9 "},
      {"\\<ab", "ab_c "},
      {"ab\\>", "aab "},
      {"\\w\\+_c", "ab_c "},
      {"\\W", ""},
      {"\\S_", ""},                   // \s and \S are the letters
      {"[[:alpha:]]_c", "ab_c "},
      {"[[:digit:]]", "x_9 "},
      {"[^a-z]", "ab_c paren_x Counter__at x_9 "},
      {"[]a]b", "aab ab_c "},
      {"[=a=]ab", "aab "},
      {"[.a.]ab", "aab "},
      {"[-_]", "ab_c paren_x Counter__at x_9 "},
      {"[a-]c", "aaac "},
      {"*ab", ""},                    // a star with nothing before it is a character
      {"^*a", ""},
      {"a**c", "ab_c aaac "},
      {"a\\|*b", "aab ab_c aaac paren_x Counter__at main "},
      {"\\.", ""},
      {"C.*at", "Counter__at "},
      {"\\(a*\\)*b", "aab ab_c "},
      {"\\(\\(a\\)\\)c", "aaac "},
      {"\\(\\)", "aab ab_c aaac paren_x Counter__at x_9 main "},
  };
  for (const Case& c : cases) EXPECT_EQ(matched(c.pattern), c.names) << c.pattern;
}

TEST(NamePattern, RefusesWhatIsNoPattern) {
  struct Case {
    const char* pattern;
    const char* why;
  } cases[] = {
      {"a\\{2", "Unmatched \\{"},
      {"a\\{2,1\\}", "Invalid content of \\{\\}"},
      {"a\\{40000\\}", "Invalid content of \\{\\}"},
      {"a\\{,2\\}", "Invalid content of \\{\\}"},
      {"[z-a]", "Invalid range end"},
      {"[[:foo:]]", "Invalid character class name"},
      {"[[.ab.]]", "Invalid collation character"},
      {"[a", "Unmatched [ or [^"},
      {"[", "Unmatched [ or [^"},
      {"a\\", "Trailing backslash"},
      {"\\(a", "Unmatched ( or \\("},
      {"a\\)", "Unmatched ( or \\("},
      // No automaton follows a back reference: refused, not backtracked.
      {"\\(a\\)\\1b", "back references are not supported"},
      // Repetitions that would make the automaton huge.
      {"a\\{32767\\}\\{32767\\}", "Regular expression too big"},
      {"a\\{9000\\}b\\{9000\\}", "Regular expression too big"},
      {"a\\{9000\\}\\|b\\{9000\\}", "Regular expression too big"},
      {"a\\{16384\\}*", "Regular expression too big"},
  };
  for (const Case& c : cases) {
    Name_Pattern p;
    std::string error;
    EXPECT_FALSE(p.compile(c.pattern, error)) << c.pattern;
    EXPECT_EQ(error, std::string("Invalid regular expression \"") + c.pattern + "\": " + c.why);
  }
}

TEST(NamePattern, GroupsNestUpToTheLimit) {
  auto nested = [](int depth) {
    std::string p;
    for (int i = 0; i < depth; ++i) p += "\\(";
    p += "main";
    for (int i = 0; i < depth; ++i) p += "\\)";
    return p;
  };
  Name_Pattern p;
  std::string error;
  ASSERT_TRUE(p.compile(nested(Name_Pattern::kDeepest), error)) << error;
  EXPECT_TRUE(p.search("main"));
  EXPECT_FALSE(p.compile(nested(50000), error));
  EXPECT_EQ(error, "Invalid regular expression: its groups nest more than 1000 deep.");
}

// Patterns that a backtracking matcher takes exponential time over, against
// names of tens of thousands of characters (a hostile program's): each
// matches or fails in milliseconds (the bound leaves room for a loaded machine).
TEST(NamePattern, PathologicalPatternsTakeLinearTime) {
  std::string as(20000, 'a');
  struct Case {
    const char* pattern;
    std::string name;
    bool matches;
  } cases[] = {
      {"\\(a*\\)*b", as, false},
      {"\\(a*\\)*b", as + "b", true},
      {"\\(a\\|a\\)*c", as, false},
      {"\\(a\\|aa\\)*$", as + "x", true},
      {"\\(a*\\)*\\(a*\\)*\\(a*\\)*x", as, false},
      {"\\(\\(a*\\)*\\)*\\{5\\}b", as, false},
      {"\\(a\\?\\)\\{30\\}a\\{30\\}$", std::string(30, 'a'), true},
      {"\\(.*\\)*=", as + as, false},
      {"[ab]\\{300\\}c", as, false},
  };
  for (const Case& c : cases) {
    Name_Pattern p;
    std::string error;
    ASSERT_TRUE(p.compile(c.pattern, error)) << error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(p.search(c.name), c.matches) << c.pattern;
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::seconds(5)) << c.pattern;
  }
}

}  // namespace
