// A breakpoint's location words: the condition taken off, and names from a
// program's tables that must be read back as themselves alone.
#include <gtest/gtest.h>

#include <string>

#include "tarndbg/locwords.hpp"

namespace {

TEST(LocationWords, TheConditionIsTakenOffTheLocation) {
  struct Case {
    const char* text;
    const char* where;
    const char* condition;
  } cases[] = {
      {"main", "main", ""},
      {"calc.cpp:12 if n == 2", "calc.cpp:12", "n == 2"},
      {"  work   if  i > 3  ", "work", "i > 3"},
      {"f if", "f", ""},
      {"iffy if iffy", "iffy", "iffy"},
      {"Calc::add(int, int)", "Calc::add(int, int)", ""},
  };
  for (const Case& c : cases) {
    std::string where = c.text;
    EXPECT_EQ(split_condition(where), c.condition) << c.text;
    EXPECT_EQ(where, c.where) << c.text;
  }
}

TEST(LocationWords, ANameReadsAsALocationOnlyAsItself) {
  struct Case {
    const char* name;
    bool alone;
  } cases[] = {
      {"main", true},
      {"Calc::add(int, int)", true},
      {"calc.cpp:Calc::Part::apply(int)", true},
      {"operator<<", true},
      {"f if x == 1", false},     // would set a condition
      {"f if", false},            // would lose a word
      {"a  b", false},            // blanks read as one
      {"*0x10000", false},        // an address
      {"12", false},              // a line of the current file
      {"-force", false},          // an option
      {"f\nrun", false},          // a control character
      {"f\x7f", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reads_as_location(c.name), c.alone) << c.name;
}

}  // namespace
