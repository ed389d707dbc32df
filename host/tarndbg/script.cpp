// Commands for scripts and habits: echo; source, which runs the commands of
// a file; start; thread apply, which runs a command in each thread.
#include <algorithm>
#include <fstream>

#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "debugger.hpp"

// The text with C's escapes (\n, \t, \\, \", \a, \e and octal \NNN); a
// backslash at the end is dropped, as a line continues there.
Result Debugger::cmd_echo(const std::string& args) {
  size_t b = args.find_first_not_of(" \t");
  std::string in = b == std::string::npos ? "" : args.substr(b), out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (++i >= in.size()) break;
    char c = in[i];
    if (c >= '0' && c <= '7') {
      int v = 0;
      for (int n = 0; n < 3 && i < in.size() && in[i] >= '0' && in[i] <= '7'; ++n, ++i) v = v * 8 + (in[i] - '0');
      --i;
      out += static_cast<char>(v);
      continue;
    }
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'a': out += '\a'; break;
      case 'e': out += '\033'; break;
      case 'r': out += '\r'; break;
      default: out += c;
    }
  }
  say_raw(out);
  return Result::Done;
}

// The commands of FILE, one a line, as if typed; a quit there ends tarndbg.
// The first command that fails ends the file, its failure told with the
// file and line. A file that sources itself again and again is stopped at a
// depth.
Result Debugger::cmd_source(const std::string& args) {
  std::string name = trim(args);
  if (name.empty()) return fail("source needs a file of commands.");
  std::ifstream in(name);
  if (!in) return fail(name + ": No such file or directory.");
  static unsigned depth = 0;
  if (depth >= 32) return fail("source: files source each other too deeply (" + name + ").");
  ++depth;
  // The file's commands do not come from the terminal: nothing is asked.
  bool typed = std::exchange(_typed, false);
  Result r = Result::Done;
  std::string outer = _failing_at;
  unsigned number = 0;
  for (std::string line; !_quit && std::getline(in, line);) {
    _failing_at = name + ":" + std::to_string(++number) + ": Error in sourced command file:\n";
    if (command(line) == Result::Failed) {
      r = Result::Failed;
      break;
    }
  }
  _failing_at = outer;
  _typed = typed;
  --depth;
  return r;
}

// A temporary breakpoint at main, then run.
Result Debugger::cmd_start(const std::string& args) {
  if (!add_breakpoint("main", true)) return Result::Failed;
  return cmd_run(args);
}

// thread apply all|ID... COMMAND: the command in each of those threads (the
// newest first, as "all" lists them), each under a heading; the selected
// thread and frame stay.
Result Debugger::cmd_thread_apply(const std::string& args) {
  // The leading words that are "all" or thread ids; the command follows.
  std::vector<std::string> ids;
  size_t at = 0;
  for (;;) {
    size_t b = args.find_first_not_of(" \t", at);
    if (b == std::string::npos) {
      at = args.size();
      break;
    }
    size_t e = std::min(args.find_first_of(" \t", b), args.size());
    std::string word = args.substr(b, e - b);
    if (word != "all" && word.find_first_not_of("0123456789") != std::string::npos) {
      at = b;
      break;
    }
    ids.push_back(word);
    at = e;
  }
  std::string cmd = trim(args.substr(at));
  if (ids.empty()) return fail("thread apply needs all or thread ids, then a command.");
  if (cmd.empty()) return fail("thread apply needs a command after the threads.");
  std::vector<DSL_Thread*> threads;
  for (DSL_Thread* t : _session.process->threads()) threads.push_back(t);
  Result r = Result::Done;
  std::vector<DSL_Thread*> chosen;
  if (ids.size() == 1 && ids[0] == "all") {
    chosen.assign(threads.rbegin(), threads.rend());
  } else {
    for (const std::string& id : ids) {
      DSL_Thread* found = nullptr;
      for (DSL_Thread* t : threads)
        if (text(t->id()) == id) found = t;
      if (!found) r = fail("Unknown thread " + id + ".");
      else chosen.push_back(found);
    }
  }
  DSL_Thread* was = _current;
  unsigned frame = _frame;
  for (DSL_Thread* t : chosen) {
    // A command that ran the program may have ended threads or the program.
    bool alive = false;
    if (_session.process)
      for (DSL_Thread* now : _session.process->threads()) alive = alive || now == t;
    if (!alive) continue;
    _current = t;
    _frame = 0;
    say("\nThread " + text(t->id()) + " (" + thread_target(*t) + "):");
    if (command(cmd) == Result::Failed) r = Result::Failed;
    if (_quit) break;
  }
  _current = was;
  _frame = frame;
  return r;
}
