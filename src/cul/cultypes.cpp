// The word parser, relocatable and segmented locations.
#include <cultypes.hpp>

#include <utility>

namespace {

// Only space and tab separate words; a newline or carriage return counts as part of the word it
// touches.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words of text as [begin, end) offsets.
List<std::pair<unsigned, unsigned>> words_of(const IString& text) {
  // Offsets are zero-based and end is exclusive: "run  a  b " gives [0,3), [5,6) and [8,9). Empty
  // or all-blank text gives an empty list, which both parse overloads rely on.
  List<std::pair<unsigned, unsigned>> words(4);
  const char* s = text.c_str();
  unsigned n = text.length(), i = 0;
  while (i < n) {
    while (i < n && is_blank(s[i])) ++i;
    // Trailing blanks lead here; without this test they would add an empty word at the end.
    if (i == n) break;
    unsigned begin = i;
    while (i < n && !is_blank(s[i])) ++i;
    words.append({begin, i});
  }
  return words;
}

}  // namespace

// Appends to first and rest instead of replacing them, so a caller wanting just this text passes
// empty strings. Blank text leaves both as they were, and a single word leaves rest alone.
void CUL_Simple_Parser::parse(IString& first, IString& rest, const IString& text) const {
  List<std::pair<unsigned, unsigned>> words = words_of(text);
  if (words.is_empty()) return;
  const char* s = text.c_str();
  first += IString(s + words[0].first, words[0].second - words[0].first);
  if (words.num_items() > 1) {
    // The rest is cut as one piece from the second word's start to the last word's end, so blanks
    // inside it survive and outer ones go: "run  a  b " yields offsets 5 to 9, "a  b".
    unsigned begin = words[1].first, end = words[words.num_items() - 1].second;
    rest += IString(s + begin, end - begin);
  }
}

// Appends the words from last to first, so "a b c" adds c, b, a. Each string is allocated here
// with new and nothing here deletes it.
void CUL_Simple_Parser::parse(List<IString*>& out, const IString& text) const {
  List<std::pair<unsigned, unsigned>> words = words_of(text);
  const char* s = text.c_str();
  // The index must be signed: with no words it starts at -1 and the loop is skipped.
  for (int i = words.num_items() - 1; i >= 0; --i)
    out.append(new IString(s + words[i].first, words[i].second - words[i].first));
}

// The section comes before the module, the reverse of the initialiser list; both are strings, so
// swapped arguments would still compile.
CUL_Relocatable_Location::CUL_Relocatable_Location(const IString& section_name,
                                                   const IString& module_name,
                                                   const Unsigned_Bits& offset)
    : _module_name(module_name), _section_name(section_name), _offset(offset) {}

CUL_Relocatable_Location& CUL_Relocatable_Location::operator=(
    const CUL_Relocatable_Location& other) {
  if (this != &other) {
    _module_name = other._module_name;
    _section_name = other._section_name;
    _offset = other._offset;
  }
  return *this;
}

bool CUL_Relocatable_Location::operator==(const CUL_Relocatable_Location& other) const {
  return _offset == other._offset && _module_name == other._module_name &&
         _section_name == other._section_name;
}

CUL_Relocatable_Range::CUL_Relocatable_Range(const IString& section_name,
                                             const IString& module_name,
                                             const Unsigned_Bits& offset,
                                             const Unsigned_Bits& size)
    : CUL_Relocatable_Location(section_name, module_name, offset), _size(size) {}

CUL_Relocatable_Range::CUL_Relocatable_Range(const CUL_Relocatable_Location& location,
                                             const Unsigned_Bits& size)
    : CUL_Relocatable_Location(location), _size(size) {}

CUL_Relocatable_Range& CUL_Relocatable_Range::operator=(const CUL_Relocatable_Range& other) {
  if (this != &other) {
    CUL_Relocatable_Location::operator=(other);
    _size = other._size;
  }
  return *this;
}

// The base comparison is named explicitly, because a plain == on two ranges would call this
// operator again without end.
bool CUL_Relocatable_Range::operator==(const CUL_Relocatable_Range& other) const {
  return CUL_Relocatable_Location::operator==(other) && _size == other._size;
}

CUL_Segmented_Location::CUL_Segmented_Location(const Unsigned_Bits& selector,
                                               const Unsigned_Bits& offset)
    : _selector(selector), _offset(offset) {}

CUL_Segmented_Location& CUL_Segmented_Location::operator=(const CUL_Segmented_Location& other) {
  if (this != &other) {
    _selector = other._selector;
    _offset = other._offset;
  }
  return *this;
}

// Replaces what out held with selector, colon and offset, and returns out so that the call can be
// chained.
IString& CUL_Segmented_Location::format(IString& out) const {
  IString selector, offset;
  _selector.format(selector);
  _offset.format(offset);
  out = selector + ":" + offset;
  return out;
}

// Compares the two parts as they stand, with no translation to an address, so pairs with different
// selectors are unequal whatever they refer to.
bool CUL_Segmented_Location::operator==(const CUL_Segmented_Location& other) const {
  return _offset == other._offset && _selector == other._selector;
}
