// Run control: the command states and the reasons that drive them.
//
// A process always has one current command state (Process::get_cmd), one
// object of each of the 22 classes below. A request of the host selects the
// first state of a request and resumes or single-steps a thread; every debug
// event that follows is turned by the operating-system layer into a Reason,
// which refreshes what the thread knows of its stop (its location, the traps
// that triggered there) and calls one reaction of the current state: trap
// (a breakpoint), single_step (a single step ended), signal, watchpoint,
// module_loaded, thread_terminating or continue_cmd. A reaction either goes
// on with the request -- it plants traps, makes the next state current
// (Process::set_cmd_*) and resumes a thread (system_go) or single-steps it
// (machine_step_internal), whose event comes back to the new state -- or it
// ends the request.
// With DEBUGRUN set, each reaction and each pass of a step-through writes a
// line of the run-control trace (idtrace.hpp).
//
// A reaction leaves the thread stopped only through the common stop:
// stop_common, or trap_common or notify_trapped when they report a trap. All
// of them end in Process::prepare_for_stop, which takes every trap out,
// thaws the threads frozen for the request and makes CmdT_Waiting current
// before the observers are told. No reaction selects CmdT_Waiting itself
// (the heap check's outcome notices do, as they report the end).
// trap_common comes first in nearly every trap reaction: it answers non-zero,
// and the reaction returns at once, when it reported the stop (a user trap
// triggered, or the program holds a trap instruction of its own there).
//
// Traps (Trap::TrapType). The user traps are planted for every resume
// (install_user_traps) and are all taken out (uninstall_traps) before a
// thread is single-stepped off a planted trap. A step trap (type 1) marks
// where a request expects the thread next: behind a call or transfer
// (return_trap_address, placed by trap_next_unspecial_instr on the first
// instruction that can carry a trap), on the transfer ahead
// (transfer_trap_address) or on a range's last instruction. A step-return
// trap (4) is the return address of a step return; a step-through trap (3)
// sends another thread back to the controlling thread's target. A hop is
// the single step of a thread off a planted trap, with every trap out: the
// *_Hop states expect it and plant the traps again when it ends.
//
// An event a state does not expect gets Command's base reaction: a single
// step throws status 999, continue_cmd resumes, a watchpoint stops when one
// triggered, a signal is reported, passed or dismissed by its mask, a thread
// that ends resumes the others (or stops the process when all others are
// frozen; one that ended within a hop puts the traps back first: another
// thread than the stepped one ends a step's hop as its single_step would and
// the step goes on, else CmdT_Go is left current, Process::end_hop), a module
// load plants the user traps in the new modules.
//
// The states, what enters each, and what their trap and single_step
// reactions do ("hop": take the traps out, select the hop state, single
// step; "resume": plant the user traps and system_go):
//
// CmdT_Waiting: construction, every stop, a heap check's end, a write of the
//   instruction pointer, a machine step over refused. trap, continue_cmd,
//   single_step: status 999.
// CmdT_Go: go_internal (a go, CmdT_Go's trap, CmdT_Fallthru_Exit letting the
//   thread run on) when no trap lies at the thread. trap: trap_common, else
//   the thread hops over the trap and runs on (go_internal).
// CmdT_Hop: go on a trap. single_step: trap_common, else CmdT_Go and
//   resume. trap: traps out, then as single_step.
// CmdT_Machine_Step: machine_step (no trap planted). single_step and trap:
//   trap_common, else stop. continue_cmd: one more single step.
// CmdT_Machine_Step_Over: machine_step_over; a call runs to the step trap
//   behind it (target), anything else is single-stepped. single_step:
//   trap_common, else stop. trap: trap_common; away from target, or at it in
//   a deeper activation or another thread: hop (_Hop); else stop.
// CmdT_Machine_Step_Over_Hop: single_step: the step trap at target again,
//   CmdT_Machine_Step_Over, resume. trap: trap_common, drop the step trap,
//   as single_step.
// CmdT_Step_Return: step_return; a step-return trap at the caller's return
//   location. trap: trap_common; away from target, or in a deeper
//   activation or another thread: hop (_Hop); else stop.
// CmdT_Step_Return_Hop: step_return on a trap, or the hop above.
//   single_step: the step-return trap again, CmdT_Step_Return, resume.
//   trap: trap_common, drop the step trap, as single_step.
// CmdT_Step_Signal: the step to a signal handler, a step trap on the
//   handler. trap: trap_common, else stop.
// CmdT_ZUB: a step into a call the object model dispatches; a step trap on
//   the method. trap: stop (no trap check). single_step: status 999.
// CmdT_Heap_Check: a heap check (idheap.hpp); a module's checker ends on a
//   trap instruction. trap: the module's result, then the next module or the
//   outcome to the heap-check observers (CmdT_Waiting again). Signals,
//   watchpoints and module loads let the checker run on.
//
// The step-through (Thread::step_thru) runs a thread through address ranges,
// normally one source line's code. Each pass (step_thru_internal) decodes
// from the thread's location to its range's end: a call or branch at the
// location is single-stepped at once (CmdT_Stepthru_Machstep); one further
// on is run to with a step trap on it and a second behind it
// (CmdT_Stepthru, or CmdT_Stepthru_Hop when the thread stands on a trap);
// with none, the range's last instruction is run to (CmdT_Fallthru) or
// single-stepped (CmdT_Fallthru_Exit). The other threads stay frozen while
// the straight-line part runs.
//
// CmdT_Stepthru: trap: trap_common; at another step trap than the transfer:
//   skip it (traps out, CmdT_Stepthru_Skip, single step); at the transfer:
//   single-step it (CmdT_Stepthru_Machstep; CmdT_Stepthru_Hop for another
//   thread).
// CmdT_Stepthru_Skip: single_step: CmdT_Stepthru, both step traps again,
//   resume. trap: trap_common, else as single_step.
// CmdT_Stepthru_Hop: single_step: CmdT_Stepthru and resume (another thread
//   gets a step-through trap at its target first). trap: trap_common; the
//   controlling thread drops its hop trap and goes on as single_step,
//   another thread resumes.
// CmdT_Stepthru_Machstep: the transfer was executed. single_step:
//   trap_common; when the exit criteria are met: stop, or CmdT_ZUB into an
//   object-model method; on a planted trap: hop (_Machstep_Hop); inside the
//   ranges: the next pass; outside: run back to the step trap behind the
//   transfer (CmdT_Stepthru_Resume). trap: trap_common, drop the step
//   trap, as single_step.
// CmdT_Stepthru_Machstep_Hop: single_step: CmdT_Stepthru_Resume, the step
//   trap behind the transfer again, resume. trap: trap_common, traps out, as
//   single_step.
// CmdT_Stepthru_Resume: trap (and single_step): trap_common; another thread
//   hops (_Resume_Hop). Outside the ranges: with exit bit 0x04 and no trap
//   left there, stop unless a deeper activation got there (hop,
//   _Resume_Hop); else at the step trap behind the transfer stop, elsewhere
//   hop (_Machstep_Hop). Inside: elsewhere than the step trap skip
//   (_Skip); at it, the next pass (or one more single step in this state
//   while a trap remains there).
// CmdT_Stepthru_Resume_Hop: single_step: CmdT_Stepthru_Resume, the step trap
//   behind the controlling thread's transfer again, resume. trap:
//   trap_common; the controlling thread as single_step, another resumes.
// CmdT_Stepthru_E_Machstep: selected by nothing. single_step: stop when the
//   exit criteria are met, else the next pass. trap: trap_common, else as
//   single_step.
// CmdT_Fallthru: trap: trap_common, drop the step trap; the controlling
//   thread single-steps the last instruction (CmdT_Fallthru_Exit), another
//   thread hops (CmdT_Fallthru_Hop).
// CmdT_Fallthru_Hop: single_step: the step trap at target again,
//   CmdT_Fallthru, resume. trap: trap_common, drop the step trap, as
//   single_step.
// CmdT_Fallthru_Exit: single_step: with exit bit 0x04, inside the ranges the
//   next pass, outside trap_common and then stop, or hop (_Fallthru_Hop) in
//   a deeper frame; without it the thread runs on freely (go_internal).
//   trap: trap_common; the controlling thread drops the step trap and goes
//   on as single_step, another thread resumes.
//
// command_transitions below lists every selection of a state the code
// makes: in state (null: whichever is current), the reaction or operation
// event makes the states of next current.
#pragma once

#include "cullist.hpp"
#include <rt/istring.hpp>

class Command;
class Loaded_Module;
class Process;
class Signal_Reason;
class Single_Step_Reason;
class Thread;
class Trap_Reason;
class Watchpoint_Reason;

// What a module-load notification knows of one module; the operating-system
// layer derives its own.
class Module_Load_Info {
 public:
  virtual ~Module_Load_Info() {}
};

class Reason {
 public:
  virtual void do_it(const Command& command, Thread& thread) = 0;           // 0
  virtual Single_Step_Reason* as_single_step_reason() { return nullptr; }    // 1
  virtual Trap_Reason* as_trap_reason() { return nullptr; }                  // 2
  virtual Watchpoint_Reason* as_watchpoint_reason() { return nullptr; }      // 3
  // Refreshes the thread's current location and evaluates the traps at it.
  virtual void init(Thread& thread);                                        // 4
  virtual ~Reason() {}
};

class Trap_Reason : public Reason {
 public:
  void do_it(const Command& command, Thread& thread) override;
};

class Single_Step_Reason : public Reason {
 public:
  void do_it(const Command& command, Thread& thread) override;
};

class Thread_Terminating_Reason : public Reason {
 public:
  void do_it(const Command& command, Thread& thread) override;
};

class Module_Load_Reason : public Reason {
 public:
  Module_Load_Reason(Process& process, int initial, List<Module_Load_Info*>* infos)
      : _initial(initial), _infos(infos), _process(&process) {}
  void do_it(const Command& command, Thread& thread) override;
  int initial() const { return _initial; }
  List<Module_Load_Info*>* infos() const { return _infos; }
  Process& process() const { return *_process; }

 private:
  int _initial;
  List<Module_Load_Info*>* _infos;  // not owned
  Process* _process;
};

class Command {
 public:
  explicit Command(const char* name) : _report_skip(0), _name(name) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  virtual void continue_cmd(Thread& thread) const;                                          // 0
  virtual void module_loaded(Process& process, Thread* thread, int initial,
                             List<Module_Load_Info*>* infos) const;                        // 1
  virtual void signal(Thread& thread, Signal_Reason& reason) const;                         // 2
  virtual void single_step(Thread& thread) const;                                           // 3
  virtual void trap(Thread& thread) const = 0;                                              // 4
  virtual void thread_terminating(Thread& thread) const;                                    // 5
  virtual void watchpoint(Thread& thread, Reason& reason) const;                            // 6
  virtual ~Command() {}

  // Reports a trap the stop is due to; non-zero when it reported the stop.
  int trap_common(Thread& thread) const;
  // Prepares the process for the stop and reports it.
  void stop_common(Thread& thread) const;
  // A stop told to the process's observers alone, with a message (idmsgno.hpp).
  void stop_process(Thread& thread, unsigned message) const;
  const char* type() const { return _name; }
  bool operator==(const Command& other) const { return this == &other; }
  bool operator!=(const Command& other) const { return this != &other; }
  int report_skip() const { return _report_skip; }

 private:
  mutable int _report_skip;
  const char* _name;
};

// A state whose trap reaction is its single-step reaction (or vice versa)
// shares the declarations below.
#define DSL_COMMAND(NAME)                      \
  class NAME : public Command {                \
   public:                                     \
    NAME() : Command(#NAME) {}                 \
    void trap(Thread& thread) const override;  \
    DSL_COMMAND_EXTRA                          \
  }

#define DSL_COMMAND_EXTRA
DSL_COMMAND(CmdT_Go);
DSL_COMMAND(CmdT_Step_Return);
DSL_COMMAND(CmdT_Step_Signal);
DSL_COMMAND(CmdT_Stepthru);
DSL_COMMAND(CmdT_Fallthru);
#undef DSL_COMMAND_EXTRA

#define DSL_COMMAND_EXTRA void single_step(Thread& thread) const override;
DSL_COMMAND(CmdT_Hop);
DSL_COMMAND(CmdT_Machine_Step_Over);
DSL_COMMAND(CmdT_Machine_Step_Over_Hop);
DSL_COMMAND(CmdT_Step_Return_Hop);
DSL_COMMAND(CmdT_ZUB);
DSL_COMMAND(CmdT_Stepthru_Hop);
DSL_COMMAND(CmdT_Stepthru_Skip);
DSL_COMMAND(CmdT_Stepthru_Machstep);
DSL_COMMAND(CmdT_Stepthru_Machstep_Hop);
DSL_COMMAND(CmdT_Stepthru_E_Machstep);
DSL_COMMAND(CmdT_Stepthru_Resume);
DSL_COMMAND(CmdT_Stepthru_Resume_Hop);
DSL_COMMAND(CmdT_Fallthru_Hop);
DSL_COMMAND(CmdT_Fallthru_Exit);
#undef DSL_COMMAND_EXTRA

#define DSL_COMMAND_EXTRA                                   \
  void single_step(Thread& thread) const override;          \
  void continue_cmd(Thread& thread) const override;
DSL_COMMAND(CmdT_Waiting);
DSL_COMMAND(CmdT_Machine_Step);
#undef DSL_COMMAND_EXTRA

// A heap check in progress: a module's checker runs inside the stopped
// debuggee and its breakpoint ends the module's check.
#define DSL_COMMAND_EXTRA                                                  \
  void module_loaded(Process& process, Thread* thread, int initial,        \
                     List<Module_Load_Info*>* infos) const override;       \
  void signal(Thread& thread, Signal_Reason& reason) const override;       \
  void watchpoint(Thread& thread, Reason& reason) const override;
DSL_COMMAND(CmdT_Heap_Check);
#undef DSL_COMMAND_EXTRA
#undef DSL_COMMAND

// One row of the protocol: while state is current (null: whichever is), the
// reaction or the operation event makes one of the states of next current
// (names separated by blanks). Operations are the requests and their
// passes, the common stop, the heap check's notices and the process's
// construction; a reaction that hands the event on to another reaction of
// its state (a trap reaction to single_step, say) is listed under the one
// that selects.
struct Command_Transition {
  const char* state;
  const char* event;
  const char* next;
};

inline constexpr Command_Transition command_transitions[] = {
    // Construction, the common stop and the heap check's end.
    {nullptr, "Process", "CmdT_Waiting"},
    {nullptr, "prepare_for_stop", "CmdT_Waiting"},
    {"CmdT_Heap_Check", "notify_heap_ok", "CmdT_Waiting"},
    {"CmdT_Heap_Check", "notify_heap_corrupted", "CmdT_Waiting"},
    {"CmdT_Heap_Check", "notify_heap_check_not_run", "CmdT_Waiting"},
    // Requests (refused unless CmdT_Waiting is current, but go).
    {nullptr, "go_internal", "CmdT_Go CmdT_Hop"},
    {"CmdT_Waiting", "machine_step", "CmdT_Machine_Step"},
    {"CmdT_Waiting", "machine_step_over", "CmdT_Machine_Step_Over CmdT_Waiting"},
    {"CmdT_Waiting", "step_return", "CmdT_Step_Return CmdT_Step_Return_Hop"},
    {nullptr, "pass_to_transfer", "CmdT_Stepthru CmdT_Stepthru_Hop CmdT_Stepthru_Machstep"},
    {nullptr, "pass_to_last", "CmdT_Fallthru CmdT_Fallthru_Exit"},
    {"CmdT_Waiting", "step_to_signal_handler", "CmdT_Step_Signal"},
    // A thread that ended within a hop (thread_terminating of a hop state).
    {nullptr, "end_hop", "CmdT_Go"},
    {nullptr, "heap_check", "CmdT_Heap_Check"},
    // A write of the instruction pointer: CmdT_Go while the thread's location
    // is set, then CmdT_Waiting again.
    {nullptr, "write", "CmdT_Go CmdT_Waiting"},
    // Reactions.
    {"CmdT_Hop", "single_step", "CmdT_Go"},
    {"CmdT_Machine_Step_Over", "trap", "CmdT_Machine_Step_Over_Hop"},
    {"CmdT_Machine_Step_Over_Hop", "single_step", "CmdT_Machine_Step_Over"},
    {"CmdT_Step_Return", "trap", "CmdT_Step_Return_Hop"},
    {"CmdT_Step_Return_Hop", "single_step", "CmdT_Step_Return"},
    {"CmdT_Stepthru", "trap", "CmdT_Stepthru_Hop CmdT_Stepthru_Machstep CmdT_Stepthru_Skip"},
    {"CmdT_Stepthru_Skip", "single_step", "CmdT_Stepthru"},
    {"CmdT_Stepthru_Hop", "single_step", "CmdT_Stepthru"},
    {"CmdT_Stepthru_Machstep", "single_step", "CmdT_Stepthru_Machstep_Hop CmdT_Stepthru_Resume CmdT_ZUB"},
    {"CmdT_Stepthru_Machstep_Hop", "single_step", "CmdT_Stepthru_Resume"},
    {"CmdT_Stepthru_Resume", "trap", "CmdT_Stepthru_Machstep_Hop CmdT_Stepthru_Resume_Hop CmdT_Stepthru_Skip"},
    {"CmdT_Stepthru_Resume_Hop", "single_step", "CmdT_Stepthru_Resume"},
    {"CmdT_Fallthru", "trap", "CmdT_Fallthru_Exit CmdT_Fallthru_Hop"},
    {"CmdT_Fallthru_Hop", "single_step", "CmdT_Fallthru"},
    {"CmdT_Fallthru_Exit", "single_step", "CmdT_Fallthru_Hop"},
};
