// The words of a breakpoint's location text: the condition after "if", and
// whether a name read from the program stands as a location by itself.
#pragma once

#include <sstream>
#include <string>

// "LOCATION if CONDITION": the condition, taken off the location (the
// location's words joined by single blanks).
inline std::string split_condition(std::string& where) {
  std::istringstream in(where);
  std::string word, location, condition;
  while (in >> word) {
    if (word == "if") {
      std::getline(in, condition);
      break;
    }
    location += (location.empty() ? "" : " ") + word;
  }
  where = location;
  const std::size_t b = condition.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return condition.substr(b, condition.find_last_not_of(" \t") - b + 1);
}

// Whether a name the program's tables give (a function's, a file's), written
// as a location, is read back as that name alone: no condition, address, line
// number, option or control character comes out of it. A hostile executable's
// names must not set conditions or other places.
inline bool reads_as_location(const std::string& name) {
  if (name.empty() || name[0] == '*' || name[0] == '-') return false;
  if (name.find_first_not_of("0123456789") == std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  std::string words = name;
  return split_condition(words).empty() && words == name;
}
