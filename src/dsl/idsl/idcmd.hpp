// Run-control command states and the reasons that drive them.
//
// The operating-system layer turns every debug event of a thread into a
// Reason and hands it to Thread::handle_signal; the reason refreshes what the
// thread knows of its stop and calls one reaction of the process's current
// command state, which ends the request (reports a stop) or continues it.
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
