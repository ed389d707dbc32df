// Process: the generic debuggee process. It owns its threads, its
// identification, the 22 command states and its signal masks; it keeps the
// process, storage and heap-check observers and selects the current command
// for each run-control request.
#pragma once

#include "dslproc.hpp"
#include "idbase.hpp"
#include "idcmd.hpp"
#include "idheap.hpp"
#include "idos.hpp"

class Address_Space;
class HSL_Processor;
class Loaded_Module;
class Monitor_Manager;
class PID;
class Signal_Manager;
class Thread;
class Trap_Manager;
class ZUB_Interface;
struct _RDR_Link_Symbol;

// Each command state is a member object, _current points at one of them, and the is_cmd_ tests
// compare addresses. The process must therefore not be copied or moved: the copy's _current would
// still point into the source.
class Process : public DSL_Process {
 public:
  Process(DSL_Operating_System& os, HSL_Processor& processor, int id, int second, Address_Space* space);
  ~Process() override;

  DSL_Address_Space& address_space() const override;
  void add_event_handler(DSL_Heap_Check_Event_Handler& handler) override { _heap_observers.add(handler); }
  void add_event_handler(DSL_Process_Event_Handler& handler) override { _observers.add(handler); }
  void add_event_handler(DSL_Storage_Event_Handler& handler) override { _storage_observers.add(handler); }
  DSL_Trap* add_load_trap(const IString& module_name, unsigned max_triggers, unsigned from, unsigned max,
                          unsigned every, CUL_Condition* condition, DSL_Thread* thread) override;
  const List<DSL_Signal::Mask>& all_signal_masks() const override;
  void heap_check() override;
  // 1 while a request is in progress (a command other than CmdT_Waiting).
  int is_busy() const override;
  int is_on_stack(const DSL_Absolute_Location& location) override;
  const DSL_PID& id() const override;
  DSL_Operating_System& operating_system() const override { return _os; }
  bool operator==(const DSL_Process& other) const override { return this == &other; }
  bool operator!=(const DSL_Process& other) const override { return this != &other; }
  // The parent is made on the first call and kept, so the reference stays valid for the life of
  // the process.
  const DSL_PID& parent_id() override;
  void remove_event_handler(DSL_Process_Event_Handler& handler) override { _observers.remove(handler); }
  void remove_event_handler(DSL_Heap_Check_Event_Handler& handler) override { _heap_observers.remove(handler); }
  void remove_event_handler(DSL_Storage_Event_Handler& handler) override { _storage_observers.remove(handler); }
  void remove_load_trap(DSL_Trap& trap) override;
  int set_signal_mask(DSL_Signal& signal, DSL_Signal::Mask mask) override;
  DSL_Signal::Mask signal_mask(const DSL_Signal& signal) override;
  // Ignored while a heap check is current; the answer is 0 in both cases.
  int stop() override;
  void terminate_thread(DSL_Thread& thread) override;
  // This is the live list: a caller whose loop may cause threads to be added or removed has to
  // copy it first, as notify_of_creation does.
  const List<DSL_Thread*>& threads() const override { return _threads; }

  // Operations of the generic process, in slot order after the interface's.
  virtual void create_loaded_modules(List<Loaded_Module*>& out, int initial,
                                     List<Module_Load_Info*>* infos) = 0;             // 26
  // The generic version ignores its three arguments and ends in heap_check; select_command is not
  // called.
  virtual void heap_check_internal(Thread& thread, const IString& function_name,
                                   void (Process::*select_command)());               // 27
  virtual int is_retry_ok(const DSL_Signal&) { return 1; }                            // 28
  virtual int signals_queued() { return 0; }                                          // 29
  // A non-zero answer changes two paths: terminate_thread reports Thread_Ended_Locked, and
  // notify_stopped calls terminate_application in place of telling the observers about the stop.
  virtual int system_locked() { return 0; }                                           // 30
  // Called last in prepare_for_stop, when the traps are out, waiting is current and the step's
  // frozen threads run free again.
  virtual void system_stopped_exit_hook() {}                                          // 31
  virtual int system_continue_after_initial_load() { return 0; }                     // 32
  virtual void terminate_application() {}                                             // 33
  // Called at the end of notify_stopped, and only if no observer has meanwhile selected another
  // command.
  virtual void winlockinput() {}                                                      // 34
  // Reached from stop() unless a heap check is current.
  virtual void system_stop() = 0;                                                     // 35

  // Accessors.
  int int_id() const { return _id; }
  Address_Space& space() const { return *_space; }
  // The cast is unchecked and relies on the constructor having been given an Operating_System.
  Operating_System& os() const { return static_cast<Operating_System&>(_os); }
  Trap_Manager& trap_manager() const;
  Monitor_Manager& monitor_manager() const { return *_monitor_manager; }
  Signal_Manager& signal_manager() const { return *_signal_manager; }
  HSL_Processor& processor() const { return _processor; }
  // Null while no check is under way; heap_check_flush destroys the object, so the pointer must
  // not be kept beyond that.
  Heap_Check_Info* heap_check_info() const { return _heap_check_info.get(); }
  // The check under way; the process owns it until the check ends.
  void set_heap_check_info(std::unique_ptr<Heap_Check_Info> info) { _heap_check_info = std::move(info); }
  const Command* get_cmd() const { return _current; }
  Thread* get_controlling_thread() const { return _controlling_thread; }
  // Not owned; both thread-removal paths reset it to null when that thread goes.
  void set_controlling_thread(Thread* thread) { _controlling_thread = thread; }
  // Lasts for one stop: notify_stopped clears it and reports Stop_Heap_Error.
  void set_heap_error() { _heap_error = 1; }
  ZUB_Interface* get_pZUB_Interface() const;
  // The thread object of the list (the process owns it from add_thread on).
  void add_thread(Thread* thread);
  // The index is not checked here. The cast holds because add_thread accepts only Thread objects.
  Thread* thread_at(int index) const;

  // Command selection.
  void set_cmd_waiting() { _current = &_waiting; }
  // Selecting a command just moves the pointer: no trap is planted and no thread started. The
  // caller does both, in the order its request needs.
  void set_cmd_go() { _current = &_go; }
  void set_cmd_hop() { _current = &_hop; }
  void set_cmd_machstep() { _current = &_machine_step; }
  void set_cmd_machstep_over() { _current = &_machine_step_over; }
  void set_cmd_machstep_over_hop() { _current = &_machine_step_over_hop; }
  void set_cmd_step_return() { _current = &_step_return; }
  void set_cmd_step_return_hop() { _current = &_step_return_hop; }
  void set_cmd_stepthru() { _current = &_stepthru; }
  void set_cmd_stepthru_hop() { _current = &_stepthru_hop; }
  void set_cmd_stepthru_machstep() { _current = &_stepthru_machstep; }
  void set_cmd_stepthru_machstep_hop() { _current = &_stepthru_machstep_hop; }
  void set_cmd_stepthru_e_machstep() { _current = &_stepthru_e_machstep; }
  void set_cmd_stepthru_resume() { _current = &_stepthru_resume; }
  void set_cmd_stepthru_resume_hop() { _current = &_stepthru_resume_hop; }
  void set_cmd_stepthru_skip() { _current = &_stepthru_skip; }
  void set_cmd_fallthru() { _current = &_fallthru; }
  void set_cmd_fallthru_exit() { _current = &_fallthru_exit; }
  void set_cmd_fallthru_hop() { _current = &_fallthru_hop; }
  void set_cmd_zub() { _current = &_zub; }
  void set_cmd_step_signal() { _current = &_step_signal; }
  void set_cmd_heap_check() { _current = &_heap_check; }
  int is_cmd_waiting() const { return _current == &_waiting; }
  int is_cmd_hop() const { return _current == &_hop; }
  int is_cmd_heap_check() const { return _current == &_heap_check; }
  int is_cmd_fallthru_hop() const { return _current == &_fallthru_hop; }
  int is_cmd_stepthru_hop() const { return _current == &_stepthru_hop; }
  int is_cmd_machstep_over_hop() const { return _current == &_machine_step_over_hop; }
  int is_cmd_step_return_hop() const { return _current == &_step_return_hop; }
  // Covers the plain hop and four step hops. _stepthru_machstep_hop and _stepthru_resume_hop count
  // only in is_cmd_a_step_hop, which in turn leaves out the plain hop.
  int is_cmd_a_hop_cmd() const;
  // A hop within a step: its end plants the step's trap again.
  int is_cmd_a_step_hop() const;
  // A step request of the thread is under way (a machine step runs its
  // thread alone; the other steps run for the controlling thread).
  int is_stepping(const Thread& thread) const;
  // A thread that ends within a hop's single step leaves every trap out:
  // they are put back, and the threads that run on go as after a go.
  void end_hop();

  // Notifications.
  void notify_module_added(DSL_Loaded_Module& module);
  void notify_module_removed(DSL_Loaded_Module& module);
  void notify_thread_added(DSL_Thread& thread, DSL_Process_Event_Handler::Thread_Add_Reason reason);
  void notify_thread_removed(DSL_Thread& thread, DSL_Process_Event_Handler::Thread_Remove_Reason reason);
  void notify_stopped(const IString& text);
  // The other threads' observers hear first, then the process observers through notify_stopped.
  // The stopped thread is left out because Thread::notify_stopped has already told its own
  // observers.
  void notify_other_threads_stopped(DSL_Thread& stopped, const IString& text);
  void notify_memory_written(DSL_Absolute_Location& location, unsigned length);
  void notify_heap_ok();
  void notify_heap_corrupted(DSL_Absolute_Location& location, DSL_Loaded_Module& module, const IString& text);
  void notify_heap_check_not_run(const IString& text);
  int notify_thread_signaled(int status);
  void notify_of_creation();
  // Reports each removal, which the destructor does not do, so it has to run before destruction if
  // observers are to know.
  void prepare_for_death();
  void heap_check_flush();

  // Signals.
  void add_new_signal_mask(DSL_Signal::Mask mask) { _masks.append(mask); }

  // Locations of the named function in every loaded module; the caller owns them.
  void find_function_addresses(const IString& name, List<DSL_Absolute_Location*>& out);
  void map_link_symbols(DSL_Loaded_Module& module, const List<const _RDR_Link_Symbol*>& symbols,
                        List<DSL_Absolute_Location*>& out);

  // The common preparation of every stop.
  void prepare_for_stop(Thread* stopped);

 private:
  int _trace;
  Observer_List<DSL_Heap_Check_Event_Handler> _heap_observers;
  Observer_List<DSL_Process_Event_Handler> _observers;
  std::unique_ptr<Heap_Check_Info> _heap_check_info;
  int _heap_error;
  // Indexed like the manager's signals and possibly shorter; signal_mask fills it up on demand.
  List<DSL_Signal::Mask> _masks;
  // Declared before _space and so initialised before it, which is why its initialiser reads the
  // constructor's parameter and not the member.
  Monitor_Manager* _monitor_manager;
  DSL_Operating_System& _os;
  int _id;
  // Null until parent_id is first called; owned, as is _pid.
  DSL_PID* _parent;
  PID* _pid;
  HSL_Processor& _processor;
  // Borrowed from the operating system, not deleted here.
  Signal_Manager* _signal_manager;
  Observer_List<DSL_Storage_Event_Handler> _storage_observers;
  // Owned. The elements are Thread objects throughout, which the static casts in this class depend
  // on.
  List<DSL_Thread*> _threads;
  // Not deleted by the process. The trap and monitor managers come from it, so it has to stay
  // alive as long as they are used.
  Address_Space* _space;
  Trap_Manager* _trap_manager;
  Thread* _controlling_thread;
  // Not null once construction is complete, since the constructor ends with set_cmd_waiting;
  // callers use get_cmd() without a test.
  const Command* _current;
  CmdT_Fallthru _fallthru;
  CmdT_Fallthru_Exit _fallthru_exit;
  CmdT_Fallthru_Hop _fallthru_hop;
  CmdT_Go _go;
  CmdT_Heap_Check _heap_check;
  CmdT_Hop _hop;
  CmdT_Machine_Step _machine_step;
  CmdT_Machine_Step_Over _machine_step_over;
  CmdT_Machine_Step_Over_Hop _machine_step_over_hop;
  CmdT_ZUB _zub;
  CmdT_Step_Signal _step_signal;
  CmdT_Stepthru _stepthru;
  CmdT_Stepthru_Hop _stepthru_hop;
  CmdT_Stepthru_Machstep _stepthru_machstep;
  CmdT_Stepthru_Machstep_Hop _stepthru_machstep_hop;
  CmdT_Stepthru_E_Machstep _stepthru_e_machstep;
  CmdT_Stepthru_Resume _stepthru_resume;
  CmdT_Stepthru_Resume_Hop _stepthru_resume_hop;
  CmdT_Stepthru_Skip _stepthru_skip;
  CmdT_Step_Return _step_return;
  CmdT_Step_Return_Hop _step_return_hop;
  CmdT_Waiting _waiting;
};
