#include "commands.hpp"

#include <sstream>

namespace {

using D = Debugger;

const std::vector<Command> table = {
    {"run|r", "", "start the program again or let it run from its start", &D::cmd_run, false, false},
    {"continue|c", "", "let the program run", &D::cmd_continue, true, true},
    {"next|n", "", "run to the next source line, over calls", &D::cmd_next, true, true},
    {"step|s", "", "run to the next source line, into calls", &D::cmd_step, true, true},
    {"stepi|si", "", "run one instruction", &D::cmd_stepi, true, true},
    {"nexti|ni", "", "run one instruction, over calls", &D::cmd_nexti, true, true},
    {"finish", "", "run until the current function returns", &D::cmd_finish, true, true},
    {"kill", "", "end the program", &D::cmd_kill, true, false},
    {"break|b", "FUNCTION|FILE:LINE|ADDRESS", "set a breakpoint", &D::cmd_break, true, false},
    {"delete|d", "N", "delete breakpoint N", &D::cmd_delete, true, false},
    {"watch", "ADDRESS|NAME [SIZE]", "stop when the program writes the bytes", &D::cmd_watch, true, false},
    {"backtrace|bt", "", "show the call stack", &D::cmd_backtrace, true, false},
    {"print|p", "[/x|/d|/c|/s|/f] EXPR", "show the value of a C expression", &D::cmd_print, true, false},
    {"ptype", "EXPR", "show the type of a C expression", &D::cmd_ptype, true, false},
    {"set var|set variable", "LVALUE = VALUE", "change a variable", &D::cmd_set, true, false},
    {"registers|regs|info", "[fpu]", "show the registers", &D::cmd_registers, true, false},
    {"memory|x", "ADDRESS [COUNT]", "show memory bytes", &D::cmd_memory, true, false},
    {"threads", "", "list the threads", &D::cmd_threads, true, false},
    {"thread", "ID", "select a thread", &D::cmd_thread, true, false},
    {"modules", "", "list the loaded modules", &D::cmd_modules, true, false},
    {"heap", "", "check the program's heap", &D::cmd_heap, true, false},
    {"help", "[COMMAND]", "list the commands, or explain one", &D::cmd_help, false, false},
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

}  // namespace

const std::vector<Command>& command_table() { return table; }

const Command* find_command(const std::string& line, std::string* rest) {
  std::vector<size_t> ends;
  std::vector<std::string> words = words_of(line, ends);
  const Command* best = nullptr;
  size_t best_words = 0;
  for (const Command& c : table)
    for (const std::string& spelling : split(c.spellings, '|')) {
      std::vector<size_t> unused;
      std::vector<std::string> w = words_of(spelling, unused);
      if (w.size() <= best_words || w.size() > words.size()) continue;
      bool same = true;
      for (size_t i = 0; i < w.size() && same; ++i) same = w[i] == words[i];
      if (!same) continue;
      best = &c;
      best_words = w.size();
      if (rest) *rest = line.substr(ends[w.size() - 1]);
    }
  return best;
}

std::string command_list() {
  std::string out;
  for (const Command& c : table) out += help_line(c) + "\n";
  return out;
}

std::string command_help(const std::string& name) {
  const Command* c = find_command(name, nullptr);
  return c ? help_line(*c) : "";
}

void Debugger::cmd_help(const std::string& args) {
  std::string name = trim(args);
  if (name.empty()) {
    std::string list = command_list();
    list.pop_back();
    return say(list);
  }
  std::string h = command_help(name);
  say(h.empty() ? "No command \"" + name + "\"; help lists them." : h);
}

bool Debugger::command(const std::string& line) {
  std::string t = trim(line);
  if (t.empty() || t[0] == '#') return true;
  std::string rest;
  const Command* c = find_command(t, &rest);
  if (!c) {
    say("Unknown command \"" + t.substr(0, t.find(' ')) + "\"; try help.");
    return true;
  }
  if (!c->run) return false;
  if (c->needs_program && !_session.process) {
    say("No program is running.");
    return true;
  }
  (this->*c->run)(rest);
  return true;
}
