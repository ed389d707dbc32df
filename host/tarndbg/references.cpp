// References: which expressions name one, and the address it refers to, that
// print shows before the value as "(int &) @0x20000: 2".
#include <cctype>
#include <functional>

#include "cppevalcmd.hpp"
#include "debugger.hpp"

namespace {

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a text is a postfix expression: names, member accesses, "::",
// subscripts and parenthesized parts, no operator outside brackets.
bool postfix(const std::string& t) {
  int depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') --depth;
    else if (depth == 0 && !identifier_char(c) && c != '.' && c != ':' && !(c == '-' && i + 1 < t.size() && t[i + 1] == '>') &&
             !(c == '>' && i > 0 && t[i - 1] == '-'))
      return false;
    if (depth < 0) return false;
  }
  return depth == 0 && !t.empty();
}

// "OBJECT.MEMBER" and "OBJECT->MEMBER" as the object ("*(OBJECT)" for the
// second) and the member, the member maybe named through its class
// ("OBJECT->CLASS::MEMBER"); "CLASS::MEMBER" as an object of the class at 0
// (its type is all that is asked of it) and the member; a name alone as
// itself with no object. False for anything else.
bool member_access(const std::string& t, std::string& object, std::string& member) {
  if (!postfix(t)) return false;
  size_t start = t.size();
  while (start > 0 && identifier_char(t[start - 1])) --start;
  if (start == t.size() || std::isdigit(static_cast<unsigned char>(t[start]))) return false;
  member = t.substr(start);
  // The classes that qualify the member.
  size_t named = start;
  while (named >= 2 && t[named - 1] == ':' && t[named - 2] == ':') {
    named -= 2;
    while (named > 0 && identifier_char(t[named - 1])) --named;
  }
  std::string qualifier = t.substr(named, start - named);
  if (qualifier.compare(0, 2, "::") == 0) qualifier.erase(0, 2);
  if (named == 0 && !qualifier.empty())
    return object = "*(" + qualifier.substr(0, qualifier.size() - 2) + " *)0", true;
  // A name of the file level alone.
  if (named == 0 && start > 0) return false;
  size_t end = t.find_last_not_of(" \t", named ? named - 1 : 0);
  if (named == 0 || end == std::string::npos) return object.clear(), true;
  if (t[end] == '.' && end > 0) return object = t.substr(0, end), true;
  if (t[end] == '>' && end > 1 && t[end - 1] == '-') return object = "*(" + t.substr(0, end - 1) + ")", true;
  return false;
}

// "(TYPE &)OPERAND", a cast to a reference of a postfix operand or of one
// such behind "*": the cast's result names the object it refers to.
bool reference_cast(const std::string& t) {
  if (t.empty() || t[0] != '(') return false;
  int depth = 0;
  size_t close = 0;
  for (size_t i = 0; i < t.size() && !close; ++i) {
    if (t[i] == '(') ++depth;
    else if (t[i] == ')' && --depth == 0) close = i;
  }
  if (!close) return false;
  size_t last = t.find_last_not_of(" \t", close - 1);
  if (last == 0 || t[last] != '&' || t[last - 1] == '&') return false;
  size_t operand = t.find_first_not_of(" \t", close + 1);
  if (operand != std::string::npos && t[operand] == '*') operand = t.find_first_not_of(" \t", operand + 1);
  return operand != std::string::npos && postfix(t.substr(operand));
}

}  // namespace

bool Debugger::is_reference(const std::string& expanded, unsigned frame) {
  // Only C++ has references.
  if (known_not_cpp(frame)) return false;
  // Whether it is one holds for the stop. The key is made in one piece and
  // the question given by reference, neither with an allocation to spare.
  std::string key;
  key.reserve(expanded.size() + 24);
  key.append("reference ").append(std::to_string(frame)).append(" ").append(expanded);
  auto ask = [&]() -> std::string { return names_reference(expanded, frame) ? "1" : ""; };
  return once_a_stop(key, std::cref(ask)) == "1";
}

std::string Debugger::reference_address(const std::string& expanded, unsigned frame) {
  return is_reference(expanded, frame) ? referent(trim(expanded), frame) : "";
}

bool Debugger::names_reference(const std::string& expanded, unsigned frame) {
  std::string object, member;
  if (reference_cast(trim(expanded))) return true;
  if (!member_access(trim(expanded), object, member)) return false;
  if (object.empty()) {
    // A variable of the frame's scopes, innermost first; else a member of this.
    for (const Frame_Variable& v : frame_variables(frame))
      if (v.name == member) return v.reference;
    object = "*this";
  }
  bool reference = false;
  with_evaluator(
      [&](Eval_Commands& c, std::uint32_t ctx) {
        auto* cpp = dynamic_cast<CPP_Eval_Commands*>(&c);
        reference = cpp && cpp->member_is_reference(object.c_str(), member.c_str(), ctx);
        return std::string();
      },
      nullptr, frame);
  return reference;
}
