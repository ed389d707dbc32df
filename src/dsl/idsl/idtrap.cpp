/*
 * Plants trap instructions in the debuggee's memory and decides which traps trigger when a thread
 * stops. Traps at one address share a machine trap, which keeps the program instruction that was
 * replaced. add_trap only records a user trap; install_user_traps or install_new_traps writes it
 * to memory, triggered_traps evaluates the traps where a thread stopped, and uninstall_traps takes
 * the installed ones out and removes expired ones. Permanent traps stay planted outside that
 * cycle. The address index, the planted, listed and stale marks and the count of installed machine
 * traps apart from the user ones must change together, because the lookups rely on them.
 */
#include "idtrap.hpp"

#include "culdspch.hpp"
#include "culfsys.hpp"
#include "hslproc.hpp"
#include "idaspc.hpp"
#include "idos.hpp"
#include "idproc.hpp"
#include "idthrd.hpp"
#include "rdrmod.hpp"

#include <algorithm>
#include <vector>

static const char* const SOURCE = "SRC\\DSL\\IDSL\\IDCTRAP";

// ---- traps ------------------------------------------------------------------

Trap::Trap(TrapType type)
    : _observers(1, Observer_List<DSL_Trap_Event_Handler>::From_Last),
      _type(type),
      _id(this),
      _machine_trap(nullptr),
      _expired(0),
      _thread(nullptr),
      _hits(0),
      _triggers(0),
      _location(nullptr),
      _condition(nullptr) {}

// The trap keeps its own copy of the location; the machine trap and the thread are borrowed
// pointers that it does not delete.
Trap::Trap(const Absolute_Location& location, Machine_Trap* machine_trap, DSL_Thread* thread)
    : _observers(1, Observer_List<DSL_Trap_Event_Handler>::From_Last),
      _type(User),
      _id(this),
      _machine_trap(machine_trap),
      _expired(0),
      _thread(thread),
      _hits(0),
      _triggers(0),
      _location(new Absolute_Location(location)),
      _condition(nullptr) {}

Trap::~Trap() { delete _location; }

const DSL_Absolute_Location* Trap::location() const {
  if (!_machine_trap || !_location) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  return _location;
}

// Equality is identity: _id is the address of the object itself and traps cannot be copied, so two
// traps with the same location and pass values still differ. A DSL_Trap of another kind fails the
// cast and compares unequal.
bool Trap::operator==(const DSL_Trap& other) const {
  const Trap* t = dynamic_cast<const Trap*>(&other);
  return t && t->_id == _id;
}

bool Trap::condition(DSL_Thread* thread) const { return !_condition || _condition->is_true(thread); }

// A trap bound to a thread refuses other threads and a null one; an unbound trap goes straight to
// its condition. Only an evaluation that passes both tests adds to the trigger count.
bool Trap::eval(DSL_Thread* thread) {
  if (_thread && (!thread || *_thread != *thread)) return false;
  if (!condition(thread)) return false;
  ++_triggers;
  return true;
}

int Trap::address() const {
  if (!_machine_trap) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  return _machine_trap->address();
}

int Trap::address_or_zero() const { return _machine_trap ? _machine_trap->address() : 0; }

void Trap::notify_triggered(DSL_Thread* thread) {
  _observers.notify([&](DSL_Trap_Event_Handler& h) { h.trap_triggered(*this, thread); });
}

void Trap::notify_removed() {
  _observers.notify([&](DSL_Trap_Event_Handler& h) { h.trap_removed(*this); });
}

Trap_w_Pass::Trap_w_Pass(const Absolute_Location& location, Machine_Trap* machine_trap,
                         DSL_Thread* thread, unsigned max_triggers, unsigned from, unsigned max,
                         unsigned every)
    : Trap(location, machine_trap, thread), _from(from), _max(max), _every(every), _max_triggers(max_triggers) {}

// Triggers on hits from, from + every, and so on, up to max, where a max of 0 means no limit. With
// from 2, every 3 and max 8, hits 2, 5 and 8 trigger, and hit 8 also marks the trap expired.
bool Trap_w_Pass::eval(DSL_Thread* thread) {
  if (_thread && (!thread || *_thread != *thread)) return false;
  // Counted after the thread test but before the condition, so hits by other threads are left out
  // while hits with a false condition still use up a pass.
  ++_hits;
  if (!condition(thread)) return false;
  if (_hits < _from) return false;
  if (_max != 0 && _hits > _max) return false;
  // The test against _from above keeps this subtraction from wrapping, and add_trap refuses an
  // every of 0, which would divide by zero here.
  if ((_hits - _from) % _every != 0) return false;
  if (_max_triggers != 0 && _triggers >= _max_triggers) return false;
  ++_triggers;
  // Set during the last allowed trigger, so that this stop is still reported; remove_expired_traps
  // deletes the trap once the traps are uninstalled.
  if ((_max_triggers != 0 && _triggers >= _max_triggers) || (_max != 0 && _hits >= _max)) _expired = 1;
  return true;
}

// Counts one pass and applies the same arithmetic as Trap_w_Pass, without a thread or a condition.
// With from 1, every 2, max 0 and max_triggers 2, passes 1 and 3 trigger and pass 5 is refused by
// the trigger limit.
bool Pass_Info::eval() {
  ++_count;
  if (_count < _from) return false;
  if (_max != 0 && _count > _max) return false;
  if ((_count - _from) % _every != 0) return false;
  if (_max_triggers != 0 && _triggers >= _max_triggers) return false;
  ++_triggers;
  return true;
}

// These values put no restriction on a trap, since 0 stands for no limit; callers then do without
// pass counting.
static bool default_pass_values(unsigned max_triggers, unsigned from, unsigned max, unsigned every) {
  return max_triggers == 0 && from == 1 && max == 0 && every == 1;
}

Load_Trap::Load_Trap(const IString& module_name, unsigned max_triggers, unsigned from, unsigned max,
                     unsigned every)
    : Trap(Load),
      _module_name(module_name),
      _pass(default_pass_values(max_triggers, from, max, every) ? nullptr
                                                                  : new Pass_Info(max_triggers, from, max, every)) {}

Load_Trap::~Load_Trap() { delete _pass; }

bool Load_Trap::eval(DSL_Thread* thread) {
  // Without a pass counter a load trap triggers on every matching load.
  if (!_pass) return true;
  // The pass is counted before the thread and the condition are looked at, so a load that those
  // refuse still uses up a pass.
  if (!_pass->eval()) return false;
  return Trap::eval(thread);
}

// Takes out one entry at most and does nothing when the trap is not there. add_trap does not check
// for duplicates, so a trap added twice needs two calls.
void Machine_Trap::remove_trap(Trap* trap) {
  for (int i = 0; i < _traps.num_items(); ++i)
    if (*_traps[i] == *trap) {
      _traps.remove(i);
      return;
    }
}

// ---- machine-expression context -----------------------------------------------

Unsigned_Bits Machine_Expression_Context::read_memory(Byte_String& buffer, const Unsigned_Bits& address,
                                                      const Unsigned_Bits& count) const {
  Absolute_Location at(_thread.space(), static_cast<unsigned>(address));
  return Unsigned_Bits(_thread.space().read(buffer, at, static_cast<unsigned>(count)));
}

Bit_Pattern Machine_Expression_Context::read_register(const HSL_Register& reg) const {
  Bit_Pattern value;
  HSL_Register::Value_Attribute attribute = HSL_Register::Value_Valid;
  unsigned short status = _thread.read(value, reg, attribute);
  if (status == 0) return value;
  if (status == 2) return Bit_Pattern(0u);
  throw CUL_Exception(IString(SOURCE), __LINE__, static_cast<CUL_Status::Code>(status));
}

// ---- trap manager ---------------------------------------------------------------

Trap_Manager::Trap_Manager(Address_Space& space, const Byte_String& trap_instruction)
    : _traps(8),
      _perma_traps(1),
      _load_traps(1),
      _machine_traps(16),
      _perma_machine_traps(1),
      _reinstall(0),
      _installed(16),
      _reinstall_pending(0),
      _triggered(8),
      _triggered_user(8),
      _triggered_temp(8),
      _triggered_load(8),
      _space(&space),
      _trap_instruction(trap_instruction),
      _trap_word(0),
      _vond_trap_hit(0),
      _installed_flag(0),
      _step_trap(Trap::Step),
      _hop_trap(Trap::Hop),
      _step_return_trap(Trap::Step_Return),
      _stepthru_trap(Trap::Step_Through),
      _watchpoint_trap(Trap::Watchpoint_Trap) {
  // to_instruction refuses other lengths by throwing; the test lets a manager be built with such a
  // trap instruction, and the refusal comes when it is first used.
  unsigned n = _trap_instruction.length();
  if (n == 1 || n == 4) _trap_word = to_instruction(_trap_instruction);
}

Trap_Manager::~Trap_Manager() {
  // Whatever the host did not remove still belongs to the manager.
  for (DSL_Trap* t : _traps) delete t;
  for (Trap* t : _perma_traps) delete t;
  for (Load_Trap* t : _load_traps) delete t;
  // One machine trap can be in several of these lists, for example the user list and the installed
  // list, so the pointers are gathered and made unique to delete each one once. Nothing is written
  // back to the debuggee's memory here.
  std::vector<Machine_Trap*> all;
  for (const List<Machine_Trap*>* list : {&_machine_traps, &_installed, &_reinstall, &_perma_machine_traps})
    for (Machine_Trap* m : *list) all.push_back(m);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (Machine_Trap* m : all) delete m;
}

void Trap_Manager::refuse_trap_length() { DSL_THROW(SOURCE, CUL_Status::Invalid_Request); }

// Puts the bytes together lowest first, so 78 56 34 12 gives 0x12345678. Bytes missing from a
// short buffer count as zero: 01 02 with a trap length of 4 gives 0x00000201.
int Trap_Manager::to_instruction(const Byte_String& bytes) const {
  unsigned n = trap_length();
  unsigned value = 0;
  for (unsigned i = 0; i < n && i < bytes.length(); ++i) value |= unsigned(bytes.bytes()[i]) << (8 * i);
  return static_cast<int>(value);
}

int Trap_Manager::read_instruction(unsigned address) const {
  Absolute_Location at(*_space, address);
  return read_instruction(at);
}

// The buffer is cut to what was really read, so a read that gets nothing gives 0. A program
// instruction of zero bytes gives 0 too; is_valid_instr tells the two apart.
int Trap_Manager::read_instruction(const DSL_Absolute_Location& location) const {
  unsigned n = trap_length();
  Byte_String bytes(n, 0);
  unsigned got = _space->read(bytes, location, n);
  bytes.set_length(got);
  return to_instruction(bytes);
}

int Trap_Manager::write_trap_instruction(int address) {
  Absolute_Location at(*_space, static_cast<unsigned>(address));
  unsigned written = _space->system_write(_trap_instruction, at, trap_length(), 0);
  // Memory is read back because a write may not take; 0 tells the caller that the trap instruction
  // is not there.
  if (read_instruction(at) != trap_instr()) return 0;
  return static_cast<int>(written);
}

// The reverse of to_instruction: 0x12345678 is written as 78 56 34 12, and with a trap length of 1
// only the lowest byte is written.
void Trap_Manager::replace_trap_instruction(int address, int instruction) {
  unsigned n = trap_length();
  Byte_String bytes(n, 0);
  for (unsigned i = 0; i < n; ++i) bytes.bytes()[i] = static_cast<unsigned char>(unsigned(instruction) >> (8 * i));
  Absolute_Location at(*_space, static_cast<unsigned>(address));
  _space->system_write(bytes, at, n, 0);
}

bool Trap_Manager::planted_elsewhere(const Machine_Trap* machine_trap, bool installed_stay) const {
  int a = machine_trap->address();
  for (Machine_Trap* m : _perma_machine_traps)
    if (m != machine_trap && m->address() == a && !m->stale()) return true;
  if (!installed_stay) return false;
  Machine_Trap* m = installed_at(a);
  if (m && m != machine_trap) return true;
  // Without installed machine traps apart from the user ones, the installed
  // list holds one machine trap an address.
  if (_installed_apart == 0) return false;
  // installed_at gives only the first match, which may be this machine trap itself. A second one
  // can exist: when a machine trap loses its last user trap but keeps temporary ones it leaves the
  // index, and a new user trap at that address gets a machine trap of its own.
  for (Machine_Trap* other : _installed)
    if (other != machine_trap && other->address() == a && other->planted()) return true;
  return false;
}

void Trap_Manager::restore_instruction(Machine_Trap* machine_trap, bool installed_stay) {
  if (planted_elsewhere(machine_trap, installed_stay)) return;
  replace_trap_instruction(machine_trap->address(), machine_trap->original_instruction());
}

void Trap_Manager::refresh(Machine_Trap* machine_trap) {
  if (!machine_trap->stale()) return;
  // What lies there now: memory, or what another machine trap planted there
  // since keeps (a stale one keeps nothing).
  machine_trap->set_original(trap_location_original_instr(static_cast<unsigned>(machine_trap->address())));
  // Cleared only after the read above: keeping() passes over stale machine traps, so while the
  // mark is set the lookup cannot return the outdated instruction of this one.
  machine_trap->set_stale(false);
}

void Trap_Manager::plant_permanent_traps_again() {
  for (Machine_Trap* m : _perma_machine_traps) {
    if (!m->stale()) continue;
    Absolute_Location at(*_space, static_cast<unsigned>(m->address()));
    // A permanent trap whose address lies in no section yet stays stale and is tried again at the
    // next install.
    if (!_space->section_containing(at)) continue;
    refresh(m);
    write_trap_instruction(m->address());
  }
}

void Trap_Manager::install_machine_trap(Machine_Trap* machine_trap) {
  if (machine_trap->planted()) return;
  // Must come before the write; afterwards memory would hold the trap instruction, and that would
  // be kept as the program's own.
  refresh(machine_trap);
  write_trap_instruction(machine_trap->address());
  installed(machine_trap);
}

void Trap_Manager::unlist(Machine_Trap* machine_trap) {
  if (!machine_trap->listed()) return;
  list_remove_value(_machine_traps, machine_trap);
  _listed_at.erase(machine_trap->address());
  machine_trap->set_listed(false);
  // A planted machine trap that leaves the user list is from now on one of those apart. When
  // delete_machine_trap goes on to uninstall it, the count goes from 0 to 1 and back to 0.
  if (machine_trap->planted()) ++_installed_apart;
}

void Trap_Manager::count_installed_apart() {
  _installed_apart = 0;
  for (Machine_Trap* m : _installed) _installed_apart += !m->listed();
}

Machine_Trap* Trap_Manager::installed_at(int address) const {
  if (_installed_apart != 0) return find_machine_trap(address, _installed);
  // Every installed machine trap is a user one, planted, and the user list
  // holds one machine trap an address.
  Machine_Trap* m = listed_at(address);
  return m && m->planted() ? m : nullptr;
}

Machine_Trap* Trap_Manager::add_machine_trap(const DSL_Absolute_Location& location, int instruction,
                                             List<Machine_Trap*>& list) {
  int address = static_cast<int>(static_cast<unsigned>(location.address()));
  // The list passed in is recognised by its address; only the user list has the index and the
  // listed mark. A machine trap already at the address is reused with the instruction it keeps,
  // and the instruction argument is ignored.
  bool user = &list == &_machine_traps;
  Machine_Trap* m = user ? listed_at(address) : find_machine_trap(address, list);
  if (!m) {
    m = new Machine_Trap(address, instruction);
    list.append(m);
    if (user) {
      _listed_at.emplace(address, m);
      m->set_listed(true);
    }
  }
  return m;
}

Machine_Trap* Trap_Manager::find_machine_trap(int address, const List<Machine_Trap*>& list) {
  for (Machine_Trap* m : list)
    if (m->address() == address) return m;
  return nullptr;
}

// Gives the instruction, or, when that is 0, the number of bytes a one-byte read gets. Readable
// zero bytes therefore give 1 and unreadable memory gives 0.
int Trap_Manager::is_valid_instr(const DSL_Absolute_Location& location) const {
  int instruction = read_instruction(location);
  if (instruction != 0) return instruction;
  Byte_String one(1, 0);
  return static_cast<int>(_space->read(one, location, 1));
}

// Disassembly needs a thread, and the process's first one serves. Without a thread or a decoded
// instruction the answer is 0, so the location is not refused on this ground.
int Trap_Manager::is_special_instr(const DSL_Absolute_Location& location) const {
  Process& process = _space->owner();
  if (process.threads().num_items() == 0) return 0;
  Thread* thread = process.thread_at(0);
  std::unique_ptr<HSL_Instruction> instruction = thread->disassemble(location);
  return instruction && instruction->may_carry_trap() == 0;
}

DSL_Trap* Trap_Manager::add_trap(const DSL_Absolute_Location& location, unsigned max_triggers,
                                 unsigned from, unsigned max, unsigned every, CUL_Condition* condition,
                                 DSL_Thread* thread) {
  // Looks past a trap instruction already planted there, so that a second trap at an address is
  // judged by the program's own instruction.
  int instruction = original_instruction(location);
  if (instruction == 0 && is_valid_instr(location) == 0) return nullptr;
  if (is_special_instr(location)) return nullptr;
  // Refused before a machine trap is made, so that no empty one is left behind. The casts refuse
  // limits above 0x7FFFFFFF.
  if (from == 0 || every == 0 || static_cast<int>(max) < 0 || static_cast<int>(max_triggers) < 0)
    DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  Machine_Trap* m = add_machine_trap(location, instruction, _machine_traps);
  Absolute_Location at(*_space, static_cast<unsigned>(location.address()));
  Trap* trap = default_pass_values(max_triggers, from, max, every)
                   ? new Trap(at, m, thread)
                   : new Trap_w_Pass(at, m, thread, max_triggers, from, max, every);
  trap->set_condition(condition);
  _traps.append(trap);
  // This mark is what makes is_user_trap true; without it the trap would be dropped like a
  // temporary one at the next uninstall.
  trap->set_listed(true);
  m->add_trap(trap);
  return trap;
}

// Takes the machine trap out of the lists that may hold it and deletes it. Memory is not touched,
// so a caller that needs the original instruction back must restore it first.
void Trap_Manager::delete_machine_trap(Machine_Trap* machine_trap) {
  unlist(machine_trap);
  if (machine_trap->planted()) {
    list_remove_value(_installed, machine_trap);
    uninstalled(machine_trap);
  }
  // The list may hold it several times, once for each temporary trap on it; an entry left behind
  // would be planted after the deletion.
  while (list_remove_value(_reinstall, machine_trap)) {
  }
  delete machine_trap;
}

void Trap_Manager::remove_trap(DSL_Trap& trap) {
  // The trap is looked up before anything is taken out of memory, so that a
  // refused removal leaves the planted traps as they were.
  int index = -1;
  for (int i = 0; i < _traps.num_items() && index < 0; ++i)
    if (*_traps[i] == trap) index = i;
  if (index < 0) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  Trap* t = static_cast<Trap*>(_traps[index]);
  if (_installed_flag) {
    // Makes the uninstall below keep the temporary traps and note their machine traps in
    // _reinstall, instead of dropping them.
    _reinstall_pending = 1;
    uninstall_all_machine_traps();
  }
  Machine_Trap* m = t->machine_trap();
  _traps.remove(index);
  t->set_listed(false);
  if (m) {
    m->remove_trap(t);
    if (m->traps().num_items() == 0) {
      // Matters only while the installed flag is clear; otherwise the uninstall above has already
      // taken it out.
      if (m->planted()) restore_instruction(m);
      delete_machine_trap(m);
    } else {
      // Only temporary traps left: the address no longer carries a user trap.
      bool user_left = false;
      for (Trap* other : m->traps()) user_left = user_left || is_user_trap(other);
      if (!user_left) unlist(m);
    }
  }
  // The handlers are told while the object still exists, though it is already out of the manager's
  // list.
  t->notify_removed();
  if (_installed_flag) {
    // Machine traps that carry only temporary traps are not in the user list, so
    // install_user_traps alone would leave them out. Those planted here are skipped by it.
    reinstall_temp_traps();
    install_user_traps();
  }
  // Equality is identity, so the caller's reference names this very object and must not be used
  // after the call.
  delete t;
}

void Trap_Manager::uninstall_all_machine_traps() {
  // The machine traps are taken out first to last; each leaves the installed
  // list as it is restored (its planted flag), and the list is emptied at the
  // end, so that no entry is shifted.
  int n = _installed.num_items();
  int done = 0;
  try {
    for (; done < n; ++done) {
      Machine_Trap* m = _installed[done];
      // Passing false also keeps planted_elsewhere out of the installed list, whose earlier
      // entries may by now point at deleted machine traps.
      restore_instruction(m, false);  // the other installed ones are taken out too
      // Cleared before the temporary traps go, because that step may delete the machine trap, and
      // a planted one would be removed from the installed list during this walk.
      m->set_planted(false);
      remove_temp_traps_from_machine_trap(m);
    }
  } catch (...) {
    // When one step throws, the entries finished so far leave the list and the rest stay in it.
    drop_first_installed(done);
    count_installed_apart();
    throw;
  }
  drop_first_installed(n);
  count_installed_apart();
  if (_installed.num_items() != 0) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
}

void Trap_Manager::drop_first_installed(int count) {
  int n = _installed.num_items();
  if (count >= n) {
    _installed.clear();
    return;
  }
  List<Machine_Trap*> rest(n - count);
  for (int i = count; i < n; ++i) rest.append(_installed[i]);
  _installed = rest;
}

void Trap_Manager::remove_temp_traps_from_machine_trap(Machine_Trap* machine_trap) {
  bool temp = false;
  for (Trap* t : machine_trap->traps()) temp = temp || !is_user_trap(t);
  if (!temp) return;
  // A copy is walked because the loop takes traps out of the machine trap's own list and may
  // delete the machine trap, after which it must return at once.
  List_Snapshot<Trap*> traps(machine_trap->traps());
  for (Trap* t : traps) {
    if (is_user_trap(t)) continue;
    if (!_reinstall_pending) {
      machine_trap->remove_trap(t);
      if (machine_trap->traps().num_items() == 0) {
        delete_machine_trap(machine_trap);
        return;
      }
    } else {
      // The trap stays on its machine trap. Two temporary traps there give two entries, which does
      // no harm: install_machine_trap skips one already planted.
      _reinstall.append(machine_trap);
    }
  }
}

void Trap_Manager::reinstall_temp_traps() {
  for (Machine_Trap* m : _reinstall) install_machine_trap(m);
  _reinstall.clear();
  _reinstall_pending = 0;
}

void Trap_Manager::uninstall_traps() {
  // Cleared first, so that remove_trap, called below for expired traps, does not plant the
  // remaining traps again.
  _installed_flag = 0;
  uninstall_all_machine_traps();
  remove_expired_traps();
}

void Trap_Manager::remove_expired_traps() {
  for (int i = _traps.num_items() - 1; i >= 0; --i) {
    // remove_trap tells handlers, which could remove further traps, so the index is checked again
    // against the current length.
    if (i >= _traps.num_items()) continue;
    Trap* t = static_cast<Trap*>(_traps[i]);
    if (t->expired()) remove_trap(*t);
  }
}

// There is one shared object for each temporary type, so the same trap can be on several machine
// traps at once. User and load traps have none and give null.
Trap* Trap_Manager::temp_trap(Trap::TrapType type) {
  switch (type) {
    case Trap::Step: return &_step_trap;
    case Trap::Hop: return &_hop_trap;
    case Trap::Step_Through: return &_stepthru_trap;
    case Trap::Step_Return: return &_step_return_trap;
    case Trap::Watchpoint_Trap: return &_watchpoint_trap;
    default: return nullptr;
  }
}

// Adds the temporary trap to a machine trap already at the address, or makes one. The result is 0
// for a type without a temporary trap or when the trap instruction did not take, and 1 when it was
// planted before.
int Trap_Manager::install_temp_trap(Trap::TrapType type, int address) {
  Trap* trap = temp_trap(type);
  if (!trap) return 0;
  Machine_Trap* m = listed_at(address);
  if (!m) m = installed_at(address);
  bool planted = m && m->planted();
  if (!m) m = new Machine_Trap(address, trap_location_original_instr(static_cast<unsigned>(address)));
  m->add_trap(trap);
  if (planted) return 1;
  refresh(m);
  // A new machine trap is owned through the installed list alone. It joins before the write, so
  // that a later uninstall finds it even when the write fails.
  installed(m);
  return write_trap_instruction(address);
}

// The flag set here makes remove_trap take the traps out of memory and put them back around a
// removal.
void Trap_Manager::install_user_traps() {
  _installed_flag = 1;
  plant_permanent_traps_again();
  for (Machine_Trap* m : _machine_traps) install_machine_trap(m);
}

// Plants user machine traps added since the last install and returns how many it handled;
// permanent ones are not counted, and the installed flag stays as it is.
int Trap_Manager::install_new_traps() {
  plant_permanent_traps_again();
  int planted = 0;
  for (Machine_Trap* m : _machine_traps)
    if (!m->planted()) {
      install_machine_trap(m);
      ++planted;
    }
  return planted;
}

void Trap_Manager::uninstall_traps(Trap::TrapType type, int address) {
  // Only temporary traps recorded by the last triggered_traps call are considered, so that call
  // must come first and must not have been cleared since.
  List<DSL_Trap*> temps = _triggered_temp;
  for (DSL_Trap* d : temps) {
    Trap* t = static_cast<Trap*>(d);
    if (t->type() != type) continue;
    Machine_Trap* m = installed_at(address);
    if (!m) continue;
    m->remove_trap(t);
    if (m->traps().num_items() == 0) {
      restore_instruction(m);
      list_remove_value(_installed, m);
      // Marked as not planted before the deletion, so that delete_machine_trap does not take it
      // off the count a second time.
      uninstalled(m);
      delete_machine_trap(m);
      return;
    }
  }
}

void Trap_Manager::triggered_traps_clear() {
  _triggered.clear();
  _triggered_user.clear();
  _triggered_temp.clear();
  _vond_trap_hit = 0;
}

// Evaluates the traps at the thread's current address and sorts those that trigger into user and
// temporary ones. The returned list is a member that the next call refills, and evaluating moves
// pass counts on, so one stop should be evaluated once.
List<DSL_Trap*>& Trap_Manager::triggered_traps(DSL_Thread* thread) {
  Thread* t = static_cast<Thread*>(thread);
  int address = static_cast<int>(t->current_address());
  triggered_traps_clear();
  if (t->current_instruction_bytes() == trap_instr()) return _triggered;
  Machine_Trap* m = installed_at(address);
  if (!m) m = listed_at(address);
  if (!m) return _triggered;
  // A copy is walked because the handlers told in the loop may change the machine trap's list.
  List_Snapshot<Trap*> traps(m->traps());
  for (Trap* trap : traps) {
    if (trap->eval(thread)) {
      _triggered.append(trap);
      if (is_user_trap(trap))
        _triggered_user.append(trap);
      else
        _triggered_temp.append(trap);
      trap->notify_triggered(thread);
    }
  }
  // Set whenever a machine trap was found at the address, even if no trap on it triggered, so that
  // such a stop can be told from one without a trap.
  _vond_trap_hit = 1;
  return _triggered;
}

// Compares the names of newly loaded modules, in the form the file system gives them, with those
// of the load traps. It also clears the results of triggered_traps. A trap that matches two
// modules is listed twice.
List<Load_Trap*>& Trap_Manager::triggered_load_traps(const List<Loaded_Module*>& modules, DSL_Thread* thread) {
  _triggered_load.clear();
  triggered_traps_clear();
  const CUL_File_System& fs = _space->owner().os().file_system();
  for (Loaded_Module* module : modules) {
    IString form;
    fs.make_name_load_module(form, module->name());
    List<Load_Trap*> traps = _load_traps;
    for (Load_Trap* trap : traps) {
      // The name is tested first, so that loads of other modules do not move the trap's pass
      // count.
      if (trap->module_name() == form && trap->eval(thread)) {
        _triggered_load.append(trap);
        trap->notify_triggered(thread);
      }
    }
  }
  return _triggered_load;
}

int Trap_Manager::trap_at(int address) const { return listed_at(address) != nullptr; }

int Trap_Manager::trap_at(const DSL_Absolute_Location& location) const {
  return trap_at(static_cast<int>(static_cast<unsigned>(location.address())));
}

int Trap_Manager::trap_installed_at(int address) const { return installed_at(address) != nullptr; }

int Trap_Manager::trap_location_original_instr(unsigned address) const {
  const Machine_Trap* m = keeping(static_cast<int>(address));
  return m ? m->original_instruction() : read_instruction(address);
}

int Trap_Manager::original_instruction(const DSL_Absolute_Location& location) const {
  const Machine_Trap* m = keeping(static_cast<int>(static_cast<unsigned>(location.address())));
  return m ? m->original_instruction() : read_instruction(location);
}

const Machine_Trap* Trap_Manager::keeping(int address) const {
  // Memory holds the trap instruction where a machine trap is planted; its
  // original instruction is the one that machine trap keeps. Without
  // installed machine traps apart from the user ones, the one planted there
  // is the listed one.
  if (_installed_apart != 0)
    if (Machine_Trap* m = find_machine_trap(address, _installed)) return m;
  if (Machine_Trap* m = listed_at(address))
    if (!m->stale()) return m;
  for (Machine_Trap* m : _perma_machine_traps)
    if (m->address() == address && !m->stale()) return m;
  return nullptr;
}

void Trap_Manager::range_freed(unsigned begin, unsigned size) {
  // One unsigned comparison tests both ends, because an address below begin wraps to a large
  // value. With begin 0x10000 and size 0x2000, 0x11000 gives 0x1000 and is inside, while 0xF000
  // gives 0xFFFFF000 and is outside.
  auto inside = [&](const Machine_Trap* m) { return static_cast<unsigned>(m->address()) - begin < size; };
  List_Snapshot<Machine_Trap*> planted(_installed);
  for (Machine_Trap* m : planted) {
    if (!inside(m)) continue;
    // Taken off the list and the count before the temporary traps are dropped, since that may
    // delete the machine trap.
    list_remove_value(_installed, m);
    uninstalled(m);
    remove_temp_traps_from_machine_trap(m);
  }
  // Every machine trap left there keeps an instruction that is gone: the
  // user ones and those to plant again after a removal, and the permanent
  // ones, which are planted again over what a module brings there next.
  for (const List<Machine_Trap*>* list : {&_machine_traps, &_reinstall, &_perma_machine_traps})
    for (Machine_Trap* m : *list)
      if (inside(m)) m->set_stale(true);
}

DSL_Trap* Trap_Manager::add_load_trap(const IString& module_name, unsigned max_triggers, unsigned from,
                                      unsigned max, unsigned every, CUL_Condition* condition,
                                      DSL_Thread* thread) {
  // Pass_Info::eval divides by this value.
  if (every == 0) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  Load_Trap* trap = new Load_Trap(module_name, max_triggers, from, max, every);
  trap->set_condition(condition);
  trap->set_thread(thread);
  _load_traps.append(trap);
  return trap;
}

// A trap that is not a load trap, or not held here, is ignored, whereas remove_trap throws for an
// unknown one.
void Trap_Manager::remove_load_trap(DSL_Trap& trap) {
  if (!trap.as_load_trap()) return;
  for (int i = 0; i < _load_traps.num_items(); ++i) {
    Load_Trap* t = _load_traps[i];
    if (*t == trap) {
      _load_traps.remove(i);
      t->notify_removed();
      delete t;
      return;
    }
  }
}

// Planted at once and kept outside the installed list, so uninstalling the other traps leaves it
// in memory. Several permanent traps at an address share one machine trap.
DSL_Trap* Trap_Manager::install_perma_trap(const DSL_Absolute_Location& location) {
  int instruction = original_instruction(location);
  Machine_Trap* m = add_machine_trap(location, instruction, _perma_machine_traps);
  // A stale machine trap found at the address must read its original instruction before the write
  // below covers it.
  refresh(m);
  write_trap_instruction(m->address());
  Absolute_Location at(*_space, static_cast<unsigned>(location.address()));
  Trap* trap = new Trap(at, m, nullptr);
  m->add_trap(trap);
  _perma_traps.append(trap);
  return trap;
}

void Trap_Manager::uninstall_perma_trap(DSL_Trap& trap) {
  int index = -1;
  for (int i = 0; i < _perma_traps.num_items() && index < 0; ++i)
    if (*_perma_traps[i] == trap) index = i;
  if (index < 0) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  Trap* t = _perma_traps[index];
  Machine_Trap* m = find_machine_trap(t->address_or_zero(), _perma_machine_traps);
  if (m) {
    // The trap instruction goes only with the last permanent trap at the address, and
    // restore_instruction leaves it there if an installed machine trap still needs it.
    m->remove_trap(t);
    if (m->traps().num_items() == 0) {
      // Where its memory went away, nothing of it is left to take out.
      if (!m->stale()) restore_instruction(m);
      list_remove_value(_perma_machine_traps, m);
      delete m;
    }
  }
  _perma_traps.remove(index);
  t->notify_removed();
  delete t;
}

void Trap_Manager::shadow(Byte_String& bytes, unsigned begin) const {
  unsigned n = _trap_instruction.length();
  auto patch = [&](const List<Machine_Trap*>& list) {
    for (Machine_Trap* m : list) {
      // A stale one is in memory no more.
      if (m->stale()) continue;
      // Only bytes inside the buffer are replaced. With begin 0x1000, six bytes read and a 4-byte
      // trap at 0x1004, the offset is 4 and just bytes 4 and 5 are put back.
      unsigned offset = static_cast<unsigned>(m->address()) - begin;
      for (unsigned i = 0; i < n; ++i)
        if (offset + i < bytes.length() && offset + i >= offset)
          bytes.bytes()[offset + i] = static_cast<unsigned char>(unsigned(m->original_instruction()) >> (8 * i));
    }
  };
  patch(_installed);
  patch(_perma_machine_traps);
}

void Trap_Manager::install_machine_traps_again(const IString&) {
  for (Machine_Trap* m : _installed) {
    int now = read_instruction(static_cast<unsigned>(m->address()));
    // Writes only where memory holds something other than the trap instruction; a value of 0,
    // which unreadable memory also gives, is left alone.
    if (now != 0 && now != trap_instr()) write_trap_instruction(m->address());
  }
}
