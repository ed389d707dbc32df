// Character and string literals in typed text, skipped as a whole, and the
// brackets around them matched.
#pragma once

#include <cstddef>
#include <string>

// Whether a character opens a character constant or a string literal.
inline bool opens_literal(char c) { return c == '"' || c == '\''; }

// The index of the quote that closes the literal opened by the quote at
// `open`, a backslash taking the character after it; npos when the text ends
// first (an escape at the very end leaves the literal open too).
inline std::size_t literal_close(const std::string& text, std::size_t open) {
  const char quote = text[open];
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == quote) return i;
  }
  return std::string::npos;
}

// The next word (a run of characters `word` takes) at or after `from`,
// literals skipped whole: true with its bounds [begin, end); false when the
// text ends first or a literal is left open.
template <class Word>
bool next_word(const std::string& text, std::size_t from, std::size_t& begin, std::size_t& end, Word word) {
  for (std::size_t i = from; i < text.size();) {
    if (opens_literal(text[i])) {
      i = literal_close(text, i);
      if (i == std::string::npos) return false;
      ++i;
    } else if (!word(text[i])) {
      ++i;
    } else {
      begin = end = i;
      while (end < text.size() && word(text[end])) ++end;
      return true;
    }
  }
  return false;
}

// The index of the bracket that closes the '(' or '[' at `open` (either kind
// closes either), literals within skipped whole; npos when the text ends
// first.
inline std::size_t bracket_close(const std::string& text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (opens_literal(text[i])) {
      i = literal_close(text, i);
      if (i == std::string::npos) return i;
    } else if (text[i] == '(' || text[i] == '[') {
      ++depth;
    } else if ((text[i] == ')' || text[i] == ']') && --depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}
