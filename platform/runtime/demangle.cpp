// The runtime's demangler for the compiler's length-prefixed mangling scheme.
//
// A mangled name is NAME "__" SUFFIX, where NAME is an identifier or an operator
// code ("__pl", "__ct", "__op" TYPE, ...) and SUFFIX is
//   [L hex _] [CLASS]                     a static data member (CLASS required)
//   [L hex _] [CLASS] [C] [V] F ARGS      a function or member function
// CLASS is LEN NAME (a template instance LEN NAME X TARGS _ needs no outer length)
// or Q LEVELS [_] CLASS...; ARGS is a list of types with the repeat codes
// T<k> and N<n><k> ("_" after k when k > 9), "e" for an ellipsis, "v" for none.
// "__tf" N <N characters> NAME is a duplicated template function named NAME.
#include "rt/demangle.hpp"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Nesting limit of types and template arguments: names come from debug information
// and may be hostile.
constexpr int kMaxDepth = 64;
thread_local int depth = 0;

struct DepthGuard {
  DepthGuard() { ++depth; }
  ~DepthGuard() { --depth; }
  bool too_deep() const { return depth > kMaxDepth; }
};

struct Type;
using TypeP = std::shared_ptr<const Type>;

struct Type {
  enum Kind { Base, Named, Pointer, FarPointer, Reference, Array, MemberPointer, Function } kind;
  std::string text;  // Base, Named: the spelling; Array: the dimension; MemberPointer: class
  bool is_const = false;
  bool is_volatile = false;
  TypeP sub;                  // pointee, element, member or result type
  std::vector<TypeP> args;    // Function
  bool ellipsis = false;      // Function
};

// Qualifiers: before a base or class type "const volatile ", after a pointer
// operator "const volatile".
std::string cv_text(const Type& t, bool leading) {
  std::string s;
  if (t.is_const) s = "const";
  if (t.is_volatile) s += s.empty() ? "volatile" : " volatile";
  if (leading && !s.empty()) s += " ";
  return s;
}

std::string print(const TypeP& t, const std::string& inner);

std::string args_text(const std::vector<TypeP>& args, bool ellipsis) {
  std::string s = "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ",";
    s += print(args[i], "");
  }
  if (ellipsis) s += args.empty() ? "..." : ",...";
  return s + ")";
}

// A type around an abstract declarator (inner): "int" around "*" gives "int*",
// a pointer to a function or array gets parentheses: "int(*)(char)".
std::string print(const TypeP& t, const std::string& inner) {
  switch (t->kind) {
    case Type::Base:
    case Type::Named: {
      // A member pointer's class name follows after a blank: "int X::*".
      bool blank = !inner.empty() && (std::isalnum(static_cast<unsigned char>(inner[0])) ||
                                      inner[0] == '_');
      return cv_text(*t, true) + t->text + (blank ? " " : "") + inner;
    }
    case Type::Pointer:
    case Type::FarPointer:
    case Type::Reference:
    case Type::MemberPointer: {
      std::string op = t->kind == Type::Reference ? "&"
                       : t->kind == Type::MemberPointer ? t->text + "::*"
                       : t->kind == Type::FarPointer ? "*_Seg16" : "*";
      std::string d = op + cv_text(*t, false) + inner;
      if (t->sub->kind == Type::Array || t->sub->kind == Type::Function) d = "(" + d + ")";
      return print(t->sub, d);
    }
    case Type::Array:
      return print(t->sub, inner + "[" + t->text + "]");
    case Type::Function: {
      // The type of a const or volatile member function: "int(X::*)() const".
      std::string q = cv_text(*t, false);
      return print(t->sub, inner + args_text(t->args, t->ellipsis) + (q.empty() ? "" : " " + q));
    }
  }
  return inner;
}

struct Op {
  const char* code;
  const char* text;
};

// Operator codes, longest first where one code begins another.
const Op kOps[] = {
    {"amu", "operator*="}, {"adv", "operator/="}, {"amd", "operator%="},
    {"apl", "operator+="}, {"ami", "operator-="}, {"als", "operator<<="},
    {"ars", "operator>>="}, {"aad", "operator&="}, {"aer", "operator^="},
    {"aor", "operator|="}, {"pmf", "member pointer"},
    {"ml", "operator*"}, {"dv", "operator/"}, {"md", "operator%"}, {"pl", "operator+"},
    {"mi", "operator-"}, {"ls", "operator<<"}, {"rs", "operator>>"}, {"ad", "operator&"},
    {"er", "operator^"}, {"or", "operator|"}, {"as", "operator="}, {"co", "operator~"},
    {"lt", "operator<"}, {"gt", "operator>"}, {"cm", "operator,"}, {"rf", "operator->"},
    {"pp", "operator++"}, {"mm", "operator--"}, {"rm", "operator->*"}, {"le", "operator<="},
    {"ge", "operator>="}, {"eq", "operator=="}, {"ne", "operator!="}, {"aa", "operator&&"},
    {"oo", "operator||"}, {"nt", "operator!"}, {"ct", ""}, {"dt", ""},
    {"cl", "operator()"}, {"vc", "operator[]"}, {"nw", "operator new"},
    {"dl", "operator delete"}, {"pm", "member pointer"},
};

class Parser {
 public:
  Parser(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool at_end() const { return p_ == end_; }
  const char* pos() const { return p_; }
  void set_pos(const char* p) { p_ = p; }
  char peek(std::size_t k = 0) const {
    return static_cast<std::size_t>(end_ - p_) > k ? p_[k] : '\0';
  }
  bool eat(char c) {
    if (peek() != c || at_end()) return false;
    ++p_;
    return true;
  }
  bool eat(const char* s) {
    std::size_t n = std::strlen(s);
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, s, n) != 0) return false;
    p_ += n;
    return true;
  }

  // A decimal number of at least one digit that fits 32 bits (template arguments
  // "U4294967295", "SP2147483647" take all of them).
  bool number(unsigned long& out) {
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
    unsigned long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      v = v * 10 + static_cast<unsigned long long>(*p_++ - '0');
      if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<unsigned long>(v);
    return true;
  }

  // One class level: LEN NAME, or a template instance LEN NAME X TARGS _.
  // readable gets "Stack<int>", plain gets "Stack".
  bool class_level(std::string& readable, std::string& plain) {
    unsigned long n = 0;
    if (!number(n) || n == 0 || n > static_cast<unsigned long>(end_ - p_)) return false;
    plain.assign(p_, n);
    p_ += n;
    readable = plain;
    if (peek() == 'X') {
      ++p_;
      std::string targs;
      while (!eat('_')) {
        if (at_end()) return false;
        std::string a;
        if (!template_arg(a)) return false;
        if (!targs.empty()) targs += ",";
        targs += a;
      }
      readable += "<" + targs + (!targs.empty() && targs.back() == '>' ? " >" : ">");
    }
    return true;
  }

  // A class name: one level or Q LEVELS [_] levels.
  bool class_name(std::string& readable, std::string& plain) {
    if (eat('Q')) {
      // Q, the number of levels, "_": one digit may stand without the "_".
      unsigned long levels = 0;
      const char* save = p_;
      if (!number(levels) || !eat('_')) {
        p_ = save;
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
        levels = static_cast<unsigned long>(*p_++ - '0');
      }
      if (levels == 0) return false;
      readable.clear();
      for (unsigned long i = 0; i < levels; ++i) {
        std::string r;
        if (!class_level(r, plain)) return false;
        if (i) readable += "::";
        readable += r;
      }
      return true;
    }
    return class_level(readable, plain);
  }

  bool template_arg(std::string& out) {
    unsigned long n = 0;
    if (eat("T*")) {  // an argument written as a lone "*"
      out = "*";
      return true;
    }
    if (eat('T')) {
      TypeP t = type();
      if (!t) return false;
      out = print(t, "");
      return true;
    }
    if (eat('U')) {
      const char* s = p_;
      if (!number(n)) return false;
      out.assign(s, p_);
      return true;
    }
    if (eat("SP")) {
      const char* s = p_;
      if (!number(n)) return false;
      out.assign(s, p_);
      return true;
    }
    if (eat("SM")) {
      out = "-2147483648";
      return true;
    }
    if (eat("SN")) {
      const char* s = p_;
      if (!number(n)) return false;
      out = "-" + std::string(s, p_);
      return true;
    }
    if (eat('A')) {
      if (!number(n) || n == 0 || n > static_cast<unsigned long>(end_ - p_)) return false;
      std::string sym(p_, n);
      p_ += n;
      char* rest = nullptr;
      std::unique_ptr<DemangledName> d(Demangle(sym.c_str(), rest, DemangleScope));
      out = "&" + (d ? std::string(d->text()) : sym);
      return true;
    }
    if (eat('E')) {
      out = "...";
      return true;
    }
    return false;
  }

  TypeP type() {
    DepthGuard guard;
    if (guard.too_deep()) return nullptr;
    auto t = std::make_shared<Type>();
    while (true) {
      if (eat('C')) {
        t->is_const = true;
      } else if (eat('V')) {
        t->is_volatile = true;
      } else {
        break;
      }
    }
    std::string sign;
    if (eat('S')) {
      sign = "signed ";
    } else if (eat('U')) {
      sign = "unsigned ";
    }
    char c = peek();
    static const struct {
      char letter;
      const char* text;
    } base[] = {{'v', "void"}, {'c', "char"},  {'s', "short"},       {'i', "int"},
                {'l', "long"}, {'f', "float"}, {'d', "double"},      {'r', "long double"},
                {'w', "wchar_t"}, {'t', "__int32"}};
    for (const auto& b : base) {
      if (c == b.letter && !at_end()) {
        ++p_;
        t->kind = Type::Base;
        t->text = sign + b.text;
        return t;
      }
    }
    if (!sign.empty() || at_end()) return nullptr;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == 'Q') {
      std::string plain;
      t->kind = Type::Named;
      return class_name(t->text, plain) ? t : nullptr;
    }
    ++p_;
    switch (c) {
      case 'P':
        t->kind = Type::Pointer;
        break;
      case 'O':
        if (!eat('P')) return nullptr;
        t->kind = Type::FarPointer;
        break;
      case 'R':
        t->kind = Type::Reference;
        break;
      case 'A': {
        t->kind = Type::Array;
        unsigned long n = 0;
        const char* s = p_;
        if (number(n)) t->text.assign(s, p_);
        if (!eat('_')) return nullptr;
        break;
      }
      case 'M': {
        t->kind = Type::MemberPointer;
        std::string plain;
        if (!class_name(t->text, plain)) return nullptr;
        break;
      }
      case 'F': {
        t->kind = Type::Function;
        if (!arguments(t->args, t->ellipsis, true)) return nullptr;
        break;
      }
      default:
        return nullptr;
    }
    t->sub = type();
    return t->sub ? t : nullptr;
  }

  // The index k of a repeat code: one digit, or several followed by "_" when k > 9.
  bool repeat_index(std::size_t known, std::size_t& k) {
    const char* save = p_;
    unsigned long v = 0;
    if (number(v) && v > 9 && v <= known && eat('_')) {
      k = v;
      return true;
    }
    p_ = save;
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
    k = static_cast<std::size_t>(*p_++ - '0');
    return k >= 1 && k <= known;
  }

  // An argument list. In a function type (nested) it ends at "_"; at the top level at
  // the end of the text.
  bool arguments(std::vector<TypeP>& args, bool& ellipsis, bool nested) {
    auto done = [&] { return nested ? eat('_') : at_end(); };
    if (peek() == 'v') {
      ++p_;
      return done();
    }
    while (!done()) {
      if (at_end()) return false;
      if (eat('e')) {
        ellipsis = true;
        return done();
      }
      std::size_t k = 0;
      if (peek() == 'T') {
        ++p_;
        if (!repeat_index(args.size(), k)) return false;
        args.push_back(args[k - 1]);
      } else if (peek() == 'N') {
        ++p_;
        if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
        std::size_t n = static_cast<std::size_t>(*p_++ - '0');
        if (n < 2 || !repeat_index(args.size(), k)) return false;
        for (std::size_t i = 0; i < n; ++i) args.push_back(args[k - 1]);
      } else {
        TypeP t = type();
        if (!t) return false;
        args.push_back(t);
      }
    }
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

// Decodes SUFFIX for the given name part; null when it is not a valid suffix that
// ends the text.
DemangledName* decode(const std::string& name, const std::string& op_text, bool ctor, bool dtor,
                      const char* suffix, const char* end, unsigned long options) {
  Parser ps(suffix, end);
  if (ps.eat('L')) {  // a class local to a block: L, its identity in hexadecimal, _
    if (!std::isxdigit(static_cast<unsigned char>(ps.peek()))) return nullptr;
    while (std::isxdigit(static_cast<unsigned char>(ps.peek()))) ps.eat(ps.peek());
    if (!ps.eat('_')) return nullptr;
    if (!std::isdigit(static_cast<unsigned char>(ps.peek())) && ps.peek() != 'Q') return nullptr;
  }
  std::string qual, plain;
  if (std::isdigit(static_cast<unsigned char>(ps.peek())) || ps.peek() == 'Q') {
    if (!ps.class_name(qual, plain)) return nullptr;
  }
  std::string unqualified = !op_text.empty() ? op_text : name;
  if (ctor || dtor) {
    if (qual.empty()) return nullptr;
    unqualified = (dtor ? "~" : "") + plain;
  }
  std::string scope = (options & DemangleScope) && !qual.empty() ? qual + "::" : "";
  if (ps.at_end()) {
    if (qual.empty() || ctor || dtor) return nullptr;
    return new DemangledName(DemangledName::MemberVariable, scope + unqualified, unqualified,
                             qual, false, false);
  }
  bool is_const = false, is_volatile = false;
  // A static member function: "S" after its class, and no qualifiers.
  bool is_static = !qual.empty() && !ctor && !dtor && ps.eat('S');
  if (!is_static && ps.eat('C')) is_const = true;
  if (!is_static && ps.eat('V')) is_volatile = true;
  if (!ps.eat('F')) return nullptr;
  if (ps.eat("__r") && !ps.type()) return nullptr;  // the result type is not shown
  std::vector<TypeP> args;
  bool ellipsis = false;
  if (ps.at_end() || !ps.arguments(args, ellipsis, false)) return nullptr;
  std::string text = scope + unqualified;
  if (options & DemangleParameters) text += args_text(args, ellipsis);
  if (options & DemangleQualifiers) {
    if (is_const) text += " const";
    if (is_volatile) text += " volatile";
  }
  return new DemangledName(qual.empty() ? DemangledName::Function : DemangledName::MemberFunction,
                           text, unqualified, qual, is_const, is_volatile);
}

}  // namespace

DemangledName* Demangle(const char* name, char*& rest, unsigned long options) {
  rest = const_cast<char*>(name);
  DepthGuard guard;
  if (!name || guard.too_deep()) return nullptr;
  const char* end = name + std::strlen(name);
  // A duplicated template function: "__tf", a decimal count n, n characters that make
  // the name unique, then the function's own mangled name.
  if (std::strncmp(name, "__tf", 4) == 0) {
    Parser ps(name + 4, end);
    unsigned long n = 0;
    if (!ps.number(n) || n >= static_cast<unsigned long>(end - ps.pos())) return nullptr;
    char* inner_rest = nullptr;
    DemangledName* d = Demangle(ps.pos() + n, inner_rest, options);
    if (d) rest = inner_rest;
    return d;
  }
  // An operator name: "__" CODE "__" SUFFIX, or "__op" TYPE "__" SUFFIX. Such a name
  // is decoded as an operator or not at all.
  if (name[0] == '_' && name[1] == '_') {
    Parser ps(name + 2, end);
    if (ps.eat("op")) {
      TypeP t = ps.type();
      if (!t || !ps.eat("__")) return nullptr;
      DemangledName* d = decode(std::string(name, ps.pos() - 2), "operator " + print(t, ""),
                                false, false, ps.pos(), end, options);
      if (d) rest = const_cast<char*>(end);
      return d;
    }
    for (const auto& op : kOps) {
      Parser q(name + 2, end);
      if (!q.eat(op.code) || !q.eat("__")) continue;
      bool ctor = std::strcmp(op.code, "ct") == 0, dtor = std::strcmp(op.code, "dt") == 0;
      DemangledName* d = decode(std::string(name, q.pos() - 2), op.text, ctor, dtor, q.pos(),
                                end, options);
      if (d) rest = const_cast<char*>(end);
      return d;
    }
  }
  // NAME "__" SUFFIX: the first split whose suffix decodes in full.
  for (const char* p = name + 1; p + 2 <= end; ++p) {
    if (p[0] != '_' || p[1] != '_') continue;
    if (DemangledName* d = decode(std::string(name, p), "", false, false, p + 2, end, options)) {
      rest = const_cast<char*>(end);
      return d;
    }
  }
  return nullptr;
}
