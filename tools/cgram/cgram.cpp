// Build-time tool for the C expression parser's tables.
//
//   cgram yacc GRAMMAR OUT.y        writes the grammar as a yacc input file, rules
//                                   in the grammar's order, without actions
//   cgram pack GRAMMAR XML OUT.cpp  reads the LALR(1) automaton that bison wrote
//                                   as an XML report and packs it into the
//                                   parser's table encoding
//
// Grammar file: "%token NAME CODE" lines, then "%%", then rules
//   lhs : SYM SYM @routine | SYM | @routine_of_empty_side ;
// '#' starts a comment that runs to the end of the line.
//
// Table encoding (one pair of int vectors, rhs and lhs, indexed alike):
//   productions 0..P-1: rhs[p] = right-side length - 1, lhs[p] = left-side code;
//   states are numbered from P upwards and a state's number is its base:
//   lhs[s] the default action, lhs[s+t] the action for token t when rhs[s+t] == t,
//   lhs[s+N] the goto on nonterminal N (unchecked; rhs is 0 there).
//   Actions: < P reduce; P..last shift; accept = last+1; error = accept+1;
//   above error: shift, then reduce by (action - error).
//   Gotos: a state, or a production (< P) to reduce by at once.
//   Nonterminals take the codes 1..196 that no token uses.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kCodeRange = 196;
constexpr int kEndCode = 181;

struct Rule {
  std::string lhs;
  std::vector<std::string> rhs;
  std::string routine;
};

struct Grammar {
  std::vector<std::pair<std::string, int>> tokens;
  std::map<std::string, int> token_code;
  std::vector<Rule> rules;
  std::vector<std::string> nonterminals;  // in order of first definition
};

[[noreturn]] void die(const std::string &msg) {
  std::cerr << "cgram: " << msg << "\n";
  std::exit(1);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Grammar read_grammar(const std::string &path) {
  std::istringstream text(read_file(path));
  Grammar g;
  std::string line;
  bool in_rules = false;
  std::vector<std::string> words;
  while (std::getline(text, line)) {
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::string w;
    if (!in_rules) {
      if (!(ls >> w)) continue;
      if (w == "%%") {
        in_rules = true;
      } else if (w == "%token") {
        std::string name;
        int code = 0;
        if (!(ls >> name >> code) || code < 1 || code > kCodeRange || code == kEndCode)
          die("bad token line: " + line);
        if (g.token_code.count(name)) die("token twice: " + name);
        g.tokens.emplace_back(name, code);
        g.token_code[name] = code;
      } else {
        die("unexpected line: " + line);
      }
      continue;
    }
    while (ls >> w) words.push_back(w);
  }
  std::set<int> codes;
  for (auto &t : g.tokens)
    if (!codes.insert(t.second).second) die("token code used twice: " + t.first);

  size_t i = 0;
  while (i < words.size()) {
    std::string lhs = words[i++];
    if (g.token_code.count(lhs)) die("token as left side: " + lhs);
    if (i >= words.size() || words[i] != ":") die("':' expected after " + lhs);
    ++i;
    if (std::find(g.nonterminals.begin(), g.nonterminals.end(), lhs) == g.nonterminals.end())
      g.nonterminals.push_back(lhs);
    Rule r{lhs, {}, {}};
    for (;;) {
      if (i >= words.size()) die("rule of " + lhs + " not ended by ';'");
      const std::string &w = words[i++];
      if (w == "|" || w == ";") {
        g.rules.push_back(r);
        r = Rule{lhs, {}, {}};
        if (w == ";") break;
      } else if (w[0] == '@') {
        if (!r.routine.empty()) die("two routines in a rule of " + lhs);
        r.routine = w.substr(1);
      } else {
        r.rhs.push_back(w);
      }
    }
  }
  if (g.rules.empty()) die("no rules");
  for (auto &r : g.rules)
    for (auto &s : r.rhs)
      if (!g.token_code.count(s) &&
          std::find(g.nonterminals.begin(), g.nonterminals.end(), s) == g.nonterminals.end())
        die("undefined symbol " + s);
  return g;
}

void write_yacc(const Grammar &g, const std::string &out_path) {
  std::ofstream out(out_path);
  for (auto &t : g.tokens) out << "%token " << t.first << " " << t.second << "\n";
  out << "%start " << g.rules[0].lhs << "\n%expect 1\n%%\n";
  for (auto &r : g.rules) {
    out << r.lhs << " :";
    if (r.rhs.empty()) out << " %empty";
    for (auto &s : r.rhs) out << " " << s;
    out << " ;\n";
  }
  if (!out) die("cannot write " + out_path);
}

// The automaton as bison reports it.
struct State {
  std::map<std::string, int> shifts;   // token -> state
  std::map<std::string, int> gotos;    // nonterminal -> state
  std::map<std::string, int> reduces;  // lookahead or "$default" -> rule (-1 accept)
};

std::string attr(const std::string &line, const std::string &name) {
  auto k = line.find(" " + name + "=\"");
  if (k == std::string::npos) return {};
  k += name.size() + 3;
  auto e = line.find('"', k);
  return line.substr(k, e - k);
}

std::vector<State> read_automaton(const std::string &path) {
  std::istringstream text(read_file(path));
  std::vector<State> states;
  std::string line;
  bool in_automaton = false;
  while (std::getline(text, line)) {
    if (line.find("<automaton>") != std::string::npos) in_automaton = true;
    if (!in_automaton) continue;
    if (line.find("<state number=") != std::string::npos) {
      int n = std::stoi(attr(line, "number"));
      if (n != static_cast<int>(states.size())) die("states out of order");
      states.emplace_back();
    } else if (line.find("<transition ") != std::string::npos) {
      std::string type = attr(line, "type"), sym = attr(line, "symbol");
      int to = std::stoi(attr(line, "state"));
      (type == "shift" ? states.back().shifts : states.back().gotos)[sym] = to;
    } else if (line.find("<reduction ") != std::string::npos) {
      if (attr(line, "enabled") != "true") continue;
      std::string rule = attr(line, "rule");
      states.back().reduces[attr(line, "symbol")] = rule == "accept" ? -1 : std::stoi(rule);
    } else if (line.find("<error ") != std::string::npos) {
      die("explicit error actions are not supported");
    }
  }
  if (states.empty()) die("no automaton in " + path);
  return states;
}

void pack(const Grammar &g, const std::string &xml_path, const std::string &out_path) {
  std::vector<State> st = read_automaton(xml_path);
  const int P = static_cast<int>(g.rules.size());

  // Codes of the symbols.
  std::map<std::string, int> code = g.token_code;
  code["$end"] = kEndCode;
  std::set<int> used;
  for (auto &t : g.tokens) used.insert(t.second);
  used.insert(kEndCode);
  int next = 1;
  for (auto &nt : g.nonterminals) {
    while (next <= kCodeRange && used.count(next)) ++next;
    if (next > kCodeRange) die("too many nonterminals for the free codes");
    code[nt] = next;
    used.insert(next++);
  }

  // Bison's rule r (r >= 1) is production r - 1; rule 0 is its own start rule.
  auto prod_of = [&](int rule) {
    if (rule < 1 || rule > P) die("rule number out of range");
    return rule - 1;
  };

  // A state whose only action is one default reduction by a non-empty
  // production (other than production 0, which a shift-reduce cannot encode)
  // is folded into the shifts and gotos that lead to it.
  const int n = static_cast<int>(st.size());
  std::vector<int> fold(n, -1);
  std::vector<bool> accepting(n, false);
  for (int s = 0; s < n; ++s) {
    const State &x = st[s];
    if (!x.shifts.empty() || !x.gotos.empty() || x.reduces.size() != 1) continue;
    auto it = x.reduces.find("$default");
    if (it == x.reduces.end()) continue;
    if (it->second == -1) {
      accepting[s] = true;
      continue;
    }
    int p = prod_of(it->second);
    if (p != 0 && !g.rules[p].rhs.empty()) fold[s] = p;
  }

  // The states that stay, and what each stores.
  struct Packed {
    int bison;
    int dflt_kind;  // 0 error, 1 reduce
    int dflt_prod;
    std::vector<std::pair<int, std::pair<int, int>>> cells;  // code -> (kind, value)
  };
  // Cell kinds: 0 shift to bison state, 1 shift-reduce prod, 2 reduce prod, 3 accept,
  // 4 goto bison state, 5 goto-reduce prod.
  std::vector<Packed> keep;
  std::vector<int> slot_of(n, -1);
  for (int s = 0; s < n; ++s) {
    if (fold[s] >= 0 || accepting[s]) continue;
    const State &x = st[s];
    Packed pk{s, 0, 0, {}};
    auto d = x.reduces.find("$default");
    if (d != x.reduces.end()) {
      if (d->second == -1) die("accept as a default in a state with other actions");
      pk.dflt_kind = 1;
      pk.dflt_prod = prod_of(d->second);
    }
    for (auto &r : x.reduces) {
      if (r.first == "$default") continue;
      if (!code.count(r.first)) die("unknown lookahead " + r.first);
      if (r.second == -1) die("accept on a lookahead");
      pk.cells.push_back({code[r.first], {2, prod_of(r.second)}});
    }
    for (auto &sh : x.shifts) {
      if (!code.count(sh.first)) die("unknown token " + sh.first);
      int to = sh.second;
      if (accepting[to])
        pk.cells.push_back({code[sh.first], {3, 0}});
      else if (fold[to] >= 0)
        pk.cells.push_back({code[sh.first], {1, fold[to]}});
      else
        pk.cells.push_back({code[sh.first], {0, to}});
    }
    for (auto &gt : x.gotos) {
      int to = gt.second;
      if (accepting[to]) die("goto into the accepting state");
      if (fold[to] >= 0)
        pk.cells.push_back({code[gt.first], {5, fold[to]}});
      else
        pk.cells.push_back({code[gt.first], {4, to}});
    }
    slot_of[s] = static_cast<int>(keep.size());
    keep.push_back(pk);
  }

  // Place each state: its base slot and every cell at distinct free positions.
  std::vector<int> order(keep.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return keep[a].cells.size() > keep[b].cells.size(); });
  std::vector<bool> occupied;
  std::vector<int> base(keep.size(), 0);
  auto occ = [&](size_t i) { return i < occupied.size() && occupied[i]; };
  for (int k : order) {
    for (int b = P;; ++b) {
      if (occ(b)) continue;
      bool ok = true;
      for (auto &c : keep[k].cells)
        if (occ(b + c.first)) {
          ok = false;
          break;
        }
      if (!ok) continue;
      size_t need = static_cast<size_t>(b) + kCodeRange + 1;
      if (occupied.size() < need) occupied.resize(need, false);
      occupied[b] = true;
      for (auto &c : keep[k].cells) occupied[b + c.first] = true;
      base[k] = b;
      break;
    }
  }
  int last = P;
  for (int b : base) last = std::max(last, b);
  const int accept = last + 1, error = accept + 1;
  const int size = last + 1 + kCodeRange;

  std::vector<long> rhs(size, 0), lhs(size, 0);
  for (int p = 0; p < P; ++p) {
    rhs[p] = static_cast<long>(g.rules[p].rhs.size()) - 1;
    lhs[p] = code[g.rules[p].lhs];
  }
  auto state_num = [&](int bison) {
    if (slot_of[bison] < 0) die("reference to a folded state");
    return base[slot_of[bison]];
  };
  for (size_t k = 0; k < keep.size(); ++k) {
    int b = base[k];
    lhs[b] = keep[k].dflt_kind ? keep[k].dflt_prod : error;
    for (auto &c : keep[k].cells) {
      int i = b + c.first, kind = c.second.first, v = c.second.second;
      bool token = kind <= 3;
      rhs[i] = token ? c.first : 0;
      switch (kind) {
        case 0: lhs[i] = state_num(v); break;
        case 1: lhs[i] = error + v; break;
        case 2: lhs[i] = v; break;
        case 3: lhs[i] = accept; break;
        case 4: lhs[i] = state_num(v); break;
        default: lhs[i] = v; break;
      }
    }
  }

  std::set<std::string> routines;
  for (auto &r : g.rules)
    if (!r.routine.empty()) routines.insert(r.routine);

  std::ofstream out(out_path);
  out << "// Generated by cgram from the C grammar: parse tables. Do not edit.\n"
         "#include \"cptables.hpp\"\n\nnamespace cevalp {\n\n";
  for (auto &r : routines) out << "void " << r << "();\n";
  out << "\nconst int cp_productions = " << P << ";\n"
      << "const int cp_start_state = " << state_num(0) << ";\n"
      << "const int cp_accept = " << accept << ";\n"
      << "const int cp_error = " << error << ";\n"
      << "const int cp_table_size = " << size << ";\n";
  auto vec = [&](const char *name, const std::vector<long> &v) {
    out << "const int " << name << "[" << v.size() << "] = {";
    for (size_t i = 0; i < v.size(); ++i) out << (i % 16 ? " " : "\n ") << v[i] << ",";
    out << "\n};\n";
  };
  vec("cp_rhs", rhs);
  vec("cp_lhs", lhs);
  out << "void (*const cp_semant[" << P << "])() = {\n";
  for (auto &r : g.rules) out << "  " << (r.routine.empty() ? "nullptr" : r.routine) << ",\n";
  out << "};\n\n}  // namespace cevalp\n";
  if (!out) die("cannot write " + out_path);
}

}  // namespace

int main(int argc, char **argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "yacc" && argc == 4) {
    write_yacc(read_grammar(argv[2]), argv[3]);
    return 0;
  }
  if (mode == "pack" && argc == 5) {
    pack(read_grammar(argv[2]), argv[3], argv[4]);
    return 0;
  }
  std::cerr << "usage: cgram yacc GRAMMAR OUT.y | cgram pack GRAMMAR XML OUT.cpp\n";
  return 2;
}
