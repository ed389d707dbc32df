#include "commands.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstring>
#include <sstream>

#include "dslproc.hpp"

namespace {

using D = Debugger;

// What a name that is no command is told: its first word.
std::string undefined_command(const std::string& line) {
  return "Undefined command: \"" + line.substr(0, line.find_first_of(" \t")) + "\".  Try \"help\".";
}

const std::vector<Command> table = {
    // Run control.
    {"run|r", "[ARGS]", "start the program (again) with ARGS, else the last ones, and let it run", &D::cmd_run, false,
     false},
    {"set args", "[ARGS]", "give the program ARGS when it starts next", &D::cmd_set_args, false, false},
    {"show args", "", "show the arguments the program starts with", &D::cmd_show_args, false, true},
    {"continue|c", "[N]", "let the program run; N: past this breakpoint N-1 more times", &D::cmd_continue, true, true},
    {"next|n", "[N]", "run to the next source line, over calls; N times", &D::cmd_next, true, true},
    {"step|s", "[N]", "run to the next source line, into calls; N times", &D::cmd_step, true, true},
    {"stepi|si", "[N]", "run one instruction; N times", &D::cmd_stepi, true, true},
    {"nexti|ni", "[N]", "run one instruction, over calls; N times", &D::cmd_nexti, true, true},
    {"finish", "", "run until the current function returns; show its value", &D::cmd_finish, true, true},
    {"until|u", "[LOCATION]", "run to a line past this one (out of a loop), or to LOCATION", &D::cmd_until, true,
     true},
    {"advance", "LOCATION", "run to LOCATION, or until the selected frame returns", &D::cmd_advance, true, true},
    {"start", "[ARGS]", "set a temporary breakpoint at main and run", &D::cmd_start, false, false},
    {"kill", "", "end the program", &D::cmd_kill, true, true},
    {"info program", "", "say where the program stopped and why", &D::cmd_info_program, true, true},
    {"threads|info threads|i threads", "[ID...]", "list the threads (those of the ids: N, N-M)", &D::cmd_threads, true, true},
    {"thread apply", "all|ID... COMMAND", "run COMMAND in each of those threads (bt: their stacks)",
     &D::cmd_thread_apply, true, true},
    {"thread", "[ID]", "select a thread, or show the selected one", &D::cmd_thread, true, true},
    // Breakpoints and watchpoints.
    {"break|b", "[LOCATION] [if EXPR]", "set a breakpoint: FUNCTION, FILE:LINE, LINE, *ADDRESS or *FUNCTION[+N] (its first instruction, +N bytes)", &D::cmd_break,
     false, true},
    {"tbreak", "[LOCATION] [if EXPR]", "set a breakpoint that is deleted when hit", &D::cmd_tbreak, false, true},
    {"rbreak", "[REGEX]", "set a breakpoint at each function whose name matches REGEX (all without one)", &D::cmd_rbreak, false, false},
    {"condition", "N [EXPR]", "stop at breakpoint N only if EXPR is true; none: always", &D::cmd_condition, false,
     true},
    {"ignore", "N COUNT", "pass over breakpoint N the next COUNT times it is reached", &D::cmd_ignore, false, true},
    {"delete|d", "[display] [N|N-M...]", "delete breakpoints (all without N), or displays", &D::cmd_delete, false, false},
    {"clear", "[LOCATION]", "delete the breakpoints at LOCATION or at this line", &D::cmd_clear, false, true},
    {"enable", "[display|once|delete|count C] [N[.M]...]", "enable breakpoints (N.M: location M of N alone; N-M: N to M; none: all; once: disabled, delete: deleted, count: disabled after C, at their next stops), or displays", &D::cmd_enable, false, true},
    {"disable", "[display] [N[.M]...]", "disable breakpoints (N.M: location M of N alone; N-M: N to M; none: all), or displays", &D::cmd_disable, false, true},
    {"watch", "EXPR|ADDRESS [SIZE] [if EXPR]", "stop when the program writes the object (and EXPR is true)", &D::cmd_watch, true, true},
    {"info breakpoints|i b", "[N|N-M...]", "list breakpoints and watchpoints (those numbered N, N to M)", &D::cmd_info_breakpoints, false, true},
    {"info watchpoints", "[N|N-M...]", "list the watchpoints (those numbered N, N to M)", &D::cmd_info_watchpoints, false, true},
    // The call stack.
    {"backtrace|bt|where", "[-past-main] [full] [N|-N]", "show the call stack with arguments up to main (-past-main: beyond; full: with locals); the innermost (outermost) N frames", &D::cmd_backtrace, true,
     true},
    {"frame|f", "[[level] N|function NAME]", "select frame N (the innermost of function NAME), or show the selected one", &D::cmd_frame, true, true},
    {"up", "[N]", "select the frame N calls out", &D::cmd_up, true, true},
    {"down", "[N]", "select the frame N calls in", &D::cmd_down, true, true},
    {"info frame|i f", "[[level] N|function NAME]", "describe the selected frame, or the one named", &D::cmd_info_frame, true, true},
    // Data and expressions.
    {"print|p", "[/x|/z|/d|/u|/c|/s|/f|/t|/o|/a] EXPR", "show a C or C++ expression's value as $N ($N, $$N: values shown, $pc: a register)", &D::cmd_print,
     true, true},
    {"ptype", "EXPR", "show the type of a C or C++ expression", &D::cmd_ptype, true, true},
    {"whatis", "EXPR", "show the type's name of a C or C++ expression", &D::cmd_whatis, true, true},
    {"set var|set variable|set", "LVALUE = VALUE", "change a variable, or set a convenience variable $NAME", &D::cmd_set, true, true},
    {"display", "[/FMT] [EXPR]", "show EXPR at each stop; none: show them now", &D::cmd_display, false, false},
    {"info display", "", "list the expressions display shows", &D::cmd_info_display, false, true},
    {"undisplay", "[N|N-M...]", "stop showing displays N and N to M (all without N)", &D::cmd_undisplay, false, false},
    {"info locals|i locals", "[-q] [-t TYPEREGEX] [NAMEREGEX]", "show the selected frame's local variables (those matching; -q: no message when none)", &D::cmd_info_locals, true, true},
    {"info args|i args", "[-q] [-t TYPEREGEX] [NAMEREGEX]", "show the selected frame's arguments (those matching; -q: no message when none)", &D::cmd_info_args, true, true},
    {"registers|regs|info registers|i r", "[general|fpu|float|all|REGISTER...]", "show the registers",
     &D::cmd_registers, true, true},
    {"info all-registers", "[REGISTER...]", "show every register, the coprocessor's too", &D::cmd_all_registers, true, true},
    // Memory and code.
    {"memory", "EXPR [COUNT]", "show COUNT bytes at the address EXPR gives", &D::cmd_memory, true, true},
    {"x", "[/NFU] [EXPR]", "examine N units (b h w g) in format (x z o d u f t c a s i) at EXPR", &D::cmd_examine, true,
     true},
    {"disassemble", "[/r|/s|/m] [FUNCTION|ADDRESS,+LENGTH]", "show code as instructions (/r: with their bytes; /s, /m: among the source lines)", &D::cmd_disassemble, true, true},
    {"modules", "", "list the loaded modules", &D::cmd_modules, true, true},
    {"info sharedlibrary|i sharedlibrary", "", "list the loaded libraries, each with its code's addresses", &D::cmd_sharedlibrary, true, true},
    {"heap", "", "check the program's heap", &D::cmd_heap, true, true},
    // Source.
    {"list|l", "[-|FUNCTION|FILE:LINE|LINE|FIRST,LAST]", "show source lines: ten more (-: before), around a place, or a range",
     &D::cmd_list, false, true},
    {"info line", "[LOCATION]", "show where a line's code starts and ends", &D::cmd_info_line, false, false},
    {"info source", "", "describe the current source file", &D::cmd_info_source, false, true},
    {"info symbol", "ADDRESS", "name the function or variable at an address", &D::cmd_info_symbol, true, true},
    {"info functions", "[REGEX]", "list the functions (whose names match REGEX)", &D::cmd_info_functions, false,
     true},
    {"info variables", "[REGEX]", "list the global variables (whose names match REGEX)", &D::cmd_info_variables,
     false, true},
    // Scripts.
    {"echo", "TEXT", "write TEXT (with C escapes: \\n for a new line)", &D::cmd_echo, false, true},
    {"source", "FILE", "run the commands of FILE", &D::cmd_source, false, true},
    {"info|i", "WHAT", "show what info tells: the info commands above", &D::cmd_info, false, true},
    {"help|h", "[COMMAND]", "list the commands, or explain one", &D::cmd_help, false, true},
    {"quit|q", "", "end tarndbg", nullptr, false, false},
};

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

// The words of a command line; the first ends at a '/' too ("print/x").
std::vector<std::string> words_of(const std::string& line, std::vector<size_t>& ends) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && !(words.empty() && line[i] == '/' && i > b)) ++i;
    if (i > b) {
      words.push_back(line.substr(b, i - b));
      ends.push_back(i);
    }
  }
  return words;
}

std::string names(const Command& c) {
  std::vector<std::string> s = split(c.spellings, '|');
  std::string n = s[0];
  if (s.size() > 1) {
    n += " (";
    for (size_t i = 1; i < s.size(); ++i) n += (i > 1 ? ", " : "") + s[i];
    n += ")";
  }
  return n;
}

std::string help_line(const Command& c) {
  std::string head = names(c) + (*c.arguments ? std::string(" ") + c.arguments : "");
  if (head.size() < 44) head.resize(44, ' ');
  else head += "  ";
  return head + c.summary;
}

// A command and one of its spellings as words.
using Spelling = std::pair<const Command*, std::vector<std::string>>;

// Every spelling of every command as its words, in table order; split once.
const std::vector<Spelling>& spelling_words() {
  static const auto all = [] {
    std::vector<Spelling> out;
    for (const Command& c : table)
      for (const std::string& spelling : split(c.spellings, '|')) {
        std::vector<size_t> unused;
        out.emplace_back(&c, words_of(spelling, unused));
      }
    return out;
  }();
  return all;
}

// The spellings that begin with one first word: the most words first, in
// table order among equals, so that the first to match a line is the
// longest spelling the line has, the earliest in the table of those.
struct First_Word {
  std::string word;
  std::vector<const Spelling*> spellings;
};

// The first words that begin with a character.
const std::vector<First_Word>& first_words(char first) {
  static const auto by_first = [] {
    std::vector<std::vector<First_Word>> out(256);
    for (const auto& s : spelling_words()) {
      const std::string& word = s.second[0];
      auto& words = out[static_cast<unsigned char>(word[0])];
      auto f = std::find_if(words.begin(), words.end(), [&](const First_Word& w) { return w.word == word; });
      if (f == words.end()) f = words.insert(words.end(), First_Word{word, {}});
      f->spellings.push_back(&s);
    }
    for (auto& words : out)
      for (First_Word& w : words)
        std::stable_sort(w.spellings.begin(), w.spellings.end(),
                         [](const Spelling* a, const Spelling* b) { return a->second.size() > b->second.size(); });
    return out;
  }();
  return by_first[static_cast<unsigned char>(first)];
}

// What a command that needs a program says when none is running, in GDB's
// words for the kind of command.
std::string without_program(const Command& c, const std::string& rest) {
  for (auto h : {&D::cmd_backtrace, &D::cmd_frame, &D::cmd_up, &D::cmd_down, &D::cmd_info_frame})
    if (c.run == h) return "No stack.";
  for (auto h : {&D::cmd_info_locals, &D::cmd_info_args, &D::cmd_disassemble})
    if (c.run == h) return "No frame selected.";
  if (c.run == &D::cmd_registers || c.run == &D::cmd_all_registers) return "The program has no registers now.";
  if (c.run == &D::cmd_threads) return trim(rest).empty() ? "No threads." : "No threads match '" + trim(rest) + "'.";
  if (c.run == &D::cmd_modules || c.run == &D::cmd_sharedlibrary) return "No shared libraries loaded at this time.";
  if (c.run == &D::cmd_thread) {
    std::istringstream words(rest);
    std::string id, why;
    if (!(words >> id)) return "No thread selected";
    return thread_number(id, &why).empty() ? why : "Unknown thread " + id + ".";
  }
  for (auto h : {&D::cmd_continue, &D::cmd_next, &D::cmd_step, &D::cmd_stepi, &D::cmd_nexti, &D::cmd_finish,
                 &D::cmd_until, &D::cmd_advance, &D::cmd_kill, &D::cmd_thread_apply, &D::cmd_heap})
    if (c.run == h) return "The program is not being run.";
  if (c.run == &D::cmd_info_program) return "The program being debugged is not being run.";
  return "No program is running.";
}

// Whether a command only tells what the program has (its threads, its
// modules, its state).
bool lists_only(const Command& c) {
  return c.run == &D::cmd_threads || c.run == &D::cmd_modules || c.run == &D::cmd_sharedlibrary ||
         c.run == &D::cmd_info_program;
}

// Whether a command reads only what the program's image holds (its static
// data and code): with no program running it reads them from the program
// loaded anew, as it stands before it starts.
bool reads_image(const Command& c) {
  for (auto h : {&D::cmd_print, &D::cmd_ptype, &D::cmd_whatis, &D::cmd_examine, &D::cmd_memory,
                 &D::cmd_disassemble, &D::cmd_info_symbol})
    if (c.run == h) return true;
  return false;
}

// set var $NAME = VALUE sets a convenience variable, which needs no program
// running: the value is read as print reads it.
bool sets_convenience(const Command& c, const std::string& rest) {
  if (c.run != &D::cmd_set) return false;
  std::string t = trim(rest);
  size_t end = 1;
  while (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '_')) ++end;
  size_t eq = t.find_first_not_of(" \t", end);
  return t.size() > 1 && t[0] == '$' && end > 1 && !std::isdigit(static_cast<unsigned char>(t[1])) &&
         eq != std::string::npos && t[eq] == '=' && t.compare(eq, 2, "==") != 0;
}

// The words of the spellings that stand at word `at` of spellings whose
// earlier words are `before`, and begin with `prefix`; each with the commands
// it spells.
std::vector<std::pair<std::string, std::vector<const Command*>>> words_beginning(
    const std::vector<std::string>& before, const std::string& prefix) {
  std::vector<std::pair<std::string, std::vector<const Command*>>> out;
  size_t at = before.size();
  for (const Spelling& s : spelling_words()) {
    const std::vector<std::string>& w = s.second;
    if (w.size() <= at || w[at].compare(0, prefix.size(), prefix) != 0 ||
        !std::equal(before.begin(), before.end(), w.begin()))
      continue;
    auto f = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == w[at]; });
    if (f == out.end()) f = out.insert(out.end(), {w[at], {}});
    if (std::find(f->second.begin(), f->second.end(), s.first) == f->second.end()) f->second.push_back(s.first);
  }
  return out;
}

// Replaces the word [b, e) of the line by the one word of the spellings it
// begins, where all those it begins spell one command; else says why not.
bool complete_word(std::string& line, size_t b, size_t e, const std::vector<std::string>& before,
                   const std::string& kind, std::string* why) {
  auto found = words_beginning(before, line.substr(b, e - b));
  if (found.empty()) return false;
  const Command* one = found[0].second.size() == 1 ? found[0].second[0] : nullptr;
  for (const auto& f : found)
    if (f.second.size() != 1 || f.second[0] != one) one = nullptr;
  if (found.size() == 1 || one) {
    line.replace(b, e - b, found[0].first);
    return true;
  }
  std::vector<std::string> all;
  for (const auto& f : found) all.push_back(f.first);
  std::sort(all.begin(), all.end());
  *why = "Ambiguous " + kind + "command \"" + trim(line.substr(b)) + "\": ";
  for (size_t i = 0; i < all.size(); ++i) *why += (i ? ", " : "") + all[i];
  *why += ".";
  return false;
}

}  // namespace

const std::vector<Command>& command_table() { return table; }

const Command* find_abbreviated(std::string& line, std::string* rest, std::string* why) {
  why->clear();
  if (const Command* c = find_command(line, rest)) {
    // "info" alone takes what follows as an abbreviated info command.
    if (c->run != &D::cmd_info || trim(*rest).empty()) return c;
  }
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return nullptr;
  size_t e = std::min(line.find_first_of(" \t/", b + 1), line.size());
  std::string first = line.substr(b, e - b);
  if (first_words(first[0]).end() == std::find_if(first_words(first[0]).begin(), first_words(first[0]).end(),
                                                  [&](const First_Word& f) { return f.word == first; })) {
    if (!complete_word(line, b, e, {}, "", why)) return nullptr;
    if (const Command* c = find_command(line, rest))
      if (c->run != &D::cmd_info || trim(*rest).empty()) return c;
  }
  // The word after info.
  b = line.find_first_not_of(" \t");
  e = std::min(line.find_first_of(" \t", b), line.size());
  if (line.compare(b, e - b, "i") == 0) line.replace(b, e - b, "info"), e = b + 4;
  if (line.compare(b, e - b, "info") != 0) return find_command(line, rest);
  std::string head = "info";
  size_t sb = line.find_first_not_of(" \t", e);
  if (sb == std::string::npos) return find_command(line, rest);
  size_t se = std::min(line.find_first_of(" \t", sb), line.size());
  if (!complete_word(line, sb, se, {head}, "info ", why) && !why->empty()) return nullptr;
  return find_command(line, rest);
}

const Command* find_command(const std::string& line, std::string* rest) {
  // The first word is looked up among the first words of the spellings; the
  // line's next words are read only as far as the longest spelling with that
  // first word reaches, and matched in place.
  constexpr size_t kMost = 4;
  const char* p = line.data();
  size_t n = line.size(), i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i == n) return nullptr;
  // The first word ends at a '/' too ("print/x").
  size_t begins[kMost], ends[kMost], count = 1;
  begins[0] = i;
  static const auto ends_first = [] {
    std::array<bool, 256> e{};
    e[' '] = e['\t'] = e['/'] = true;
    return e;
  }();
  for (++i; i < n && !ends_first[static_cast<unsigned char>(p[i])];) ++i;
  ends[0] = i;
  const First_Word* found = nullptr;
  for (const First_Word& f : first_words(p[begins[0]]))
    if (f.word.size() == ends[0] - begins[0] && !std::memcmp(p + begins[0], f.word.data(), f.word.size())) {
      found = &f;
      break;
    }
  if (!found) return nullptr;
  size_t most = std::min(kMost, found->spellings[0]->second.size());
  while (count < most) {
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
    size_t b = i;
    while (i < n && p[i] != ' ' && p[i] != '\t') ++i;
    if (i == b) break;
    begins[count] = b;
    ends[count++] = i;
  }
  for (const Spelling* s : found->spellings) {
    const std::vector<std::string>& w = s->second;
    if (w.size() > count) continue;
    bool same = true;
    for (size_t k = 1; k < w.size() && same; ++k)
      same = ends[k] - begins[k] == w[k].size() && !std::memcmp(p + begins[k], w[k].data(), w[k].size());
    if (!same) continue;
    if (rest) {
      rest->clear();
      rest->append(p + ends[w.size() - 1], n - ends[w.size() - 1]);
    }
    return s->first;
  }
  return nullptr;
}

std::string command_list() {
  std::string out;
  for (const Command& c : table) out += help_line(c) + "\n";
  return out;
}

// "info" with nothing the table knows after it: the info commands there are.
Result Debugger::cmd_info(const std::string& args) {
  std::string what;
  for (const Command& c : table)
    for (const std::string& spelling : split(c.spellings, '|'))
      if (spelling.rfind("info ", 0) == 0) what += (what.empty() ? "" : ", ") + spelling.substr(5);
  std::string asked = trim(args);
  if (asked.empty()) return done("info needs what to show: " + what + ".");
  return fail("Undefined info command: \"" + asked + "\".  Try \"help info\".");
}

Result Debugger::cmd_help(const std::string& args) {
  std::string name = trim(args);
  if (name.empty()) {
    std::string list = command_list();
    list.pop_back();
    return done(list);
  }
  std::string rest, why;
  const Command* c = find_abbreviated(name, &rest, &why);
  if (!c && why.empty()) {
    // The first word of commands of several words alone (show): each of them.
    std::string lines;
    for (const Command& each : table)
      for (const std::string& spelling : split(each.spellings, '|'))
        if (spelling.rfind(name + " ", 0) == 0 && lines.find(help_line(each)) == std::string::npos)
          lines += (lines.empty() ? "" : "\n") + help_line(each);
    if (!lines.empty()) return done(lines);
  }
  return c ? done(help_line(*c)) : fail(why.empty() ? undefined_command(name) : why);
}

Result Debugger::command(const std::string& line, bool repeat) {
  std::string t = trim(line);
  if (t.empty() && repeat) t = _last;
  if (t.empty() || t[0] == '#') return Result::Done;
  std::string rest;
  std::string why;
  const Command* c = find_abbreviated(t, &rest, &why);
  if (!c && why.empty()) {
    // show has one setting to show, args: alone it shows that, by name.
    std::string first = t.substr(0, t.find_first_of(" \t")), what = trim(t.substr(first.size()));
    if ((first == "show" || first == "sho") && what.empty()) return done("args:  " + args_setting());
    if (first == "show" || first == "sho")
      return fail("Undefined show command: \"" + what + "\".  Try \"help show args\".");
  }
  if (!c) return fail(why.empty() ? undefined_command(t) : why);
  if (!c->run) return quit();
  _last = c->repeats ? t : "";
  // kill takes no words after it, program or not: they name no kill command.
  if (c->run == &D::cmd_kill && !trim(rest).empty())
    return fail("Undefined kill command: \"" + trim(rest) + "\".  Try \"help kill\".");
  bool image = reads_image(*c) || (c->run == &D::cmd_set && sets_convenience(*c, plain_assignment(rest)));
  if (c->needs_program && !_session.process && image) start(Load::Image);
  // A program loaded only to read its image is not being run. The lists of
  // what the program has are empty then, which is no failure.
  if (c->needs_program && (!_session.process || (_image_only && !image)))
    return lists_only(*c) ? done(without_program(*c, rest)) : fail(without_program(*c, rest));
  if (c->needs_program && _session.process->threads().num_items() == 0)
    return fail("The program has no threads left.");
  return (this->*c->run)(rest);
}

Result Debugger::fail(const std::string& message) {
  // A failed command says why, in words alone: the "error: " that marks an
  // evaluator's answer as a failure is not shown, on any of its lines.
  // In a sourced file the first failure tells where it is.
  std::string shown = std::exchange(_failing_at, "");
  shown.reserve(shown.size() + message.size());
  for (size_t at = 0; at < message.size();) {
    size_t end = message.find('\n', at);
    end = end == std::string::npos ? message.size() : end + 1;
    size_t from = message.compare(at, 7, "error: ") == 0 ? at + 7 : at;
    shown.append(message, from, end - from);
    at = end;
  }
  say(shown);
  return Result::Failed;
}

Result Debugger::done(const std::string& text) {
  say(text);
  return Result::Done;
}
