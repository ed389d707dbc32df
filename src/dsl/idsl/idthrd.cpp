/*
 * Turns each run request into a process command, a set of traps and a start of the thread, by
 * single step or free run. If a trap sits at the current address, go, step_return and step_thru
 * single-step off it instead of running into it. Events come back through handle_signal, which
 * lets the current command react; a stop is then told to this thread's observers first and the
 * process's last. Location, target, ranges and exit flags are kept in the thread because a step
 * goes on after its request has returned.
 */
#include "idthrd.hpp"

#include "dslbase.hpp"
#include "hslproc.hpp"
#include "idaspc.hpp"
#include "idcmd.hpp"
#include "idproc.hpp"
#include "idsig.hpp"
#include "idtrace.hpp"

static const char* const SOURCE = "SRC\\DSL\\IDSL\\IDCTHRD";

Thread::Thread(Process& process, HSL_Processor& processor, int id)
    : _space(&process.space()),
      _application_state(Application_Runnable),
      _frame_base(process.space(), 0),
      _transfer_trap_address(0),
      _current(process.space(), 0),
      _control_state(Control_Thawed),
      _disassembler(processor.disassembler()),
      _observers(1, Observer_List<DSL_Thread_Event_Handler>::From_First),
      _target(process.space(), 0),
      _context(*this),
      _return_trap_address(0),
      _start_depth(-1),
      _internally_frozen(0),
      _process(&process),
      _processor(&processor),
      _register_observers(1, Observer_List<DSL_Register_Event_Handler>::From_First),
      _signal_manager(&process.os().signal_manager()),
      _pending_signal(nullptr),
      _exit_criteria(0),
      _exit_seen(0),
      _step_ranges(0),
      _target_ranges(0),
      _exit_needs_target(0),
      _id(id),
      _id_text(id),
      _trap_manager(&process.space().trap_manager()),
      _triggered_user_traps(0),
      _step_return_frame(0) {}

Thread::~Thread() { clear_ranges(); }

void Thread::clear_ranges() {
  for (DSL_Absolute_Range* r : _step_ranges) delete r;
  for (DSL_Absolute_Range* r : _target_ranges) delete r;
  _step_ranges.clear();
  _target_ranges.clear();
}

// The signal is parked in _pending_signal for the length of the request, where the run and step
// code picks it up. It is cleared on each way out, an exception included, because a later request
// without a signal would otherwise deliver it.
template <class F>
int Thread::with_signal(const DSL_Signal& signal, F request) {
  _pending_signal = &signal;
  int result;
  try {
    result = request();
  } catch (...) {
    _pending_signal = nullptr;
    throw;
  }
  _pending_signal = nullptr;
  return result;
}

DSL_Process& Thread::process() const { return *_process; }

unsigned short Thread::freeze() { return system_freeze(); }

int Thread::go() {
  go_internal();
  return 0;
}

int Thread::go(const DSL_Signal& signal) {
  with_signal(signal, [&] { return go(); });
  return 0;
}

// The thread is moved with set_location_internal, so no stop is reported between the move and the
// run. Answers 1, without running, when the location is in another address space.
int Thread::go(const DSL_Absolute_Location& location) {
  if (set_location_internal(location) == 1) return 1;
  go();
  return 0;
}

int Thread::go(const DSL_Absolute_Location& location, const DSL_Signal& signal) {
  set_location(location);
  with_signal(signal, [&] { return go(); });
  return 0;
}

int Thread::is_on_stack(const DSL_Absolute_Location& location) {
  unsigned a = static_cast<unsigned>(location.address());
  for (unsigned n = 0;; ++n) {
    DSL_Stack_Frame frame;
    if (stack_frame(frame, n) != 0 || !frame.frame_location()) return 0;
    unsigned f = static_cast<unsigned>(frame.frame_location()->address());
    // The first test keeps the unsigned subtraction from wrapping. A frame at 0x1000 of size 0x20
    // covers 0x1000 to 0x101F: for 0x1020 the difference 0x20 is not below the size.
    if (f <= a && a - f < frame.size()) return 1;
  }
}

int Thread::machine_step(const DSL_Signal& signal) {
  return with_signal(signal, [&] { return machine_step(); });
}

int Thread::machine_step_over(const DSL_Signal& signal) {
  return with_signal(signal, [&] { return machine_step_over(); });
}

int Thread::num_stack_frames() {
  // Frame 1 is asked for first: it walks the whole stack once, and frame 0
  // and the others then come from that walk, where asking for frame 0 first
  // would walk for it alone and then walk again.
  DSL_Stack_Frame frame;
  bool second = stack_frame(frame, 1) == 0;
  if (stack_frame(frame, 0) != 0) return 0;
  if (!second) return 1;
  // Frames 0 and 1 are known, so counting goes on at 2. With three frames, index 2 succeeds and 3
  // fails, leaving n at 3.
  int n = 2;
  while (stack_frame(frame, static_cast<unsigned>(n)) == 0) ++n;
  return n;
}

unsigned short Thread::read(Bit_Pattern& value, const HSL_Register& reg, HSL_Register::Value_Attribute& attribute) {
  return register_manager().read(reg, value, attribute);
}

int Thread::set_location(const DSL_Absolute_Location& location) {
  int result = set_location_internal(location);
  if (result == 0) notify_stopped(IString());
  return result;
}

int Thread::step_thru(const List<DSL_Absolute_Range*>& ranges, Exit_Criterion criterion,
                      const List<DSL_Absolute_Range*>& target_ranges, const DSL_Signal& signal) {
  return with_signal(signal, [&] { return step_thru(ranges, criterion, target_ranges); });
}

int Thread::stop() {
  system_stop();
  return 0;
}

int Thread::thaw() {
  system_thaw();
  return 0;
}

unsigned short Thread::write(const Bit_Pattern& value, const HSL_Register& reg) {
  unsigned short status = register_manager().write(reg, value);
  if (status == 0) notify_register_written(reg);
  return status;
}

void Thread::notify_register_written(const HSL_Register& reg) {
  _register_observers.notify([&](DSL_Register_Event_Handler& h) { h.register_written(*this, reg); });
}

void Thread::notify_signaled(const DSL_Signal& signal, int is_handler, int retry) {
  run_trace(*this, _process->get_cmd()->type(), "signal", "reported to the thread's observers");
  _observers.notify([&](DSL_Thread_Event_Handler& h) { h.signaled(*this, signal, is_handler, retry); });
}

void Thread::notify_stopped(const IString& text) {
  system_stopped_exit_hook(0);
  notify_stopped_myself_only();
  _process->notify_other_threads_stopped(*this, text);
}

void Thread::notify_stopped_myself_only() {
  _observers.notify([&](DSL_Thread_Event_Handler& h) { h.stopped(*this); });
}

// The triggered traps are collected before prepare_for_stop takes the traps out. Observers receive
// a reference to a member list that the next report refills, so they must copy what they want to
// keep.
void Thread::notify_trapped(List<Load_Trap*>* load_traps) {
  // Refilled in place, as the triggered user traps are.
  List<DSL_Trap*>& traps = _trapped;
  traps.clear();
  for (DSL_Trap* t : take_triggered_user_traps()) traps.append(t);
  if (traps.num_items() > 0) _reported_trap = current_address();
  if (load_traps)
    for (Load_Trap* t : *load_traps) traps.append(static_cast<Trap*>(t));
  // The report is left out when only temporary traps were hit. If no trap of any kind triggered,
  // the observers do get an empty list.
  if (traps.num_items() > 0 || _trap_manager->triggered_temp_traps().num_items() == 0)
    _observers.notify([&](DSL_Thread_Event_Handler& h) { h.trapped(*this, traps); });
  _process->prepare_for_stop(this);
  notify_stopped(IString());
}

int Thread::triggered_watchpoints(Thread& thread, Reason& reason) {
  return _space->watchpoint_manager().triggered_watchpoints(thread, reason);
}

// An entry hook that answers 0 drops the event before the current command sees it.
void Thread::handle_signal(Reason& reason) {
  if (system_stopped_entry_hook() == 0) return;
  reason.do_it(*_process->get_cmd(), *this);
}

void Thread::stop_common(int with_thread) {
  _process->prepare_for_stop(with_thread ? this : nullptr);
  notify_stopped(IString());
}

int Thread::set_location_internal(const DSL_Absolute_Location& location) {
  if (location.address_space() != *_space) return 1;
  Absolute_Location at(*_space, static_cast<unsigned>(location.address()));
  system_set_location(at);
  _current = at;
  // The thread has been moved, so a trap at the new address must count as a fresh one.
  _reported_trap = 0;
  return 0;
}

// Reads and clears the mark in one go. After a user trap reported at 0x401000, the first call at
// that address answers true and the next false; a first call at another address answers false and
// uses the mark up as well.
bool Thread::repeats_reported_trap() {
  bool repeated = _reported_trap != 0 && _reported_trap == current_address();
  _reported_trap = 0;
  return repeated;
}

void Thread::update_monitors() { _space->update_monitors(); }

void Thread::install_user_traps() { _trap_manager->install_user_traps(); }

int Thread::install_new_traps() { return _trap_manager->install_new_traps(); }

void Thread::uninstall_traps() { _trap_manager->uninstall_traps(); }

void Thread::uninstall_traps(Trap::TrapType type, int address) { _trap_manager->uninstall_traps(type, address); }

int Thread::current_instruction_bytes() const {
  return _trap_manager->trap_location_original_instr(current_address());
}

List<DSL_Trap*> Thread::triggered_traps() { return _trap_manager->triggered_traps(this); }

List<DSL_Trap*> Thread::triggered_user_traps() { return take_triggered_user_traps(); }

const List<DSL_Trap*>& Thread::take_triggered_user_traps() {
  // Refilled in place: the thread's list keeps its array from stop to stop.
  _triggered_user_traps.clear();
  for (DSL_Trap* t : _trap_manager->triggered_user_traps()) _triggered_user_traps.append(t);
  return _triggered_user_traps;
}

void Thread::internally_freeze_threads() {
  List<DSL_Thread*> threads = _process->threads();
  for (DSL_Thread* d : threads) {
    Thread* t = static_cast<Thread*>(d);
    // Threads already frozen are not recorded, so the later thaw does not release a thread that
    // was frozen for another reason.
    if (t == this || t->control_state() == Control_Frozen) continue;
    t->freeze();
    _internally_frozen.append(t);
  }
}

void Thread::thaw_internally_frozen_threads() {
  for (int i = _internally_frozen.num_items() - 1; i >= 0; --i) {
    _internally_frozen[i]->thaw();
    _internally_frozen.remove(i);
  }
}

int Thread::all_other_threads_frozen() const {
  const List<DSL_Thread*>& threads = _process->threads();
  if (threads.num_items() <= 1) return 0;
  for (DSL_Thread* d : threads)
    if (d != this && d->control_state() == Control_Thawed) return 0;
  return 1;
}

// ---- stepping ------------------------------------------------------------------

HSL_Disassembler::Mode Thread::mode_at(const Unsigned_Bits& address) const {
  for (DSL_Loaded_Module* m : _space->loaded_modules())
    for (DSL_Loaded_Section* s : m->loaded_sections()) {
      Loaded_Section* section = static_cast<Loaded_Section*>(s);
      if (section->contains(address)) return section->mode();
    }
  return HSL_Disassembler::Mode(0);
}

void Instruction_List::clear() {
  for (HSL_Instruction* i : _items) delete i;
  _items.clear();
}

std::unique_ptr<HSL_Instruction> Instruction_List::take_first() {
  if (_items.num_items() == 0) return nullptr;
  // Ownership leaves the list here; the entry is removed at once so that clear does not delete it
  // a second time.
  std::unique_ptr<HSL_Instruction> first(_items[0]);
  _items.remove(0);
  return first;
}

std::unique_ptr<HSL_Instruction> Thread::disassemble(const DSL_Absolute_Location& location) {
  unsigned n = static_cast<unsigned>(_disassembler.maximum_instruction_length());
  Byte_String bytes(n, 0);
  unsigned got = _space->read(bytes, location, n);
  // The cast makes a count with the top bit set, such as -1 held in an unsigned, a failure just
  // like 0.
  if (static_cast<int>(got) <= 0) return nullptr;
  bytes.set_length(got);
  _trap_manager->shadow(bytes, static_cast<unsigned>(location.address()));
  Instruction_List list(1);
  _disassembler.decode(list.items(), bytes, location.address(), 0, mode_at(location.address()), 1);
  return list.take_first();
}

unsigned Thread::disassemble(Instruction_List& out, const DSL_Absolute_Range& range) {
  unsigned size = static_cast<unsigned>(range.size());
  Byte_String bytes(size, 0);
  unsigned got = _space->read(bytes, range.begin(), size);
  if (got == 0) return 0;
  bytes.set_length(got);
  _trap_manager->shadow(bytes, static_cast<unsigned>(range.begin().address()));
  _disassembler.decode(out.items(), bytes, range.begin().address(), 0, mode_at(range.begin().address()), 1);
  return got;
}

// Puts a step trap on the first following instruction that is not special and answers its address.
// For an instruction at 0x1000 of length 5 the search starts at 0x1005; if a special one of length
// 2 stands there, the trap goes to 0x1007. A special instruction that cannot be decoded ends the
// search and gets the trap itself.
int Thread::trap_next_unspecial_instr(HSL_Instruction& instruction) {
  unsigned next = static_cast<unsigned>(instruction.address()) + instruction.length();
  // Bounded: a run of undecodable special bytes must not loop for ever.
  for (int guard = 0; guard < 4096; ++guard) {
    Absolute_Location at(*_space, next);
    if (!_trap_manager->is_special_instr(at)) break;
    std::unique_ptr<HSL_Instruction> following = disassemble(at);
    if (!following) break;
    unsigned after = static_cast<unsigned>(following->address()) + following->length();
    if (after == next) break;
    next = after;
  }
  _trap_manager->install_step_trap(static_cast<int>(next));
  return static_cast<int>(next);
}

void Thread::plant_at_target(Trap::TrapType type) {
  // A special instruction at the target is passed over: the trap moves behind it and _target
  // follows, so the two stay equal. The trap is then a step trap, whatever type was asked for.
  if (!_trap_manager->is_special_instr(_target)) {
    _trap_manager->install_temp_trap(type, static_cast<int>(_target.value()));
    return;
  }
  std::unique_ptr<HSL_Instruction> instruction = disassemble(_target);
  if (!instruction) {
    _trap_manager->install_temp_trap(type, static_cast<int>(_target.value()));
    return;
  }
  set_target(static_cast<unsigned>(trap_next_unspecial_instr(*instruction)));
}

void Thread::go_internal() {
  system_prepare_for_execution();
  // Running from an address that holds a trap would trap again at once, so one instruction is
  // stepped with the traps out, under the hop command. A frozen thread takes the ordinary path.
  if (_control_state != Control_Frozen && _trap_manager->trap_at(_current)) {
    uninstall_traps();
    _process->set_cmd_hop();
    machine_step_internal(_pending_signal);
    return;
  }
  _process->set_cmd_go();
  install_user_traps();
  system_go(_pending_signal);
}

int Thread::machine_step() {
  if (!_process->is_cmd_waiting()) return 1;
  system_prepare_for_execution();
  _process->set_cmd_machstep();
  machine_step_internal(_pending_signal);
  return 0;
}

int Thread::machine_step_over() {
  if (!_process->is_cmd_waiting()) return 1;
  _process->set_controlling_thread(this);
  _process->set_cmd_machstep_over();
  std::unique_ptr<HSL_Instruction> instruction = disassemble(_current);
  if (!instruction) {
    set_frame_base(0);
    machine_step_internal(nullptr);
    return 0;
  }
  if (!instruction->is_valid()) {
    // The command was chosen before decoding, so a refusal has to restore waiting; otherwise later
    // step requests would be turned away.
    _process->set_cmd_waiting();
    return 1;
  }
  // A call is run through, not stepped into: for a five-byte call at 0x1000 the trap goes to
  // 0x1005 unless a special instruction stands there. The frame base is noted too, or 0 when no
  // complete frame is found.
  if (instruction->is_call()) {
    DSL_Stack_Frame frame;
    if (stack_frame(frame, 0) == 0 && frame.is_complete() && frame.base_location())
      set_frame_base(static_cast<unsigned>(frame.base_location()->address()));
    else
      set_frame_base(0);
    _return_trap_address = trap_next_unspecial_instr(*instruction);
    set_target(static_cast<unsigned>(_return_trap_address));
    // With a trap at the current address the user traps stay out, since the thread would hit that
    // one before executing the call.
    if (!_trap_manager->trap_at(_current)) install_user_traps();
    system_go(_pending_signal);
  } else {
    set_frame_base(0);
    machine_step_internal(nullptr);
  }
  return 0;
}

int Thread::step_return(unsigned n) {
  if (!_process->is_cmd_waiting()) return 1;
  // The refusals below come before the first change, so a refused request leaves the process
  // waiting and the target as it was.
  DSL_Stack_Frame caller, frame;
  if (stack_frame(caller, 1) != 0) return 1;
  if (stack_frame(frame, n) != 0 || !frame.return_location() || !frame.base_location()) return 1;
  _step_return_frame = n;
  _process->set_controlling_thread(this);
  system_prepare_for_execution();
  set_target(static_cast<unsigned>(frame.return_location()->address()));
  set_frame_base(static_cast<unsigned>(frame.base_location()->address()));
  if (_trap_manager->trap_at(_current)) {
    // On this path the target is only remembered; no trap is planted at it before the thread has
    // stepped off the one here.
    _process->set_cmd_step_return_hop();
    machine_step_internal(nullptr);
    return 0;
  }
  plant_at_target(Trap::Step_Return);
  _process->set_cmd_step_return();
  install_user_traps();
  system_go(nullptr);
  return 0;
}

int Thread::step_thru(const List<DSL_Absolute_Range*>& ranges, Exit_Criterion criterion,
                      const List<DSL_Absolute_Range*>& target_ranges) {
  if (!_process->is_cmd_waiting()) return 1;
  clear_ranges();
  // The ranges are cloned because the step goes on after this call has returned, when the caller's
  // may be gone.
  for (DSL_Absolute_Range* r : ranges) _step_ranges.append(r->clone());
  for (DSL_Absolute_Range* r : target_ranges) _target_ranges.append(r->clone());
  _exit_criteria = criterion;
  // -1 marks the depth as not yet counted. The first pass that steps a transfer counts it, and
  // later passes of the same step keep that value.
  _start_depth = -1;
  system_prepare_for_execution();
  step_thru_internal(_pending_signal);
  return 0;
}

void Thread::step_thru_internal(const DSL_Signal* signal) {
  const char* state = _process->get_cmd()->type();
  _process->set_controlling_thread(this);
  _exit_seen = 0;
  DSL_Absolute_Range* range = nullptr;
  for (DSL_Absolute_Range* r : _step_ranges)
    if (r->contains(_current)) {
      range = r;
      break;
    }
  if (!range) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);

  Instruction_List list(4);
  unsigned size = static_cast<unsigned>(range->size());
  if (size != 1) {
    // Only the rest of the range is decoded: in 0x20 bytes at 0x1000, standing at 0x1008, the
    // offset is 8 and 0x18 bytes are left.
    unsigned offset = _current.value() - static_cast<unsigned>(range->begin().address());
    Absolute_Range rest(_current, Unsigned_Bits(size - offset));
    disassemble(list, rest);
  } else {
    // A one-byte range would cut off a longer instruction, so the instruction is read by its
    // address instead.
    std::unique_ptr<HSL_Instruction> one = disassemble(_current);
    if (!one) {
      run_trace(*this, state, "pass", "nothing decodes here; single step");
      machine_step_internal(nullptr);
      return;
    }
    list.items().append(one.release());
  }

  // The first call or branch, or else the last instruction, settles the pass.
  for (int i = 0; i < list.num_items(); ++i) {
    HSL_Instruction& instr = list[i];
    if (is_legal_exit_instruction(instr)) _exit_seen = 1;
    bool call = instr.is_call() != 0, branch = instr.is_branch() != 0;
    // Recomputed for each instruction, so the value that remains belongs to the one that settles
    // the pass. The landing place matters only if target ranges were given and the criterion bit
    // for that kind of transfer is set.
    _exit_needs_target = _target_ranges.num_items() > 0 &&
                         ((call && (_exit_criteria & Exit_Call_In_Target)) ||
                          (branch && (_exit_criteria & Exit_Branch_In_Target)));
    // The pass's own actions only queue the events they cause: its line
    // comes before the lines of their reactions.
    if (call || branch) {
      run_trace(*this, state, "pass", pass_to_transfer(instr, signal), static_cast<unsigned>(instr.address()));
      return;
    }
    if (i == list.num_items() - 1) {
      run_trace(*this, state, "pass", pass_to_last(instr), static_cast<unsigned>(instr.address()));
      return;
    }
  }
  // Reached only when decoding the range gave no instruction at all.
  DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
}

// A transfer at the current location is single-stepped at once; one ahead
// is run to with the other threads frozen. Answers what was done.
const char* Thread::pass_to_transfer(HSL_Instruction& instr, const DSL_Signal* signal) {
  unsigned where = static_cast<unsigned>(instr.address());
  if (where == _current.value()) {
    if (_start_depth == -1) _start_depth = num_stack_frames();
    _process->set_cmd_stepthru_machstep();
    _return_trap_address = trap_next_unspecial_instr(instr);
    set_target(static_cast<unsigned>(_return_trap_address));
    machine_step_internal(signal);
    return "step the transfer at";
  }
  _process->set_cmd_stepthru();
  // Two step traps go in: one on the transfer, noted in _transfer_trap_address, and one behind it,
  // whose address becomes the target.
  _trap_manager->install_step_trap(static_cast<int>(where));
  _transfer_trap_address = static_cast<int>(where);
  _return_trap_address = trap_next_unspecial_instr(instr);
  set_target(static_cast<unsigned>(_return_trap_address));
  if (_trap_manager->trap_at(_current)) {
    _process->set_cmd_stepthru_hop();
    machine_step_internal(nullptr);
    return "hop off the trap here, then run to the transfer at";
  }
  // From here to the next stop the other threads stand still; prepare_for_stop thaws them.
  internally_freeze_threads();
  install_user_traps();
  system_go(nullptr);
  return "run to the transfer at";
}

// The range's last instruction is run to and then stepped out of the range.
// Answers what was done.
const char* Thread::pass_to_last(HSL_Instruction& instr) {
  if (_trap_manager->trap_at(_current)) {
    _process->set_cmd_fallthru_exit();
    machine_step_internal(nullptr);
    return "step off the trap here, out of the range at";
  }
  const char* done = "run to the last instruction at";
  _process->set_cmd_fallthru();
  // An instruction that may not carry a trap is run through. If it is at 0x1010 with length 2, the
  // trap goes to 0x1012 or beyond, so the stop already lies behind it, hence the exit command.
  // Otherwise the trap sits at 0x1010 itself.
  if (!instr.may_carry_trap()) {
    _return_trap_address = trap_next_unspecial_instr(instr);
    set_target(static_cast<unsigned>(_return_trap_address));
    _process->set_cmd_fallthru_exit();
    done = "run behind the last instruction at";
  } else {
    _trap_manager->install_step_trap(static_cast<int>(static_cast<unsigned>(instr.address())));
  }
  internally_freeze_threads();
  install_user_traps();
  system_go(nullptr);
  return done;
}

int Thread::is_legal_exit_instruction(HSL_Instruction& instruction) const {
  if (instruction.is_call() && (_exit_criteria & Exit_On_Call)) return 1;
  if (instruction.is_branch() && (_exit_criteria & Exit_On_Branch)) return 1;
  return 0;
}

int Thread::within_thru_ranges(const Absolute_Location& location) const {
  for (DSL_Absolute_Range* r : _step_ranges)
    if (r->contains(location)) return 1;
  return 0;
}

int Thread::exit_criteria_met() const {
  // Without a legal exit instruction in this pass the answer is no. Still being inside the step
  // ranges is a veto when Exit_Never_In_Ranges is set, even if a target range matches. Where a
  // target is needed and its range is 0x100 bytes at 0x2000, landing at 0x2010 answers 1 and at
  // 0x3000 answers 0.
  if (!_exit_seen) return 0;
  if (within_thru_ranges(_current) && (_exit_criteria & Exit_Never_In_Ranges)) return 0;
  if (!_exit_needs_target) return 1;
  for (DSL_Absolute_Range* r : _target_ranges)
    if (r->contains(_current)) return 1;
  return 0;
}
