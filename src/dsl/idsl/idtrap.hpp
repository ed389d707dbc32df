// Traps (breakpoints), pass counts, load traps, the machine trap shared by all
// traps at one address, and the trap manager that plants and removes trap
// instructions in debuggee memory.
#pragma once

#include <unordered_map>

#include "culbits.hpp"
#include "dsltrap.hpp"
#include "hslmchxp.hpp"
#include "idbase.hpp"
#include "idloc.hpp"

class Address_Space;
class CUL_Condition;
class DSL_Thread;
class Loaded_Module;
class Load_Trap;
class Machine_Trap;
class Thread;

class Trap : public DSL_Trap {
 public:
  enum TrapType : unsigned char {
    User = 0, Step = 1, Hop = 2, Step_Through = 3, Step_Return = 4, Watchpoint_Trap = 5, Load = 6
  };

  // A temporary trap (or the trap part of a load trap).
  explicit Trap(TrapType type);
  // A user trap at location on machine_trap.
  Trap(const Absolute_Location& location, Machine_Trap* machine_trap, DSL_Thread* thread);
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;
  ~Trap() override;

  void add_event_handler(DSL_Trap_Event_Handler& handler) override { _observers.add(handler); }
  DSL_Load_Trap* as_load_trap() override { return nullptr; }
  unsigned every_pass() const override { return 1; }
  unsigned from_pass() const override { return 1; }
  // Status 999 for a trap without a machine trap or a location.
  const DSL_Absolute_Location* location() const override;
  unsigned max_pass() const override { return 0; }
  unsigned max_triggers() const override { return 0; }
  bool operator==(const DSL_Trap& other) const override;
  bool operator!=(const DSL_Trap& other) const override { return !(*this == other); }
  void remove_event_handler(DSL_Trap_Event_Handler& handler) override { _observers.remove(handler); }
  unsigned trigger_count() const override { return _triggers; }

  // Whether the trap triggers for a thread that stopped on it.
  virtual bool eval(DSL_Thread* thread);  // 12

  TrapType type() const { return _type; }
  DSL_Thread* thread() const { return _thread; }
  Machine_Trap* machine_trap() const { return _machine_trap; }
  void set_machine_trap(Machine_Trap* machine_trap) { _machine_trap = machine_trap; }
  const Trap* id() const { return _id; }
  int expired() const { return _expired; }
  // Whether the trap is in its trap manager's user-trap list.
  bool listed() const { return _listed; }
  void set_listed(bool listed) { _listed = listed; }
  // True without a condition, else the condition's answer for the thread.
  bool condition(DSL_Thread* thread) const;
  void set_condition(CUL_Condition* condition) { _condition = condition; }
  void set_thread(DSL_Thread* thread) { _thread = thread; }
  // Status 999 without a machine trap.
  int address() const;
  int address_or_zero() const;

  void notify_triggered(DSL_Thread* thread);
  void notify_removed();

 protected:
  Observer_List<DSL_Trap_Event_Handler> _observers;
  TrapType _type;
  const Trap* _id;
  Machine_Trap* _machine_trap;
  int _expired;
  DSL_Thread* _thread;
  unsigned _hits;
  unsigned _triggers;
  Absolute_Location* _location;
  CUL_Condition* _condition;
  bool _listed = false;
};

// A user trap with pass values.
class Trap_w_Pass : public Trap {
 public:
  Trap_w_Pass(const Absolute_Location& location, Machine_Trap* machine_trap, DSL_Thread* thread,
              unsigned max_triggers, unsigned from, unsigned max, unsigned every);
  unsigned every_pass() const override { return _every; }
  unsigned from_pass() const override { return _from; }
  unsigned max_pass() const override { return _max; }
  unsigned max_triggers() const override { return _max_triggers; }
  bool eval(DSL_Thread* thread) override;
  unsigned hits() const { return _hits; }

 private:
  unsigned _from, _max, _every, _max_triggers;
};

// A pass counter: which of the passes it counts trigger.
class Pass_Info {
 public:
  Pass_Info(unsigned max_triggers, unsigned from, unsigned max, unsigned every)
      : _from(from), _max(max), _every(every), _max_triggers(max_triggers), _count(0), _triggers(0) {}
  bool eval();
  unsigned from_pass() const { return _from; }
  unsigned max_pass() const { return _max; }
  unsigned every_pass() const { return _every; }
  unsigned max_triggers() const { return _max_triggers; }
  unsigned trigger_count() const { return _triggers; }
  unsigned count() const { return _count; }

 private:
  unsigned _from, _max, _every, _max_triggers, _count, _triggers;
};

// A trap on the loading of a module.
class Load_Trap : public DSL_Load_Trap, public Trap {
 public:
  Load_Trap(const IString& module_name, unsigned max_triggers, unsigned from, unsigned max,
            unsigned every);
  ~Load_Trap() override;
  const IString& module_name() const override { return _module_name; }
  DSL_Load_Trap* as_load_trap() override { return this; }
  const DSL_Absolute_Location* location() const override { return nullptr; }
  bool eval(DSL_Thread* thread) override;
  const Pass_Info* pass_counter() const { return _pass; }

 private:
  IString _module_name;
  Pass_Info* _pass;
};

// One planted trap instruction: its address, the bytes it replaces and the
// traps on that address.
class Machine_Trap {
 public:
  Machine_Trap(int address, int original) : _address(address), _original(original), _traps(1) {}
  int address() const { return _address; }
  int original_instruction() const { return _original; }
  // The memory under the machine trap went away (its module was freed): the
  // original instruction is read again before the trap is planted next.
  bool stale() const { return _stale; }
  void set_stale(bool stale) { _stale = stale; }
  void set_original(int original) { _original = original; }
  List<Trap*>& traps() { return _traps; }
  void add_trap(Trap* trap) { _traps.append(trap); }
  void remove_trap(Trap* trap);
  // Whether the machine trap is in its trap manager's installed list.
  bool planted() const { return _planted; }
  void set_planted(bool planted) { _planted = planted; }
  // Whether the machine trap is in its trap manager's list of user machine traps.
  bool listed() const { return _listed; }
  void set_listed(bool listed) { _listed = listed; }

 private:
  int _address;
  int _original;
  List<Trap*> _traps;
  bool _planted = false;
  bool _listed = false;
  bool _stale = false;
};

// Memory and register reads of one thread for machine expressions.
class Machine_Expression_Context : public HSL_Machine_Expression_Context {
 public:
  explicit Machine_Expression_Context(Thread& thread) : _thread(thread) {}
  Unsigned_Bits read_memory(Byte_String& buffer, const Unsigned_Bits& address,
                            const Unsigned_Bits& count) const override;
  // Status 2 reads as 0; any other failure throws its status.
  Bit_Pattern read_register(const HSL_Register& reg) const override;

 private:
  Thread& _thread;
};

class Trap_Manager {
 public:
  Trap_Manager(Address_Space& space, const Byte_String& trap_instruction);
  ~Trap_Manager();
  Trap_Manager(const Trap_Manager&) = delete;
  Trap_Manager& operator=(const Trap_Manager&) = delete;

  const List<DSL_Trap*>& traps() const { return _traps; }
  const List<Load_Trap*>& load_traps() const { return _load_traps; }

  // Null when no trap can be set at the location; status 999 for refused
  // pass values.
  DSL_Trap* add_trap(const DSL_Absolute_Location& location, unsigned max_triggers, unsigned from,
                     unsigned max, unsigned every, CUL_Condition* condition, DSL_Thread* thread);
  // Status 999, with nothing changed, for a trap this manager does not hold.
  void remove_trap(DSL_Trap& trap);
  DSL_Trap* add_load_trap(const IString& module_name, unsigned max_triggers, unsigned from,
                          unsigned max, unsigned every, CUL_Condition* condition, DSL_Thread* thread);
  void remove_load_trap(DSL_Trap& trap);

  int install_temp_trap(Trap::TrapType type, int address);
  int install_step_trap(int address) { return install_temp_trap(Trap::Step, address); }
  int install_hop_trap(int address) { return install_temp_trap(Trap::Hop, address); }
  int install_stepthru_trap(int address) { return install_temp_trap(Trap::Step_Through, address); }
  int install_step_return_trap(int address) { return install_temp_trap(Trap::Step_Return, address); }
  int install_watchpoint_trap(int address) { return install_temp_trap(Trap::Watchpoint_Trap, address); }
  void install_user_traps();
  int install_new_traps();
  void uninstall_traps();
  void uninstall_traps(Trap::TrapType type, int address);

  List<DSL_Trap*>& triggered_traps(DSL_Thread* thread);
  List<Load_Trap*>& triggered_load_traps(const List<Loaded_Module*>& modules, DSL_Thread* thread);
  void triggered_traps_clear();
  const List<DSL_Trap*>& triggered_user_traps() const { return _triggered_user; }
  const List<DSL_Trap*>& triggered_temp_traps() const { return _triggered_temp; }
  int vond_trap_hit() const { return _vond_trap_hit; }

  int trap_at(int address) const;
  int trap_at(const DSL_Absolute_Location& location) const;
  int trap_installed_at(int address) const;
  int trap_location_original_instr(unsigned address) const;
  int trap_instr() const {
    trap_length();  // a trap instruction of another length is refused at every conversion
    return _trap_word;
  }
  int read_instruction(unsigned address) const;
  int read_instruction(const DSL_Absolute_Location& location) const;
  int is_valid_instr(const DSL_Absolute_Location& location) const;
  int is_special_instr(const DSL_Absolute_Location& location) const;

  DSL_Trap* install_perma_trap(const DSL_Absolute_Location& location);
  void uninstall_perma_trap(DSL_Trap& trap);
  void install_machine_traps_again(const IString& unused);

  // The memory of [begin, begin + size) is gone (a module was freed): the
  // trap instructions planted there went with it, so those machine traps are
  // planted no more and nothing is written back there; temporary traps there
  // are dropped, and the user and permanent traps there read the instruction
  // they replace again when they are planted next (another module may lie
  // there by then; a permanent one is planted again once a module does).
  void range_freed(unsigned begin, unsigned size);

  // Puts the original instructions back into bytes read at begin wherever a
  // trap instruction is planted, so that decoding sees the program's code.
  void shadow(Byte_String& bytes, unsigned begin) const;

  int installed_flag() const { return _installed_flag; }
  int reinstall_pending() const { return _reinstall_pending; }
  const Byte_String& trap_instruction() const { return _trap_instruction; }

 private:
  // The trap instruction's length; any other than 1 or 4 is refused.
  unsigned trap_length() const {
    unsigned n = _trap_instruction.length();
    if (n != 1 && n != 4) refuse_trap_length();
    return n;
  }
  [[noreturn]] static void refuse_trap_length();
  // The instruction value of length bytes.
  int to_instruction(const Byte_String& bytes) const;
  int write_trap_instruction(int address);
  void replace_trap_instruction(int address, int instruction);
  // Whether another machine trap at the address of this one stays planted: a
  // permanent one, or (when installed_stay) an installed one.
  bool planted_elsewhere(const Machine_Trap* machine_trap, bool installed_stay) const;
  // Writes the machine trap's original instruction back, unless another
  // machine trap that stays planted needs the trap instruction there.
  void restore_instruction(Machine_Trap* machine_trap, bool installed_stay = true);
  void install_machine_trap(Machine_Trap* machine_trap);
  // A stale machine trap takes its original instruction from memory again.
  void refresh(Machine_Trap* machine_trap);
  // Stale permanent traps that a loaded module's section holds again are
  // planted again over its instructions.
  void plant_permanent_traps_again();
  Machine_Trap* add_machine_trap(const DSL_Absolute_Location& location, int instruction,
                                 List<Machine_Trap*>& list);
  static Machine_Trap* find_machine_trap(int address, const List<Machine_Trap*>& list);
  // The first machine trap at the address in the user machine-trap list (it
  // holds one at most), or in the installed list; found through the index of
  // the user list where the installed list holds none apart from those.
  Machine_Trap* listed_at(int address) const {
    auto at = _listed_at.find(address);
    return at == _listed_at.end() ? nullptr : at->second;
  }
  Machine_Trap* installed_at(int address) const;
  // The program's instruction at the location: that of a machine trap planted
  // or listed there, else what memory holds.
  int original_instruction(const DSL_Absolute_Location& location) const;
  // The machine trap whose original instruction stands for the address: one
  // planted there, else one listed there, else a permanent one; or null.
  const Machine_Trap* keeping(int address) const;
  // A machine trap joins or leaves the installed list (the caller takes it
  // out), or leaves the user list.
  void installed(Machine_Trap* machine_trap) {
    _installed.append(machine_trap);
    machine_trap->set_planted(true);
    if (!machine_trap->listed()) ++_installed_apart;
  }
  void uninstalled(Machine_Trap* machine_trap) {
    machine_trap->set_planted(false);
    if (!machine_trap->listed()) --_installed_apart;
  }
  void unlist(Machine_Trap* machine_trap);
  // Counts the installed machine traps apart from the user ones again (after
  // the installed list was emptied, or in part).
  void count_installed_apart();
  void uninstall_all_machine_traps();
  // Takes the first count machine traps out of the installed list.
  void drop_first_installed(int count);
  void remove_temp_traps_from_machine_trap(Machine_Trap* machine_trap);
  void reinstall_temp_traps();
  void remove_expired_traps();
  void delete_machine_trap(Machine_Trap* machine_trap);
  Trap* temp_trap(Trap::TrapType type);
  bool is_user_trap(const Trap* trap) const { return trap->listed(); }

  List<DSL_Trap*> _traps;
  List<Trap*> _perma_traps;
  List<Load_Trap*> _load_traps;
  List<Machine_Trap*> _machine_traps;
  List<Machine_Trap*> _perma_machine_traps;
  List<Machine_Trap*> _reinstall;
  List<Machine_Trap*> _installed;
  // Beside the lists: the user machine traps by address, and how many of the
  // installed ones are not user machine traps.
  std::unordered_map<int, Machine_Trap*> _listed_at;
  int _installed_apart = 0;
  int _reinstall_pending;
  List<DSL_Trap*> _triggered;
  List<DSL_Trap*> _triggered_user;
  List<DSL_Trap*> _triggered_temp;
  List<Load_Trap*> _triggered_load;
  Address_Space* _space;
  Byte_String _trap_instruction;
  int _trap_word;  // the trap instruction as an instruction value, when its length is valid
  int _vond_trap_hit;
  int _installed_flag;
  Trap _step_trap, _hop_trap, _step_return_trap, _stepthru_trap, _watchpoint_trap;
};
