// What the C++ evaluator refuses, said in words the user can act on. It
// looks up variables and data members only: a function's name is not
// defined for it and a member function is no member, though the program
// has them. A name it does not know is said as the C evaluator says it.
#include <cctype>
#include <sstream>
#include <vector>

#include "cppdecl.hpp"
#include "debugger.hpp"
#include "evalshow.hpp"
#include "quoted.hpp"

namespace {

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '~'; }

// The text between prefix and suffix when line is exactly prefix, a name
// and suffix; else "".
std::string between(const std::string& line, const std::string& prefix, const std::string& suffix) {
  if (line.size() <= prefix.size() + suffix.size() || line.compare(0, prefix.size(), prefix) != 0 ||
      line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "";
  return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

// Each name of an expression with its qualifiers ("A::B::x").
std::vector<std::string> name_chains(const std::string& expr) {
  std::vector<std::string> out;
  for (size_t i = 0; i < expr.size();) {
    if (!name_char(expr[i]) || expr[i] == ':' || std::isdigit(static_cast<unsigned char>(expr[i]))) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < expr.size() && name_char(expr[i])) ++i;
    out.push_back(expr.substr(start, i - start));
  }
  return out;
}

bool is_name(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!name_char(c)) return false;
  return true;
}

}  // namespace

std::string Debugger::function_refused(const std::string& error, unsigned frame) {
  // The class of the frame's function, whose members its code names alone;
  // looked for only for a name that is no function itself.
  bool looked = false;
  std::string own_class;
  auto class_here = [&]() -> const std::string& {
    if (looked) return own_class;
    looked = true;
    if (const Function* here = _info.function_at(frame_pc(frame))) {
      size_t colons = here->name.rfind("::");
      if (colons != std::string::npos) own_class = here->name.substr(0, colons);
    }
    return own_class;
  };
  auto function = [&](const std::string& name) {
    for (const Function* f : _info.functions_named(name))
      if (f->name == name) return true;
    return false;
  };
  std::string out;
  for (size_t at = 0; at < error.size();) {
    size_t end = error.find('\n', at);
    if (end == std::string::npos) end = error.size();
    std::string line = error.substr(at, end - at);
    at = end + 1;
    std::string name = between(line, "error: ", " is not defined.");
    const bool undefined = is_name(name);
    std::string member = name.empty() ? between(line, "error: ", ".") : "";
    size_t of = member.find(" is not a member of ");
    if (of != std::string::npos) {
      std::string cls = member.substr(of + 20);
      member = member.substr(0, of);
      name = is_name(member) && is_name(cls) ? cls + "::" + member : "";
    }
    bool refused = is_name(name) && function(name);
    if (!refused && is_name(name) && name.find("::") == std::string::npos && !class_here().empty() &&
        function(class_here() + "::" + name)) {
      name = class_here() + "::" + name;
      refused = true;
    }
    if (refused) line = "error: " + name + " has no value: the C++ evaluator takes variables, not function names";
    // Any other name is one the frame does not know, said as the C evaluator says it.
    else if (undefined)
      line = "error: No symbol \"" + name + "\" in current context.";
    // A qualifier that names nothing the frame knows is an unknown name.
    size_t not_class = line.rfind("error: ", 0) == 0 ? line.find(" is not a class name before ::") : std::string::npos;
    if (not_class != std::string::npos && is_name(line.substr(7, not_class - 7)) &&
        names_nothing(line.substr(7, not_class - 7), frame))
      line = "error: No symbol \"" + line.substr(7, not_class - 7) + "\" in current context.";
    // Outside a member function there is no this to name, as for any other
    // name the frame does not know.
    if (line == "error: this can be used only in a member function.")
      line = "error: No symbol \"this\" in current context.";
    out += (out.empty() ? "" : "\n") + line;
  }
  return out;
}

bool Debugger::names_nothing(const std::string& name, unsigned frame) {
  return type_of(name, frame).rfind("error: ", 0) == 0 && type_of("*(" + name + " *)0", frame).rfind("error: ", 0) == 0;
}

std::string Debugger::unknown_cast_type(const std::string& expr, const std::string& error) {
  // The C host names such casts itself.
  if (expr.size() > 4096 || !known_cpp(_frame)) return error;
  if (error.find(" is not a class name before ::") != std::string::npos || error.rfind("error: No symbol \"", 0) == 0) {
    std::string enumeration = enumeration_qualifier(expr);
    if (!enumeration.empty()) return enumeration;
  }
  // Each "(" [struct|class|union|enum] [const|volatile] NAME [* & ...] ")":
  // a name the frame does not know is why, whatever the evaluator made of it.
  for (size_t open = expr.find('('); open != std::string::npos; open = expr.find('(', open + 1)) {
    size_t i = open + 1;
    auto word = [&] {
      while (i < expr.size() && expr[i] == ' ') ++i;
      size_t start = i;
      while (i < expr.size() && name_char(expr[i])) ++i;
      return expr.substr(start, i - start);
    };
    std::string name = word(), key;
    if (name == "struct" || name == "class" || name == "union" || name == "enum") key = name, name = word();
    while (name == "const" || name == "volatile") name = word();
    if (!is_name(name) || std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    while (i < expr.size() && (expr[i] == '*' || expr[i] == '&' || expr[i] == ' ')) ++i;
    if (i >= expr.size() || expr[i] != ')') continue;
    std::string type = key.empty() ? name : key + " " + name;
    if (!names_nothing(type, _frame)) continue;
    // A tag of another kind is said with the kind the name has.
    std::string other_kind = key.empty() ? "" : tag_kind_refusal(type, "");
    if (!other_kind.empty()) return other_kind;
    if (!key.empty()) return "error: No " + (key == "class" ? std::string("struct") : key) + " type named " + name + ".";
    return type_of(name, _frame);
  }
  if (error.find("The expression is not valid C++ here.") != std::string::npos) {
    std::string copy = class_copy(expr);
    if (!copy.empty()) return copy;
  }
  return error.rfind("error: Syntax error", 0) == 0 ? unknown_qualifier(expr, error) : error;
}

std::string Debugger::class_copy(const std::string& expr) {
  std::string t = trim(expr);
  size_t close = t.empty() || t[0] != '(' ? std::string::npos : t.find(')');
  if (close == std::string::npos) return "";
  std::string type = trim(t.substr(1, close - 1)), operand = trim(t.substr(close + 1));
  if (type.empty() || operand.empty() || type.find_first_of("*&(") != std::string::npos) return "";
  auto of_class = [](std::string declared) {
    declared.erase(0, cppdecl::leading_qualifiers(declared).size());
    return declared.rfind("class ", 0) == 0 || declared.rfind("struct ", 0) == 0;
  };
  if (!of_class(type_of("*(" + type + " *)0", _frame, true)) || !of_class(type_of(operand, _frame, true))) return "";
  return "error: A cast to " + type + " copies the object with a constructor, which the C++ evaluator does not call; print " +
         operand + " shows the object.";
}

std::string Debugger::unknown_qualifier(const std::string& expr, const std::string& error) {
  // Whether the program has functions or variables within the scope.
  auto scope_of_program = [&](const std::string& scope) {
    const std::string inside = scope + "::";
    for (const Function& f : _info.functions())
      if (f.name.compare(0, inside.size(), inside) == 0) return true;
    for (const Variable& v : _info.variables())
      if (source_name(v.name).compare(0, inside.size(), inside) == 0) return true;
    return false;
  };
  // Each qualified name "A::B::x": the first qualifier that is no class and
  // no scope of the program is the one missing.
  for (const std::string& chain : name_chains(expr)) {
    for (size_t colons = chain.find("::"); colons != std::string::npos; colons = chain.find("::", colons + 2)) {
      std::string scope = chain.substr(0, colons);
      if (!is_name(scope) || scope.find(":::") != std::string::npos || !names_nothing(scope, _frame) ||
          scope_of_program(scope))
        continue;
      size_t outer = scope.rfind("::");
      if (outer == std::string::npos) return "error: No symbol \"" + scope + "\" in current context.";
      return "error: No type \"" + scope.substr(outer + 2) + "\" within class or namespace \"" + scope.substr(0, outer) +
             "\".";
    }
  }
  return error;
}

std::string Debugger::enumeration_qualifier(const std::string& expr) {
  // Each qualified name "A::E::x" whose qualifier A::E is an enumeration:
  // its enumerators are named in the scope that holds it, as A::x.
  for (const std::string& chain : name_chains(expr)) {
    size_t last = chain.rfind("::");
    if (last == std::string::npos || last == 0 || last + 2 == chain.size()) continue;
    std::string enumeration = chain.substr(0, last), enumerator = chain.substr(last + 2);
    if (!is_name(enumeration) || enumerator.find(':') != std::string::npos ||
        type_of("*(" + enumeration + " *)0", _frame, true).rfind("enum ", 0) != 0)
      continue;
    size_t outer = enumeration.rfind("::");
    std::string named = outer == std::string::npos ? enumerator : enumeration.substr(0, outer + 2) + enumerator;
    // The front end's message, also where the frame sees no such name alone,
    // and how to name the enumerator.
    std::string why = "error: " + enumeration.substr(outer == std::string::npos ? 0 : outer + 2) +
                      " is not a class name before :: or a template name before < (here: :: class).\nnote: " +
                      enumeration + " is an enumeration: ";
    if (trim(type_of(named, _frame)) != trim(type_of("*(" + enumeration + " *)0", _frame)))
      return why + "it has no enumerator " + enumerator + ".";
    return why + "its enumerator is named " + named + ".";
  }
  return "";
}

std::string Debugger::union_named_class(const std::string& expr, bool declared) {
  if (expr.size() > 4096 || !known_cpp(_frame)) return "";
  std::istringstream words(expr);
  std::string key, name, more;
  words >> key >> name >> more;
  if (key != "union" || !is_name(name) || !more.empty()) return "";
  const std::string object = "*(" + name + " *)0";
  if (type_of(object, _frame, true).rfind("union ", 0) != 0) return "";
  return type_of(object, _frame, declared);
}

std::string Debugger::tag_kind_refusal(const std::string& expr, const std::string& t) {
  if (expr.size() > 4096) return "";
  std::istringstream words(expr);
  std::string key, name, more;
  words >> key >> name >> more;
  auto group = [](const std::string& k) { return k == "class" ? std::string("struct") : k; };
  if ((key != "struct" && key != "class" && key != "union" && key != "enum") || !is_name(name) || !more.empty())
    return "";
  key = group(key);
  // The kind of the type by its declaration: its first word.
  std::string declared = t.rfind("error: ", 0) == 0 ? t : type_of(expr, _frame, true);
  const bool cpp = known_cpp(_frame);
  // An object of the type, which is not read; in C++ a tag is also a type
  // name, whatever key is written before it. C has one name space for all
  // tags: NAME may be a tag of another kind (a union is read as a structure
  // laid out as one).
  if (declared.rfind("error: ", 0) == 0) declared = type_of("*(" + (cpp ? name : expr) + " *)0", _frame, true);
  for (const char* other : {"struct", "enum"})
    if (!cpp && declared.rfind("error: ", 0) == 0 && key != other)
      declared = type_of("*(" + std::string(other) + " " + name + " *)0", _frame, true);
  if (declared.rfind("error: ", 0) == 0) return "error: No " + key + " type named " + name + ".";
  std::string kind = group(declared.substr(0, declared.find_first_of(" {")));
  if (kind == key || (kind != "struct" && kind != "union" && kind != "enum")) return "";
  const char* others = key == "union" ? "class, struct or enum " : key == "enum" ? "class, struct or union " : "class, union or enum ";
  return "error: This context has " + std::string(others) + name + ", not " + (key == "enum" ? "an " : "a ") + key + ".";
}

std::string Debugger::tag_mismatch(const std::string& expr) {
  if (expr.size() > 4096) return "";
  // Most expressions name no tag at all: nothing to look at.
  auto holds = [&](const char* key) { return expr.find(key) != std::string::npos; };
  if (!holds("struct") && !holds("union") && !holds("enum") && !holds("class")) return "";
  std::string refused;
  const bool cpp = known_cpp(_frame);
  evalshow::each_tag(expr, [&](const std::string& key, size_t, size_t name_at, size_t name_end) {
    if (!refused.empty()) return;
    // C has no key word class: it is a name, and one the frame does not know.
    if (key == "class" && !cpp) {
      if (names_nothing(key, _frame)) refused = "error: No symbol \"class\" in current context.";
      return;
    }
    std::string r = tag_kind_refusal(key + " " + expr.substr(name_at, name_end - name_at), "");
    if (r.rfind("error: This context has ", 0) == 0) refused = r;
  });
  return refused;
}

std::string Debugger::literal_operand(const std::string& e) {
  if (e.size() > 4096 || e.find('"') == std::string::npos) return "";
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // The position before at past blanks and opening parentheses; npos at the
  // start of the text.
  auto before = [&](size_t at) {
    while (at > 0 && (e[at - 1] == ' ' || e[at - 1] == '\t' || e[at - 1] == '(')) --at;
    return at ? at - 1 : std::string::npos;
  };
  const bool cpp = known_cpp(_frame);
  for (size_t i = 0; i < e.size();) {
    bool wide = e[i] == 'L' && i + 1 < e.size() && e[i + 1] == '"' && (i == 0 || !word(e[i - 1]));
    if (!wide && word(e[i])) {
      while (i < e.size() && word(e[i])) ++i;
      continue;
    }
    if (!wide && !opens_literal(e[i])) {
      ++i;
      continue;
    }
    size_t open = i + (wide ? 1 : 0), close = literal_close(e, open);
    if (close == std::string::npos) return "";
    if (e[open] == '\'') {
      i = close + 1;
      continue;
    }
    // The run of adjacent literals, joined into one.
    size_t end = close + 1;
    for (size_t next = e.find_first_not_of(" \t", end); next != std::string::npos;
         next = e.find_first_not_of(" \t", end)) {
      size_t quote = next + (e[next] == 'L' ? 1 : 0);
      if (quote >= e.size() || e[quote] != '"' || (quote > next && e.compare(next, 2, "L\"") != 0)) break;
      size_t c = literal_close(e, quote);
      if (c == std::string::npos) return "";
      end = c + 1;
    }
    std::string literal = e.substr(i, end - i);
    i = end;
    // A value of its own: the whole expression or an item of a list; after
    // a name (sizeof, a function called) the evaluator answers for itself.
    size_t b = before(open - (wide ? 1 : 0));
    bool alone = b == std::string::npos || e[b] == ',';
    if (!alone && word(e[b])) continue;
    // The C evaluator reads the first character of one through *.
    if (!alone && !cpp && e[b] == '*') {
      size_t star = before(b);
      alone = star == std::string::npos || e[star] == ',';
    }
    size_t a = e.find_first_not_of(" \t)", end);
    if (alone && (a == std::string::npos || e[a] == ',')) continue;
    return std::string("error: the ") + (cpp ? "C++" : "C") +
           " evaluator takes a string literal only whole; print/c " + literal +
           " shows its characters one by one.";
  }
  return "";
}
