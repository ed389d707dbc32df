#include "absentforms.hpp"

#include <cctype>

#include "quoted.hpp"

namespace absentforms {

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a number's spelling ends in a suffix with "ll" ("5LL", "7ull", "9llu").
bool long_long_suffix(std::string number) {
  for (char& c : number) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t end = number.size();
  if (end && number[end - 1] == 'u') --end;
  return end >= 3 && number.compare(end - 2, 2, "ll") == 0;
}

}  // namespace

std::string absent_form(const std::string& text, const std::string& evaluator) {
  const std::string widest = "; its integers are 32 bits, long the widest";
  const bool cpp = evaluator == "C++";
  std::string last;  // the word before this one
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (opens_literal(c)) {
      size_t close = literal_close(text, i);
      i = close == std::string::npos ? text.size() : close + 1;
      last.clear();
      continue;
    }
    if (!word_char(c)) {
      if (!std::isspace(static_cast<unsigned char>(c))) last.clear();
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && (word_char(text[j]) || (std::isdigit(static_cast<unsigned char>(c)) && text[j] == '.'))) ++j;
    std::string word = text.substr(i, j - i);
    i = j;
    if (std::isdigit(static_cast<unsigned char>(word[0])) && long_long_suffix(word))
      return "error: the " + evaluator + " evaluator takes no LL suffix (" + word + ")" + widest;
    if (word == "long" && last == "long") return "error: the " + evaluator + " evaluator has no long long type" + widest;
    if (cpp ? word == "bool" : word == "_Bool")
      return "error: the " + evaluator + " evaluator has no " + word + " type; a comparison gives 1 or 0";
    if (cpp && (word == "true" || word == "false"))
      return "error: the C++ evaluator has no true or false; write 1 or 0";
    // A named cast: its type between angle brackets.
    size_t angle = text.find_first_not_of(" \t", i);
    if (cpp && angle != std::string::npos && text[angle] == '<' &&
        (word == "static_cast" || word == "reinterpret_cast" || word == "const_cast" || word == "dynamic_cast"))
      return "error: the C++ evaluator has no " + word +
             (word == "dynamic_cast" ? " (it does not check the object's class)" : "") +
             "; write a cast: (TYPE)(EXPRESSION)";
    last = word;
  }
  return "";
}

}  // namespace absentforms
