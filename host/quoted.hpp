// Character and string literals in typed text, skipped as a whole.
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
