// The regular expressions of the commands that list names by a pattern
// (info functions, info variables, info args, info locals): basic regular
// expressions as the peer debugger reads them, with its extensions (\| \+ \?
// \{m,n\}, \w \W, \b \B \< \> \` \'). A pattern compiles into an
// automaton that is run over the text in one pass, every state at once, so
// that matching takes time bounded by the pattern's size times the text's
// length, whatever the pattern: no pattern makes it backtrack. Back
// references, which no such automaton can follow, are refused.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

class Name_Pattern {
 public:
  // Groups nested deeper are refused (the parser descends once a group).
  static constexpr int kDeepest = 1000;
  // A compiled pattern larger than this many steps is refused as too big.
  static constexpr std::size_t kLargest = 1 << 14;

  // Compiles text; false with the message that says why it is no pattern
  // (in the peer's words).
  bool compile(const std::string& text, std::string& error);
  // Whether the pattern matches anywhere in text.
  bool search(const std::string& text) const;

  struct Step {
    enum Op : uint8_t { Char, Any, Set, Split, Jump, Match, Begin, End, WordEdge, NotWordEdge, WordStart, WordEnd };
    Op op;
    unsigned char c;
    int32_t x, y;   // Split: both ways on, Jump: x; relative to the step's own index
    uint32_t set;   // Set: index into the sets
  };

 private:
  std::vector<Step> _steps;
  std::vector<std::bitset<256>> _sets;
  friend class Pattern_Parser;
};
