// The debugger's state and its commands. The commands are grouped by what
// they concern, each group in a file of its own: run control (runctl.cpp),
// breakpoints and watchpoints (breaks.cpp), data and expressions (data.cpp),
// the call stack (stack.cpp), source (source.cpp), and what the program and
// the engine tell the user (output.cpp). commands.cpp holds the command
// table that the command line, help and the README's list come from.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "evaluator.hpp"
#include "hfsession.hpp"
#include "proginfo.hpp"
#include "source.hpp"

class C_Eval_Commands;
class DSL_Thread;
class DSL_Trap;

class Debugger {
 public:
  Debugger(const std::string& program, const std::string& args, std::vector<std::string> source_dirs);
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  // Loads the program and shows where it stopped; false when it cannot start.
  bool start();
  // Runs one command line; false to quit.
  bool command(const std::string& line);

  // The command table's view of a command: its words after the name.
  using Handler = void (Debugger::*)(const std::string& args);

  // Command handlers, by group.
  // Run control.
  void cmd_run(const std::string&);
  void cmd_continue(const std::string&);
  void cmd_next(const std::string&);
  void cmd_step(const std::string&);
  void cmd_stepi(const std::string&);
  void cmd_nexti(const std::string&);
  void cmd_finish(const std::string&);
  void cmd_kill(const std::string&);
  void cmd_threads(const std::string&);
  void cmd_thread(const std::string&);
  // Breakpoints and watchpoints.
  void cmd_break(const std::string&);
  void cmd_delete(const std::string&);
  void cmd_watch(const std::string&);
  // Data and expressions.
  void cmd_print(const std::string&);
  void cmd_ptype(const std::string&);
  void cmd_set(const std::string&);
  void cmd_registers(const std::string&);
  void cmd_memory(const std::string&);
  void cmd_modules(const std::string&);
  void cmd_heap(const std::string&);
  // The call stack.
  void cmd_backtrace(const std::string&);
  // Help.
  void cmd_help(const std::string&);

 private:
  // Run control.
  DSL_Thread& thread();
  // then, when given, is asked at a stop that no breakpoint caused for a
  // request that goes on from there before the stop is shown (none: empty).
  void resume(const std::function<int()>& request, const std::function<std::function<int()>()>& then = {});
  void step_line(bool into);
  void ended();
  void forget_process();
  // Output: notifications as they are heard, and where the thread stopped.
  void event(const std::string& line);
  void show_stop();
  // Breakpoints.
  unsigned long resolve(const std::string& where);
  // Data.
  std::string with_evaluator(const std::function<std::string(C_Eval_Commands&, std::uint32_t)>& fn);
  void print(const std::string& format, const std::string& expr);
  // Source.
  std::string describe(unsigned long address) const;
  // Brings the function and line tables up to date (dispatcher thread).
  void update_info();

  Host_Session _session;
  std::string _program, _args;
  Source_Files _sources;
  Program_Info _info;
  C_Evaluator _evaluator;
  std::vector<DSL_Trap*> _traps;
  DSL_Thread* _current = nullptr;
  // The command line in progress, for handlers that need its first word.
  std::string _verb;
};

// Shared helpers of the command files.
std::string hex(unsigned long v);
bool parse_number(const std::string& s, unsigned long& v);
std::string trim(const std::string& t);
void say(const std::string& text);
std::string text(const IString& s);
