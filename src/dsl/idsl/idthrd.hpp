// Thread: the generic debuggee thread. It keeps the thread's locations and
// stepping state, receives every debug event of the thread and hands it to
// the process's current command, and reports stops to the host's observers.
// Everything that needs the operating system goes through the system_ hooks.
#pragma once

#include <memory>

#include "dslthrd.hpp"
#include "idbase.hpp"
#include "idloc.hpp"
#include "idtrap.hpp"

class Address_Space;
class Command;
class HSL_Disassembler;
class HSL_Instruction;
class Process;
class Reason;
class Signal_Manager;
class Signal_Reason;

// Register reads and writes of one thread; both answer a status (0 done).
class Register_Manager {
 public:
  virtual unsigned short read(const HSL_Register& reg, Bit_Pattern& value,
                              HSL_Register::Value_Attribute& attribute) = 0;  // 0
  virtual unsigned short write(const HSL_Register& reg, const Bit_Pattern& value) = 0;  // 1
  virtual ~Register_Manager() {}
};

// Decoded instructions in a list that owns them.
class Instruction_List {
 public:
  explicit Instruction_List(int capacity) : _items(capacity) {}
  Instruction_List(const Instruction_List&) = delete;
  Instruction_List& operator=(const Instruction_List&) = delete;
  ~Instruction_List() { clear(); }
  // Deletes every instruction.
  void clear();
  // The list to decode into.
  List<HSL_Instruction*>& items() { return _items; }
  int num_items() const { return _items.num_items(); }
  HSL_Instruction& operator[](int index) const { return *_items[index]; }
  // The first instruction, taken out of the list; null when it is empty.
  std::unique_ptr<HSL_Instruction> take_first();

 private:
  List<HSL_Instruction*> _items;
};

class Thread : public DSL_Thread {
 public:
  Thread(Process& process, HSL_Processor& processor, int id);
  ~Thread() override;

  void add_event_handler(DSL_Thread_Event_Handler& handler) override { _observers.add(handler); }
  void add_event_handler(DSL_Register_Event_Handler& handler) override { _register_observers.add(handler); }
  unsigned char application_state() const override { return _application_state; }
  HSL_Machine_Expression_Context& context() override { return _context; }
  unsigned char control_state() const override { return _control_state; }
  const DSL_Absolute_Location& current_location() const override { return _current; }
  unsigned short freeze() override;
  int go() override;
  int go(const DSL_Signal& signal) override;
  int go(const DSL_Absolute_Location& location) override;
  int go(const DSL_Absolute_Location& location, const DSL_Signal& signal) override;
  IString id() const override { return _id_text; }
  int is_on_stack(const DSL_Absolute_Location& location) override;
  int machine_step() override;
  int machine_step(const DSL_Signal& signal) override;
  int machine_step_over() override;
  int machine_step_over(const DSL_Signal& signal) override;
  int num_stack_frames() override;
  bool operator==(const DSL_Thread& other) const override { return this == &other; }
  bool operator!=(const DSL_Thread& other) const override { return this != &other; }
  DSL_Process& process() const override;
  HSL_Processor& processor() const override { return *_processor; }
  unsigned short read(Bit_Pattern& value, const HSL_Register& reg,
                      HSL_Register::Value_Attribute& attribute) override;
  void remove_event_handler(DSL_Thread_Event_Handler& handler) override { _observers.remove(handler); }
  void remove_event_handler(DSL_Register_Event_Handler& handler) override { _register_observers.remove(handler); }
  int set_location(const DSL_Absolute_Location& location) override;
  int step_return(unsigned n) override;
  int step_thru(const List<DSL_Absolute_Range*>& ranges, Exit_Criterion criterion,
                const List<DSL_Absolute_Range*>& target_ranges) override;
  int step_thru(const List<DSL_Absolute_Range*>& ranges, Exit_Criterion criterion,
                const List<DSL_Absolute_Range*>& target_ranges, const DSL_Signal& signal) override;
  int stop() override;
  int thaw() override;
  unsigned short write(const Bit_Pattern& value, const HSL_Register& reg) override;

  // Operations of the generic thread, in slot order after the interface's.
  virtual void continue_termination() {}                                       // 37
  virtual int is_exception_handler() { return 0; }                             // 38
  virtual void notify_register_written(const HSL_Register& reg);               // 39
  virtual void notify_signaled(const DSL_Signal& signal, int is_handler, int retry);  // 40
  virtual void notify_stopped(const IString& text);                            // 41
  virtual void notify_stopped_myself_only();                                   // 42
  virtual void notify_trapped(List<Load_Trap*>* load_traps);                   // 43
  virtual int status_to_signal_id(int status) = 0;                             // 44
  virtual int triggered_watchpoints(Thread& thread, Reason& reason);           // 45
  virtual Register_Manager& register_manager() = 0;                            // 46
  virtual void system_current_address() = 0;                                   // 47
  virtual void system_exception_go(const DSL_Signal* signal) = 0;              // 48
  virtual void system_force_trap_install(const IString&) {}                    // 49
  virtual unsigned short system_freeze() = 0;                                  // 50
  virtual void system_go(const DSL_Signal* signal) = 0;                        // 51
  // Performs one instruction and queues its event before returning.
  virtual void system_machine_step_internal(const DSL_Signal* signal) = 0;     // 52
  virtual void system_prepare_for_execution() {}                               // 53
  virtual void system_signal_hook(Signal_Reason&) {}                           // 54
  virtual int system_stopped_entry_hook() { return 1; }                        // 55
  virtual int system_stopped_exit_hook(int) { return 1; }                      // 56
  virtual void system_set_location(const Absolute_Location& location) = 0;     // 57
  virtual void system_stop() = 0;                                              // 58
  virtual void system_thaw() = 0;                                              // 59
  virtual void system_watchpoint_continue(const Command& command) = 0;         // 60

  // The entry of every debug event of the thread.
  void handle_signal(Reason& reason);
  void stop_common(int with_thread);
  // 1 (nothing changed) for a location of another address space.
  int set_location_internal(const DSL_Absolute_Location& location);
  void update_current_address() { system_current_address(); }
  void update_monitors();
  int int_id() const { return _id; }
  Trap_Manager& trap_manager() const { return *_trap_manager; }
  Signal_Manager& signal_manager() const { return *_signal_manager; }
  Process& owner() const { return *_process; }
  Address_Space& space() const { return *_space; }
  void prepare_for_death() { _application_state = Application_Ending; }
  void machine_step_internal(const DSL_Signal* signal) {
    _reported_trap = 0;
    system_machine_step_internal(signal);
  }
  void install_user_traps();
  int install_new_traps();
  void uninstall_traps();
  void uninstall_traps(Trap::TrapType type, int address);
  int current_instruction_bytes() const;
  // The length of the program's own breakpoint instruction the thread
  // stopped at (the binding knows its encodings), 0 when it stopped at none.
  unsigned own_trap_length() const { return _own_trap_length; }
  List<DSL_Trap*> triggered_traps();
  List<DSL_Trap*> triggered_user_traps();
  // Takes the trap manager's triggered user traps into the thread, as
  // triggered_user_traps does, and answers the thread's copy.
  const List<DSL_Trap*>& take_triggered_user_traps();
  void internally_freeze_threads();
  void thaw_internally_frozen_threads();
  int all_other_threads_frozen() const;
  void notify_of_creation() { notify_stopped(IString()); }
  // Runs the current module's check of the process's heap check (idheap.cpp).
  void heap_check();

  // Stepping (run-control requests and their helpers).
  void go_internal();
  void step_thru_internal(const DSL_Signal* signal);
  int trap_next_unspecial_instr(HSL_Instruction& instruction);
  // The instruction at location, or null where none decodes.
  std::unique_ptr<HSL_Instruction> disassemble(const DSL_Absolute_Location& location);
  unsigned disassemble(Instruction_List& out, const DSL_Absolute_Range& range);
  int is_legal_exit_instruction(HSL_Instruction& instruction) const;
  int exit_criteria_met() const;
  int within_thru_ranges(const Absolute_Location& location) const;
  // A step trap at target, or behind it when the instruction there cannot
  // carry one (then target moves there). type is the trap planted at target.
  void plant_at_target(Trap::TrapType type);

  // Stepping state read and written by the command states.
  const Absolute_Location& frame_base() const { return _frame_base; }
  void set_frame_base(unsigned address) { _frame_base = Absolute_Location(*_space, address); }
  const Absolute_Location& target() const { return _target; }
  void set_target(unsigned address) { _target = Absolute_Location(*_space, address); }
  int return_trap_address() const { return _return_trap_address; }
  int transfer_trap_address() const { return _transfer_trap_address; }
  int start_depth() const { return _start_depth; }
  void set_start_depth(int depth) { _start_depth = depth; }
  int exit_criteria() const { return _exit_criteria; }
  unsigned step_return_frame() const { return _step_return_frame; }
  const List<Thread*>& internally_frozen() const { return _internally_frozen; }
  const DSL_Signal* pending_signal() const { return _pending_signal; }
  unsigned current_address() const { return _current.value(); }
  // A thread stopped on a trap that it was reported to have hit, and resumed
  // from there while the trap is planted, executes that trap first: the hit
  // it reports then is the one already reported. Answers whether the trap
  // event now at hand is that repetition, and forgets the reported hit.
  bool repeats_reported_trap();

 protected:
  void set_current(unsigned address) { _current = Absolute_Location(*_space, address); }
  void set_control_state(unsigned char state) { _control_state = state; }
  void set_application_state(Application_State state) { _application_state = state; }
  void set_own_trap_length(unsigned n) { _own_trap_length = n; }

 private:
  Process& process_ref() const { return *_process; }
  // The decoding mode of the section holding address.
  HSL_Disassembler::Mode mode_at(const Unsigned_Bits& address) const;
  void clear_ranges();
  // How a pass of the step-through ends: at the first call or branch, or at
  // the range's last instruction.
  const char* pass_to_transfer(HSL_Instruction& instr, const DSL_Signal* signal);
  const char* pass_to_last(HSL_Instruction& instr);
  // Runs request with pending signal set to signal for its duration.
  template <class F>
  int with_signal(const DSL_Signal& signal, F request);

  Address_Space* _space;
  unsigned char _application_state;
  Absolute_Location _frame_base;
  int _transfer_trap_address;
  Absolute_Location _current;
  unsigned char _control_state;
  HSL_Disassembler& _disassembler;
  Observer_List<DSL_Thread_Event_Handler> _observers;
  Absolute_Location _target;
  Machine_Expression_Context _context;
  int _return_trap_address;
  int _start_depth;
  List<Thread*> _internally_frozen;
  Process* _process;
  HSL_Processor* _processor;
  Observer_List<DSL_Register_Event_Handler> _register_observers;
  Signal_Manager* _signal_manager;
  const DSL_Signal* _pending_signal;
  int _exit_criteria;
  int _exit_seen;
  List<DSL_Absolute_Range*> _step_ranges;
  List<DSL_Absolute_Range*> _target_ranges;
  int _exit_needs_target;
  int _id;
  IString _id_text;
  Trap_Manager* _trap_manager;
  List<DSL_Trap*> _triggered_user_traps;
  // The traps the last trapped notification told of.
  List<DSL_Trap*> _trapped;
  unsigned _step_return_frame;
  // Where the thread's last reported trap hit was, while it has not moved
  // since; 0 otherwise.
  unsigned _reported_trap = 0;
  unsigned _own_trap_length = 0;
};
