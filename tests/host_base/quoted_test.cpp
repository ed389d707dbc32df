// Skipping a character constant or a string literal in typed text: where the
// one opened at a quote closes, escapes taken, and none for an open one; and
// where a bracket closes, brackets within literals not counted.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "quoted.hpp"

namespace {

TEST(Quoted, FindsTheClosingQuote) {
  const std::size_t open = std::string::npos;
  struct Case {
    const char* text;
    std::size_t at, close;
  } cases[] = {
      {"'a'", 0, 2},
      {"\"\"", 0, 1},
      {"\"ab\" + 1", 0, 3},
      {"x = 'y' + 1", 4, 6},
      {"'\\''", 0, 3},            // an escaped quote is no end
      {"\"a\\\\\"", 0, 4},        // an escaped backslash escapes nothing more
      {"\"it's\"", 0, 5},         // the other quote is a character of the literal
      {"'\"'", 0, 2},
      {"\"abc", 0, open},         // not ended
      {"\"", 0, open},
      {"'\\", 0, open},           // an escape at the very end
      {"\"a\\\"", 0, open},       // the last quote escaped
      {"\"a\\\"b\" @ 2", 0, 5},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(opens_literal(c.text[c.at])) << c.text;
    EXPECT_EQ(literal_close(c.text, c.at), c.close) << c.text;
  }
  for (char c : std::string("`@(a\\ 0"))
    EXPECT_FALSE(opens_literal(c)) << c;
}

TEST(Quoted, FindsTheClosingBracket) {
  const std::size_t open = std::string::npos;
  struct Case {
    const char* text;
    std::size_t at, close;
  } cases[] = {
      {"()", 0, 1},
      {"(a[1] + (b))", 0, 11},
      {"x[(1)]", 1, 5},
      {"(')')", 0, 4},              // a bracket in a character constant
      {"(\"(\\\")\" )", 0, 8},     // one in a string, after an escaped quote
      {"(a]", 0, 2},                // either kind closes either
      {"((a)", 0, open},            // not closed
      {"(\")", 0, open},            // a literal left open takes the rest
      {"('\\')", 0, open},          // the escape takes the quote: still open
  };
  for (const Case& c : cases) EXPECT_EQ(bracket_close(c.text, c.at), c.close) << c.text;
}

TEST(Quoted, WalksTheWordsOutsideLiterals) {
  auto letters = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  auto dollars = [&](char c) { return letters(c) || c == '$'; };
  auto words = [](const std::string& text, auto word) {
    std::string out;
    std::size_t at = 0, end = 0;
    for (std::size_t i = 0; next_word(text, i, at, end, word); i = end) out += "[" + text.substr(at, end - at) + "]";
    return out;
  };
  EXPECT_EQ(words("a.b_1 + 2", letters), "[a][b_1][2]");
  EXPECT_EQ(words("x == 'y' + \"z w\" + v", letters), "[x][v]");
  EXPECT_EQ(words("s + \"a\\\" b\" + t", letters), "[s][t]");  // the escaped quote stays inside
  EXPECT_EQ(words("a + \"open", letters), "[a]");                // a literal left open ends the walk
  EXPECT_EQ(words("$x + y", letters), "[x][y]");
  EXPECT_EQ(words("$x + y", dollars), "[$x][y]");
  EXPECT_EQ(words("", letters), "");
}

}  // namespace
