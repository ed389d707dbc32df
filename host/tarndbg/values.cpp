// Names that begin with '$': the value history ($N, $, $$, $$N), registers
// ($eax, $pc, $sp, $fp) and convenience variables ($NAME). They are replaced
// before an expression reaches the evaluator: a register by the evaluator's
// name of it, a kept value by C text that gives it.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "debugger.hpp"
#include "target.hpp"
#include "quoted.hpp"
#include "regi386.hpp"
#include "evaltgt.hpp"

namespace {

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Whether the text between single quotes is a name as GDB takes one there,
// not a character constant: a name of three characters or more, maybe
// qualified ("Shape::count").
bool quoted_name(const std::string& q) {
  if (q.size() < 3 || std::isdigit(static_cast<unsigned char>(q[0]))) return false;
  for (char c : q)
    if (!identifier_char(c) && c != ':') return false;
  return true;
}

// The expression with each name in single quotes as the name alone.
std::string unquoted_names(const std::string& expr) {
  std::string out;
  for (size_t i = 0; i < expr.size(); ++i) {
    if (!opens_literal(expr[i])) {
      out += expr[i];
      continue;
    }
    size_t close = literal_close(expr, i);
    size_t end = close == std::string::npos ? expr.size() : close + 1;
    std::string inner = close == std::string::npos ? "" : expr.substr(i + 1, close - i - 1);
    out.append(expr[i] == '\'' && quoted_name(inner) ? inner : expr.substr(i, end - i));
    i = end - 1;
  }
  return out;
}

// A number of the history as typed, at most a value no history reaches.
size_t history_number(const std::string& digits) {
  size_t n = 0;
  for (char c : digits) n = n > 100000000 ? n : n * 10 + static_cast<size_t>(c - '0');
  return n;
}

// Whether the name at [begin, end) of expr is a term of a binary + or -
// ("$sp + 4", "8 - $fp"), not the operand of a unary operator first.
bool in_sum(const std::string& expr, size_t begin, size_t end) {
  auto sign = [&](size_t at) {
    return at < expr.size() && (expr[at] == '+' || expr[at] == '-') &&
           (at + 1 >= expr.size() || (expr[at + 1] != expr[at] && expr[at + 1] != '=' && expr[at + 1] != '>')) &&
           (at == 0 || expr[at - 1] != expr[at]);
  };
  size_t before = begin ? expr.find_last_not_of(" \t", begin - 1) : std::string::npos;
  if (before != std::string::npos && sign(before)) {
    size_t operand = before ? expr.find_last_not_of(" \t", before - 1) : std::string::npos;
    return operand != std::string::npos &&
           (identifier_char(expr[operand]) || expr[operand] == ')' || expr[operand] == ']');
  }
  bool unary = before != std::string::npos && std::string("*&!~").find(expr[before]) != std::string::npos;
  return !unary && sign(expr.find_first_not_of(" \t", end));
}

// Why the address at [begin, end) of the expression cannot take the operator
// beside it: an address takes part in sums of numbers, differences and
// comparisons only, and two addresses do not add up ("$sp + $fp"); "" when it
// can. previous_end is where the address before it in the text ends (0: none,
// or it was subtracted, and so is a number): it becomes this one's.
std::string address_refusal(const std::string& expr, size_t begin, size_t end, size_t& previous_end) {
  const std::string arithmetic = "Argument to arithmetic operation not a number or boolean.";
  auto operand_ends_at = [&](size_t at) {
    return at != std::string::npos && (identifier_char(expr[at]) || expr[at] == ')' || expr[at] == ']');
  };
  // A binary operator of no address at [at, at + 2): multiplication,
  // division, remainder, the bitwise ones and shifts, not an assignment.
  auto refused = [&](size_t at, bool binary) {
    if (at == std::string::npos || at >= expr.size()) return false;
    char c = expr[at], next = at + 1 < expr.size() ? expr[at + 1] : '\0';
    char prev = at ? expr[at - 1] : '\0';
    if ((c == '<' || c == '>') && (next == c || prev == c))
      return !(next == c && at + 2 < expr.size() && expr[at + 2] == '=');
    if (std::strchr("*/%^|&", c) == nullptr || !binary) return false;
    if ((c == '|' || c == '&') && (next == c || prev == c)) return false;
    return next != '=';
  };
  auto last_before = [&](size_t at) { return at ? expr.find_last_not_of(" \t", at - 1) : std::string::npos; };
  size_t before = last_before(begin);
  size_t after = expr.find_first_not_of(" \t", end);
  // Brackets around the address alone leave it the address ("($sp) * 2");
  // those of a call or a sizeof do not.
  while (before != std::string::npos && after != std::string::npos && expr[before] == '(' && expr[after] == ')') {
    size_t name = last_before(before);
    if (name != std::string::npos && identifier_char(expr[name])) break;
    begin = before, end = after + 1;
    before = last_before(begin);
    after = expr.find_first_not_of(" \t", end);
  }
  // A cast makes it a value of the type cast to ("(long)$sp * 2"), which the
  // evaluator judges.
  if (before != std::string::npos && expr[before] == ')') return previous_end = 0, "";
  if (refused(after, true)) return arithmetic;
  size_t previous = previous_end;
  previous_end = end;
  if (before == std::string::npos) return "";
  size_t operand = last_before(before);
  bool binary = operand_ends_at(operand);
  if (binary && expr[before] == '-') previous_end = 0;
  if (refused(before, binary)) return arithmetic;
  if (binary && expr[before] == '+' && (before == 0 || expr[before - 1] != '+') && previous &&
      operand == previous - 1)
    return arithmetic;
  if (!binary && expr[before] == '-' && (before == 0 || expr[before - 1] != '-'))
    return "Argument to negate operation not a number.";
  if (!binary && expr[before] == '~') return "Argument to complement operation not an integer, boolean.";
  return "";
}

// Whether the operand at [begin, end) of the expression is used other than
// for its value: changed (an assignment after it, ++ or -- beside it), its
// address taken (& before it) or named as a scope (:: after it).
bool assigned(const std::string& expr, size_t begin, size_t end) {
  size_t after = expr.find_first_not_of(" \t", end);
  if (after != std::string::npos) {
    std::string rest = expr.substr(after, 3);
    if (rest.rfind("++", 0) == 0 || rest.rfind("--", 0) == 0 || rest.rfind("::", 0) == 0) return true;
    if (rest[0] == '=' && rest.rfind("==", 0) != 0) return true;
    for (const char* op : {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="})
      if (rest.rfind(op, 0) == 0) return true;
  }
  size_t before = begin ? expr.find_last_not_of(" \t", begin - 1) : std::string::npos;
  if (before == std::string::npos) return false;
  if (expr[before] == '&') return before == 0 || expr[before - 1] != '&';
  return before > 0 && (expr.compare(before - 1, 2, "++") == 0 || expr.compare(before - 1, 2, "--") == 0);
}

// The cast that reads a general register as a signed number of its size
// ("(long)"), and a flag (a bit of the flags register) as a number, not a
// character; "" for any other register.
std::string signed_cast(const std::string& name) {
  int id = target::register_id(name);
  if (id < 0) return "";
  if (host_i386::registers()[id].group_index == host_i386::Flags) return host_i386::registers()[id].size < 8 ? "(short)" : "";
  unsigned bits = target::signed_width(id);
  return bits == 32 ? "(long)" : bits == 16 ? "(short)" : bits == 8 ? "(signed char)" : "";
}

// Whether the text is one group in brackets, "(...)".
bool bracketed(const std::string& t) {
  if (t.size() < 2 || t[0] != '(') return false;
  int depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    depth += t[i] == '(' ? 1 : t[i] == ')' ? -1 : 0;
    if (depth == 0) return i + 1 == t.size();
  }
  return false;
}

}  // namespace

bool Debugger::names_register(const std::string& name) {
  std::string n = target::evaluator_name(name);
  // The mark is the rewritten $ name's own: $ before it names no register.
  if (marked_register(n.c_str())) return false;
  bool found = false;
  if (_session.process)
    _session.on_dispatcher([&] {
      std::uint32_t id = 0;
      found = DSL_Eval_Target::register_named(*_session.host.processor, n.c_str(), &id);
    });
  else if (const target::Role_Register* r = target::named(n))
    found = r->alias != nullptr;  // without a program: the pointers' and the flags' names
  else
    found = target::register_id(n) >= 0;
  return found;
}

std::string Debugger::register_alone(const std::string& expr) {
  size_t first = 0;
  while (first < expr.size() && (expr[first] == ' ' || expr[first] == '\t')) ++first;
  if (first == expr.size() || expr[first] != '$') return {};
  std::string t = trim(expr);
  if (t.size() < 2 || t[0] != '$' || std::isdigit(static_cast<unsigned char>(t[1]))) return "";
  for (size_t i = 1; i < t.size(); ++i)
    if (!identifier_char(t[i])) return "";
  return names_register(t.substr(1)) ? target::evaluator_name(t.substr(1)) : "";
}

std::string Debugger::expand(const std::string& typed, std::string* error, Kept_Value* alone, Byte_Steps* steps,
                             bool pointers) {
  // A name in single quotes is the name ('Shape::count').
  const std::string unquoted = typed.find('\'') == std::string::npos ? std::string() : unquoted_names(typed);
  const std::string& expr = unquoted.empty() ? typed : unquoted;
  if (steps) *steps = Byte_Steps::None;
  // A text without a $ names nothing kept and no register: it stands as it is.
  if (expr.find('$') == std::string::npos) return expr;
  // Stepping by bytes is for one address and numbers; where there are two,
  // each is given as a character pointer (pointers), so that they compare as
  // addresses and their difference is a signed number of bytes.
  size_t addresses = 0, address_end = 0;
  std::string out;
  size_t references = 0;
  Kept_Value last;
  bool whole = false;
  for (size_t i = 0; i < expr.size(); ++i) {
    char c = expr[i];
    if (opens_literal(c)) {
      size_t close = literal_close(expr, i);
      size_t end = close == std::string::npos ? expr.size() : close + 1;
      out.append(expr, i, end - i);
      i = end - 1;
      continue;
    }
    if (c != '$') {
      out += c;
      continue;
    }
    size_t b = i + 1;
    bool back = b < expr.size() && expr[b] == '$';
    if (back) ++b;
    size_t e = b;
    while (e < expr.size() && identifier_char(expr[e])) ++e;
    std::string name = expr.substr(b, e - b);
    i = e - 1;
    ++references;
    whole = trim(expr) == expr.substr(b - (back ? 2 : 1), e - b + (back ? 2 : 1));
    Kept_Value v;
    if (back || name.empty() || all_digits(name)) {
      // $N counts from the first value, $$N back from the last, $ and $$
      // are the last value and the one before; $0 is $.
      size_t n = name.empty() ? (back ? 1 : 0) : history_number(name);
      std::string typed = std::string(back ? "$$" : "$") + name;
      bool last = !back && n == 0;
      if (last && _history.empty()) return *error = "The history is empty.", "";
      if (back && n >= _history.size()) return *error = "History does not go back to $$" + std::to_string(n) + ".", "";
      if (!back && n > _history.size()) return *error = "History has not yet reached " + typed + ".", "";
      v = _history[back ? _history.size() - 1 - n : last ? _history.size() - 1 : n - 1];
    } else if (!std::isdigit(static_cast<unsigned char>(name[0])) && names_register(name)) {
      // A program loaded only to read its image has no registers yet.
      if (!_session.process || _image_only) return *error = kNoRegisters, "";
      std::string r = target::evaluator_name(name);
      // In a caller's frame the instruction, frame and stack pointers are
      // that frame's; the other registers are the thread's.
      const target::Role_Register* role = target::named(r);
      target::Role is = role ? role->role : target::Role::Result;
      bool address = is == target::Role::Code || is == target::Role::Frame || is == target::Role::Stack;
      // The pointers are addresses that a sum steps by bytes.
      addresses += address;
      if (address) {
        std::string refusal = address_refusal(expr, b - 1, e, address_end);
        if (!refusal.empty()) return *error = refusal, "";
      }
      bool bytes = address && ((pointers && !assigned(expr, b - 1, e)) || (steps && in_sum(expr, b - 1, e)));
      if (bytes && steps) *steps = is == target::Role::Code ? Byte_Steps::Code : Byte_Steps::Data;
      std::string as = bytes ? "char *" : "unsigned long";
      // $fp is where the frame's arguments are reckoned from, as info frame
      // tells: in a prolog, or in code that sets up no frame, it is not ebp.
      unsigned long args = is == target::Role::Frame && strcasecmp(name.c_str(), "fp") == 0 && !assigned(expr, b - 1, e)
                               ? frame_arguments(_frame)
                               : 0;
      if (args) {
        out += "((" + as + ")" + hex(args) + ")";
      } else if (_frame > 0 && address) {
        unsigned long v = caller_pointer(is, _frame);
        if (!v) return *error = "$" + name + " of frame " + std::to_string(_frame) + " is not known.", "";
        out += "((" + as + ")" + hex(v) + ")";
      } else if (bytes) {
        out += "((" + as + ")" + target::operand(r) + ")";
      } else {
        // A general register reads as a signed number of its size, unless
        // it is assigned to.
        std::string cast = address || assigned(expr, b - 1, e) ? "" : signed_cast(r);
        out += cast.empty() ? target::operand(r) : "(" + cast + target::operand(r) + ")";
      }
      continue;
    } else {
      auto known = _convenience.find(name);
      v = known != _convenience.end() ? known->second : Kept_Value{"void", "void", ""};
    }
    last = v;
    // The address of a unit too wide to read enters only cast, or alone.
    size_t start = b - (back ? 2 : 1);
    size_t before = start ? expr.find_last_not_of(" \t", start - 1) : std::string::npos;
    if (v.cast_only && !whole && (before == std::string::npos || expr[before] != ')')) {
      std::string typed = expr.substr(b - (back ? 2 : 1), e - b + (back ? 2 : 1));
      return *error = typed + " points at an " + v.type.substr(0, v.type.find(' ')) +
                      ", wider than the C evaluator's 32-bit numbers; cast it first, as *(long *)" + typed,
             "";
    }
    if (v.operand.empty() && (!whole || !alone)) {
      std::string typed = expr.substr(b - (back ? 2 : 1), e - b + (back ? 2 : 1));
      // The unit x examined last is where $_ points.
      bool wide = typed == "$__" && v.type == "int64_t";
      if (wide)
        return *error = "$__ is an int64_t, wider than the C evaluator's 32-bit numbers; print $__ shows it, and "
                        "*(long *)$_ and *((long *)$_ + 1) read its low and high halves",
               "";
      bool aggregate = (!v.text.empty() && v.text[0] == '{') || v.type.find_first_of("{[") != std::string::npos;
      return *error = v.text == "void" ? typed + " has no value."
                                       : typed + (aggregate ? " is a structure or an array"
                                                        : std::string(" is a") + (!v.type.empty() && std::strchr("aeiou", v.type[0]) ? "n " : " ") + v.type) +
                                             ", which an expression cannot use; print " + typed + " shows it.",
             "";
    }
    // A reference's text is the address it refers to, then the value there.
    size_t referred = !v.type.empty() && v.type.back() == '&' ? v.text.find(": ") : std::string::npos;
    if (v.in_memory && (!whole || !alone) &&
        (v.check.find('@') != std::string::npos ? artificial_array("", v.check, nullptr) : evaluate("", v.check, _frame)) !=
            (referred == std::string::npos ? v.text : v.text.substr(referred + 2))) {
      std::string typed = expr.substr(b - (back ? 2 : 1), e - b + (back ? 2 : 1));
      return *error = typed + " has changed in the program since it was kept, and an expression takes it only as it "
                              "is there; print " + typed + " shows it as it was.",
             "";
    }
    addresses += v.bytes;
    if (v.bytes) {
      std::string refusal = address_refusal(expr, b - (back ? 2 : 1), e, address_end);
      if (!refusal.empty()) return *error = refusal, "";
    }
    if (v.bytes && (pointers || (steps && in_sum(expr, b - (back ? 2 : 1), e)))) {
      if (steps) *steps = v.type.find('(') != std::string::npos ? Byte_Steps::Code : Byte_Steps::Data;
      out += "((char *)" + v.operand + ")";
      continue;
    }
    out += v.operand.empty() ? "0" : v.operand;
  }
  if (addresses > 1 && !pointers) return expand(expr, error, alone, steps, true);
  if (alone && references == 1 && whole && !last.text.empty()) *alone = last;
  return out;
}

Type_Marks type_marks(const std::string& type) {
  Type_Marks marks;
  for (size_t i = 0; i < type.size(); ++i) switch (type[i]) {
      case '{':
      case '[': marks.aggregate = true; break;
      case '*': marks.pointer = true; break;
      case 'f': marks.floating = marks.floating || type.compare(i, 5, "float") == 0; break;
      case 'd': marks.floating = marks.floating || type.compare(i, 6, "double") == 0; break;
      default: break;
    }
  return marks;
}

bool Debugger::told_number(const std::string& expanded, char format, std::string& number) const {
  if (!_memo.set || _memo.stop != _stops || _memo.frame != _frame || _memo.number_format != format ||
      _memo.expanded != expanded)
    return false;
  number = _memo.shown.number;
  return true;
}

namespace {

// A type's name in words: identifiers and each other character but blanks.
std::vector<std::string> type_words(const std::string& t) {
  std::vector<std::string> out;
  std::string w;
  auto end = [&] {
    if (!w.empty()) out.push_back(w);
    w.clear();
  };
  for (char c : t) {
    if (identifier_char(c)) {
      w += c;
      continue;
    }
    end();
    if (c != ' ') out.emplace_back(1, c);
  }
  end();
  return out;
}

// Whether two types' names name the same type but for blanks, const and
// volatile, which read the same, and the spellings of the 32-bit integers:
// int is long and unsigned int unsigned long, as the evaluators hold them.
bool same_integers(const std::string& a, const std::string& b) {
  auto named = [](const std::string& t) {
    std::vector<std::string> out;
    for (const std::string& w : type_words(t)) {
      if (w == "const" || w == "volatile") continue;
      bool after = !out.empty() && (out.back() == "unsigned" || out.back() == "signed" || out.back() == "short" ||
                                    out.back() == "long");
      if (w == "int" && !after) out.emplace_back("long");
      else if (w != "int") out.push_back(w);
    }
    if (!out.empty() && (out.back() == "unsigned" || out.back() == "signed")) out.emplace_back("long");
    return out;
  };
  return named(a) == named(b);
}


}  // namespace

std::string cast_spelling(const std::string& type) {
  std::string out;
  std::vector<std::string> words = type_words(type);
  for (size_t i = 0; i < words.size(); ++i) {
    bool plain = words[i] == "char" && (i == 0 || (words[i - 1] != "unsigned" && words[i - 1] != "signed"));
    out += (out.empty() ? "" : " ") + (plain ? std::string("signed char") : words[i]);
  }
  return out;
}

Kept_Value Debugger::keep(const std::string& expanded, const std::string& text) {
  // The print that shows the value told its type, and read its number.
  bool told = _memo.set && _memo.stop == _stops && _memo.frame == _frame && _memo.expanded == expanded;
  Kept_Value v{text, told ? _memo.shown.type : type_of(expanded, _frame), ""};
  if (v.type.rfind("error: ", 0) == 0) v.type.clear();
  // A scalar is kept as a cast of its number, where the evaluator reads the
  // cast back as the same type; anything else only as the text shown.
  if (v.type.empty() || text.empty()) return v;
  // The print told how its number reads, which the type's marks decide: a
  // plain scalar's in decimal, a pointer's in hexadecimal.
  Type_Marks marks;
  if (told && _memo.number_format == 'x') marks.pointer = true;
  else if (!told || _memo.number_format != 'd') marks = type_marks(v.type);
  // A structure or an array of one dimension that lies in memory is read
  // there again when an expression takes it: an array as its first element's
  // address.
  size_t bracket = marks.aggregate || text[0] == '{' ? v.type.find('[') : std::string::npos;
  bool row = marks.aggregate && !marks.pointer && bracket != std::string::npos && bracket > 0 &&
             v.type.back() == ']' && v.type.find('[', bracket + 1) == std::string::npos &&
             v.type.find_first_of("{(") == std::string::npos;
  if ((text[0] == '{' && !marks.aggregate && !marks.pointer) || row) {
    unsigned long a = 0;
    if (!parse_number(evaluate("x", "&(" + expanded + ")", _frame), a)) return v;
    std::string element = trim(v.type.substr(0, bracket)), count = v.type.substr(bracket + 1);
    count.pop_back();
    v.operand = row ? "((" + cast_spelling(element) + " *)" + hex(a) + ")" : "(*(" + v.type + " *)" + hex(a) + ")";
    v.check = row ? "*" + v.operand + "@" + trim(count) : v.operand;
    v.in_memory = true;
    return v;
  }
  if (text[0] == '{' || marks.aggregate) return v;
  bool pointer = marks.pointer, floating = marks.floating;
  // A pointer's number: a character pointer itself shows as its string.
  char format = pointer ? 'x' : 'd';
  // The number the print told is read where it is kept, unless it is
  // followed by more (a character's, a pointer's symbol).
  std::string own;
  const std::string* told_n = told && !floating && _memo.number_format == format ? &_memo.shown.number : nullptr;
  if (told_n && told_n->find(' ') != std::string::npos) own = *told_n, told_n = nullptr;
  else if (floating)
    own = text;
  else if (!told_n && !told_number(expanded, format, own))
    own = pointer ? evaluate("x", "(unsigned long)(" + expanded + ")", _frame) : evaluate("d", "(" + expanded + ")", _frame);
  if (!told_n) {
    size_t blank = own.find(' ');
    if (blank != std::string::npos) own.resize(blank);
  }
  const std::string& n = told_n ? *told_n : own;
  // The cast the stop's answers gave for a number kept lately stands while
  // they hold.
  bool holds = _answers_stop == _stops && _answers_thread == _current;
  for (const Kept_Cast& k : _kept_casts)
    if (k.known && holds && k.round == _answers_round && k.frame == _frame && k.number == n && k.type == v.type) {
      v.operand = k.operand;
      return v;
    }
  unsigned long unused = 0;
  bool number = floating         ? !n.empty() && (std::isdigit(static_cast<unsigned char>(n[0])) || n[0] == '-')
                : n.empty()      ? false
                : n[0] == '-'    ? parse_number(n.substr(1), unused)
                                 : parse_number(n, unused);
  if (!number) return v;
  std::string spelled = v.type.find("char") == std::string::npos ? v.type : cast_spelling(v.type);
  std::string operand;
  operand.reserve(spelled.size() + n.size() + 4);
  operand.append("((").append(spelled).append(")").append(n).append(")");
  if (same_integers(cast_type(spelled, n), v.type)) v.operand = operand;
  _kept_casts[_next_kept_cast++ % kKeptCasts] = {_answers_round, _frame, v.type, n, v.operand, true};
  return v;
}

std::string Debugger::byte_address_type(bool code) {
  // C++ names a function without parameters "(void)".
  return code ? (known_cpp(_frame) ? "void (*)(void)" : "void (*)()") : "void *";
}

bool Debugger::register_referent(const std::string& expr, const std::string& letter, Kept_Value& referent,
                                 std::string& shown, std::string* why) {
  // Most expressions start with no *: nothing to trim for.
  size_t first = expr.find_first_not_of(" \t");
  if (first == std::string::npos || expr[first] != '*') return false;
  std::string t = trim(expr);
  if (t.size() < 2 || t[0] != '*') return false;
  // What * applies to is the rest: a register alone, or a sum of a pointer
  // register and numbers in brackets ("*($pc + 2)").
  std::string inner = trim(t.substr(1));
  std::string reg = register_alone(inner);
  const target::Role_Register* role = reg.empty() ? nullptr : target::named(reg);
  std::string error, e;
  bool code = role && role->role == target::Role::Code;
  if (!role && bracketed(inner)) {
    Byte_Steps steps = Byte_Steps::None;
    e = expand(inner, &error, nullptr, &steps);
    if (!error.empty() || steps == Byte_Steps::None) return false;
    code = steps == Byte_Steps::Code;
  } else if (!role) {
    return false;
  } else if (role->role == target::Role::Stack || role->role == target::Role::Frame || code) {
    e = expand(inner, &error);
    if (!error.empty()) return *why = error, true;
  }
  if (!code && !e.empty()) return *why = "Attempt to dereference a generic pointer.", true;
  unsigned long a = 0;
  if (e.empty() || !parse_number(evaluate("x", "(unsigned long)(" + e + ")", _frame), a)) return false;
  std::string name = symbolic(a, known_cpp(_frame));
  referent = {"{void ()} " + hex(a) + (name.empty() ? "" : " " + name), "void ()", ""};
  shown = referent.text;
  if (letter.empty() || letter == "s") return true;
  // A function is one byte long: a format shows that byte as a number.
  if (letter == "c" || letter == "a") return *why = "Value can't be converted to integer.", true;
  shown = evaluate(letter == "f" ? "d" : letter, "*(signed char *)" + hex(a), _frame);
  if (shown.rfind("error: ", 0) == 0) *why = shown;
  return true;
}

Kept_Value Debugger::byte_address(bool code, unsigned long a) {
  std::string type = byte_address_type(code);
  // C++ names a function by its signature.
  std::string name = code ? symbolic(a, known_cpp(_frame)) : "";
  return {"(" + type + ") " + hex(a) + (name.empty() ? "" : " " + name), type,
          "((" + std::string(code ? "unsigned long" : "void *") + ")" + hex(a) + ")", true};
}

int Debugger::remember(Kept_Value&& v) {
  _history.push_back(std::move(v));
  return static_cast<int>(_history.size());
}

bool Debugger::count_number(const std::string& word, unsigned long& v, std::string* why) {
  if (word.empty() || word[0] != '$') {
    // Decimal digits alone: no sign, no base, nothing after them.
    errno = 0;
    v = is_digits(word) ? std::strtoul(word.c_str(), nullptr, 10) : 0;
    if (is_digits(word) && errno != ERANGE) return true;
    return why->clear(), false;
  }
  std::string error;
  Kept_Value kept{"void", "void", ""};
  expand(word, &error, &kept);
  if (!error.empty()) return *why = error, false;
  // The value's number as print shows it (a character after it: 97 'a').
  const std::string& t = kept.type;
  std::string digits = kept.text.substr(0, kept.text.find(' '));
  bool integer = t.find_first_of("*&[({") == std::string::npos && t.find("float") == std::string::npos &&
                 t.find("double") == std::string::npos && t.find("enum") == std::string::npos &&
                 t.find("bool") == std::string::npos && t != "void";
  bool negative = digits.size() > 1 && digits[0] == '-' && is_digits(digits.substr(1));
  errno = 0;
  v = integer && is_digits(digits) ? std::strtoul(digits.c_str(), nullptr, 10) : 0;
  if (integer && is_digits(digits) && errno != ERANGE) return true;
  if (integer && negative) return *why = "negative value: " + word, false;
  bool history = word.size() == 1 || word[1] == '$' || std::isdigit(static_cast<unsigned char>(word[1]));
  *why = history ? "History value must have integer type." : "Convenience variable must have integer value.";
  return false;
}
