// Compiling a basic regular expression into steps of an automaton, and
// running it over a text with every live state at once.
#include "namepattern.hpp"

#include <cctype>
#include <cstring>

using Step = Name_Pattern::Step;
using Code = std::vector<Step>;

namespace {

Step step(Step::Op op, int32_t x = 0, int32_t y = 0) { return Step{op, 0, x, y, 0}; }

int32_t size_of(const Code& c) { return static_cast<int32_t>(c.size()); }

void append(Code& to, const Code& from) { to.insert(to.end(), from.begin(), from.end()); }

// Any number of times: a split into the code or past it, and a jump back.
Code star(const Code& e) {
  Code out{step(Step::Split, 1, size_of(e) + 2)};
  append(out, e);
  out.push_back(step(Step::Jump, -(size_of(e) + 1)));
  return out;
}

// Once or not.
Code optional(const Code& e) {
  Code out{step(Step::Split, 1, size_of(e) + 1)};
  append(out, e);
  return out;
}

// Once or more: the code, then a split back into it or on.
Code plus(const Code& e) {
  Code out = e;
  out.push_back(step(Step::Split, -size_of(e), 1));
  return out;
}

bool is_word(unsigned char c) { return std::isalnum(c) || c == '_'; }

// The characters of a class named in a bracket expression; false for no such class.
bool class_named(const std::string& name, std::bitset<256>& set) {
  static const struct {
    const char* name;
    int (*is)(int);
  } classes[] = {{"alpha", isalpha}, {"upper", isupper}, {"lower", islower}, {"digit", isdigit},
                 {"xdigit", isxdigit}, {"space", isspace}, {"print", isprint}, {"punct", ispunct},
                 {"graph", isgraph}, {"cntrl", iscntrl}, {"blank", isblank}, {"alnum", isalnum}};
  for (const auto& c : classes) {
    if (name != c.name) continue;
    for (int ch = 0; ch < 256; ++ch)
      if (c.is(ch)) set.set(ch);
    return true;
  }
  return false;
}

}  // namespace

class Pattern_Parser {
 public:
  Pattern_Parser(const std::string& text, std::vector<std::bitset<256>>& sets) : _t(text), _sets(sets) {}

  bool parse(Code& out, std::string& error) {
    bool ok = alternation(out, false) && fail_if(_at < _t.size(), "Unmatched ( or \\(");
    if (ok) out.push_back(step(Step::Match));
    else if (_too_deep)
      error = "Invalid regular expression: its groups nest more than " + std::to_string(Name_Pattern::kDeepest) +
              " deep.";
    else
      error = "Invalid regular expression \"" + _t + "\": " + _error;
    return ok;
  }

 private:
  const std::string& _t;
  std::vector<std::bitset<256>>& _sets;
  std::size_t _at = 0;
  int _depth = 0;
  bool _too_deep = false;
  std::string _error;

  bool fail(const std::string& why) {
    if (_error.empty() && !_too_deep) _error = why;
    return false;
  }
  bool fail_if(bool bad, const char* why) { return !bad || fail(why); }
  // Whether size is past the largest pattern, the error then set.
  bool too_big(std::size_t size) { return size > Name_Pattern::kLargest && !fail("Regular expression too big"); }

  bool at(const char* s) const { return _t.compare(_at, std::strlen(s), s) == 0; }

  // Branches separated by \|, up to the end or (in a group) its \).
  bool alternation(Code& out, bool in_group) {
    std::vector<Code> branches(1);
    std::size_t total = 0;
    for (;;) {
      if (!branch(branches.back(), in_group)) return false;
      total += branches.back().size() + 2;
      if (too_big(total)) return false;
      if (!at("\\|")) break;
      _at += 2;
      branches.emplace_back();
    }
    // Each branch but the last: a split into it or on to the next, and a
    // jump from its end past the last.
    std::size_t end = total - 2;
    out.clear();
    out.reserve(end);
    for (std::size_t b = 0; b < branches.size(); ++b) {
      const Code& c = branches[b];
      bool last = b + 1 == branches.size();
      if (!last) out.push_back(step(Step::Split, 1, size_of(c) + 2));
      append(out, c);
      if (!last) out.push_back(step(Step::Jump, static_cast<int32_t>(end - out.size())));
    }
    return true;
  }

  // One branch: pieces up to \|, \) or the end. At its start ^ is an anchor
  // and a repetition mark is a character of its own, as after that anchor.
  bool branch(Code& out, bool in_group) {
    Code piece;
    bool have_piece = false, start = true;
    int repeats = 0;
    auto commit = [&] {
      append(out, piece);
      piece.clear();
      have_piece = false;
      repeats = 0;
      return !too_big(out.size());
    };
    while (_at < _t.size()) {
      if (at("\\|")) break;
      if (at("\\)")) {
        if (!in_group) return fail("Unmatched ( or \\(");
        break;
      }
      char c = _t[_at];
      bool repeat = c == '*' || at("\\+") || at("\\?") || at("\\{");
      if (repeat && have_piece) {
        if (!repetition(piece, repeats)) return false;
        continue;
      }
      if (!commit()) return false;
      if (c == '^' && start) {
        ++_at;
        out.push_back(step(Step::Begin));
        continue;   // a repetition mark after it is a character
      }
      start = false;
      if (!atom(piece, in_group)) return false;
      have_piece = true;
    }
    return commit();
  }

  // Applies the repetition mark at the cursor to the piece.
  bool repetition(Code& piece, int& repeats) {
    if (++repeats > Name_Pattern::kDeepest) return fail("Regular expression too big");
    char c = _t[_at];
    if (c == '*') {
      ++_at;
      // A star of a star repeats nothing more.
      bool starred = !piece.empty() && piece.front().op == Step::Split && piece.back().op == Step::Jump &&
                     piece.back().x == -(size_of(piece) - 1);
      if (!starred) piece = star(piece);
      return !too_big(piece.size());
    }
    char mark = _t[_at + 1];
    _at += 2;
    if (mark == '+') piece = plus(piece);
    else if (mark == '?') piece = optional(piece);
    else return interval(piece);
    return !too_big(piece.size());
  }

  // \{m\}, \{m,\} or \{m,n\}, the opening mark taken.
  bool interval(Code& piece) {
    const long kMost = 0x7fff;
    auto number = [&](long& n) {
      if (_at >= _t.size() || !std::isdigit(static_cast<unsigned char>(_t[_at]))) return false;
      n = 0;
      while (_at < _t.size() && std::isdigit(static_cast<unsigned char>(_t[_at])))
        n = std::min(n * 10 + (_t[_at++] - '0'), kMost + 1);
      return true;
    };
    long low = 0, high = 0;
    if (!number(low)) return fail(_at >= _t.size() ? "Unmatched \\{" : "Invalid content of \\{\\}");
    high = low;
    bool unbounded = false;
    if (_at < _t.size() && _t[_at] == ',') {
      ++_at;
      unbounded = !number(high);
    }
    if (_at >= _t.size()) return fail("Unmatched \\{");
    if (!at("\\}")) return fail("Invalid content of \\{\\}");
    _at += 2;
    if (low > kMost || (!unbounded && (high > kMost || high < low))) return fail("Invalid content of \\{\\}");
    uint64_t len = piece.size(), optional_ones = unbounded ? 0 : static_cast<uint64_t>(high - low);
    uint64_t size = len * static_cast<uint64_t>(low) + (len + 1) * optional_ones + (unbounded ? len + 2 : 0);
    if (size > Name_Pattern::kLargest) return fail("Regular expression too big");
    Code out;
    for (long k = 0; k < low; ++k) append(out, piece);
    if (unbounded) {
      append(out, star(piece));
    } else {
      // The optional ones nest: each further one only after the one before,
      // so each one's split leads past all that follow.
      uint64_t tail = (len + 1) * optional_ones;
      for (uint64_t k = 0; k < optional_ones; ++k, tail -= len + 1) {
        out.push_back(step(Step::Split, 1, static_cast<int32_t>(tail)));
        append(out, piece);
      }
    }
    piece = std::move(out);
    return true;
  }

  Code set_of(const std::bitset<256>& chars) {
    _sets.push_back(chars);
    Code c{step(Step::Set)};
    c[0].set = static_cast<uint32_t>(_sets.size() - 1);
    return c;
  }

  Code literal(char ch) {
    Code c{step(Step::Char)};
    c[0].c = static_cast<unsigned char>(ch);
    return c;
  }

  // One atom: a character, ., a bracket expression, a group, an anchor or an
  // escape.
  bool atom(Code& out, bool in_group) {
    char c = _t[_at++];
    if (c == '.') return out = {step(Step::Any)}, true;
    if (c == '[') return bracket(out);
    if (c == '$') {
      // An anchor at the end of a branch; elsewhere a character.
      bool ends = _at == _t.size() || at("\\|") || (in_group && at("\\)"));
      out = ends ? Code{step(Step::End)} : literal(c);
      return true;
    }
    if (c != '\\') return out = literal(c), true;
    if (_at >= _t.size()) return fail("Trailing backslash");
    char e = _t[_at++];
    std::bitset<256> chars;
    switch (e) {
      case '(':
        if (_depth >= Name_Pattern::kDeepest) {
          _too_deep = true;
          return false;
        }
        ++_depth;
        if (!alternation(out, true)) return false;
        --_depth;
        if (!at("\\)")) return fail("Unmatched ( or \\(");
        _at += 2;
        return true;
      case 'w': case 'W':
        for (int ch = 0; ch < 256; ++ch)
          if (is_word(static_cast<unsigned char>(ch)) == (e == 'w')) chars.set(ch);
        return out = set_of(chars), true;
      case 'b': return out = {step(Step::WordEdge)}, true;
      case 'B': return out = {step(Step::NotWordEdge)}, true;
      case '<': return out = {step(Step::WordStart)}, true;
      case '>': return out = {step(Step::WordEnd)}, true;
      case '`': return out = {step(Step::Begin)}, true;
      case '\'': return out = {step(Step::End)}, true;
      default:
        if (e >= '1' && e <= '9') return fail("back references are not supported");
        return out = literal(e), true;
    }
  }

  // One element of a bracket expression: a character, or one named by
  // [.c.] or [=c=]; false at the end of the text or for a name of more.
  bool element(unsigned char& ch) {
    if (_at >= _t.size()) return fail("Unmatched [ or [^");
    if (_t[_at] == '[' && _at + 1 < _t.size() && (_t[_at + 1] == '.' || _t[_at + 1] == '=')) {
      char kind = _t[_at + 1];
      std::size_t close = _t.find(std::string{kind, ']'}, _at + 2);
      if (close == std::string::npos) return fail("Unmatched [ or [^");
      if (close != _at + 3) return fail("Invalid collation character");
      ch = static_cast<unsigned char>(_t[_at + 2]);
      _at = close + 2;
      return true;
    }
    ch = static_cast<unsigned char>(_t[_at++]);
    return true;
  }

  // A bracket expression, its [ taken: a ] first is one of its characters.
  bool bracket(Code& out) {
    std::bitset<256> chars;
    bool negate = _at < _t.size() && _t[_at] == '^';
    if (negate) ++_at;
    for (bool first = true;; first = false) {
      if (_at >= _t.size()) return fail("Unmatched [ or [^");
      if (_t[_at] == ']' && !first) {
        ++_at;
        break;
      }
      if (at("[:")) {
        std::size_t close = _t.find(":]", _at + 2);
        if (close == std::string::npos) return fail("Unmatched [ or [^");
        if (!class_named(_t.substr(_at + 2, close - _at - 2), chars)) return fail("Invalid character class name");
        _at = close + 2;
        continue;
      }
      unsigned char low = 0, high = 0;
      if (!element(low)) return false;
      high = low;
      if (_at + 1 < _t.size() && _t[_at] == '-' && _t[_at + 1] != ']') {
        ++_at;
        if (!element(high)) return false;
        if (high < low) return fail("Invalid range end");
      }
      for (unsigned ch = low; ch <= high; ++ch) chars.set(ch);
    }
    if (negate) chars.flip();
    out = set_of(chars);
    return true;
  }
};

bool Name_Pattern::compile(const std::string& text, std::string& error) {
  _steps.clear();
  _sets.clear();
  return Pattern_Parser(text, _sets).parse(_steps, error);
}

bool Name_Pattern::search(const std::string& text) const {
  const std::size_t n = text.size(), m = _steps.size();
  if (m == 0) return false;
  std::vector<uint32_t> mark(m, 0), now, next, pending;
  uint32_t generation = 0;
  // Adds the step at pc and all it leads to without reading a character, at
  // position pos; true when that reaches the match.
  auto add = [&](std::vector<uint32_t>& list, uint32_t pc, std::size_t pos) {
    if (mark[pc] == generation) return false;
    Step::Op first = _steps[pc].op;
    if (first == Step::Char || first == Step::Any || first == Step::Set) {
      // The usual case: a step that reads the next character.
      mark[pc] = generation;
      list.push_back(pc);
      return false;
    }
    bool before = pos > 0 && is_word(static_cast<unsigned char>(text[pos - 1]));
    bool after = pos < n && is_word(static_cast<unsigned char>(text[pos]));
    pending.assign(1, pc);
    while (!pending.empty()) {
      uint32_t at = pending.back();
      pending.pop_back();
      if (mark[at] == generation) continue;
      mark[at] = generation;
      const Step& s = _steps[at];
      bool on = false;
      switch (s.op) {
        case Step::Match: return true;
        case Step::Jump: pending.push_back(at + s.x); continue;
        case Step::Split:
          pending.push_back(at + s.y);
          pending.push_back(at + s.x);
          continue;
        case Step::Begin: on = pos == 0; break;
        case Step::End: on = pos == n; break;
        case Step::WordEdge: on = before != after; break;
        case Step::NotWordEdge: on = before == after; break;
        case Step::WordStart: on = !before && after; break;
        case Step::WordEnd: on = before && !after; break;
        default: list.push_back(at); continue;
      }
      if (on) pending.push_back(at + 1);
    }
    return false;
  };
  for (std::size_t pos = 0;; ++pos) {
    ++generation;
    next.clear();
    if (pos > 0) {
      unsigned char ch = static_cast<unsigned char>(text[pos - 1]);
      for (uint32_t pc : now) {
        const Step& s = _steps[pc];
        bool takes = s.op == Step::Any || (s.op == Step::Char && s.c == ch) || (s.op == Step::Set && _sets[s.set][ch]);
        if (takes && add(next, pc + 1, pos)) return true;
      }
    }
    // A match may start at every position.
    if (add(next, 0, pos)) return true;
    if (pos == n) return false;
    now.swap(next);
  }
}
